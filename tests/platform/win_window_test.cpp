// The window table: creation and destruction, geometry, texts, lookup, focus, user data, the host.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "platform/win/WindowHost.h"

using namespace wintest;

namespace {

// Records, in order, each host call it receives as a name and a handle, so tests can check which
// calls a window caused and in what order.
class RecordingHost : public IWindowHost {
public:
    // The three window calls append a record each, while Present is left empty and never recorded.
    void WindowCreated(HWND hwnd) override { Add("created", hwnd); }
    void WindowDestroyed(HWND hwnd) override { Add("destroyed", hwnd); }
    void WindowChanged(HWND hwnd) override { Add("changed", hwnd); }
    void Present(HWND, const std::uint8_t*, int, int, int) override {}

    // Returns a copy taken under the lock, so callers can go through it while other threads keep
    // adding.
    std::vector<std::pair<std::string, HWND>> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Keeps the order of the calls and drops those for other handles; an unknown handle gives an
    // empty list.
    std::vector<std::string> CallsFor(HWND hwnd) {
        std::vector<std::string> names;
        for (const auto& [name, h] : Calls()) {
            if (h == hwnd) {
                names.push_back(name);
            }
        }
        return names;
    }

private:
    // The lock is needed because windows made on another thread report to the host from that
    // thread, as WindowsOfAnEndedThreadAreGone shows.
    void Add(const char* name, HWND hwnd) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.emplace_back(name, hwnd);
    }
    std::mutex mutex_;
    std::vector<std::pair<std::string, HWND>> calls_;
};

// Installs the recording host for the scope's lifetime and uninstalls it at the end. The host
// member is built before the constructor body runs and destroyed after the destructor body, so the
// installed pointer never refers to a dead object.
struct HostScope {
    HostScope() { SetWindowHost(&host); }
    ~HostScope() { SetWindowHost(nullptr); }
    RecordingHost host;
};

}  // namespace

// WM_CREATE reaches the procedure before CreateWindowExW returns, and the handle it carries
// already passes IsWindow. A hidden window gets no other message during creation.
TEST(Window, CreationSendsCreateBeforeReturningAndTheHandleIsLive) {
    std::vector<UINT> seenDuringCreate;
    HWND seenHandle = nullptr;
    TestWindow window([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_CREATE) {
            seenHandle = hwnd;
            seenDuringCreate.push_back(IsWindow(hwnd) ? 1u : 0u);
        }
        return 0;
    });
    ASSERT_NE(window.hwnd(), nullptr);
    EXPECT_EQ(seenHandle, window.hwnd());
    EXPECT_EQ(seenDuringCreate, std::vector<UINT>{1u});
    EXPECT_EQ(window.Ids(), std::vector<UINT>{WM_CREATE});
    DWORD pid = 0;
    // Returns the owning thread's id and fills in the process id through its second argument.
    EXPECT_EQ(GetWindowThreadProcessId(window.hwnd(), &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetClassNameW(window.hwnd()), L"TestWindow");
    EXPECT_EQ(GetWindowStyle(window.hwnd()) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
}

// Returning -1 from WM_CREATE makes the create fail with a null handle, yet the procedure still
// gets WM_DESTROY and WM_NCDESTROY for the half-built window, whose handle is dead afterwards.
TEST(Window, CreateFailingInItsProcedureGivesNoWindow) {
    std::vector<UINT> seen;
    HWND created = nullptr;
    HWND hwnd = CreateWindowExW(0, L"Failing", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                [&](HWND h, UINT message, WPARAM, LPARAM) -> LRESULT {
                                    seen.push_back(message);
                                    created = h;
                                    return message == WM_CREATE ? -1 : 0;
                                });
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(created));
}

// The handle stays live through WM_NCDESTROY and dies only once destruction is over. A second
// destroy then fails, the owner lookup gives 0, and the next window gets a different handle.
TEST(Window, DestroySendsDestroyThenNcDestroyAndHandlesAreNotReused) {
    std::vector<std::pair<UINT, bool>> seen;  // message, IsWindow at that moment
    HWND hwnd = CreateWindowExW(0, L"W", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                [&](HWND h, UINT message, WPARAM, LPARAM) -> LRESULT {
                                    seen.emplace_back(message, IsWindow(h) != FALSE);
                                    return 0;
                                });
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, bool>>{
                        {WM_CREATE, true}, {WM_DESTROY, true}, {WM_NCDESTROY, true}}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(DestroyWindow(hwnd));
    EXPECT_EQ(GetWindowThreadProcessId(hwnd), 0u);
    TestWindow next;
    EXPECT_NE(next.hwnd(), hwnd);
}

