// The embedded browser. No browser engine exists here: the control keeps a host window for popups
// laid over it, records every address it is sent to and the event handler set on it, asks the handler
// the document-host questions when it navigates, and draws the address it shows.
#pragma once

#include <string>
#include <vector>

#include "platform/toolkit/ControlUI.h"

namespace DuiLib {

struct DOCHOSTUIINFO {
    ULONG cbSize = 0;
    DWORD dwFlags = 0;
    DWORD dwDoubleClick = 0;
    wchar_t* pchHostCss = nullptr;  // allocated with CoTaskMemAlloc; freed by the browser
    wchar_t* pchHostNS = nullptr;
};
inline constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
inline constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x00000008;
inline constexpr DWORD DOCHOSTUIFLAG_DIALOG = 0x00000001;
inline constexpr DWORD DOCHOSTUIFLAG_DISABLE_HELP_MENU = 0x00000002;
inline constexpr DWORD DOCHOSTUIFLAG_NO3DOUTERBORDER = 0x00200000;
inline constexpr DWORD DOCHOSTUIDBLCLK_DEFAULT = 0;

// The COM task allocator the host questions use for strings handed to the browser.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* p);

// What a browser asks its host and tells it. Every operation has a neutral default.
class CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;
    // Navigation notifications.
    virtual void BeforeNavigate2(const std::wstring& /*url*/, bool& /*cancel*/) {}
    virtual void NavigateError(const std::wstring& /*url*/, long /*statusCode*/, bool& /*cancel*/) {}
    virtual void NavigateComplete2(const std::wstring& /*url*/) {}
    virtual void ProgressChange(long /*progress*/, long /*progressMax*/) {}
    virtual void NewWindow3(bool& /*cancel*/, const std::wstring& /*url*/) {}
    virtual void CommandStateChange(long /*command*/, bool /*enable*/) {}
    virtual void TitleChange(const std::wstring& /*title*/) {}
    virtual void DocumentComplete(const std::wstring& /*url*/) {}
    // Document-host questions.
    virtual HRESULT ShowContextMenu(DWORD /*id*/, POINT* /*pt*/, void* /*cmdTarget*/, void* /*reserved*/) {
        return S_FALSE;
    }
    virtual HRESULT FillHostInfo(DOCHOSTUIINFO* /*info*/) { return E_NOTIMPL; }
    virtual HRESULT ShowUI(DWORD /*id*/, void* /*activeObject*/, void* /*commandTarget*/, void* /*frame*/,
                           void* /*doc*/) {
        return S_FALSE;
    }
    virtual HRESULT HideUI() { return S_OK; }
    virtual HRESULT UpdateUI() { return S_OK; }
    virtual HRESULT EnableModeless(BOOL /*enable*/) { return S_OK; }
    virtual HRESULT OnDocWindowActivate(BOOL /*activate*/) { return S_OK; }
    virtual HRESULT OnFrameWindowActivate(BOOL /*activate*/) { return S_OK; }
    virtual HRESULT ResizeBorder(const RECT* /*border*/, void* /*uiWindow*/, BOOL /*frameWindow*/) {
        return S_OK;
    }
    virtual HRESULT TranslateAccelerator(const MSG* /*msg*/, const void* /*guidCmdGroup*/, DWORD /*cmdId*/) {
        return S_FALSE;
    }
    virtual HRESULT GetOptionKeyPath(wchar_t** key, DWORD /*reserved*/) {
        if (key)
            *key = nullptr;
        return E_NOTIMPL;
    }
    virtual HRESULT GetDropTarget(void* /*dropTarget*/, void** out) {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    virtual HRESULT GetExternal(void** dispatch) {
        if (dispatch)
            *dispatch = nullptr;
        return E_NOTIMPL;
    }
    virtual HRESULT TranslateUrl(DWORD /*translate*/, const wchar_t* /*urlIn*/, wchar_t** urlOut) {
        if (urlOut)
            *urlOut = nullptr;
        return S_FALSE;
    }
    virtual HRESULT FilterDataObject(void* /*in*/, void** out) {
        if (out)
            *out = nullptr;
        return S_FALSE;
    }
    // Downloads.
    virtual HRESULT Download(const std::wstring& /*url*/) { return S_OK; }
};

// A control that hosts an embedded object in a child window of the paint window.
class CActiveXUI : public CControlUI {
public:
    CActiveXUI();
    ~CActiveXUI() override;
    std::wstring GetClass() const override;  // "ActiveX"
    void* GetInterface(const std::wstring& name) override;

    // The child window laid over the control (created once the control is in a window); popups that
    // cover the browser are made children of it. Null while the control is not in a window.
    HWND GetHostWindow() const;

    void DoInit() override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;

protected:
    void CreateHost();
    void DestroyHost();
    void PlaceHost();

    HWND m_hwndHost = nullptr;
};

class CWebBrowserUI : public CActiveXUI {
public:
    CWebBrowserUI();
    ~CWebBrowserUI() override;
    std::wstring GetClass() const override;  // "WebBrowser"
    void* GetInterface(const std::wstring& name) override;

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* handler);  // not owned
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return m_pHandler; }
    // Records the address, asks the handler the host questions and tells it the navigation.
    void Navigate2(const std::wstring& url);
    void Refresh();
    std::wstring GetCurrentUrl() const;
    const std::vector<std::wstring>& GetNavigatedUrls() const { return m_urls; }
    const std::wstring& GetHostCss() const { return m_sHostCss; }  // from the last FillHostInfo
    DWORD GetHostFlags() const { return m_dwHostFlags; }

    void SetHomePage(const std::wstring& url) { m_sHomePage = url; }
    std::wstring GetHomePage() const { return m_sHomePage; }

    void DoInit() override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

private:
    CWebBrowserEventHandler* m_pHandler = nullptr;
    std::vector<std::wstring> m_urls;
    std::wstring m_sHomePage;
    std::wstring m_sHostCss;
    DWORD m_dwHostFlags = 0;
};

}  // namespace DuiLib
