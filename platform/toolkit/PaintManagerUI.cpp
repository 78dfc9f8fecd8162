/*
 * Drives one window's control tree. It holds the root, the focus, the hover, pressed and capture
 * controls, timers, option groups, notifiers and message filters, and turns window messages into
 * control events. A paint lays the root out to the client size, draws into an off-screen canvas
 * clipped to the dirty part, composes child windows over it and hands the pixels to the window
 * host. Deletions asked for during a message, notification or paint are queued until the nesting
 * depth returns to zero. Program and resource paths are process-wide and guarded by one mutex.
 */
#include "platform/toolkit/PaintManagerUI.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <mutex>

#include "platform/toolkit/ComboUI.h"
#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/RenderEngine.h"
#include "platform/toolkit/WindowRegistry.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "platform/win/WindowHost.h"

namespace DuiLib {

namespace {

HINSTANCE g_instance = nullptr;
// Guards the two process-wide paths below; the skin folder belongs to each manager and is not
// guarded.
std::mutex g_pathLock;
std::wstring g_instancePath;
std::wstring g_resourcePath;

// Turns backslashes into slashes and adds a trailing slash, so a\b becomes a/b/; an empty path
// stays empty.
std::wstring WithSlash(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    return path;
}

std::wstring ProgramFolder() {
    char buf[PATH_MAX] = {0};
    // One byte is kept free because readlink adds no terminator; the length it returns is used. On
    // failure the current folder is used.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return L"./";
    std::string p(buf, (size_t)n);
    size_t slash = p.rfind('/');
    // The folder keeps its trailing slash: /opt/app/bin/prog gives /opt/app/bin/.
    return Utf8ToWide(slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1));
}

// Accepts whatever the search reaches first, so the caller's flags alone decide which control that
// is.
CControlUI* FindFirst(CControlUI* c, void*) {
    return c;
}

CControlUI* FindByName(CControlUI* c, void* data) {
    return c->GetName() == *static_cast<const std::wstring*>(data) ? c : nullptr;
}

struct CollectAll {
    std::vector<CControlUI*> found;
};
// Returns null so the search never stops and all visited controls are collected.
CControlUI* Collect(CControlUI* c, void* data) {
    static_cast<CollectAll*>(data)->found.push_back(c);
    return nullptr;
}

struct ClassSearch {
    std::wstring cls;
    int index;
};
CControlUI* FindByClass(CControlUI* c, void* data) {
    auto* s = static_cast<ClassSearch*>(data);
    if (c->GetClass() != s->cls)
        return nullptr;
    // Counts down through controls of the class: index 0 returns the first match, index 1 skips it
    // and returns the second.
    return s->index-- == 0 ? c : nullptr;
}

CComboUI* AsCombo(CControlUI* c) {
    return c ? static_cast<CComboUI*>(c->GetInterface(L"Combo")) : nullptr;
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() : m_dc(std::make_unique<CDeviceContext>(&m_canvas)) {
    m_defaultFont.size = 14;
}

CPaintManagerUI::~CPaintManagerUI() {
    // Window timers are killed before the tree goes, so no WM_TIMER can reach a deleted control
    // through this manager.
    for (const TimerInfo& t : m_timers) {
        if (m_hWndPaint)
            ::KillTimer(m_hWndPaint, t.winId);
    }
    m_timers.clear();
    if (m_hWndPaint)
        ::KillTimer(m_hWndPaint, kToolTipTimerId);
    // The root pointer is cleared before deletion, so nothing running while the tree is torn down
    // finds it through the manager.
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    delete root;
    // Forced back to idle so the queued deletions are carried out now, even if the manager is
    // destroyed inside a message.
    m_bFlushing = false;
    m_nDepth = 0;
    FlushDelayedCleanup();
    if (m_hWndPaint) {
        if (WindowRecord* rec = FindWindowRecord(m_hWndPaint)) {
            // Detaches only itself; a record already taken by another manager is left alone.
            if (rec->manager == this)
                rec->manager = nullptr;
        }
    }
}

void CPaintManagerUI::Init(HWND hWnd) {
    m_hWndPaint = hWnd;
    // The resource path is copied now, so later changes to it do not reach this manager's skin
    // folder.
    m_skinFolder = GetResourcePath();
    if (hWnd)
        WindowRecordOf(hWnd).manager = this;
}

HWND CPaintManagerUI::GetPaintWindow() const {
    return m_hWndPaint;
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
    g_instance = hInst;
}
HINSTANCE CPaintManagerUI::GetInstance() {
    return g_instance;
}

std::wstring CPaintManagerUI::GetInstancePath() {
    std::lock_guard<std::mutex> lock(g_pathLock);
    // Looked up once, on first use, and kept.
    if (g_instancePath.empty())
        g_instancePath = ProgramFolder();
    return g_instancePath;
}

void CPaintManagerUI::SetInstancePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_instancePath = WithSlash(path);
}

std::wstring CPaintManagerUI::GetResourcePath() {
    {
        std::lock_guard<std::mutex> lock(g_pathLock);
        // An explicit resource path wins. Otherwise it is derived from the instance path, which is
        // fetched after the lock is released because GetInstancePath takes the same mutex.
        if (!g_resourcePath.empty())
            return g_resourcePath;
    }
    return GetInstancePath() + L"skin/resource/";
}

void CPaintManagerUI::SetResourcePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_pathLock);
    // An empty path returns to the derived default.
    g_resourcePath = path.empty() ? std::wstring() : WithSlash(path);
}