// DefWindowProcW destroys the window on WM_CLOSE, and a nested DestroyWindow during WM_DESTROY
// must not deliver a second WM_DESTROY or WM_NCDESTROY.
TEST(Window, DestroyingInsideItsOwnHandlerIsSafe) {
    bool destroyedInside = false;
    TestWindow window([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_CLOSE) {
            DefWindowProcW(hwnd, message, 0, 0);  // destroys the window
            destroyedInside = !IsWindow(hwnd);
            return 0;
        }
        if (message == WM_DESTROY) {
            DestroyWindow(hwnd);  // a second destroy while under way changes nothing
        }
        return 0;
    });
    SendMessageW(window.hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(destroyedInside);
    EXPECT_EQ(window.Count(WM_DESTROY), 1u);
    EXPECT_EQ(window.Count(WM_NCDESTROY), 1u);
}

// A worker thread's destroy fails and leaves the window alive.
TEST(Window, OnlyTheOwningThreadDestroysAWindow) {
    TestWindow window;
    BOOL fromWorker = TRUE;
    std::thread([&] { fromWorker = DestroyWindow(window.hwnd()); }).join();
    EXPECT_FALSE(fromWorker);
    EXPECT_TRUE(IsWindow(window.hwnd()));
}

// The owned popup is torn down completely first. The main window then gets WM_DESTROY, its child
// goes through both messages, and WM_NCDESTROY for the main window comes last.
TEST(Window, ChildrenAndOwnedPopupsGoWithTheirWindow) {
    std::vector<std::pair<std::string, UINT>> order;
    auto proc = [&order](const char* name) {
        return [&order, name](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_DESTROY || message == WM_NCDESTROY) {
                order.emplace_back(name, message);
            }
            return 0;
        };
    };
    HWND main = CreateWindowExW(0, L"Main", L"", WS_POPUP, 0, 0, 10, 10, nullptr, proc("main"));
    HWND child = CreateWindowExW(0, L"Child", L"", WS_CHILD, 0, 0, 5, 5, main, proc("child"));
    HWND popup = CreateWindowExW(0, L"Popup", L"", WS_POPUP, 0, 0, 5, 5, main, proc("popup"));
    EXPECT_EQ(GetParent(child), main);
    EXPECT_EQ(GetParent(popup), main);
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(order, (std::vector<std::pair<std::string, UINT>>{{"popup", WM_DESTROY},
                                                                {"popup", WM_NCDESTROY},
                                                                {"main", WM_DESTROY},
                                                                {"child", WM_DESTROY},
                                                                {"child", WM_NCDESTROY},
                                                                {"main", WM_NCDESTROY}}));
}

