#include "platform/display/DisplayHost.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

#include "platform/display/DisplayLoop.h"
#include "platform/display/X11Connections.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

// Last: Xlib's macros would clash with names above.
#include <X11/Xlib.h>

namespace display {

namespace {

// What the loss of the X server must reach, for the host that runs (one at a time): a thread that waits
// for the display thread to end, and the program. Plain values: the loss may be found on any thread,
// from inside Xlib.
std::atomic<DWORD> g_stopper{0};
std::atomic<const std::function<void()>*> g_onLost{nullptr};
std::atomic<bool> g_told{false};
// The start's answer while it is waited for: given once, by the display thread or, when that thread
// stays where it found the server gone, for it.
std::atomic<std::promise<SIZE>*> g_starting{nullptr};

void Started(SIZE size) {
    if (std::promise<SIZE>* starting = g_starting.exchange(nullptr))
        starting->set_value(size);
}

void OnConnectionLost() {
    if (X11ThreadKept())
        Started({});
    if (const DWORD stopper = g_stopper.load())
        WakeThread(stopper);
    if (const std::function<void()>* onLost = g_onLost.load(); onLost && *onLost && !g_told.exchange(true))
        (*onLost)();
}

}  // namespace

WindowSnapshot SnapshotWindow(HWND hwnd) {
    WindowSnapshot state;
    GetWindowRect(hwnd, &state.rect);
    state.visible = IsWindowVisible(hwnd) != FALSE;
    state.iconic = IsIconic(hwnd) != FALSE;
    state.style = GetWindowStyle(hwnd);
    state.exStyle = GetWindowExStyle(hwnd);
    state.parent = GetParent(hwnd);
    state.owner = state.parent;
    while (state.owner && DrawnByParent(GetWindowStyle(state.owner), GetWindowExStyle(state.owner),
                                        GetParent(state.owner) != nullptr)) {
        state.owner = GetParent(state.owner);
    }
    state.title = GetWindowTextW(hwnd);
    if (DuiLib::CPaintManagerUI* manager = DuiLib::CPaintManagerUI::FromWindow(hwnd)) {
        state.hasCaptionRect = true;
        state.caption = manager->GetCaptionRect();
    }
    return state;
}

CDisplayHost::~CDisplayHost() {
    Stop();
}

bool CDisplayHost::Start(SIZE* screen, std::function<void()> onLost) {
    std::lock_guard life(lifeMutex_);
    if (thread_.joinable()) {
        return true;
    }
    if (X11ConnectionLost())
        return false;  // SDL was left as it was when the server went
    queue_.Take();     // anything a caller queued while no display ran
    quit_ = false;
    finished_ = false;
    onLost_ = std::move(onLost);
    std::promise<SIZE> ready;
    std::future<SIZE> started = ready.get_future();
    g_starting = &ready;
    thread_ = std::thread([this] {
        Run();
        finished_ = true;
        if (const DWORD stopper = g_stopper.load())
            WakeThread(stopper);
    });
    SIZE size = started.get();
    if (size.cx <= 0) {
        EndThread();
        return false;
    }
    if (screen) {
        *screen = size;
    }
    return true;
}

void CDisplayHost::Stop() {
    std::lock_guard life(lifeMutex_);
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(stateMutex_);
        quit_ = true;
        if (running_ && !X11ConnectionLost()) {
            SDL_Event event{};
            event.type = wakeEvent_;
            SDL_PushEvent(&event);
        }
    }
    EndThread();
}

void CDisplayHost::EndThread() {
    // The display thread may be updating the window table, which can send to this thread. One that
    // found the X server gone stays where it found it, and ends with the process.
    g_stopper = GetCurrentThreadId();
    WaitServicingSends([this] { return finished_.load() || X11ThreadKept(); });
    g_stopper = 0;
    if (finished_)
        thread_.join();
    else
        thread_.detach();
}

void CDisplayHost::SetCaptionHitTest(CaptionHitTest hitTest) {
    std::lock_guard lock(hitTestMutex_);
    hitTest_ = std::move(hitTest);
}

CaptionHitTest CDisplayHost::GetCaptionHitTest() const {
    std::lock_guard lock(hitTestMutex_);
    return hitTest_;
}

void CDisplayHost::WindowCreated(HWND hwnd) {
    Wake(queue_.Created(hwnd, SnapshotWindow(hwnd)));
}

void CDisplayHost::WindowDestroyed(HWND hwnd) {
    Wake(queue_.Destroyed(hwnd));
}

void CDisplayHost::WindowChanged(HWND hwnd) {
    WindowSnapshot state = SnapshotWindow(hwnd);
    if (!queue_.Knows(hwnd)) {
        // Made before the display started.
        Wake(queue_.Created(hwnd, std::move(state)));
        return;
    }
    Wake(queue_.Changed(hwnd, std::move(state)));
}