void CPaintManagerUI::SetSkinFolder(const std::wstring& path) {
    m_skinFolder = path.empty() ? std::wstring() : WithSlash(path);
}

std::wstring CPaintManagerUI::GetSkinFolder() const {
    // An empty skin folder falls back to the current resource path.
    return m_skinFolder.empty() ? GetResourcePath() : m_skinFolder;
}

std::string CPaintManagerUI::ResolvePicture(const std::wstring& imageName) const {
    return ResolveImagePathIn(GetSkinFolder(), imageName);
}

std::string CPaintManagerUI::ResolveImagePath(const std::wstring& imageName) {
    return ResolveImagePathIn(GetResourcePath(), imageName);
}

std::string CPaintManagerUI::ResolvePath(const std::wstring& skinPath) {
    std::wstring p = skinPath;
    std::replace(p.begin(), p.end(), L'\\', L'/');
    // An absolute path is used as given only when it exists. Otherwise its leading slashes are
    // dropped and it is looked up under the resource path, so a missing /img/a.png becomes
    // <resource>img/a.png.
    if (!skinPath.empty() && skinPath[0] == L'/') {
        std::error_code ec;
        if (std::filesystem::exists(WideToUtf8(p), ec))
            return WideToUtf8(p);
    }
    while (!p.empty() && p[0] == L'/')
        p.erase(0, 1);
    return WideToUtf8(GetResourcePath() + p);
}

std::string CPaintManagerUI::ResolveImagePathIn(const std::wstring& folder, const std::wstring& imageName) {
    std::wstring p = imageName;
    std::replace(p.begin(), p.end(), L'\\', L'/');
    // Names with control characters or a colon are refused with an empty result.
    for (wchar_t ch : p) {
        if (ch < 0x20 || ch == 0x7F || ch == L':')
            return std::string();
    }
    size_t start = 0;
    // Checks each segment, including the last: any segment that is exactly ".." refuses the name,
    // so a/../b fails while a/..b passes.
    while (start <= p.size()) {
        size_t end = p.find(L'/', start);
        if (end == std::wstring::npos)
            end = p.size();
        if (p.compare(start, end - start, L"..") == 0)
            return std::string();
        start = end + 1;
    }
    // Leading slashes are dropped so the name stays inside folder; a name made only of slashes is
    // refused.
    while (!p.empty() && p[0] == L'/')
        p.erase(0, 1);
    if (p.empty())
        return std::string();
    return WideToUtf8(folder + p);
}

SIZE CPaintManagerUI::GetInitSize() const {
    return m_szInitWindowSize;
}

namespace {

// The size a canvas is made for: a skin's window or root size is capped like the canvas itself.
SIZE CanvasSize(long cx, long cy) {
    // Each side is capped on its own: 5000 by 300 with a smaller kMaxSide keeps 300 and caps only
    // the width.
    return SIZE{std::min<long>(cx, CCanvas::kMaxSide), std::min<long>(cy, CCanvas::kMaxSide)};
}

}  // namespace

void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = CanvasSize(cx, cy);
}

SIZE CPaintManagerUI::GetClientSize() const {
    // Order of preference: a non-empty client rectangle of the window, then the skin's initial
    // size, then the root's fixed size, else 0 by 0.
    if (m_hWndPaint) {
        RECT rc{};
        if (GetClientRect(m_hWndPaint, &rc) && rc.right > rc.left && rc.bottom > rc.top) {
            return CanvasSize(rc.right - rc.left, rc.bottom - rc.top);
        }
    }
    if (m_szInitWindowSize.cx > 0 && m_szInitWindowSize.cy > 0)
        return m_szInitWindowSize;
    if (m_pRoot && m_pRoot->GetFixedWidth() > 0 && m_pRoot->GetFixedHeight() > 0) {
        return CanvasSize(m_pRoot->GetFixedWidth(), m_pRoot->GetFixedHeight());
    }
    return SIZE{0, 0};
}

RECT& CPaintManagerUI::GetCaptionRect() {
    return m_rcCaption;
}
void CPaintManagerUI::SetCaptionRect(RECT& rcCaption) {
    m_rcCaption = rcCaption;
}
const FontSpec& CPaintManagerUI::GetDefaultFont() const {
    return m_defaultFont;
}
void CPaintManagerUI::SetDefaultFont(const FontSpec& font) {
    m_defaultFont = font;
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& controlClass, const std::wstring& list) {
    m_defaultAttributes[controlClass] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& controlClass) const {
    auto it = m_defaultAttributes.find(controlClass);
    return it == m_defaultAttributes.end() ? std::wstring() : it->second;
}

namespace {

// A picture's name as the skin and the program may write it: either separator, with or without the
// leading one.
std::wstring PictureKey(std::wstring name) {
    // /img/a.png and img\a.png both give img\a.png, so corners set and looked up either way meet.
    std::replace(name.begin(), name.end(), L'/', L'\\');
    name.erase(0, name.find_first_not_of(L'\\'));
    return name;
}

}  // namespace

