/*
 * Keeps the table of live windows that every window call works on, and drives each window's
 * procedure with the messages the header lists. Records live in a process-wide map under one
 * shared mutex. That same mutex also guards each record's style, geometry, text, enabled state and
 * user data. Work that must happen on the owning thread goes through RunOnOwner. Messages are
 * always sent after the table lock is released, because procedures call back into these functions.
 * A thread-local chain of procedure frames, together with per-record call counters, lets close and
 * destruction queries tell whether a handler is running. Top-level changes are reported to the
 * optional window host.
 */
#include "platform/win/Window.h"

#include <unistd.h>

#include <algorithm>
#include <cwctype>
#include <map>

#include "platform/win/MessageCore.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/WindowHost.h"

namespace wincore {
namespace {

// Handles come from nextHandle and only grow, so iterating the map visits windows oldest first;
// FindWindowW depends on this.
struct Table {
    std::shared_mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<WindowRecord>> windows;  // by handle: creation order
    std::uintptr_t nextHandle = 0x10000;
};

// Never destroyed: windows may be looked up while static objects are being destroyed.
Table& GetTable() {
    static Table* table = new Table;
    return *table;
}

// Handles are the map keys cast to pointer type; the two casts below are exact inverses.
HWND ToHandle(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}
std::uintptr_t FromHandle(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

// Only top-level windows are reported, and only when a host has been set.
void NotifyHostChanged(const std::shared_ptr<WindowRecord>& record) {
    if (record->IsTopLevel()) {
        if (IWindowHost* host = GetWindowHost()) {
            host->WindowChanged(record->handle);
        }
    }
}

// Returns a snapshot copy, so callers can destroy windows while iterating. DestroyWindow takes the
// unique lock, so it could not run while this shared lock was held. children selects WS_CHILD
// windows; false selects owned popups.
std::vector<std::shared_ptr<WindowRecord>> WindowsWithParent(HWND parent, bool children) {
    std::vector<std::shared_ptr<WindowRecord>> result;
    Table& table = GetTable();
    std::shared_lock<std::shared_mutex> lock(table.mutex);
    for (const auto& [handle, record] : table.windows) {
        if (record->parent == parent && record->child == children && !record->destroyed.load()) {
            result.push_back(record);
        }
    }
    return result;
}

// Sizes are compared first, then each character is lowered with towlower under the current C
// locale, e.g. L"Edit" and L"EDIT" match.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

// The window, when it is alive and owned by the calling thread.
std::shared_ptr<WindowRecord> OwnWindow(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    return record && record->threadId == CurrentThreadId() ? record : nullptr;
}

// Changes the visibility on the owner thread. Returns the previous visibility.
bool SetVisible(const std::shared_ptr<WindowRecord>& record, bool show, int command, bool activate);

HWND ActivateOnOwner(const std::shared_ptr<WindowRecord>& record);

}  // namespace

std::shared_mutex& TableMutex() {
    return GetTable().mutex;
}

// Records already flagged destroyed but not yet erased are hidden here, so a handle dies at the
// moment DropWindowsOfThread flags it.
std::shared_ptr<WindowRecord> FindWindowRecord(HWND hwnd) {
    if (!hwnd) {
        return nullptr;
    }
    Table& table = GetTable();
    std::shared_lock<std::shared_mutex> lock(table.mutex);
    auto it = table.windows.find(FromHandle(hwnd));
    if (it == table.windows.end() || it->second->destroyed.load()) {
        return nullptr;
    }
    return it->second;
}

// Walks from the window up through parents and owners. The walk stops at the first one that is
// gone or belongs to another thread, so another thread's destruction is never counted.
bool DestructionBegun(const std::shared_ptr<WindowRecord>& record) {
    for (auto at = record; at;) {
        if (at->destroying.load() || at->destroyed.load()) {
            return true;
        }
        auto up = FindWindowRecord(at->parent);
        at = up && up->threadId == record->threadId ? up : nullptr;
    }
    return false;
}

// Destroyed-flagged records are not filtered out here, unlike FindWindowRecord.
std::vector<std::shared_ptr<WindowRecord>> WindowsOfThread(DWORD threadId) {
    std::vector<std::shared_ptr<WindowRecord>> result;
    Table& table = GetTable();
    std::shared_lock<std::shared_mutex> lock(table.mutex);
    for (const auto& [handle, record] : table.windows) {
        if (record->threadId == threadId) {
            result.push_back(record);
        }
    }
    return result;
}

// Drops all of a thread's windows at once, with no WM_DESTROY or WM_NCDESTROY. They are flagged
// first, so lookups fail before the erase. The host is told only after the unique lock is
// released.
void DropWindowsOfThread(DWORD threadId) {
    auto records = WindowsOfThread(threadId);
    for (const auto& record : records) {
        record->destroyed.store(true);
    }
    {
        Table& table = GetTable();
        std::unique_lock<std::shared_mutex> lock(table.mutex);
        for (const auto& record : records) {
            table.windows.erase(FromHandle(record->handle));
        }
    }
    if (IWindowHost* host = GetWindowHost()) {
        for (const auto& record : records) {
            if (record->IsTopLevel()) {
                host->WindowDestroyed(record->handle);
            }
        }
    }
}

namespace {

// One call of a window procedure on this thread's stack; each points to the one it runs inside.
struct ProcFrame {
    const WindowRecord* record;
    UINT message;
    const ProcFrame* outer;
};
// Top of this thread's ProcFrame chain, or null when no procedure is running here.
thread_local const ProcFrame* t_innermostProc = nullptr;

// The record's window or the one that owns or parents it, when it belongs to the same thread.
std::shared_ptr<WindowRecord> Up(const std::shared_ptr<WindowRecord>& record) {
    auto up = FindWindowRecord(record->parent);
    return up && up->threadId == record->threadId ? up : nullptr;
}

// Three signals count: destruction flags, a WM_CLOSE still queued (read under the queue mutex),
// and WM_CLOSE calls in progress. For example, a WM_CLOSE handler asking about its own window sees
// calls 1-1=0, so the answer is false. If that handler sends another message whose handler asks,
// the innermost frame is no longer the WM_CLOSE, so the answer is true.
bool CloseBegunFor(const std::shared_ptr<WindowRecord>& record) {
    if (record->destroying.load() || record->destroyed.load()) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(record->queue->mutex);
        if (record->closesQueued > 0) {
            return true;
        }
    }
    int calls = record->closeCalls.load();
    const ProcFrame* innermost = record->threadId == CurrentThreadId() ? t_innermostProc : nullptr;
    if (innermost && innermost->record == record.get() && innermost->message == WM_CLOSE) {
        --calls;  // the close handler's own work
    }
    return calls > 0;
}

}  // namespace

// Unknown, destroyed or procedure-less windows get 0 and no call.
LRESULT CallProc(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!record || record->destroyed.load() || !record->proc) {
        return 0;
    }
    const bool close = message == WM_CLOSE;
    const ProcFrame frame{record.get(), message, t_innermostProc};
    // The RAII guard keeps the frame chain and both counters balanced even if the procedure
    // throws, because the destructor runs during unwinding.
    struct OnStack {
        const ProcFrame& frame;
        WindowRecord& record;
        bool close;
        OnStack(const ProcFrame& f, WindowRecord& r, bool c) : frame(f), record(r), close(c) {
            ++record.procCalls;
            record.closeCalls += close ? 1 : 0;
            t_innermostProc = &frame;
        }
        ~OnStack() {
            t_innermostProc = frame.outer;
            record.closeCalls -= close ? 1 : 0;
            --record.procCalls;
        }
    } onStack(frame, *record, close);
    return record->proc(record->handle, message, wParam, lParam);
}

