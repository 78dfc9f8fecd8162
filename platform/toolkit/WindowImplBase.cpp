/*
 * Implements the skin window base. OnCreate, run on WM_CREATE, initialises the paint manager and
 * registers a notifier and a pre-message filter. It then builds the tree from the layout file,
 * calls InitWindow and sends "windowinit". HandleMessage passes each message to the pre-message
 * filters once the tree is built, then to the On* handlers, HandleCustomMessage, the paint manager
 * and finally CWindowWnd. Adapters forwards the three callback interfaces to the window's virtuals
 * and remembers what was registered, so OnFinalMessage and the destructor can remove exactly those
 * objects.
 */
#include "platform/toolkit/WindowImplBase.h"

#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/DialogBuilder.h"

namespace DuiLib {

// Forwards the three interfaces to the window's virtuals for subclasses that do not list them.
class WindowImplBase::Adapters : public INotifyUI, public IMessageFilterUI, public IDialogBuilderCallback {
public:
    explicit Adapters(WindowImplBase* w) : w_(w) {}
    void Notify(TNotifyUI& msg) override { w_->Notify(msg); }
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        return w_->MessageHandler(uMsg, wParam, lParam, bHandled);
    }
    CControlUI* CreateCustomControl(const std::wstring& className) override {
        return w_->CreateCustomControl(className);
    }
    // These are the notifier and filter that OnCreate registered, either the window itself or this
    // adapter. They stay null before OnCreate.
    INotifyUI* notifier = nullptr;
    IMessageFilterUI* filter = nullptr;

private:
    WindowImplBase* w_;
};

// The adapter exists from construction so OnCreate can fall back to it, and only the destructor
// deletes it.
WindowImplBase::WindowImplBase() : m_pAdapters(new Adapters(this)) {}

