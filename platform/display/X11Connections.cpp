#include "platform/display/X11Connections.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace display {

namespace {

std::atomic<bool> g_lost{false};
std::atomic<bool> g_kept{false};
std::atomic<std::thread::id> g_keptThread{};
std::atomic<void (*)()> g_hook{nullptr};

void CallHook() {
    if (void (*hook)() = g_hook.load())
        hook();
}

// Xlib calls the I/O error handler, then the connection's exit handler; only an exit handler of the
// program's own (libX11 1.7 and later) lets both return without ending the process.
int OnConnectionBroken(::Display* connection) {
    if (!g_lost.exchange(true)) {
        std::fprintf(stderr, "display: the connection to the X server %s is lost\n",
                     DisplayString(connection));
        CallHook();
    }
    if (std::this_thread::get_id() == g_keptThread.load() && !g_kept.exchange(true)) {
        CallHook();
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    return 0;
}

// Xlib lets go of the connection's lock before it calls the handlers and returns to its caller
// without taking it back, and the caller then lets go of it again: taken here, so that the lock stays
// as the caller holds it.
void KeepRunning(::Display* connection, void*) {
    LockDisplay(connection);
}

}  // namespace

void WatchX11Connections() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XSetIOErrorHandler(&OnConnectionBroken);
        // A request written to a server that just went fails with EPIPE, as the connection's loss,
        // instead of ending the process with SIGPIPE (unless the program handles that signal itself).
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

bool X11ConnectionLost() {
    return g_lost.load();
}

void KeepThisThreadOnX11ConnectionLoss() {
    g_keptThread.store(std::this_thread::get_id());
}

bool X11ThreadKept() {
    return g_kept.load();
}

void SetX11ConnectionLossHook(void (*hook)()) {
    g_hook.store(hook);
}

}  // namespace display

// SDL opens its connections itself (one for its windows and events, a second one for the wake-ups of
// its event wait) and shows neither to the program, while the exit handler belongs to each connection.
// So the program's own XOpenDisplay goes before the library's: the one the video system links to.
extern "C" ::Display* XOpenDisplay(const char* name) {
    using Open = ::Display* (*)(const char*);
    static const Open open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    display::WatchX11Connections();
    ::Display* connection = open ? open(name) : nullptr;
    if (connection)
        XSetIOErrorExitHandler(connection, &display::KeepRunning, nullptr);
    return connection;
}