// True when a window of the calling thread has a procedure call in progress and root is that
// window or one of its same-thread parents or owners.
bool HandlerOnStack(HWND root) {
    for (const auto& record : WindowsOfThread(CurrentThreadId())) {
        if (record->procCalls.load() == 0) {
            continue;
        }
        for (auto at = record; at; at = Up(at)) {
            if (at->handle == root) {
                return true;
            }
        }
    }
    return false;
}

// Looks only at the calling thread's top-level windows that have neither parent nor owner.
bool ProgramCloseBegun() {
    for (const auto& record : WindowsOfThread(CurrentThreadId())) {
        if (record->parent == nullptr && record->IsTopLevel() && CloseBegunFor(record)) {
            return true;
        }
    }
    return false;
}

namespace {

// The style bit, visible flag and iconic flag change together under the unique lock, so readers
// never see them disagree. SW_MINIMIZE sets iconic, SW_SHOWNORMAL and SW_RESTORE clear it, and any
// other command leaves it as it was. Example: restoring a visible minimised window gives was ==
// show but iconicChanged, so only a paint mark is added.
bool SetVisible(const std::shared_ptr<WindowRecord>& record, bool show, int command, bool activate) {
    const bool was = record->visible.load();
    bool iconicChanged = false;
    {
        std::unique_lock<std::shared_mutex> lock(TableMutex());
        if (show) {
            record->style |= WS_VISIBLE;
        } else {
            record->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        const bool iconic = command == SW_MINIMIZE                                ? true
                            : (command == SW_SHOWNORMAL || command == SW_RESTORE) ? false
                                                                                  : record->iconic.load();
        iconicChanged = iconic != record->iconic;
        record->iconic = iconic;
        record->visible.store(show);
    }
    // WM_SHOWWINDOW is sent only on a real visibility change, outside the lock, since the
    // procedure may call back into the table.
    if (was != show) {
        CallProc(record, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (show) {
            MarkForPaint(record);
        }
    } else if (show && iconicChanged && !record->iconic) {
        MarkForPaint(record);  // restored: what it missed while minimised
    }
    // Minimising never activates, and child windows are never activated.
    if (show && activate && record->IsTopLevel() && command != SW_MINIMIZE) {
        ActivateOnOwner(record);
    }
    if (was != show || iconicChanged) {
        NotifyHostChanged(record);
    }
    return was;
}

// Works on the window's own queue. The new handle is stored before any message goes out, so
// handlers calling GetActiveWindow already see it. The old window is deactivated before the new
// one is activated. If the window is already active, nothing is sent.
HWND ActivateOnOwner(const std::shared_ptr<WindowRecord>& record) {
    auto queue = record->queue;
    HWND previous = queue->active;
    if (previous == record->handle) {
        return previous;
    }
    queue->active = record->handle;
    if (auto old = FindWindowRecord(previous)) {
        CallProc(old, WM_NCACTIVATE, FALSE, 0);
        CallProc(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(record->handle));
    }
    CallProc(record, WM_NCACTIVATE, TRUE, 0);
    CallProc(record, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    return previous;
}

}  // namespace
}  // namespace wincore

using namespace wincore;

// A parent handle that is not alive fails creation at once.
HWND CreateWindowExW(DWORD exStyle, const std::wstring& className, const std::wstring& windowName,
                     DWORD style, int x, int y, int width, int height, HWND parent, WindowProc proc) {
    if (parent && !FindWindowRecord(parent)) {
        return nullptr;
    }
    auto record = std::make_shared<WindowRecord>();
    record->threadId = CurrentThreadId();
    record->queue = CurrentQueue();
    record->proc = std::move(proc);
    record->className = className;
    record->exStyle = exStyle;
    record->parent = parent;
    record->child = (style & WS_CHILD) != 0;
    record->text = windowName;
    record->style = style;
    // Negative sizes are clamped to 0, e.g. x 10 and width -5 give left and right both 10.
    record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    record->visible.store((style & WS_VISIBLE) != 0);
    {
        // The window is registered before WM_CREATE, so its handler can already use the handle
        // with these functions.
        Table& table = GetTable();
        std::unique_lock<std::shared_mutex> lock(table.mutex);
        record->handle = ToHandle(table.nextHandle++);
        table.windows.emplace(FromHandle(record->handle), record);
    }
    HWND hwnd = record->handle;
    if (CallProc(record, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // WM_CREATE did not return -1, but its handler may still have destroyed the window.
    if (!IsWindow(hwnd)) {
        return nullptr;  // destroyed by its own WM_CREATE handling
    }
    if (record->visible.load()) {
        MarkForPaint(record);
    }
    if (record->IsTopLevel()) {
        if (IWindowHost* host = GetWindowHost()) {
            host->WindowCreated(hwnd);
        }
    }
    return hwnd;
}

// Only the owning thread can destroy a window. Until the final erase, IsWindow stays TRUE for the
// window, so handlers of WM_DESTROY and WM_NCDESTROY can still query it.
BOOL DestroyWindow(HWND hwnd) {
    auto record = OwnWindow(hwnd);
    if (!record) {
        return FALSE;
    }
    // The flag is set before anything else, so recursive calls made by handlers return at once.
    if (record->destroying.exchange(true)) {
        return TRUE;  // already under way (a handler destroying its own window again)
    }
    // Nothing more is handled for it: a worker blocked sending to it is let go, so that a WM_DESTROY
    // that joins that worker does not wait for ever.
    ReleaseSendsTo(record);
    // Owned popups go first, then the window, its children, and last its WM_NCDESTROY.
    for (const auto& owned : WindowsWithParent(hwnd, false)) {
        // Popups owned by windows of other threads are left alive.
        if (owned->threadId == record->threadId) {
            DestroyWindow(owned->handle);
        }
    }
    CallProc(record, WM_DESTROY, 0, 0);
    for (const auto& child : WindowsWithParent(hwnd, true)) {
        if (child->threadId == record->threadId) {
            DestroyWindow(child->handle);
        }
    }
    CallProc(record, WM_NCDESTROY, 0, 0);
    if (record->IsTopLevel()) {
        if (IWindowHost* host = GetWindowHost()) {
            host->WindowDestroyed(hwnd);
        }
    }
    // Queued posts and timers are dropped before the handle leaves the table.
    PurgeWindow(record);
    {
        Table& table = GetTable();
        std::unique_lock<std::shared_mutex> lock(table.mutex);
        table.windows.erase(FromHandle(hwnd));
    }
    return TRUE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (message == WM_CLOSE) {
        DestroyWindow(hwnd);
    }
    return 0;
}

// Checks the window and each same-thread parent or owner above it; a single match is enough.
bool WindowCloseBegun(HWND hwnd) {
    for (auto at = FindWindowRecord(hwnd); at; at = Up(at)) {
        if (CloseBegunFor(at)) {
            return true;
        }
    }
    return false;
}

BOOL IsWindow(HWND hwnd) {
    return FindWindowRecord(hwnd) ? TRUE : FALSE;
}

// The process id is the POSIX process id; the call returns 0 for an unknown window.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return 0;
    }
    if (processId) {
        *processId = static_cast<DWORD>(getpid());
    }
    return record->threadId;
}

HWND GetParent(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    // A parent or owner that has since been destroyed reads as null.
    return record && IsWindow(record->parent) ? record->parent : nullptr;
}

// Every command except SW_HIDE shows the window. Only SW_SHOW, SW_SHOWNORMAL and SW_RESTORE also
// activate it. The result is the previous visibility.
BOOL ShowWindow(HWND hwnd, int command) {
    auto record = FindWindowRecord(hwnd);
    return static_cast<BOOL>(RunOnOwner(record, [record, command]() -> LRESULT {
        const bool show = command != SW_HIDE;
        const bool activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE;
        return SetVisible(record, show, command, activate) ? TRUE : FALSE;
    }));
}

BOOL IsWindowVisible(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    return record && record->visible.load() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return FALSE;
    }
    // iconic is written under the unique lock together with the style, so it is read under the
    // shared lock.
    std::shared_lock<std::shared_mutex> lock(TableMutex());
    return record->iconic ? TRUE : FALSE;
}

// insertAfter is ignored. Example: rect {10,10,110,60} and a call with 20,10,100,50 and no flags
// moves the window only: width 100 and height 50 are unchanged, so the result is {20,10,120,60}
// and just WM_MOVE is sent.
BOOL SetWindowPos(HWND hwnd, HWND /*insertAfter*/, int x, int y, int cx, int cy, UINT flags) {
    auto record = FindWindowRecord(hwnd);
    return static_cast<BOOL>(RunOnOwner(record, [record, x, y, cx, cy, flags]() -> LRESULT {
        bool moved = false;
        bool sized = false;
        RECT now;
        {
            std::unique_lock<std::shared_mutex> lock(TableMutex());
            RECT& rect = record->rect;
            long width = rect.right - rect.left;
            long height = rect.bottom - rect.top;
            if (!(flags & SWP_NOMOVE) && (rect.left != x || rect.top != y)) {
                rect.left = x;
                rect.top = y;
                moved = true;
            }
            if (!(flags & SWP_NOSIZE) && (width != std::max(cx, 0) || height != std::max(cy, 0))) {
                width = std::max(cx, 0);
                height = std::max(cy, 0);
                sized = true;
            }
            // right and bottom are always recomputed, so a plain move keeps the old size.
            rect.right = rect.left + width;
            rect.bottom = rect.top + height;
            now = rect;
        }
        if (moved) {
            CallProc(record, WM_MOVE, 0, MAKELPARAM(static_cast<int>(now.left), static_cast<int>(now.top)));
        }
        if (sized) {
            CallProc(
                record, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<int>(now.right - now.left), static_cast<int>(now.bottom - now.top)));
            MarkForPaint(record);
        }
        if (moved || sized) {
            NotifyHostChanged(record);
        }
        if (flags & SWP_SHOWWINDOW) {
            // SW_SHOWNOACTIVATE is neither a minimise nor a restore, so showing through here keeps
            // the iconic state.
            SetVisible(record, true, SW_SHOWNOACTIVATE, !(flags & SWP_NOACTIVATE));
        } else if (flags & SWP_HIDEWINDOW) {
            SetVisible(record, false, SW_HIDE, false);
        }
        return TRUE;
    }));
}

