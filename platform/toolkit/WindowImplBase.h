// The window base of skin windows: a plain window with a paint manager whose tree is built from the
// layout file at WM_CREATE. Subclasses give the class name, skin folder, layout file and resource
// kind, and may override Notify (notifier), MessageHandler (pre-message filter) and
// CreateCustomControl (builder callback); they are registered with the paint manager whether or not
// the subclass also lists INotifyUI, IMessageFilterUI or IDialogBuilderCallback as bases.
#pragma once

#include <string>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/WindowWnd.h"

namespace DuiLib {

inline constexpr int UILIB_FILE = 1;  // skin files on disk in the skin folder
inline constexpr int UILIB_ZIP = 2;

class WindowImplBase : public CWindowWnd {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    // Default notification handling: a click on "closebtn" closes the window, on "minbtn" minimises it.
    virtual void Notify(TNotifyUI& msg);
    // Default pre-message filter: Escape closes the window (IDCANCEL).
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
    // Default builder callback: null.
    virtual CControlUI* CreateCustomControl(const std::wstring& className);
    // Called once the tree is built, before "windowinit" is sent.
    virtual void InitWindow() {}

    // Skin: the folder (below the instance path; empty keeps the current resource path), the layout
    // file in it, the resource kind (only UILIB_FILE is read), the archive name (not read).
    virtual std::wstring GetSkinDirectory() const;
    virtual std::wstring GetLayoutFile() const = 0;
    virtual int GetResourceKind() const;
    virtual std::wstring GetResourceArchive() const;
    virtual std::wstring GetWndName() const;
    virtual UINT GetWndClassStyle() const;

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // Removes the window's notifier and filter and reaps the tree.
    void OnFinalMessage(HWND hWnd) override;

    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    // The window's own buttons ("closebtn", "minbtn") answer HTCLOSE and HTMINBUTTON, the rest HTCLIENT.
    LRESULT OnNcHitTest(LPARAM lParam);
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    CPaintManagerUI& GetPaintManager() { return m_PaintManager; }

protected:
    CPaintManagerUI m_PaintManager;

private:
    class Adapters;
    Adapters* m_pAdapters;
    bool m_bBuilt = false;
};

}  // namespace DuiLib