WindowImplBase::~WindowImplBase() {
    // A live window deleted by its owner: the derived parts are already gone, and the notifier and
    // filter may be those parts. Take them out and destroy the window with no message routed here.
    if (m_pAdapters->filter)
        m_PaintManager.RemovePreMessageFilter(m_pAdapters->filter);
    if (m_pAdapters->notifier)
        m_PaintManager.RemoveNotifier(m_pAdapters->notifier);
    // Cleared so that nothing removes these objects a second time.
    m_pAdapters->filter = nullptr;
    m_pAdapters->notifier = nullptr;
    DestroyDetached();
    delete m_pAdapters;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    // The window buttons every skin may have.
    if (msg.sType != L"click" || !msg.pSender)
        return;
    std::wstring name = msg.pSender->GetName();
    if (name == L"closebtn") {
        // A click on "closebtn" closes with IDOK, while Escape and SC_CLOSE close with IDCANCEL.
        Close(IDOK);
    } else if (name == L"minbtn") {
        SendMessageW(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
}

// Messages other than Escape return 0 with bHandled untouched, so they go on to the controls.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM /*lParam*/, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(IDCANCEL);
        bHandled = true;
        return 0;
    }
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(LPARAM lParam) {
    // The window buttons every skin may have are the window's own close and minimise buttons.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The lParam point is in screen coordinates and must be made client-relative before the
    // control lookup. Before the tree is built, every point answers HTCLIENT.
    ScreenToClient(m_hWnd, &pt);
    const CControlUI* at = m_bBuilt ? m_PaintManager.FindControl(pt) : nullptr;
    const std::wstring name = at ? at->GetName() : std::wstring();
    if (name == L"closebtn")
        return HTCLOSE;
    if (name == L"minbtn")
        return HTMINBUTTON;
    return HTCLIENT;
}

CControlUI* WindowImplBase::CreateCustomControl(const std::wstring& /*className*/) {
    return nullptr;
}

std::wstring WindowImplBase::GetSkinDirectory() const {
    return std::wstring();
}
int WindowImplBase::GetResourceKind() const {
    return UILIB_FILE;
}
std::wstring WindowImplBase::GetResourceArchive() const {
    return std::wstring();
}
std::wstring WindowImplBase::GetWndName() const {
    return std::wstring();
}
UINT WindowImplBase::GetWndClassStyle() const {
    return GetClassStyle();
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    // Pre-message filters run only after OnCreate has built the tree, so WM_CREATE itself and
    // earlier messages go straight to the switch.
    if (m_bBuilt && m_PaintManager.PreMessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    // bHandled starts TRUE. Handlers that clear it, as the default close, destroy, activate and
    // size handlers do, let the message fall through to the later stages.
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DESTROY:
            lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCACTIVATE:
            lRes = OnNcActivate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SIZE:
            lRes = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SYSCOMMAND:
            lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCHITTEST:
            lRes = OnNcHitTest(lParam);
            break;
        default:
            bHandled = FALSE;
            break;
    }
    if (bHandled)
        return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled)
        return lRes;
    // The paint manager gets only what no handler and no custom handling took, and CWindowWnd gets
    // whatever it declines.
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes))
        return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/, BOOL& bHandled) {
    bHandled = TRUE;
    // A skinned window draws its own caption from the skin; the desktop's frame would double it.
    DWORD style = GetWindowStyle(m_hWnd);
    if ((style & WS_CAPTION) != 0)
        SetWindowStyle(m_hWnd, style & ~WS_CAPTION);
    // The manager is bound to the handle before the resource path, the filters and the tree are
    // set up on it.
    m_PaintManager.Init(m_hWnd);
    // The window reads its skin and pictures from its own folder; the resource path in force is
    // still set for code that builds skins without a window.
    std::wstring folder = GetSkinDirectory();
    if (!folder.empty()) {
        CPaintManagerUI::SetResourcePath(CPaintManagerUI::GetInstancePath() + folder);
        m_PaintManager.SetSkinFolder(CPaintManagerUI::GetInstancePath() + folder);
    }

    // dynamic_cast picks the subclass itself when it lists the interface as a base, so its own
    // implementation is registered; otherwise the adapter forwards to the virtuals. The chosen
    // pointers are kept in the adapter for later removal.
    INotifyUI* notifier = dynamic_cast<INotifyUI*>(this);
    if (!notifier)
        notifier = m_pAdapters;
    IMessageFilterUI* filter = dynamic_cast<IMessageFilterUI*>(this);
    if (!filter)
        filter = m_pAdapters;
    IDialogBuilderCallback* callback = dynamic_cast<IDialogBuilderCallback*>(this);
    if (!callback)
        callback = m_pAdapters;
    m_pAdapters->notifier = notifier;
    m_pAdapters->filter = filter;
    m_PaintManager.AddPreMessageFilter(filter);
    m_PaintManager.AddNotifier(notifier);

    CDialogBuilder builder;
    CControlUI* root = builder.Create(GetLayoutFile(), nullptr, callback, &m_PaintManager);
    // Without a skin the window stays empty, with a plain root (notifications always have a sender).
    if (!root)
        root = new CContainerUI();
    m_PaintManager.AttachDialog(root);

    SIZE init = m_PaintManager.GetInitSize();
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // The skin's initial size applies only when the window was created with an empty client area.
    // For example, a window created at 0×0 with an init size of 400×300 is resized to 400×300,
    // while a window already sized keeps its size.
    if ((client.right <= client.left || client.bottom <= client.top) && init.cx > 0 && init.cy > 0) {
        SetWindowPos(m_hWnd, nullptr, 0, 0, (int)init.cx, (int)init.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_PaintManager.UpdateLayout();
    // m_bBuilt is set before InitWindow, so messages sent during InitWindow and "windowinit"
    // already pass the pre-message filters and hit-test against controls.
    m_bBuilt = true;
    InitWindow();
    m_PaintManager.SendNotify(root, L"windowinit");
    return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    // The system uses the low four bits of wParam, hence the mask. Every command returns handled,
    // so commands not listed, such as SC_MAXIMIZE, do nothing.
    switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            Close(IDCANCEL);
            break;
        case SC_MINIMIZE:
            ::ShowWindow(m_hWnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ::ShowWindow(m_hWnd, SW_RESTORE);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// Unregisters what OnCreate registered, then reaps the tree under the root.
void WindowImplBase::OnFinalMessage(HWND /*hWnd*/) {
    if (m_pAdapters->filter)
        m_PaintManager.RemovePreMessageFilter(m_pAdapters->filter);
    if (m_pAdapters->notifier)
        m_PaintManager.RemoveNotifier(m_pAdapters->notifier);
    m_PaintManager.ReapObjects(m_PaintManager.GetRoot());
}

}  // namespace DuiLib