// The flags carry no show or hide bits, so visibility is never changed here. repaint marks the
// whole window even when it was only moved.
BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
    if (!SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE)) {
        return FALSE;
    }
    if (repaint) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    auto record = FindWindowRecord(hwnd);
    if (!record || !rect) {
        return FALSE;
    }
    std::shared_lock<std::shared_mutex> lock(TableMutex());
    *rect = record->rect;
    return TRUE;
}

// The client area is the whole window rect moved to the origin; nothing is taken off for frame or
// caption.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    auto record = FindWindowRecord(hwnd);
    if (!record || !rect) {
        return FALSE;
    }
    std::shared_lock<std::shared_mutex> lock(TableMutex());
    *rect = RECT{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    return TRUE;
}

std::wstring GetWindowTextW(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return {};
    }
    std::shared_lock<std::shared_mutex> lock(TableMutex());
    return record->text;
}

// The host is notified only when the text actually differs.
BOOL SetWindowTextW(HWND hwnd, const std::wstring& text) {
    auto record = FindWindowRecord(hwnd);
    return static_cast<BOOL>(RunOnOwner(record, [record, text]() -> LRESULT {
        bool changed = false;
        {
            std::unique_lock<std::shared_mutex> lock(TableMutex());
            changed = record->text != text;
            record->text = text;
        }
        if (changed) {
            NotifyHostChanged(record);
        }
        return TRUE;
    }));
}

