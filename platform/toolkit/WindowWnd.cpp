#include "platform/toolkit/WindowWnd.h"

#include "platform/toolkit/Gdi.h"
#include "platform/toolkit/WindowRegistry.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/TerminationWatch.h"

namespace DuiLib {

namespace {
SIZE g_screen{1920, 1080};
}

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() {
    DestroyDetached();
}

void CWindowWnd::DestroyDetached() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    m_bFinalPending = false;
    m_nDepth = 1000;  // Route passes nothing on from here
    if (h && IsWindow(h)) {
        DestroyWindow(h);
        ForgetWindow(h);
    }
}

HWND CWindowWnd::GetHWND() const {
    return m_hWnd;
}
CWindowWnd::operator HWND() const {
    return m_hWnd;
}

HWND CWindowWnd::Create(HWND hwndParent, const std::wstring& pstrName, DWORD dwStyle, DWORD dwExStyle,
                        const RECT& rc) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, (int)rc.left, (int)rc.top,
                  (int)(rc.right - rc.left), (int)(rc.bottom - rc.top));
}

HWND CWindowWnd::Create(HWND hwndParent, const std::wstring& pstrName, DWORD dwStyle, DWORD dwExStyle, int x,
                        int y, int cx, int cy) {
    m_hWnd = nullptr;
    m_bFinalPending = false;
    m_nDepth = 0;
    HWND h = ::CreateWindowExW(dwExStyle, GetWndClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent,
                               [this](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
                                   return Route(hwnd, msg, wParam, lParam);
                               });
    if (h && !m_hWnd && IsWindow(h))
        m_hWnd = h;
    return IsWindow(h) ? h : nullptr;
}

LRESULT CWindowWnd::Route(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (m_nDepth >= 1000)
        return 0;  // the object is being destroyed
    // A disabled window, and every window its disabled owner has, takes no input (a message box is
    // open over it): no handler behind the box is re-entered by a click.
    if (IsInputMessage(uMsg) && !IsWindowInputEnabled(hwnd))
        return 0;
    if (!m_hWnd && uMsg != WM_NCDESTROY) {
        m_hWnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (std::intptr_t)this);
    }
    ++m_nDepth;
    LRESULT r = HandleMessage(uMsg, wParam, lParam);
    --m_nDepth;
    if (uMsg == WM_NCDESTROY) {
        ForgetWindow(hwnd);
        if (m_hWnd == hwnd)
            m_hWnd = nullptr;
        m_bFinalPending = true;
    }
    // OnFinalMessage runs when no handler of this window is on the stack any more: it may delete
    // the object, so nothing touches this afterwards.
    if (m_bFinalPending && m_nDepth == 0) {
        m_bFinalPending = false;
        OnFinalMessage(hwnd);
    }
    return r;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!IsWindow(m_hWnd))
        return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
    if (bShow && bTakeFocus)
        ::SetFocus(m_hWnd);
}

UINT CWindowWnd::ShowModal() {
    HWND h = m_hWnd;
    if (!IsWindow(h))
        return IDCANCEL;
    auto result = std::make_shared<UINT>(IDOK);
    m_modalResult = result;
    ShowWindow(true, true);
    // A modal window over a window whose close has begun closes too: the owner's close waits for the
    // handler that runs this loop to return.
    bool closing = false;
    RunNestedLoop([this, h, &closing] {
        if (!closing && IsWindow(h) && WindowCloseBegun(::GetParent(h))) {
            closing = true;
            Close(IDCANCEL);
        }
        return !IsWindow(h);
    });
    return *result;
}

UINT CWindowWnd::ShowModalToTheEnd() {
    HWND h = m_hWnd;
    if (CTerminationWatch::Requested())
        ::PostMessageW(h, WM_CLOSE, 0, 0);
    const UINT result = ShowModal();
    if (IsWindow(h))
        ::SendMessageW(h, WM_CLOSE, 0, 0);
    return result;
}

void CWindowWnd::Close(UINT nRet) {
    if (!IsWindow(m_hWnd))
        return;
    if (m_modalResult)
        *m_modalResult = nRet;
    ::PostMessageW(m_hWnd, WM_CLOSE, (WPARAM)nRet, 0);
}

SIZE CWindowWnd::GetScreenSize() {
    return g_screen;
}
void CWindowWnd::SetScreenSize(SIZE size) {
    g_screen = size;
}

void CWindowWnd::CenterWindow() {
    if (!IsWindow(m_hWnd))
        return;
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    long w = rc.right - rc.left, h = rc.bottom - rc.top;
    RECT area{0, 0, g_screen.cx, g_screen.cy};
    HWND owner = GetParent(m_hWnd);
    bool child = (GetWindowStyle(m_hWnd) & WS_CHILD) != 0;
    if (child && owner) {
        RECT client{};
        GetClientRect(owner, &client);
        area = client;
    } else if (owner && IsWindow(owner)) {
        // On the screen, also for an owner that is a child window (whose own rectangle is its parent's
        // coordinates): a box owned by a popup inside the main window is centred over that popup.
        RECT client{};
        GetClientRect(owner, &client);
        POINT origin{0, 0};
        ClientToScreen(owner, &origin);
        area = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    long x = area.left + ((area.right - area.left) - w) / 2;
    long y = area.top + ((area.bottom - area.top) - h) / 2;
    SetWindowPos(m_hWnd, nullptr, (int)x, (int)y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
    m_uIcon = nRes;
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    if (!IsWindow(m_hWnd))
        return;
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    if (cx < 0)
        cx = (int)(rc.right - rc.left);
    if (cy < 0)
        cy = (int)(rc.bottom - rc.top);
    SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessageW(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessageW(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

std::wstring CWindowWnd::GetSuperClassName() const {
    return std::wstring();
}
UINT CWindowWnd::GetClassStyle() const {
    return CS_DBLCLKS;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (uMsg == WM_CLOSE && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    return 0;
}

void CWindowWnd::OnFinalMessage(HWND /*hWnd*/) {}

}  // namespace DuiLib
