// Drives a window as a user would, for tests: clicks, double-clicks, typing and keys go as window
// messages at the control's centre through the window procedure (or the paint manager's message
// handler when it has no window), the same path real input takes.
#pragma once

#include <string>

#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

class WindowImplBase;

class CHeadlessDriver {
public:
    explicit CHeadlessDriver(CPaintManagerUI& manager);
    explicit CHeadlessDriver(WindowImplBase& window);

    CPaintManagerUI& Manager() { return *m_pManager; }
    CControlUI* Find(const std::wstring& name) const;
    template <class T>
    T* FindAs(const std::wstring& name) const {
        return dynamic_cast<T*>(Find(name));
    }

    // Each returns false when the control is missing or has no place on the window (never laid out,
    // or of zero size); otherwise the messages are sent, whatever the control then does with them.
    bool Click(const std::wstring& name);
    bool DoubleClick(const std::wstring& name);
    bool ClickAt(POINT pt);
    bool DoubleClickAt(POINT pt);
    void MoveMouse(POINT pt, bool leftDown = false);
    void PressMouse(POINT pt);
    void ReleaseMouse(POINT pt);
    void Wheel(POINT pt, int delta);
    // Clicks the control (to focus it), presses End, then sends one WM_CHAR per code point.
    bool TypeText(const std::wstring& name, const std::wstring& text);
    void TypeChars(const std::wstring& text);  // into whatever has the focus
    // WM_KEYDOWN and WM_KEYUP for a virtual key, to the focused control (after clicking name if given).
    void PressKey(UINT vk);
    bool PressKey(const std::wstring& name, UINT vk);
    // A key pressed while a modifier (VK_CONTROL, VK_SHIFT) is held.
    void PressKeyWith(UINT modifier, UINT vk);
    // Clicks the row (double-clicks it when activate) of a list; scrolls it into view first.
    bool ChooseListRow(const std::wstring& listName, int index, bool activate = false);
    // Opens the combo's drop box with a click and clicks the row.
    bool ChooseComboItem(const std::wstring& comboName, int index);

    // Reading back.
    std::wstring GetText(const std::wstring& name) const;
    bool IsVisible(const std::wstring& name) const;
    bool IsEnabled(const std::wstring& name) const;
    bool IsSelected(const std::wstring& name) const;  // options and list rows
    int GetCurSel(const std::wstring& name) const;    // tab layouts, lists, combos; -2 when not one
    POINT CentreOf(const std::wstring& name);

    // Painting.
    void Layout();
    void PaintNow();
    ARGB GetPixel(int x, int y);
    bool SavePng(const std::string& path);

    // Runs the messages already queued for this thread (posts, timers, paints) and returns.
    void Pump();

    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    CPaintManagerUI* m_pManager;
};

}  // namespace DuiLib
