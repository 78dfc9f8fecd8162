// Pieces of the worker, dialog and program tests: the stand-in client copied into a folder and what
// its starts recorded, a window that records the worker's WM_UPDATE_NOTIFY posts, and the process
// control limited to the stand-ins a test started (so no test ends a client it did not start).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/MessageQueue.h"
#include "platform/win/Process.h"
#include "platform/win/Window.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/ClientProcesses.h"
#include "updater/UpdateNotify.h"

namespace update_test {

// Copies the stand-in client into folder as "OstrelPlayer.exe" with its mode file.
inline void PlaceFakeClient(const std::string& folder, const std::string& mode) {
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/OstrelPlayer.exe";
    std::filesystem::remove(target);
    std::filesystem::copy_file(FAKE_CLIENT_PATH, target);
    ::chmod(target.c_str(), 0755);
    WriteFile(folder + "/mode", mode + "\n");
}

// The records of every start of the stand-in in folder ("args: ...\ncwd: ...\nfds: ...").
inline std::vector<std::string> RecordedStarts(const std::string& folder) {
    std::vector<std::string> starts;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("started-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".txt")
            starts.push_back(ReadFile(entry.path().string()));
    }
    return starts;
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Stand-in clients started by the test: real processes named "OstrelPlayer.exe".
class FakeClients {
public:
    ~FakeClients() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t Start(const std::string& folder) {
        const std::string program = folder + "/OstrelPlayer.exe";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pids_.push_back(pid);
        // Running once its start is recorded (its signal disposition is set by then).
        const std::string record = folder + "/started-" + std::to_string(pid) + ".txt";
        WaitFor([&] { return ::access(record.c_str(), F_OK) == 0; }, 10000);
        return pid;
    }
    // Exited (reaped here) or never there.
    bool Gone(pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    }
    // The real process control, limited to these processes.
    void UseRealControl(std::function<bool(pid_t)> terminate = nullptr) {
        const std::vector<pid_t> mine = pids_;
        SetClientProcessControlForTests(
            {[mine](const std::string& name) {
                 std::vector<pid_t> found;
                 for (pid_t pid : FindProcessesByName(name)) {
                     for (pid_t own : mine)
                         if (pid == own)
                             found.push_back(pid);
                 }
                 return found;
             },
             terminate ? terminate : [](pid_t pid) { return TerminateProcessAndWait(pid, 1000); }});
    }

private:
    std::vector<pid_t> pids_;
};

// A hidden window of the test thread standing in for the dialog: it records every WM_UPDATE_NOTIFY.
class WorkerNotifyRecorder {
public:
    WorkerNotifyRecorder() {
        hwnd_ = CreateWindowExW(0, L"UpdateNotifyRecorder", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                    if (m == WM_UPDATE_NOTIFY) {
                                        std::lock_guard<std::mutex> lock(mutex_);
                                        posts_.emplace_back(static_cast<int>(w), static_cast<int>(l));
                                        return 0;
                                    }
                                    return DefWindowProcW(h, m, w, l);
                                });
        SetUpdateMainWindow(hwnd_);
    }
    ~WorkerNotifyRecorder() {
        SetUpdateMainWindow(nullptr);
        DestroyWindow(hwnd_);
    }
    HWND Hwnd() const { return hwnd_; }
    std::vector<std::pair<int, int>> Posts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }
    bool Saw(int kind, int value) const {
        for (const auto& post : Posts())
            if (post.first == kind && post.second == value)
                return true;
        return false;
    }
    // Handles this thread's messages until done() holds or timeoutMs passed.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool PumpUntilClose(int timeoutMs) {
        return PumpUntil([this] { return Saw(UPDATE_CLOSE, 0); }, timeoutMs);
    }

private:
    HWND hwnd_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::pair<int, int>> posts_;
};

}  // namespace update_test
