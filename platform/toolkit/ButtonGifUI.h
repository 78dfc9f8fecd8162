// A button that shows an animated picture (GIF): its "bkimage" or "normalimage" file is loaded as an
// animation and stepped by a window timer with the frames' delays.
#pragma once

#include <memory>

#include "platform/toolkit/ButtonUI.h"

namespace DuiLib {

class CButtonGifUI : public CButtonUI {
public:
    CButtonGifUI();
    ~CButtonGifUI() override;
    std::wstring GetClass() const override;  // "ButtonGif"
    void* GetInterface(const std::wstring& name) override;

    void SetGifImage(const std::wstring& file);  // the animated picture (skin path)
    std::wstring GetGifImage() const { return m_sGifImage; }
    int GetFrameCount() const;
    int GetCurrentFrame() const { return m_nFrame; }

    void DoInit() override;
    void SetVisible(bool bVisible = true) override;
    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(HDC hDC) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

    static constexpr UINT kAnimationTimerId = 0x4C1F;

private:
    void LoadGif();
    void ArmTimer();

    std::wstring m_sGifImage;
    std::shared_ptr<const AnimatedImage> m_gif;
    int m_nFrame = 0;
    bool m_bTimerArmed = false;
};

}  // namespace DuiLib