void CPaintManagerUI::SetImageCorner(const std::wstring& imageName, const RECT& corner) {
    m_imageCorners[PictureKey(imageName)] = corner;
}

const RECT* CPaintManagerUI::FindImageCorner(const std::wstring& imageName) const {
    if (m_imageCorners.empty())
        return nullptr;
    auto it = m_imageCorners.find(PictureKey(imageName));
    return it == m_imageCorners.end() ? nullptr : &it->second;
}

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    if (!pControl)
        return false;
    // The old root's subtree is forgotten before it is queued for deletion, so the new tree starts
    // with no stale focus, hover or timers. Attaching the same root again skips this.
    if (m_pRoot && m_pRoot != pControl) {
        CControlUI* old = m_pRoot;
        ReapObjects(old);
        m_pRoot = nullptr;
        AddDelayedCleanup(old);
    }
    m_pRoot = pControl;
    // Both flags make the next UpdateLayout run, whatever the sizes are.
    m_bUpdateNeeded = true;
    m_bFirstLayout = true;
    return InitControls(pControl);
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl)
        return false;
    // Falls back to the control's current parent when none is given.
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    NeedUpdate();
    return true;
}

CControlUI* CPaintManagerUI::GetRoot() const {
    return m_pRoot;
}

// Clears the pointers the manager keeps to c: focus, hover, tooltip, pressed, key and capture
// controls, the post-paint list, its timers (killing the window timers) and group membership. Only
// when c is being destroyed are the root and a queued deletion of c dropped too, so it is not
// deleted twice.
void CPaintManagerUI::Forget(CControlUI* c, bool destroying) {
    if (!c)
        return;
    if (m_pFocus == c)
        m_pFocus = nullptr;
    if (m_pEventHover == c)
        m_pEventHover = nullptr;
    // The tip is hidden first, so a shown tooltip of c goes with it.
    if (m_pTipHover == c) {
        HideToolTip();
        m_pTipHover = nullptr;
    }
    if (m_pEventClick == c)
        m_pEventClick = nullptr;
    if (m_pEventKey == c)
        m_pEventKey = nullptr;
    if (m_pMouseCapture == c)
        m_pMouseCapture = nullptr;
    m_postPaint.erase(std::remove(m_postPaint.begin(), m_postPaint.end(), c), m_postPaint.end());
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->control == c) {
            if (m_hWndPaint)
                ::KillTimer(m_hWndPaint, it->winId);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [name, members] : m_optionGroups) {
        members.erase(std::remove(members.begin(), members.end(), c), members.end());
    }
    if (destroying) {
        if (m_pRoot == c)
            m_pRoot = nullptr;
        m_delayedCleanup.erase(std::remove(m_delayedCleanup.begin(), m_delayedCleanup.end(), c),
                               m_delayedCleanup.end());
    }
}

void CPaintManagerUI::ForgetControl(CControlUI* pControl) {
    Forget(pControl, true);
}

void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (!pControl)
        return;
    CollectAll all;
    // The subtree is collected first and forgotten afterwards, so the search finishes before any
    // state changes; nothing is destroyed here.
    pControl->FindControl(Collect, &all, UIFIND_ALL);
    for (CControlUI* c : all.found)
        Forget(c, false);
    Forget(pControl, false);
}

void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
    if (!pControl)
        return;
    ReapObjects(pControl);
    // A control queued twice is deleted once.
    if (std::find(m_delayedCleanup.begin(), m_delayedCleanup.end(), pControl) == m_delayedCleanup.end()) {
        m_delayedCleanup.push_back(pControl);
    }
    // Outside any message, notification or paint the deletion happens at once; inside one it waits
    // until the outermost one ends.
    if (m_nDepth == 0)
        FlushDelayedCleanup();
}