// The class name and extended style are set only at creation, so they are read here without the
// lock.
std::wstring GetClassNameW(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    return record ? record->className : std::wstring();
}

DWORD GetWindowStyle(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return 0;
    }
    std::shared_lock<std::shared_mutex> lock(TableMutex());
    return record->style;
}

DWORD GetWindowExStyle(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    return record ? record->exStyle : 0;
}

// Runs on the calling thread and sends no messages. Toggling WS_VISIBLE here does not change the
// visible flag that IsWindowVisible reads.
DWORD SetWindowStyle(HWND hwnd, DWORD style) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return 0;
    }
    DWORD previous = 0;
    {
        std::unique_lock<std::shared_mutex> lock(TableMutex());
        previous = record->style;
        record->style = style;
    }
    if (previous != style) {
        NotifyHostChanged(record);
    }
    return previous;
}

// Child windows are skipped, but owned popups count. With both names empty, the oldest live
// non-child window is returned.
HWND FindWindowW(const std::wstring& className, const std::wstring& windowName) {
    Table& table = GetTable();
    std::shared_lock<std::shared_mutex> lock(table.mutex);
    for (const auto& [handle, record] : table.windows) {
        if (record->child || record->destroyed.load()) {
            continue;
        }
        if (!className.empty() && !EqualsNoCase(record->className, className)) {
            continue;
        }
        if (!windowName.empty() && !EqualsNoCase(record->text, windowName)) {
            continue;
        }
        return record->handle;
    }
    return nullptr;
}

