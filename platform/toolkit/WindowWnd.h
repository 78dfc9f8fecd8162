// A plain toolkit window around a window handle of the platform.
#pragma once

#include <memory>
#include <string>

#include "platform/toolkit/ToolkitTypes.h"
#include "platform/win/Window.h"

namespace DuiLib {

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();  // destroys the window if it still exists
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const;
    operator HWND() const;

    // Creates the window; HandleMessage receives WM_CREATE before this returns. parent null: a
    // top-level window; with WS_CHILD, a child window placed in the parent's client coordinates.
    HWND Create(HWND hwndParent, const std::wstring& pstrName, DWORD dwStyle, DWORD dwExStyle,
                const RECT& rc);
    HWND Create(HWND hwndParent, const std::wstring& pstrName, DWORD dwStyle, DWORD dwExStyle, int x = 0,
                int y = 0, int cx = 0, int cy = 0);
    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window and runs a nested message loop until the window is destroyed; returns the
    // code given to Close (IDOK when the window went another way). Safe when the object deletes
    // itself in OnFinalMessage. When its owner's close begins meanwhile, the window is closed
    // (IDCANCEL), since the owner's close waits for the caller of this loop to return.
    UINT ShowModal();
    // ShowModal for the program's own window, to the program's end: a request to end that came before
    // the window was there (CTerminationWatch) closes it at once, and a loop ended by WM_QUIT (a request
    // that came while there was no window to close) leaves the window, which is then closed the usual
    // way. Safe when the object deletes itself in OnFinalMessage.
    UINT ShowModalToTheEnd();
    // Posts WM_CLOSE (wParam nRet): the window closes once the current message is done.
    void Close(UINT nRet = IDOK);
    void CenterWindow();  // over the owner, or over the screen for a top-level window
    void SetIcon(UINT nRes);
    UINT GetIcon() const { return m_uIcon; }
    void ResizeClient(int cx = -1, int cy = -1);

    LRESULT SendMessageW(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessageW(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual std::wstring GetWndClassName() const = 0;
    virtual std::wstring GetSuperClassName() const;
    virtual UINT GetClassStyle() const;  // CS_DBLCLKS
    // WM_CLOSE destroys the window; everything else is handled as nothing.
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // After WM_NCDESTROY, once no handler of this window is running any more. May delete this.
    virtual void OnFinalMessage(HWND hWnd);

    // The screen size windows are centred on (no display reports one here).
    static SIZE GetScreenSize();
    static void SetScreenSize(SIZE size);

protected:
    // For destructors: destroys the window without routing any of its messages to this object (parts
    // of it are already gone), and with no OnFinalMessage.
    void DestroyDetached();

    HWND m_hWnd = nullptr;

private:
    LRESULT Route(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    UINT m_uIcon = 0;
    int m_nDepth = 0;
    bool m_bFinalPending = false;
    std::shared_ptr<UINT> m_modalResult;
};

}  // namespace DuiLib
