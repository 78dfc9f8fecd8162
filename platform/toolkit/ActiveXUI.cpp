/*
 * Implements the embedded-object control and the browser control built on it. CActiveXUI owns a
 * child window of the paint window: created once the manager's paint window exists (from DoInit or
 * a later SetPos), moved, shown or hidden on every position or visibility change, and destroyed
 * and forgotten when the manager changes or the control dies. CWebBrowserUI keeps a list of
 * addresses; Navigate2 lets the handler cancel, appends the address, asks FillHostInfo, reports
 * completion, and DoPaint draws the newest address.
 */
#include "platform/toolkit/ActiveXUI.h"

#include <cstdlib>
#include <cwchar>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/WindowRegistry.h"
#include "platform/win/Window.h"

namespace DuiLib {

// A zero-size request still allocates one byte, so it gets a usable pointer.
void* CoTaskMemAlloc(std::size_t size) {
    return std::malloc(size ? size : 1);
}
void CoTaskMemFree(void* p) {
    std::free(p);
}

CActiveXUI::CActiveXUI() = default;

CActiveXUI::~CActiveXUI() {
    DestroyHost();
}

std::wstring CActiveXUI::GetClass() const {
    return L"ActiveX";
}

void* CActiveXUI::GetInterface(const std::wstring& name) {
    if (name == L"ActiveX")
        return this;
    return CControlUI::GetInterface(name);
}

HWND CActiveXUI::GetHostWindow() const {
    return m_hwndHost;
}

void CActiveXUI::CreateHost() {
    // At most one host; without a manager or a live paint window it stays null and the next SetPos
    // tries again.
    if (m_hwndHost || !m_pManager || !IsWindow(m_pManager->GetPaintWindow()))
        return;
    RECT rc = m_rcItem;
    // The host's window procedure answers every message with 0.
    m_hwndHost = CreateWindowExW(0, L"ActiveXHost", L"", WS_CHILD | (IsVisible() ? (DWORD)WS_VISIBLE : 0u),
                                 (int)rc.left, (int)rc.top, (int)(rc.right - rc.left),
                                 (int)(rc.bottom - rc.top), m_pManager->GetPaintWindow(),
                                 [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Known to the composition, so that popups laid over the browser show.
    if (m_hwndHost)
        WindowRecordOf(m_hwndHost);
}

void CActiveXUI::DestroyHost() {
    // The window may already be gone; its record is forgotten either way, and clearing the handle
    // lets CreateHost make a new one.
    if (m_hwndHost && IsWindow(m_hwndHost))
        DestroyWindow(m_hwndHost);
    if (m_hwndHost)
        ForgetWindow(m_hwndHost);
    m_hwndHost = nullptr;
}

void CActiveXUI::PlaceHost() {
    if (!m_hwndHost || !IsWindow(m_hwndHost))
        return;
    SetWindowPos(m_hwndHost, nullptr, (int)m_rcItem.left, (int)m_rcItem.top, GetWidth(), GetHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(m_hwndHost, IsVisible() ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CActiveXUI::DoInit() {
    CControlUI::DoInit();
    CreateHost();
}

void CActiveXUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (!m_hwndHost)
        CreateHost();
    PlaceHost();
}

void CActiveXUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    PlaceHost();
}

void CActiveXUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    PlaceHost();
}

void CActiveXUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // The host is a child of the old manager's paint window, so it goes before the switch; a later
    // DoInit or SetPos creates one under the new manager.
    if (pManager != m_pManager)
        DestroyHost();
    CControlUI::SetManager(pManager, pParent, bInit);
}

CWebBrowserUI::CWebBrowserUI() {
    // Opaque white, painted by PaintBkColor behind the address.
    m_dwBackColor = 0xFFFFFFFF;
}

CWebBrowserUI::~CWebBrowserUI() = default;

std::wstring CWebBrowserUI::GetClass() const {
    return L"WebBrowser";
}

void* CWebBrowserUI::GetInterface(const std::wstring& name) {
    if (name == L"WebBrowser")
        return this;
    return CActiveXUI::GetInterface(name);
}

void CWebBrowserUI::SetWebBrowserEventHandler(CWebBrowserEventHandler* handler) {
    m_pHandler = handler;
}

void CWebBrowserUI::Navigate2(const std::wstring& url) {
    // The handler may cancel; with no handler every navigation goes ahead.
    bool cancel = false;
    if (m_pHandler)
        m_pHandler->BeforeNavigate2(url, cancel);
    if (cancel)
        return;
    // Repeated addresses are appended again, so each Refresh lengthens the list by one.
    m_urls.push_back(url);
    if (m_pHandler) {
        // The strings start null, so the frees below are skipped when the handler leaves them
        // unset.
        DOCHOSTUIINFO info;
        info.cbSize = sizeof(DOCHOSTUIINFO);
        // Flags and CSS change only on S_OK; the default E_NOTIMPL keeps the previous values, yet
        // returned strings are freed whatever the result.
        if (m_pHandler->FillHostInfo(&info) == S_OK) {
            m_dwHostFlags = info.dwFlags;
            m_sHostCss = info.pchHostCss ? std::wstring(info.pchHostCss) : std::wstring();
        }
        if (info.pchHostCss)
            CoTaskMemFree(info.pchHostCss);
        if (info.pchHostNS)
            CoTaskMemFree(info.pchHostNS);
        m_pHandler->NavigateComplete2(url);
        m_pHandler->DocumentComplete(url);
    }
    Invalidate();
}

void CWebBrowserUI::Refresh() {
    if (!m_urls.empty())
        Navigate2(m_urls.back());
}

std::wstring CWebBrowserUI::GetCurrentUrl() const {
    return m_urls.empty() ? std::wstring() : m_urls.back();
}

void CWebBrowserUI::DoInit() {
    CActiveXUI::DoInit();
    // The home page loads once, only when nothing was navigated to before DoInit.
    if (!m_sHomePage.empty() && m_urls.empty())
        Navigate2(m_sHomePage);
}

void CWebBrowserUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // m_rcPaint becomes the visible part of the item; with none nothing is drawn.
    if (!IntersectRect(&m_rcPaint, rcPaint, m_rcItem))
        return;
    CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
    if (!canvas)
        return;
    // Every draw below is clipped to the visible part; the clip is popped at the end.
    canvas->PushClip(m_rcPaint);
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    // No page engine: the address being shown stands for the page. It goes in the middle, clear of
    // the corners where pages put their own child windows (the advertisement's countdown).
    std::wstring url = GetCurrentUrl();
    if (!url.empty()) {
        FontSpec font = m_pManager ? m_pManager->GetDefaultFont() : FontSpec{};
        // The text box is inset 8 pixels on each side.
        RECT rc{m_rcItem.left + 8, m_rcItem.top + 8, m_rcItem.right - 8, m_rcItem.bottom - 8};
        canvas->DrawText(url, rc, 0xFF404040, font, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    PaintBorder(hDC);
    canvas->PopClip();
}

void CWebBrowserUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    // Both attributes only set the home page; loading waits for DoInit.
    if (name == L"homepage" || name == L"url") {
        SetHomePage(value);
    } else {
        CActiveXUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