// A null hwnd clears the focus. A window of another thread fails with null and leaves the focus
// unchanged.
HWND SetFocus(HWND hwnd) {
    auto queue = CurrentQueue();
    std::shared_ptr<WindowRecord> record;
    if (hwnd) {
        record = OwnWindow(hwnd);
        if (!record) {
            return nullptr;
        }
    }
    // A stored focus handle whose window has died counts as no previous focus.
    HWND previous = FindWindowRecord(queue->focus) ? queue->focus : nullptr;
    if (previous == hwnd) {
        return previous;
    }
    if (record) {
        // The top-level window that holds the focus becomes the active one.
        auto top = record;
        // The walk climbs only through WS_CHILD links; the first popup or top-level window reached
        // is the one activated.
        while (top->child) {
            auto parent = FindWindowRecord(top->parent);
            if (!parent) {
                break;
            }
            top = parent;
        }
        if (top->IsTopLevel() && top->threadId == record->threadId) {
            ActivateOnOwner(top);
        }
    }
    // Activation happens before the focus messages. The focus is stored first, then WM_KILLFOCUS
    // goes to the old window, then WM_SETFOCUS to the new one.
    queue->focus = hwnd;
    if (auto old = FindWindowRecord(previous)) {
        CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    if (record) {
        CallProc(record, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND GetFocus() {
    auto queue = CurrentQueue();
    return FindWindowRecord(queue->focus) ? queue->focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    auto queue = CurrentQueue();
    // A null hwnd deactivates the current window without activating another one.
    if (!hwnd) {
        HWND previous = queue->active;
        queue->active = nullptr;
        if (auto old = FindWindowRecord(previous)) {
            CallProc(old, WM_NCACTIVATE, FALSE, 0);
            CallProc(old, WM_ACTIVATE, WA_INACTIVE, 0);
            return previous;
        }
        return nullptr;
    }
    auto record = OwnWindow(hwnd);
    if (!record || !record->IsTopLevel()) {
        return nullptr;
    }
    HWND previous = ActivateOnOwner(record);
    return FindWindowRecord(previous) ? previous : nullptr;
}

HWND GetActiveWindow() {
    auto queue = CurrentQueue();
    return FindWindowRecord(queue->active) ? queue->active : nullptr;
}

// Activation runs on the owner, so it changes the owner thread's active window, not the caller's.
BOOL SetForegroundWindow(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    if (!record || !record->IsTopLevel()) {
        return FALSE;
    }
    return static_cast<BOOL>(RunOnOwner(record, [record]() -> LRESULT {
        ActivateOnOwner(record);
        return TRUE;
    }));
}

// Returns TRUE when the window was disabled before the call, e.g. disabling an enabled window
// returns FALSE. No message is sent.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return FALSE;
    }
    std::unique_lock<std::shared_mutex> lock(TableMutex());
    const bool wasDisabled = !record->enabled;
    record->enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return FALSE;
    }
    std::shared_lock<std::shared_mutex> lock(TableMutex());
    return record->enabled ? TRUE : FALSE;
}

BOOL IsWindowInputEnabled(HWND hwnd) {
    auto at = FindWindowRecord(hwnd);
    if (!at) {
        return FALSE;
    }
    // Owners and parents form a chain without cycles (a parent exists before its window); the bound
    // only guards against a table gone wrong.
    for (int depth = 0; at && depth < 1000; ++depth) {
        {
            // The lock is scoped to each step, because FindWindowRecord below takes the shared
            // lock itself.
            std::shared_lock<std::shared_mutex> lock(TableMutex());
            if (!at->enabled) {
                return FALSE;
            }
        }
        // A WS_EX_DLGMODALFRAME window's own enabled state has already been checked; the walk
        // stops here.
        if (at->exStyle & WS_EX_DLGMODALFRAME) {
            break;
        }
        at = FindWindowRecord(at->parent);
    }
    return TRUE;
}

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYDOWN && message <= WM_CHAR) ||
           (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL /*erase*/) {
    auto record = FindWindowRecord(hwnd);
    if (!record) {
        return FALSE;
    }
    MarkForPaint(record, rect);
    return TRUE;
}

