// SIGTERM as a request to close: the way another program (the updater) ends this one. The signal
// closes the program's main window as its close button does, so the program shuts down in order and
// exits with its own code, instead of dying at once.
#pragma once

#include <functional>
#include <thread>

#include "platform/win/WinTypes.h"

class CTerminationWatch {
public:
    // Installs the SIGTERM handler and starts the thread that posts WM_CLOSE to target() when the
    // signal comes. target may give null while there is no window yet: the request is then kept
    // (Requested) for the program to act on once it has one. One watch at a time.
    explicit CTerminationWatch(std::function<HWND()> target);
    // Restores the signal's default action, then stops and joins the thread.
    ~CTerminationWatch();
    CTerminationWatch(const CTerminationWatch&) = delete;
    CTerminationWatch& operator=(const CTerminationWatch&) = delete;

    // True once a SIGTERM has arrived while a watch was installed.
    static bool Requested();

private:
    void Run();

    std::function<HWND()> target_;
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};
