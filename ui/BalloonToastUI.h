// A tray balloon as a toast: a box with the balloon's title and text drawn over the bottom-right
// corner of a window's picture, after the window's controls.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"

class CBalloonToastUI : public DuiLib::CControlUI {
public:
    void SetBalloon(const std::wstring& text, const std::wstring& title, DWORD icon);
    const std::wstring& GetBalloonTitle() const { return title_; }
    DWORD GetBalloonIcon() const { return icon_; }
    std::wstring GetClass() const override;  // "BalloonToast"

    // Where the toast lies in a window client area of the given size.
    RECT PlaceIn(SIZE client) const;
    void DoPostPaint(DuiLib::HDC hDC, const RECT& rcPaint) override;

private:
    std::wstring title_;
    DWORD icon_ = 0;
};