void CPaintManagerUI::FlushDelayedCleanup() {
    // A destructor that queues more controls adds to the list instead of starting a nested flush.
    if (m_bFlushing)
        return;
    m_bFlushing = true;
    // Loops because destructors may queue more controls. Each round swaps the list out, so new
    // entries go into a fresh one and are deleted in the next round.
    while (!m_delayedCleanup.empty()) {
        std::vector<CControlUI*> list;
        list.swap(m_delayedCleanup);
        for (CControlUI* c : list)
            delete c;
    }
    m_bFlushing = false;
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
    if (!m_pRoot)
        return nullptr;
    std::wstring key = name;
    return m_pRoot->FindControl(FindByName, &key, UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (!m_pRoot)
        return nullptr;
    // With these flags the search is limited to visible controls hit by pt, top first, and
    // FindFirst takes the first one.
    return m_pRoot->FindControl(FindFirst, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, const std::wstring& name) const {
    // A null parent searches from the root.
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    std::wstring key = name;
    return pParent->FindControl(FindByName, &key, UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    return pParent->FindControl(FindFirst, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, const std::wstring& className,
                                                   int iIndex) const {
    if (!pParent)
        pParent = m_pRoot;
    if (!pParent)
        return nullptr;
    // Index 0 finds the first control of the class in search order, the parent itself included.
    ClassSearch s{className, iIndex};
    return pParent->FindControl(FindByClass, &s, UIFIND_ALL | UIFIND_ME_FIRST);
}

bool CPaintManagerUI::AddNotifier(INotifyUI* pControl) {
    // Null and duplicate notifiers are refused.
    if (!pControl || std::find(m_notifiers.begin(), m_notifiers.end(), pControl) != m_notifiers.end())
        return false;
    m_notifiers.push_back(pControl);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* pControl) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), pControl);
    if (it == m_notifiers.end())
        return false;
    m_notifiers.erase(it);
    return true;
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool /*bAsync*/) {
    // Input that a busy window lets go of starts nothing: no handler hears of it.
    if (IsInertInput())
        return;
    // Raised for the whole notification, so deletions asked for by handlers are only queued.
    ++m_nDepth;
    msg.ptMouse = m_ptLastMousePos;
    // Walks a copy because handlers may add or remove notifiers; one added during the loop does
    // not hear this message.
    std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* n : notifiers) {
        // A notifier removed by an earlier one is skipped.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) == m_notifiers.end())
            continue;
        n->Notify(msg);
    }
    // Controls removed by a handler are deleted when the current message is done (not here: the
    // control that sent this may still be running).
    --m_nDepth;
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, const std::wstring& type, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = type;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

namespace {

bool AddFilter(std::vector<IMessageFilterUI*>& list, IMessageFilterUI* f) {
    if (!f || std::find(list.begin(), list.end(), f) != list.end())
        return false;
    list.push_back(f);
    return true;
}

bool RemoveFilter(std::vector<IMessageFilterUI*>& list, IMessageFilterUI* f) {
    auto it = std::find(list.begin(), list.end(), f);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

}  // namespace

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
    return AddFilter(m_preMessageFilters, pFilter);
}
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
    return RemoveFilter(m_preMessageFilters, pFilter);
}
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
    return AddFilter(m_messageFilters, pFilter);
}
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
    return RemoveFilter(m_messageFilters, pFilter);
}

CControlUI* CPaintManagerUI::GetFocus() const {
    return m_pFocus;
}

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    if (pControl == m_pFocus)
        return;
    // The focus moves only to controls of this manager; null clears it.
    if (pControl && pControl->GetManager() != this)
        return;
    ++m_nDepth;
    CControlUI* old = m_pFocus;
    m_pFocus = pControl;
    // The old control loses the focus before the new one gains it, and m_pFocus already names the
    // new one while KILLFOCUS runs.
    if (old)
        SendEventTo(old, UIEVENT_KILLFOCUS, m_ptLastMousePos);
    // A handler may have moved the focus again; only the control that still has it is told.
    if (pControl && m_pFocus == pControl)
        SendEventTo(pControl, UIEVENT_SETFOCUS, m_ptLastMousePos);
    --m_nDepth;
}

bool CPaintManagerUI::AddOptionGroup(const std::wstring& group, CControlUI* pControl) {
    // operator[] creates the group on first use; RemoveOptionGroup drops it when its last member
    // leaves.
    auto& members = m_optionGroups[group];
    if (std::find(members.begin(), members.end(), pControl) != members.end())
        return false;
    members.push_back(pControl);
    return true;
}

std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(const std::wstring& group) {
    auto it = m_optionGroups.find(group);
    return it == m_optionGroups.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(const std::wstring& group, CControlUI* pControl) {
    auto it = m_optionGroups.find(group);
    if (it == m_optionGroups.end())
        return;
    auto& members = it->second;
    members.erase(std::remove(members.begin(), members.end(), pControl), members.end());
    if (members.empty())
        m_optionGroups.erase(it);
}

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    if (!pControl || !m_hWndPaint)
        return false;
    // Setting an existing control and ID pair again restarts its window timer with the new
    // interval under the same window ID.
    for (const TimerInfo& t : m_timers) {
        if (t.control == pControl && t.localId == nTimerID)
            return ::SetTimer(m_hWndPaint, t.winId, uElapse) != 0;
    }
    // Each new timer gets a fresh window ID, so the same local ID on two controls does not
    // collide.
    TimerInfo t{pControl, nTimerID, m_nextTimerId++};
    // A window timer that fails to start is not recorded.
    if (::SetTimer(m_hWndPaint, t.winId, uElapse) == 0)
        return false;
    m_timers.push_back(t);
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->control == pControl && it->localId == nTimerID) {
            if (m_hWndPaint)
                ::KillTimer(m_hWndPaint, it->winId);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->control == pControl) {
            if (m_hWndPaint)
                ::KillTimer(m_hWndPaint, it->winId);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    Invalidate();
}

void CPaintManagerUI::Invalidate() {
    if (!m_hWndPaint)
        return;
    InvalidateRect(m_hWndPaint, nullptr, FALSE);
    // A child window shows through its top-level window: that one repaints too.
    HWND w = m_hWndPaint;
    while ((GetWindowStyle(w) & WS_CHILD) && GetParent(w)) {
        w = GetParent(w);
        InvalidateRect(w, nullptr, FALSE);
    }
}

void CPaintManagerUI::Invalidate(const RECT& /*rcItem*/) {
    // The rectangle is ignored and the whole window is marked.
    Invalidate();
}

void CPaintManagerUI::InvalidateArea(const RECT& rc) {
    if (!m_hWndPaint)
        return;
    // A child window shows through its parents, so it marks them all through Invalidate.
    if (GetWindowStyle(m_hWndPaint) & WS_CHILD) {
        Invalidate();
        return;
    }
    InvalidateRect(m_hWndPaint, &rc, FALSE);
}