// Each case starts from a fresh window at 0,0 sized 100 x 50. SWP_NOMOVE keeps 0,0 and takes the
// new size, SWP_NOSIZE keeps 100 x 50 at the new place, giving 10,20 to 110,70. A negative size is
// clamped to 0 x 0, which still counts as a change and sends WM_SIZE. An unchanged position and
// size send nothing.
TEST(Window, GeometryChangesAndTheirMessages) {
    struct Case {
        const char* name;
        int x, y, cx, cy;
        UINT flags;
        RECT expected;
        std::vector<UINT> messages;
    } cases[] = {
        {"move and size", 10, 20, 300, 200, 0, {10, 20, 310, 220}, {WM_MOVE, WM_SIZE}},
        {"no move", 10, 20, 300, 200, SWP_NOMOVE, {0, 0, 300, 200}, {WM_SIZE}},
        {"no size", 10, 20, 300, 200, SWP_NOSIZE, {10, 20, 110, 70}, {WM_MOVE}},
        {"unchanged", 0, 0, 100, 50, 0, {0, 0, 100, 50}, {}},
        {"negative size", 0, 0, -5, -5, 0, {0, 0, 0, 0}, {WM_SIZE}},
    };
    for (const auto& c : cases) {
        TestWindow window;  // at 0,0 and 100 x 50
        window.Clear();
        EXPECT_TRUE(SetWindowPos(window.hwnd(), nullptr, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOZORDER))
            << c.name;
        RECT rect;
        ASSERT_TRUE(GetWindowRect(window.hwnd(), &rect));
        EXPECT_EQ(rect.left, c.expected.left) << c.name;
        EXPECT_EQ(rect.top, c.expected.top) << c.name;
        EXPECT_EQ(rect.right, c.expected.right) << c.name;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << c.name;
        // There is no frame, so the client rectangle is the window's size at 0,0.
        RECT client;
        ASSERT_TRUE(GetClientRect(window.hwnd(), &client));
        EXPECT_EQ(client.left, 0) << c.name;
        EXPECT_EQ(client.right, c.expected.right - c.expected.left) << c.name;
        EXPECT_EQ(client.bottom, c.expected.bottom - c.expected.top) << c.name;
        EXPECT_EQ(window.Ids(), c.messages) << c.name;
        for (const auto& m : window.Messages()) {
            if (m.message == WM_SIZE) {
                // WM_SIZE carries the width in the low word of lParam and the height in the high
                // word, for example 300 and 200 in the first case.
                EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(m.lParam)),
                          static_cast<unsigned>(c.expected.right - c.expected.left))
                    << c.name;
                EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(m.lParam)),
                          static_cast<unsigned>(c.expected.bottom - c.expected.top))
                    << c.name;
            }
            if (m.message == WM_MOVE) {
                // WM_MOVE's coordinates are read as signed values, so negative positions would
                // come through intact.
                EXPECT_EQ(GET_X_LPARAM(m.lParam), c.x) << c.name;
                EXPECT_EQ(GET_Y_LPARAM(m.lParam), c.y) << c.name;
            }
        }
        // Drains anything the case queued before the next window is made.
        Pump();
    }
    RECT rect;
    EXPECT_FALSE(GetWindowRect(nullptr, &rect));
}

// ShowWindow returns whether the window was visible before the call. A minimised window stays
// visible and only becomes iconic, and SW_RESTORE clears that again.
TEST(Window, ShowHideMinimizeAndTheVisibleStyle) {
    TestWindow window;
    struct Step {
        int command;
        BOOL wasVisible;
        bool visible;
        bool iconic;
    } steps[] = {
        {SW_SHOW, FALSE, true, false},       {SW_SHOW, TRUE, true, false},  {SW_MINIMIZE, TRUE, true, true},
        {SW_RESTORE, TRUE, true, false},     {SW_HIDE, TRUE, false, false}, {SW_HIDE, FALSE, false, false},
        {SW_SHOWNORMAL, FALSE, true, false},
    };
    int i = 0;
    for (const auto& step : steps) {
        // Both sides are normalised to bool because BOOL values other than TRUE still mean true.
        EXPECT_EQ(ShowWindow(window.hwnd(), step.command) != FALSE, step.wasVisible != FALSE) << "step " << i;
        EXPECT_EQ(IsWindowVisible(window.hwnd()) != FALSE, step.visible) << "step " << i;
        EXPECT_EQ((GetWindowStyle(window.hwnd()) & WS_VISIBLE) != 0, step.visible) << "step " << i;
        EXPECT_EQ(IsIconic(window.hwnd()) != FALSE, step.iconic) << "step " << i;
        ++i;
    }
    // WM_SHOWWINDOW only when the visibility changes: shown, hidden, shown.
    EXPECT_EQ(window.Count(WM_SHOWWINDOW), 3u);
    Pump();
}

