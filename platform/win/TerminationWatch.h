// SIGTERM as a request to close: the way another program (the updater) and the desktop's session end
// this one. The signal closes the program's main window as its close button does, so the program
// shuts down in order and exits with its own code, instead of dying at once. Other requests to end
// (the loss of the display) take the same way.
#pragma once

#include <functional>
#include <thread>

#include "platform/win/WinTypes.h"

class CTerminationWatch {
public:
    // Installs the SIGTERM handler and starts the thread that posts WM_CLOSE to target() when the
    // signal comes. Made on the UI thread. target may give null while there is no window yet: the
    // request is then kept (Requested) for the program to act on once it has one, and the UI thread's
    // loops are ended (WM_QUIT), so that a box shown before the window goes. One watch at a time.
    explicit CTerminationWatch(std::function<HWND()> target);
    // Restores the signal's default action, then stops and joins the thread.
    ~CTerminationWatch();
    CTerminationWatch(const CTerminationWatch&) = delete;
    CTerminationWatch& operator=(const CTerminationWatch&) = delete;

    // Asks for the end of the program as SIGTERM does, from any thread. Without a watch it is only
    // kept (Requested).
    static void Request();
    // True once a SIGTERM or a Request has arrived.
    static bool Requested();

private:
    void Run();

    std::function<HWND()> target_;
    DWORD uiThread_ = 0;
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};