bool CPaintManagerUI::UpdateLayout() {
    if (!m_pRoot)
        return false;
    SIZE size = GetClientSize();
    RECT want{0, 0, size.cx, size.cy};
    const RECT& have = m_pRoot->GetPos();
    // The root's size is compared with the client size; want always starts at 0,0.
    bool sizeChanged = have.right - have.left != want.right || have.bottom - have.top != want.bottom;
    // Layout runs when the manager or the root asks for it, or when the client size changed. It
    // then makes the next paint cover the whole canvas.
    if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || sizeChanged) {
        m_bUpdateNeeded = false;
        m_bFirstLayout = false;
        // Laid out without invalidating, since the whole canvas is repainted next anyway.
        m_pRoot->SetPos(want, false);
        m_bRepaintAll = true;
        return true;
    }
    return false;
}

void CPaintManagerUI::Render() {
    RenderPart(RECT{});
}

RECT CPaintManagerUI::RenderPart(const RECT& part) {
    ++m_nDepth;
    SIZE size = GetClientSize();
    // A part with no area means the whole canvas.
    bool whole = part.right <= part.left || part.bottom <= part.top;
    // A canvas of another size is resized and forces a layout and a full repaint.
    if (m_canvas.Width() != size.cx || m_canvas.Height() != size.cy) {
        m_canvas.Resize((int)size.cx, (int)size.cy);
        m_bUpdateNeeded = true;
        m_bRepaintAll = true;
    }
    // Controls that moved leave their old place to repaint too: after a layout (here or by a caller
    // since the last paint) the whole window.
    UpdateLayout();
    if (m_bRepaintAll)
        whole = true;
    m_bRepaintAll = false;
    const RECT all{0, 0, m_canvas.Width(), m_canvas.Height()};
    RECT paint = all;
    // A part wholly outside the canvas paints nothing (an empty clip) rather than everything.
    if (!whole && !IntersectRect(&paint, part, all))
        paint = RECT{};
    // Outside the clip the canvas keeps what it had, which is still right.
    m_canvas.PushClip(paint);
    // Child windows are cleared to transparent so their parent shows through, top-level windows to
    // opaque white.
    bool child = m_hWndPaint && (GetWindowStyle(m_hWndPaint) & WS_CHILD);
    // What the controls cover with opaque pixels needs no ground.
    if (!(m_pRoot && m_pRoot->IsVisible() && m_pRoot->PaintsOpaque(paint)))
        m_canvas.Clear(child ? 0x00000000 : 0xFFFFFFFF);
    if (m_pRoot && m_pRoot->IsVisible())
        m_pRoot->DoPaint(m_dc.get(), paint);
    // Walks a copy; a control taken off the post-paint list by an earlier one is skipped.
    std::vector<CControlUI*> post = m_postPaint;
    for (CControlUI* c : post) {
        if (std::find(m_postPaint.begin(), m_postPaint.end(), c) != m_postPaint.end())
            c->DoPostPaint(m_dc.get(), paint);
    }
    // The tooltip is drawn last, over the controls and the post-paint.
    DrawToolTip();
    m_canvas.PopClip();
    // Returns the part actually painted, which ComposeAndPresent uses as its clip and present
    // area.
    if (--m_nDepth == 0)
        FlushDelayedCleanup();
    return paint;
}

void CPaintManagerUI::PaintNow() {
    ComposeAndPresent(RenderPart(RECT{}));
}

void CPaintManagerUI::ComposeAndPresent(const RECT& painted) {
    // The child windows are composed over the canvas itself, inside the part just painted (outside it
    // they are there already).
    if (!m_hWndPaint || painted.right <= painted.left || painted.bottom <= painted.top)
        return;
    m_canvas.PushClip(painted);
    ComposeChildren(m_hWndPaint, m_canvas);
    m_canvas.PopClip();
    bool child = (GetWindowStyle(m_hWndPaint) & WS_CHILD) != 0;
    if (child)
        return;  // shown through its parent
    // Without a window host nothing reaches the display, though the canvas is up to date.
    IWindowHost* host = GetWindowHost();
    if (host == nullptr)
        return;
    // A paint of the whole canvas is presented whole; a smaller one updates only the painted part.
    if (painted.left == 0 && painted.top == 0 && painted.right == m_canvas.Width() &&
        painted.bottom == m_canvas.Height())
        host->Present(m_hWndPaint, m_canvas.Bits(), m_canvas.Width(), m_canvas.Height(), m_canvas.Stride());
    else
        host->PresentPart(m_hWndPaint, m_canvas.Bits(), m_canvas.Width(), m_canvas.Height(),
                          m_canvas.Stride(), painted);
}

CCanvas& CPaintManagerUI::GetCanvas() {
    return m_canvas;
}
CCanvas& CPaintManagerUI::GetComposedCanvas() {
    return m_canvas;
}

bool CPaintManagerUI::AddPostPaint(CControlUI* pControl) {
    if (!pControl || std::find(m_postPaint.begin(), m_postPaint.end(), pControl) != m_postPaint.end())
        return false;
    m_postPaint.push_back(pControl);
    return true;
}

