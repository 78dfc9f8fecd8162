// The real client on a private X server with a window manager, against the whole testbed, as the
// client benches drive it: signs in, dismisses the notices, plays the first pad; and what they read of
// it from outside (CPU time and resident set from /proc, the load average).
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/Registry.h"
#include "testbed/ControlNode.h"
#include "testbed/LivePad.h"
#include "tests/end-to-end/ClientOnScreen.h"

namespace bench {

using namespace std::chrono_literals;

// CPU seconds (user + system) of a process, or of one of its threads; -1 when unreadable.
inline double CpuSeconds(pid_t pid, pid_t thread = 0) {
    const std::string path =
        "/proc/" + std::to_string(pid) + (thread ? "/task/" + std::to_string(thread) : "") + "/stat";
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The share of one core (percent) that pid (or its thread) used over a span of the wall clock.
class CpuMeter {
public:
    CpuMeter(pid_t pid, pid_t thread = 0) : pid_(pid), thread_(thread) { Restart(); }
    void Restart() {
        cpu_ = CpuSeconds(pid_, thread_);
        wall_ = std::chrono::steady_clock::now();
    }
    double Percent() const {
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        return wall > 0 ? (CpuSeconds(pid_, thread_) - cpu_) / wall * 100 : 0;
    }

private:
    pid_t pid_;
    pid_t thread_;
    double cpu_ = 0;
    std::chrono::steady_clock::time_point wall_;
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The threads of a process: name and id.
inline std::vector<std::pair<std::string, pid_t>> Threads(pid_t pid) {
    std::vector<std::pair<std::string, pid_t>> threads;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(folder + "/" + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            threads.emplace_back(name, static_cast<pid_t>(std::stoi(entry->d_name)));
        }
        closedir(dir);
    }
    return threads;
}

inline double LoadAverage() {
    std::ifstream load("/proc/loadavg");
    double value = -1;
    load >> value;
    return value;
}

// VmRSS of a process in MB; -1 when it cannot be read.
inline double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kb) == 1)
            return kb / 1024.0;
    }
    return -1;
}

// Where a process's resident set lies (RssAnon, RssFile, RssShmem of /proc/<pid>/status): anonymous
// memory (heaps, buffers, the decoder's pictures), files (the program and its libraries) and shared
// memory (the window images the X server shares); a line to the standard error.
inline void PrintResidentKinds(const char* when, pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double anon = -1, file = -1, shmem = -1;
    std::string line;
    while (std::getline(status, line)) {
        long kb = 0;
        if (std::sscanf(line.c_str(), "RssAnon: %ld kB", &kb) == 1)
            anon = kb / 1024.0;
        else if (std::sscanf(line.c_str(), "RssFile: %ld kB", &kb) == 1)
            file = kb / 1024.0;
        else if (std::sscanf(line.c_str(), "RssShmem: %ld kB", &kb) == 1)
            shmem = kb / 1024.0;
    }
    std::fprintf(stderr, "%s: %.1f MB resident: anonymous %.1f, files %.1f, shared memory %.1f\n", when,
                 ResidentMb(pid), anon, file, shmem);
}

