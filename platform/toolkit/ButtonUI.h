// A button: images and text colours by state; a click sends "click", a double-click "dbclick".
#pragma once

#include "platform/toolkit/LabelUI.h"

namespace DuiLib {

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    std::wstring GetClass() const override;  // "Button"
    void* GetInterface(const std::wstring& name) override;
    UINT GetControlFlags() const override;

    // Returns false and sends nothing when CControlUI refuses activation.
    bool Activate() override;  // sends "click"
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;

    std::wstring GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(const std::wstring& image);
    std::wstring GetHotImage() const { return m_sHotImage; }
    void SetHotImage(const std::wstring& image);
    std::wstring GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(const std::wstring& image);
    std::wstring GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(const std::wstring& image);
    std::wstring GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(const std::wstring& image);
    void SetHotTextColor(DWORD color);
    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    void SetPushedTextColor(DWORD color);
    DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }

    // The UISTATE_PUSHED, UISTATE_CAPTURED and UISTATE_HOT bits as DoEvent sets them; 0 after
    // disabling.
    UINT GetButtonState() const { return m_uButtonState; }

    void PaintStatusImage(HDC hDC) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    // The pushed or hot colour when it is set and the button is enabled, else the label's.
    DWORD CurrentTextColor() const override;

    // PUSHED follows the pointer while CAPTURED is set; HOT is set on enter and cleared on leave.
    UINT m_uButtonState = 0;
    // Each is set through SetStateImage and read by PaintStatusImage, which falls back to
    // m_sNormalImage.
    std::wstring m_sNormalImage;
    std::wstring m_sHotImage;
    std::wstring m_sPushedImage;
    std::wstring m_sFocusedImage;
    std::wstring m_sDisabledImage;
    // 0 means not set: CurrentTextColor then uses the label's colour.
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwPushedTextColor = 0;
};

}  // namespace DuiLib