void CDisplayHost::Present(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride) {
    PresentPart(hwnd, pixels, width, height, stride, RECT{0, 0, width, height});
}

void CDisplayHost::PresentPart(HWND hwnd, const std::uint8_t* pixels, int width, int height, int stride,
                               const RECT& changed) {
    if (!queue_.Knows(hwnd)) {
        Wake(queue_.Created(hwnd, SnapshotWindow(hwnd)));
    }
    Wake(queue_.PresentPart(hwnd, pixels, width, height, stride, changed));
}

void CDisplayHost::CursorChanged(int cursorId) {
    Wake(queue_.Cursor(cursorId));
}

void CDisplayHost::Wake(bool needed) {
    if (!needed) {
        return;
    }
    std::lock_guard lock(stateMutex_);
    if (running_ && !X11ConnectionLost()) {
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);
    }
}

namespace {

XErrorHandler g_nextXErrorHandler = nullptr;
constexpr unsigned char kSendEventRequest = 25;  // the core protocol's SendEvent

// SDL wakes its waiting event loop by sending an event to one of its windows over a second connection
// to the X server. When the display thread destroys that window before the server gets to the
// wake-up, the server answers BadWindow, which the default handler turns into an exit of the whole
// program. Such a wake-up is no longer needed: it is dropped; every other error goes on as before.
int DropLateWakeUps(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == kSendEventRequest)
        return 0;
    return g_nextXErrorHandler ? g_nextXErrorHandler(display, error) : 0;
}

// The answer to a late wake-up may also be read only when SDL closes that connection as it quits,
// after it has put back the handler it found at its start. So the filter goes in before SDL starts,
// once for the process: SDL's own handler passes errors on to it and SDL leaves it in place.
void InstallLateWakeUpFilter() {
    static std::once_flag installed;
    std::call_once(installed, [] { g_nextXErrorHandler = XSetErrorHandler(&DropLateWakeUps); });
}

}  // namespace

void CDisplayHost::Run() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Pictures are made in software: they go to the X server as they are, without an OpenGL driver.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Ends SDL on every way out, also after a failed start, and frees what SDL keeps per thread (this
    // thread is not one of SDL's own). On a lost X server SDL is left as it is: its end would wait on
    // the server for its windows to go.
    struct SdlSession {
        ~SdlSession() {
            if (!X11ConnectionLost())
                SDL_Quit();
            SDL_TLSCleanup();
        }
    } session;
    InstallLateWakeUpFilter();
    g_onLost = &onLost_;
    KeepThisThreadOnX11ConnectionLoss();
    WatchX11Connections();
    SetX11ConnectionLossHook(&OnConnectionLost);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "display: %s\n", SDL_GetError());
        Started({});
        return;
    }
    std::uint32_t wakeEvent = SDL_RegisterEvents(1);
    SDL_DisplayMode mode{};
    if (wakeEvent == static_cast<std::uint32_t>(-1) || SDL_GetDesktopDisplayMode(0, &mode) != 0 ||
        mode.w <= 0) {
        std::fprintf(stderr, "display: %s\n", SDL_GetError());
        Started({});
        return;
    }
    {
        std::lock_guard lock(stateMutex_);
        wakeEvent_ = wakeEvent;
        running_ = true;
    }
    Started({mode.w, mode.h});
    {
        CDisplayLoop loop([this] { return GetCaptionHitTest(); });
        SDL_StartTextInput();
        // Commands queued before running_ was set sent no wake.
        auto apply = [&] {
            loop.Apply(queue_.TakeCommands());
            queue_.ShowPictures(
                [&](HWND hwnd, const Picture& picture) { return loop.CopyPicture(hwnd, picture); });
            loop.SendPictures();
            shownCursor_ = loop.ShownCursor();
        };
        apply();
        while (!quit_ && !X11ConnectionLost()) {
            SDL_Event event;
            // While the thread waits, the windows' images take the pictures straight from the UI
            // threads; it takes them back before it touches SDL again.
            queue_.Lend(loop.Targets());
            bool got = SDL_WaitEventTimeout(&event, loop.WaitTimeoutMs()) != 0;
            loop.TakeBack(queue_.Withdraw());
            loop.Tick();
            if (!got) {
                // A wake-up SDL could not queue (its event queue full) must not leave work waiting.
                apply();
                continue;
            }
            do {
                if (event.type == wakeEvent) {
                    if (!quit_) {
                        apply();
                    }
                } else {
                    loop.HandleEvent(event);
                }
            } while (!quit_ && !X11ConnectionLost() && SDL_PollEvent(&event));
        }
        std::lock_guard lock(stateMutex_);
        running_ = false;
    }
    if (!X11ConnectionLost())
        SDL_StopTextInput();
}

}  // namespace display