class LiveClient : public e2e::ClientOnScreen {
public:
    // The pad's stream at a level and frame rate, encoded as a phone does.
    // The client asks for the level (its saved quality, as a user who chose it last time); format, when
    // given, is what the pad sends whatever the level.
    explicit LiveClient(int level = 1, int fps = 30, testbed::PadFormat format = {}) : level_(level) {
        padOptions_.quality = level;
        padOptions_.fps = fps;
        padOptions_.encoding = testbed::PadEncoding::Phone;
        padOptions_.format = format;
    }
    // Signs in by typing, waits for the device list, double-clicks the first pad and waits for the live
    // picture in the player view.
    bool PlayFirstPad(std::string& error, double& restingMb) {
        if (!x_.StartWindowManager()) {
            error = "no window manager";
            return false;
        }
        // The client's registry is this run's own; the bench writes the saved quality into it.
        ::setenv("OSTREL_REGISTRY", (tmp_ / "run/registry").c_str(), 1);
        if (!RegSetDword(L"Software\\OstrelPlayer\\OstrelPlayer\\OstrelPlayer", L"VideoSpeedMode",
                         static_cast<DWORD>(level_))) {
            error = "cannot write the saved quality";
            return false;
        }
        testx::WindowGeometry g;
        if (!StartClientAndProbe(g)) {
            error = "the client's window did not come up";
            return false;
        }
        if (!TypeAndLogIn(g)) {
            error = "cannot sign in";
            return false;
        }
        ProbeDeviceList();
        const POINT first = ScreenCentreOf(g, L"Option_Service1");
        if (!Eventually([&] { return !runner_.Api().RequestsTo("/marloauth/pad/getPad.html").empty(); },
                        30000)) {
            error = "no pad list";
            return false;
        }
        g_ = g;
        if (!DismissNotices()) {
            error = "the notices were not dismissed";
            return false;
        }
        std::this_thread::sleep_for(3s);
        restingMb = ResidentMb(client_.Pid());
        PrintResidentKinds("device list before the first session", client_.Pid());
        if (first.x < 0 || !x_.Click(first.x, first.y, 1, 2) ||
            !Eventually(
                [&] { return !runner_.Api().RequestsTo("/marloauth/task/doPadLoginTask.html").empty(); },
                30000)) {
            error = "the double-click started nothing";
            return false;
        }
        // The first-use bonus box, then the session.
        std::this_thread::sleep_for(1s);
        x_.Key("Escape");
        video_ = ProbePlayerVideo();
        first_ = first;
        if (!WaitForPicture()) {
            error = "no live picture";
            return false;
        }
        return true;
    }
    bool WaitForPicture(bool shown = true) {
        testx::ScreenImage shot;
        const std::string png = tmp_ / "live.png";
        return Eventually(
            [&] {
                return x_.Screenshot(png, shot) &&
                       IsPadPictureGround(
                           shot.Pixel(g_.x + int(video_.left) + 5, g_.y + int(video_.top) + 300)) == shown;
            },
            60000);
    }
    // The main menu button ends the session: the picture goes.
    bool EndSession() {
        const POINT menu = probeDriver_->CentreOf(L"Button_MainMenu");
        if (menu.x <= 0 || !x_.Click(g_.x + menu.x, g_.y + menu.y) || !WaitForPicture(false))
            return Failed("the session did not end");
        std::this_thread::sleep_for(3s);
        return true;
    }
    bool PlayAgain() {
        if (!x_.Click(first_.x, first_.y, 1, 2))
            return false;
        std::this_thread::sleep_for(1s);
        x_.Key("Escape");  // a box the service may show first
        return WaitForPicture() || Failed("no picture");
    }
    // Keeps a screenshot of what the screen showed, for a look afterwards.
    bool Failed(const char* what) {
        testx::ScreenImage shot;
        const std::string png = "/tmp/ostrel-bench-memory-" + std::to_string(getpid()) + ".png";
        x_.Screenshot(png, shot);
        std::fprintf(stderr, "%s: %s\n", what, png.c_str());
        return false;
    }
    // The unread notices come one at a time over the service area and veil it; "确定" shows the next,
    // then closes the window.
    bool DismissNotices() {
        DuiLib::CControlUI* service = probeDriver_->Find(L"ServiceWindow");
        if (service == nullptr)
            return false;
        const POINT confirm = PopupCentreOf(L"ShowNotice.xml", service->GetPos(), L"Button_Confirm");
        auto veiled = [&] {
            testx::ScreenImage shot;
            if (!x_.Capture(shot))
                return false;
            const std::uint32_t p = shot.Pixel(g_.x + 20, g_.y + g_.height - 20);
            auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
            return near(int(p >> 16), 0xC1) && near(int((p >> 8) & 0xFF), 0xC8) && near(int(p & 0xFF), 0xCF);
        };
        if (confirm.x < 0 || !Eventually(veiled, 30000))
            return false;
        for (int i = 0; i < 10 && veiled(); ++i) {
            if (!ClickApart(g_.x + confirm.x, g_.y + confirm.y))
                return false;
            std::this_thread::sleep_for(1s);
            ClickHandled();
        }
        return !veiled() || Failed("a notice stayed open");
    }
    bool Minimise() {
        const POINT min = probeDriver_->CentreOf(L"minbtn");
        return min.x > 0 && x_.Click(g_.x + min.x, g_.y + min.y);
    }
    // The desktop's own iconify (the window manager's), and its way back (the task bar maps it).
    bool MinimiseByDesktop() {
        return x_.Run({"xdotool", "search", "--name", "^OstrelPlayer$", "windowminimize"}).status == 0;
    }
    bool RestoreByDesktop() {
        return x_.Run({"xdotool", "search", "--name", "^OstrelPlayer$", "windowmap"}).status == 0 &&
               WaitForPicture();
    }
    pid_t ServerPid() const { return x_.ServerPid(); }
    pid_t Pid() const { return client_.Pid(); }
    int FramesSent() { return runner_.Pad() ? runner_.Pad()->FramesSent() : 0; }
    // The level the pad sends at (the client asked for it); -1 without a stream.
    int PadLevel() {
        int level = -1;
        if (runner_.Pad())
            runner_.Pad()->WithSimulator([&](const testbed::PadSimulator& pad) { level = pad.Quality(); });
        return level;
    }

protected:
    int level_;
    testx::WindowGeometry g_;
    RECT video_{};
    POINT first_{};
};

}  // namespace bench