// fErase is always FALSE. Taking the update rect clears it, so a second BeginPaint before a new
// marking gets nothing new.
BOOL BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    auto record = FindWindowRecord(hwnd);
    if (!record || !paint) {
        return FALSE;
    }
    paint->fErase = FALSE;
    paint->rcPaint = TakeUpdateRect(record);
    return TRUE;
}

// Only checks that the window still exists.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* /*paint*/) {
    return IsWindow(hwnd);
}

// Removes the pending paint entry under the queue mutex, so the loop does not paint again. A
// hidden window's mark stays queued. WM_PAINT is sent after the mutex is released.
BOOL UpdateWindow(HWND hwnd) {
    auto record = FindWindowRecord(hwnd);
    return static_cast<BOOL>(RunOnOwner(record, [record]() -> LRESULT {
        bool marked = false;
        {
            std::lock_guard<std::mutex> lock(record->queue->mutex);
            auto& paints = record->queue->paints;
            auto it = std::find(paints.begin(), paints.end(), record);
            if (it != paints.end() && record->visible.load()) {
                paints.erase(it);
                marked = true;
            }
        }
        if (marked) {
            CallProc(record, WM_PAINT, 0, 0);
        }
        return TRUE;
    }));
}

// Only GWLP_USERDATA is stored. Any other index stores nothing and returns 0, and so does an
// unknown window.
std::intptr_t SetWindowLongPtrW(HWND hwnd, int index, std::intptr_t value) {
    auto record = FindWindowRecord(hwnd);
    if (!record || index != GWLP_USERDATA) {
        return 0;
    }
    std::unique_lock<std::shared_mutex> lock(TableMutex());
    std::intptr_t previous = record->userData;
    record->userData = value;
    return previous;
}

std::intptr_t GetWindowLongPtrW(HWND hwnd, int index) {
    auto record = FindWindowRecord(hwnd);
    if (!record || index != GWLP_USERDATA) {
        return 0;
    }
    std::shared_lock<std::shared_mutex> lock(TableMutex());
    return record->userData;
}
