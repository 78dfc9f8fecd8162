// The decoration with per-pixel transparency around the main window: an element of class "Layered" in
// the main skin that owns a layered popup of the main window. The popup shows the element's background
// image; hollow rectangles cut out of it let the main window show and take the mouse through, and its
// caption area drags the popup and the main window together. With no desktop compositor here, the
// popup's picture is composited over the main window's own picture (clipped to the main window).
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit/DuiLib.h"

namespace DuiLib {

class CLayeredWnd : public CWindowWnd, public CControlUI, private IMessageFilterUI {
public:
    CLayeredWnd();
    ~CLayeredWnd() override;

    // The window part.
    std::wstring GetWndClassName() const override;  // "Layered"
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // Draws the background image into the popup's picture, then cuts the hollow rectangles out of it.
    virtual void UpdateLayered();

    // The control part.
    std::wstring GetClass() const override;  // "Layered"
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    void DoInit() override;
    // "caption", "HollowRect" and "pos" are the element's own; every other name is the toolkit's.
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

    // Moves the main window so that the popup keeps its offset from it.
    void MoveOwnerWithPopup();
    void ApplyHollowRegion();
    // Appends one rectangle for each non-empty line of the value (its first character skipped).
    void ParseHollowRects(const std::wstring& value);

    // Four decimal numbers from position start of the value (leading blanks and a sign allowed), each
    // followed by exactly one skipped character; numbers the text lacks read as 0.
    static RECT ParseFourNumbers(const std::wstring& value, std::size_t start = 0);

    const std::vector<RECT>& GetHollowRects() const { return hollowRects; }
    CPaintManagerUI& GetPopupManager() { return popupManager; }
    // The owner: the paint window of the element's paint manager.
    HWND GetOwnerWindow() const;

private:
    // Keeps the popup at its offset when the main window moves (a drag of the main window's own
    // caption), and gives the popup the presses that land on it inside the main window.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    void FollowOwner();
    bool PopupCovers(POINT screenPoint) const;

    CPaintManagerUI popupManager;
    std::vector<RECT> hollowRects;
    bool needsPlacement = true;
};

}  // namespace DuiLib