bool CPaintManagerUI::RemovePostPaint(CControlUI* pControl) {
    auto it = std::find(m_postPaint.begin(), m_postPaint.end(), pControl);
    if (it == m_postPaint.end())
        return false;
    m_postPaint.erase(it);
    return true;
}

int CPaintManagerUI::GetPostPaintCount() const {
    return (int)m_postPaint.size();
}

CControlUI* CPaintManagerUI::GetPostPaint(int iIndex) const {
    if (iIndex < 0 || iIndex >= (int)m_postPaint.size())
        return nullptr;
    return m_postPaint[(size_t)iIndex];
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // A filter removed by an earlier one is skipped; the first that sets handled ends the chain
    // with its result.
    std::vector<IMessageFilterUI*> filters = m_preMessageFilters;
    for (IMessageFilterUI* f : filters) {
        if (std::find(m_preMessageFilters.begin(), m_preMessageFilters.end(), f) == m_preMessageFilters.end())
            continue;
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

bool CPaintManagerUI::AcceptsInput(CControlUI* control) const {
    if (!control || !control->IsVisible())
        return false;
    // A control takes input only when it and all of its ancestors are enabled and visible.
    for (CControlUI* c = control; c; c = c->GetParent()) {
        if (!c->IsEnabled() || !c->IsVisible())
            return false;
    }
    return true;
}

void CPaintManagerUI::SendEventTo(CControlUI* control, int type, POINT pt, WPARAM wParam, LPARAM lParam,
                                  wchar_t key) {
    if (!control)
        return;
    TEventUI ev;
    ev.Type = type;
    ev.pSender = control;
    ev.ptMouse = pt;
    ev.wParam = wParam;
    ev.lParam = lParam;
    ev.chKey = key;
    control->Event(ev);
}

// The hover timer starts when the mouse comes onto a control with a tooltip; moving on hides it.
void CPaintManagerUI::TrackToolTip() {
    // While a control is pressed there is no tooltip target.
    CControlUI* over = m_pEventClick ? nullptr : m_pEventHover;
    // Staying on the same control keeps the running timer or the shown tip as it is.
    if (over == m_pTipHover)
        return;
    HideToolTip();
    m_pTipHover = over;
    // A control without tooltip text still clears the old tip but starts no timer; the tip itself
    // appears on WM_TIMER.
    if (over && m_hWndPaint && !over->GetToolTip().empty())
        ::SetTimer(m_hWndPaint, kToolTipTimerId, kToolTipDelayMs);
}

void CPaintManagerUI::HideToolTip() {
    if (m_hWndPaint)
        ::KillTimer(m_hWndPaint, kToolTipTimerId);
    if (m_bTipShown) {
        m_bTipShown = false;
        Invalidate();
    }
}

// Where the tooltip goes: below the mouse point, kept inside the window.
void CPaintManagerUI::PlaceToolTip() {
    const SIZE client = GetClientSize();
    const FontSpec& font = GetDefaultFont();
    SIZE text = CRenderEngine::GetTextSize(m_sTip, font);
    // Worked example in a 300 by 200 window: a 120 by 16 text gives 130 by 22 when the line height
    // is at most 16. With the mouse at (250, 190), x is clamped to 170. Since 210 + 22 passes 200,
    // y becomes 190 - 22 - 4 = 164.
    const long width = std::min<long>(text.cx + 10, client.cx);
    const long height = std::min<long>(std::max<long>(text.cy, LineHeight(font)) + 6, client.cy);
    long x = std::clamp<long>(m_ptLastMousePos.x, 0, std::max<long>(0, client.cx - width));
    long y = m_ptLastMousePos.y + 20;
    if (y + height > client.cy)
        y = std::max<long>(0, m_ptLastMousePos.y - height - 4);
    m_rcTip = RECT{x, y, x + width, y + height};
}

// A pale box with a border and the text.
void CPaintManagerUI::DrawToolTip() {
    if (!m_bTipShown || m_canvas.Width() == 0)
        return;
    const RECT& r = m_rcTip;
    CRenderEngine::DrawColor(m_dc.get(), r, 0xFFFFFFE1);
    CRenderEngine::DrawRect(m_dc.get(), r, 1, 0xFF767676);
    // The 5 and 3 pixel insets are half of the 10 and 6 added in PlaceToolTip.
    RECT inner{r.left + 5, r.top + 3, r.right - 5, r.bottom - 3};
    CRenderEngine::DrawText(m_dc.get(), this, inner, m_sTip, 0xFF000000, GetDefaultFont(),
                            DT_SINGLELINE | DT_VCENTER);
}

void CPaintManagerUI::DispatchMouse(int type, POINT pt, WPARAM wParam) {
    m_ptLastMousePos = pt;
    // A combo's open list takes no inert release as a choice.
    if (m_pMouseCapture && !IsInertInput()) {
        // While a combo holds the capture, its drop box sees the event first. When the drop box
        // takes it, a button-up also ends the press, so no other control gets it.
        if (CComboUI* combo = AsCombo(m_pMouseCapture)) {
            TEventUI ev;
            ev.Type = type;
            ev.pSender = combo;
            ev.ptMouse = pt;
            ev.wParam = wParam;
            if (combo->HandleDropBoxMouse(ev)) {
                if (type == UIEVENT_BUTTONUP)
                    m_pEventClick = nullptr;
                return;
            }
        }
    }
    switch (type) {
        case UIEVENT_MOUSEMOVE: {
            CControlUI* hover = FindControl(pt);
            // A control that takes no input counts as nothing, so disabled or hidden controls get
            // no hover.
            if (hover && !AcceptsInput(hover))
                hover = nullptr;
            if (hover != m_pEventHover) {
                CControlUI* old = m_pEventHover;
                m_pEventHover = hover;
                // Leave comes before enter; the enter is skipped if the leave handler changed the
                // hover.
                if (old)
                    SendEventTo(old, UIEVENT_MOUSELEAVE, pt, wParam);
                if (hover && m_pEventHover == hover)
                    SendEventTo(hover, UIEVENT_MOUSEENTER, pt, wParam);
            }
            // The control under the mouse chooses the cursor.
            if (CControlUI* over = m_pEventClick ? m_pEventClick : m_pEventHover) {
                // While a press lasts, the pressed control chooses the cursor even outside itself;
                // over no control the arrow is set.
                SendEventTo(over, UIEVENT_SETCURSOR, pt, wParam);
            } else {
                SetCursor(LoadCursor(nullptr, IDC_ARROW));
            }
            TrackToolTip();
            // A pressed control follows the mouse, also outside itself.
            if (m_pEventClick) {
                SendEventTo(m_pEventClick, UIEVENT_MOUSEMOVE, pt, wParam);
            } else if (m_pEventHover) {
                SendEventTo(m_pEventHover, UIEVENT_MOUSEMOVE, pt, wParam);
            }
            return;
        }
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK: {
            HideToolTip();  // and not again until the mouse goes to another control
            CControlUI* target = FindControl(pt);
            // Presses on nothing, or on a control that takes no input, are dropped and leave the
            // pressed control as it was.
            if (!AcceptsInput(target))
                return;
            // Set before the event, so the focus follows afterwards only if the press still
            // belongs to target.
            m_pEventClick = target;
            SendEventTo(target, type, pt, wParam);
            // The control pressed takes the keyboard focus (unless the press moved it elsewhere).
            if (m_pEventClick == target && m_pFocus != target)
                SetFocus(target);
            return;
        }
        case UIEVENT_BUTTONUP: {
            CControlUI* target = m_pEventClick;
            // The button-up goes to the control that was pressed, wherever the mouse is now, and
            // the press is ended before it is sent.
            m_pEventClick = nullptr;
            if (target)
                SendEventTo(target, UIEVENT_BUTTONUP, pt, wParam);
            return;
        }
        case UIEVENT_RBUTTONDOWN:
        case UIEVENT_RBUTTONUP: {
            // Right-button events are not tracked as presses; each goes to the control under the
            // mouse.
            CControlUI* target = FindControl(pt);
            if (!AcceptsInput(target))
                return;
            SendEventTo(target, type, pt, wParam);
            return;
        }
        case UIEVENT_SCROLLWHEEL: {
            // The wheel goes to the control under the point carried by the message.
            CControlUI* target = FindControl(pt);
            if (!AcceptsInput(target))
                return;
            SendEventTo(target, type, pt, wParam);
            return;
        }
        default:
            return;
    }
}

// Child windows show inside this window's picture and have no window of their own on the display, so
// mouse input over them, and keys while one of them has the focus, are passed on to them.
bool CPaintManagerUI::ForwardToChildWindow(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (!m_hWndPaint)
        return false;
    switch (uMsg) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR: {
            HWND focus = ::GetFocus();
            // Keys are passed on only when the focus is a descendant window with a registered
            // manager; otherwise this manager handles them.
            if (!focus || focus == m_hWndPaint || !IsDescendant(focus, m_hWndPaint) || !FromWindow(focus))
                return false;
            lRes = ::SendMessageW(focus, uMsg, wParam, lParam);
            return true;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MOUSEWHEEL:
            break;
        default:
            return false;
    }
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // A child that took a left press keeps the mouse until the release, even outside itself; a
    // destroyed one is dropped.
    HWND target = m_hwndMouseChild;
    if (target && !IsWindow(target))
        target = m_hwndMouseChild = nullptr;
    if (!target && m_pEventClick)
        return false;  // a press inside this window keeps the mouse here
    if (!target)
        target = ChildWindowAt(m_hWndPaint, pt);
    if (!target) {
        // A press outside all child windows takes the keyboard focus back from a child.
        if (uMsg == WM_LBUTTONDOWN || uMsg == WM_RBUTTONDOWN) {
            HWND focus = ::GetFocus();
            if (focus && focus != m_hWndPaint && IsDescendant(focus, m_hWndPaint))
                ::SetFocus(m_hWndPaint);
        }
        return false;
    }
    // The control hovered in this window gets a leave as the mouse moves onto a child window.
    if (m_pEventHover) {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        SendEventTo(old, UIEVENT_MOUSELEAVE, pt);
    }
    if (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK) {
        m_hwndMouseChild = target;
        if (::GetFocus() != target)
            ::SetFocus(target);
    } else if (uMsg == WM_LBUTTONUP) {
        m_hwndMouseChild = nullptr;
    }
    // Coordinates become relative to the child: a point at (100, 50) over a child placed at (80,
    // 40) arrives as (20, 10).
    POINT off = OffsetInAncestor(target, m_hWndPaint);
    lRes = ::SendMessageW(target, uMsg, wParam, MAKELPARAM((int)(pt.x - off.x), (int)(pt.y - off.y)));
    return true;
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // Forwarded messages skip the filters and the depth counter.
    if (ForwardToChildWindow(uMsg, wParam, lParam, lRes))
        return true;
    ++m_nDepth;
    // Decrements on every return path and flushes queued deletions when the outermost message
    // finishes.
    struct DepthGuard {
        CPaintManagerUI* m;
        ~DepthGuard() {
            if (--m->m_nDepth == 0)
                m->FlushDelayedCleanup();
        }
    } guard{this};

    // The copy is walked as it is, so a filter removed by an earlier one still sees this message.
    std::vector<IMessageFilterUI*> filters = m_messageFilters;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (uMsg == WM_KILLFOCUS)
        m_bControlDown = false;  // its key-up goes to whichever window has the focus then
    switch (uMsg) {
        case WM_PAINT: {
            // Only the part marked since the last paint (the whole window when nothing says less).
            PAINTSTRUCT ps;
            BeginPaint(m_hWndPaint, &ps);
            ComposeAndPresent(RenderPart(ps.rcPaint));
            EndPaint(m_hWndPaint, &ps);
            lRes = 0;
            return true;
        }
        case WM_SIZE:
            // Returns false so default handling sees WM_SIZE too; the layout itself waits for the
            // next paint.
            m_bUpdateNeeded = true;
            Invalidate();
            return false;
        case WM_TIMER:
            if ((UINT_PTR)wParam == kToolTipTimerId) {
                ::KillTimer(m_hWndPaint, kToolTipTimerId);
                // The tip is shown only if the mouse is still on the same control, nothing is
                // pressed and the tooltip text is still there.
                if (m_pTipHover && m_pTipHover == m_pEventHover && !m_pEventClick &&
                    !m_pTipHover->GetToolTip().empty()) {
                    m_sTip = m_pTipHover->GetToolTip();
                    m_bTipShown = true;
                    PlaceToolTip();
                    Invalidate();
                }
                lRes = 0;
                return true;
            }
            for (const TimerInfo& t : m_timers) {
                if (t.winId == (UINT_PTR)wParam) {
                    // The control gets its own timer ID back in wParam, not the window ID.
                    SendEventTo(t.control, UIEVENT_TIMER, m_ptLastMousePos, t.localId, lParam);
                    lRes = 0;
                    return true;
                }
            }
            // Timer IDs that are not recorded here are left to other handlers.
            return false;
        case WM_MOUSEMOVE:
            DispatchMouse(UIEVENT_MOUSEMOVE, pt, wParam);
            return true;
        case WM_LBUTTONDOWN:
            DispatchMouse(UIEVENT_BUTTONDOWN, pt, wParam);
            return true;
        case WM_LBUTTONDBLCLK:
            DispatchMouse(UIEVENT_DBLCLICK, pt, wParam);
            return true;
        case WM_LBUTTONUP:
            DispatchMouse(UIEVENT_BUTTONUP, pt, wParam);
            return true;
        case WM_RBUTTONDOWN:
            DispatchMouse(UIEVENT_RBUTTONDOWN, pt, wParam);
            return true;
        case WM_RBUTTONUP:
            DispatchMouse(UIEVENT_RBUTTONUP, pt, wParam);
            return true;
        case WM_MOUSEWHEEL:
            DispatchMouse(UIEVENT_SCROLLWHEEL, pt, wParam);
            return true;
        case WM_MOUSELEAVE:
            HideToolTip();
            // Clearing the target means that coming back onto the same control starts the timer
            // again.
            m_pTipHover = nullptr;
            if (m_pEventHover) {
                CControlUI* old = m_pEventHover;
                m_pEventHover = nullptr;
                SendEventTo(old, UIEVENT_MOUSELEAVE, m_ptLastMousePos);
            }
            return true;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR: {
            // The window keeps the Ctrl key's state from its own key messages, so that key events
            // carry MK_CONTROL (Ctrl+A in an edit).
            if (wParam == VK_CONTROL && uMsg != WM_CHAR)
                m_bControlDown = uMsg == WM_KEYDOWN;
            CControlUI* target = m_pFocus;
            // Keys go only to the focused control; without one, or when it takes no input, the
            // message is left unhandled.
            if (!target || !AcceptsInput(target))
                return false;
            int type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR;
            TEventUI ev;
            ev.Type = type;
            ev.pSender = target;
            ev.ptMouse = m_ptLastMousePos;
            ev.wParam = wParam;
            ev.lParam = lParam;
            // chKey is the raw wParam: a virtual-key code for key down and up, a character for
            // WM_CHAR.
            ev.chKey = (wchar_t)wParam;
            ev.wKeyState = m_bControlDown ? WORD(MK_CONTROL) : WORD(0);
            target->Event(ev);
            return true;
        }
        default:
            return false;
    }
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
    WindowRecord* rec = FindWindowRecord(hWnd);
    return rec ? rec->manager : nullptr;
}

}  // namespace DuiLib