// Texts outside ASCII must survive a round trip through the window.
TEST(Window, TextsEnableStateAndUserData) {
    TestWindow window({}, WS_POPUP, nullptr, L"Cls", L"first");
    EXPECT_EQ(GetWindowTextW(window.hwnd()), L"first");
    EXPECT_TRUE(SetWindowTextW(window.hwnd(), L"第二"));
    EXPECT_EQ(GetWindowTextW(window.hwnd()), L"第二");
    EXPECT_TRUE(IsWindowEnabled(window.hwnd()));
    // EnableWindow returns whether the window was disabled before, so FALSE here means it had been
    // enabled.
    EXPECT_FALSE(EnableWindow(window.hwnd(), FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(window.hwnd()));
    EXPECT_TRUE(EnableWindow(window.hwnd(), TRUE));  // was disabled
    EXPECT_EQ(GetWindowLongPtrW(window.hwnd(), GWLP_USERDATA), 0);
    int object = 0;
    auto value = reinterpret_cast<std::intptr_t>(&object);
    // SetWindowLongPtrW returns the previous value, 0 the first time and our own value the second
    // time.
    EXPECT_EQ(SetWindowLongPtrW(window.hwnd(), GWLP_USERDATA, value), 0);
    EXPECT_EQ(SetWindowLongPtrW(window.hwnd(), GWLP_USERDATA, value), value);
    EXPECT_EQ(GetWindowLongPtrW(window.hwnd(), GWLP_USERDATA), value);
    // A null handle gives an empty text and 0 for user data instead of failing loudly.
    EXPECT_EQ(GetWindowTextW(nullptr), L"");
    EXPECT_EQ(GetWindowLongPtrW(nullptr, GWLP_USERDATA), 0);
}

// An empty class or name matches anything, and comparison ignores case. When both are given both
// must match, so a right class with another window's name finds nothing. Child windows are never
// found, and a destroyed window drops out of the search.
TEST(Window, FindWindowMatchesTopLevelWindowsByClassAndName) {
    TestWindow a({}, WS_POPUP, nullptr, L"OstrelMain", L"OstrelPlayer");
    TestWindow b({}, WS_POPUP, nullptr, L"Notice", L"Notice one");
    TestWindow child({}, WS_CHILD, a.hwnd(), L"Inner", L"inner");
    struct Case {
        std::wstring className;
        std::wstring windowName;
        HWND expected;
    } cases[] = {
        {L"OstrelMain", L"", a.hwnd()},
        {L"", L"OstrelPlayer", a.hwnd()},
        {L"OstrelMain", L"OstrelPlayer", a.hwnd()},
        {L"ostrelmain", L"ostrelplayer", a.hwnd()},
        {L"Notice", L"", b.hwnd()},
        {L"OstrelMain", L"Notice one", nullptr},
        {L"Inner", L"", nullptr},  // a child window is not top-level
        {L"Missing", L"", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindWindowW(c.className, c.windowName), c.expected)
            << std::string(c.className.begin(), c.className.end());
    }
    HWND gone;
    {
        TestWindow temporary({}, WS_POPUP, nullptr, L"Temporary", L"");
        gone = temporary.hwnd();
        EXPECT_EQ(FindWindowW(L"Temporary", L""), gone);
    }
    EXPECT_EQ(FindWindowW(L"Temporary", L""), nullptr);
}

// SetFocus returns the window that had focus before, and activation follows focus. The window
// losing focus gets WM_NCACTIVATE, WM_ACTIVATE with WA_INACTIVE and WM_KILLFOCUS naming the new
// focus. The gaining window's last message is WM_SETFOCUS naming the old focus.
TEST(Window, FocusAndActivationMoveWithTheirMessages) {
    TestWindow first;
    TestWindow second;
    EXPECT_EQ(SetFocus(first.hwnd()), nullptr);
    EXPECT_EQ(GetFocus(), first.hwnd());
    EXPECT_EQ(GetActiveWindow(), first.hwnd());
    first.Clear();
    EXPECT_EQ(SetFocus(second.hwnd()), first.hwnd());
    EXPECT_EQ(GetFocus(), second.hwnd());
    EXPECT_EQ(GetActiveWindow(), second.hwnd());
    EXPECT_EQ(first.Ids(), (std::vector<UINT>{WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS}));
    auto messages = first.Messages();
    EXPECT_EQ(messages[1].wParam, static_cast<WPARAM>(WA_INACTIVE));
    EXPECT_EQ(messages[2].wParam, reinterpret_cast<WPARAM>(second.hwnd()));
    auto secondMessages = second.Messages();
    ASSERT_FALSE(secondMessages.empty());
    EXPECT_EQ(secondMessages.back().message, WM_SETFOCUS);
    EXPECT_EQ(secondMessages.back().wParam, reinterpret_cast<WPARAM>(first.hwnd()));
    second.Clear();
    // Focusing the window that already has focus returns it and sends nothing.
    EXPECT_EQ(SetFocus(second.hwnd()), second.hwnd());  // no change, no messages
    EXPECT_TRUE(second.Ids().empty());

    // Another thread has its own focus and cannot take a window of this one.
    HWND workerFocus = first.hwnd();
    HWND workerSet = first.hwnd();
    // Focus is kept per thread: the worker starts with none and cannot take a window owned by the
    // UI thread, so its SetFocus gives null and the UI thread's focus is unchanged.
    std::thread([&] {
        workerFocus = GetFocus();
        workerSet = SetFocus(first.hwnd());
    }).join();
    EXPECT_EQ(workerFocus, nullptr);
    EXPECT_EQ(workerSet, nullptr);
    EXPECT_EQ(GetFocus(), second.hwnd());
}

// Destroying the focused window clears both focus and the active window rather than leaving them
// pointing at a dead handle.
TEST(Window, DestroyedFocusWindowLeavesNoFocus) {
    auto window = std::make_unique<TestWindow>();
    SetFocus(window->hwnd());
    window.reset();
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

// Changes made from another thread are carried out by the owner, on the owner's thread.
TEST(Window, OperationsFromAnotherThreadRunOnTheOwner) {
    TestWindow window;
    const DWORD ui = GetCurrentThreadId();
    std::atomic<bool> finished{false};
    // The worker's calls are carried out by the owning thread, so the UI thread has to service
    // them while it waits for the worker to end.
    std::thread worker([&] {
        ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
        SetWindowPos(window.hwnd(), nullptr, 5, 6, 70, 80, SWP_NOZORDER);
        SetWindowTextW(window.hwnd(), L"from worker");
        finished = true;
        WakeThread(ui);
    });
    JoinServicingSends(worker);
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(IsWindowVisible(window.hwnd()));
    EXPECT_EQ(GetWindowTextW(window.hwnd()), L"from worker");
    // Each recorded message was handled on the UI thread, even though the worker made every call.
    for (const auto& m : window.Messages()) {
        EXPECT_EQ(m.thread, ui) << m.message;
    }
    EXPECT_EQ(window.Count(WM_SHOWWINDOW), 1u);
    // The worker's SetWindowPos changes the size from 100 x 50 to 70 x 80, so exactly one WM_SIZE
    // is expected.
    EXPECT_EQ(window.Count(WM_SIZE), 1u);
    Pump();
}

// The top-level window reports three changes, one each for the show, the move and the first text
// change. Setting the same text again reports nothing, and the child causes no host calls at all.
TEST(Window, TheHostHearsOfTopLevelWindowsOnly) {
    HostScope scope;
    HWND top;
    HWND child;
    {
        TestWindow main;
        TestWindow inner({}, WS_CHILD, main.hwnd());
        top = main.hwnd();
        child = inner.hwnd();
        ShowWindow(top, SW_SHOWNOACTIVATE);
        MoveWindow(top, 1, 2, 30, 40, FALSE);
        SetWindowTextW(top, L"caption");
        SetWindowTextW(top, L"caption");  // unchanged: no call
        ShowWindow(child, SW_SHOWNOACTIVATE);
        // Pumps before the windows go out of scope so that whatever the calls queued is handled
        // while they are alive.
        Pump();
    }
    EXPECT_EQ(scope.host.CallsFor(top),
              (std::vector<std::string>{"created", "changed", "changed", "changed", "destroyed"}));
    EXPECT_TRUE(scope.host.CallsFor(child).empty());
}

// The window is made with a null procedure on a thread that ends at once. It is destroyed with its
// thread, and the host hears of its creation and destruction, both reported from that thread.
TEST(Window, WindowsOfAnEndedThreadAreGone) {
    HostScope scope;
    std::atomic<HWND> hwnd{nullptr};
    std::thread([&] {
        hwnd = CreateWindowExW(0, L"Short", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr);
    }).join();
    ASSERT_NE(hwnd.load(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd.load()));
    EXPECT_EQ(scope.host.CallsFor(hwnd.load()), (std::vector<std::string>{"created", "destroyed"}));
}
