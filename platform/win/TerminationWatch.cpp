#include "platform/win/TerminationWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "platform/win/MessageQueue.h"

namespace {

// The handler may only do what is safe in a signal handler: one write to the watch's pipe.
std::atomic<int> g_writeEnd{-1};
std::atomic<bool> g_requested{false};
// Requests from threads hold it while they write, so that the watch never closes the pipe under them.
std::mutex g_requestMutex;

constexpr char kTerminate = 'T';
constexpr char kStop = 'S';

void WriteTerminate() {
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const char byte = kTerminate;
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
}

void OnSignal(int) {
    const int saved = errno;
    WriteTerminate();
    errno = saved;
}

}  // namespace

CTerminationWatch::CTerminationWatch(std::function<HWND()> target)
    : target_(std::move(target)), uiThread_(GetCurrentThreadId()) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);  // a flood of signals never blocks the handler
    g_writeEnd.store(pipe_[1]);
    thread_ = std::thread([this] { Run(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

CTerminationWatch::~CTerminationWatch() {
    if (pipe_[1] < 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    {
        std::lock_guard lock(g_requestMutex);
        g_writeEnd.store(-1);
    }
    const char byte = kStop;
    while (::write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void CTerminationWatch::Request() {
    g_requested.store(true);
    std::lock_guard lock(g_requestMutex);
    WriteTerminate();
}

bool CTerminationWatch::Requested() {
    return g_requested.load();
}

void CTerminationWatch::Run() {
    // A window is closed once: a second request (the display going while a SIGTERM's close runs) would
    // reach the close's own wait (its logout) as a second close and give that up.
    HWND closed = nullptr;
    for (;;) {
        char byte = 0;
        const ssize_t n = ::read(pipe_[0], &byte, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || byte == kStop) {
            return;
        }
        // Flag first, then look for the window: a program that sets its window and then checks the flag
        // cannot miss the request (at worst the window gets two WM_CLOSE, the second one finds it gone).
        g_requested.store(true);
        if (HWND hwnd = target_ ? target_() : nullptr) {
            if (hwnd != closed && PostMessageW(hwnd, WM_CLOSE, 0, 0))
                closed = hwnd;
        } else {
            PostThreadMessageW(uiThread_, WM_QUIT, 0, 0);
        }
    }
}
