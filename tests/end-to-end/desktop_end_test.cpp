// The client and the updater ended from outside as a desktop ends them: SIGTERM (the updater's way and
// the session manager's), the X server going away, and both at once (a logout), wherever the user is.
// Each round runs the real program on an X server of its own, brings it to its place with real input,
// ends it and checks that the process is gone within 10 s by its own way out: exit status 0, neither a
// signal nor the exit(1) that Xlib's default handler makes of a lost connection. Rounds run side by
// side, several X servers at a time, each client against a testbed of its own.
//
// OSTREL_DESKTOP_END_ROUNDS sets the rounds per ending for every test (by default 2 to 8, by what a
// round costs; 50 for a soak, run as the test program itself, beyond ctest's time limit) and
// OSTREL_DESKTOP_END_SEATS how many run at once (by default half the cores, 2 to 4).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/end-to-end/ClientOnScreenTest.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPadList = "/pad/getPad.html";
constexpr const char* kVersion = "/version/checkNewVersion.html";
constexpr const char* kVersionPath = "/marloauth/version/checkNewVersion.html";
constexpr const char* kLogoutPath = "/marloauth/user/logout.html";
constexpr std::uint32_t kBoxFace = 0xF7F7F7;  // a message box's face, over the middle of its owner
constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;
constexpr auto kEndBound = std::chrono::seconds(10);
constexpr int kReachMs = 60000;  // a generous guard for a loaded machine, never a wait for time

enum class Ending { Term, ServerEnd, Both };

long long ToMs(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

const char* Name(Ending ending) {
    switch (ending) {
        case Ending::Term:
            return "SIGTERM";
        case Ending::ServerEnd:
            return "the X server's end";
        case Ending::Both:
            return "SIGTERM and the X server's end at once";
    }
    return "";
}

int EnvironmentCount(const char* name, int fallback) {
    const char* value = std::getenv(name);
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : fallback;
}

// The rounds per ending: usual unless the environment sets them for all tests.
int RoundsPerEnding(int usual) {
    return EnvironmentCount("OSTREL_DESKTOP_END_ROUNDS", usual);
}

// The usual rounds per ending. A round on the login page or of the updater costs a start; a signed-in
// one costs a sign-in too, and one at the live picture a session's stream. Without the handling of the
// display's loss every round of those endings failed at every place, so a few catch a return of that.
constexpr int kCheapRounds = 8;
constexpr int kSignedInRounds = 3;
constexpr int kPlayingRounds = 2;

int SeatsAtOnce() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return EnvironmentCount("OSTREL_DESKTOP_END_SEATS", std::clamp(cores / 2, 2, 4));
}

// Where a seat's input goes, in the client's window: taken from the skin laid out headless.
struct ClientPlaces {
    POINT userName{};
    POINT password{};
    POINT login{};
    POINT firstPad{};
    POINT vipPad{};  // a point of the second pad's screen, gold on the device list
    POINT refresh{};
    POINT picture{};  // a point of the live picture
};

// A world for each seat of a batch: a testbed (one pad plays to one client at a time, and the service
// hands out one sign key per user at a time) and a program folder with that testbed's certificates.
struct SeatWorld {
    std::string program;
    testbed::TestbedRunner* runner = nullptr;
};

// One round's program on an X server of its own; ended and its server stopped when it goes.
class Seat {
public:
    explicit Seat(std::string folder) : folder_(std::move(folder)) {
        std::error_code ec;
        fs::create_directories(folder_, ec);
    }
    virtual ~Seat() = default;
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;

    // Starts the X server and the program and brings it to the place where the round ends it; empty
    // once there, else what went wrong.
    virtual std::string Reach() = 0;

    // The ending, sent now. Both: the signal and the server's end back to back, in either order.
    void End(Ending ending, bool serverFirst) {
        endedAt_ = Clock::now();
        if (ending == Ending::Term) {
            Terminate();
        } else if (ending == Ending::ServerEnd) {
            x_.EndServer(false);
        } else if (serverFirst) {
            x_.EndServer(false);
            Terminate();
        } else {
            Terminate();
            x_.EndServer(false);
        }
    }

    // Whether the program is gone (and when it went, the first time this saw it gone).
    bool Gone() {
        if (gone_)
            return true;
        gone_ = process_.Wait(0, status_);
        if (gone_)
            took_ = Clock::now() - endedAt_;
        return gone_;
    }

    // Empty when the program was gone within the bound with exit status 0; else how it went, with its
    // output (and its threads, when withStacks and it still runs). A program still running is killed.
    std::string Verdict(bool withStacks) {
        if (Gone() && took_ <= kEndBound) {
            if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0)
                return std::string();
            return e2e::DescribeStatus(status_) + "; its output:\n" + Output();
        }
        if (gone_)
            return "gone only after " + std::to_string(ToMs(took_)) + " ms";
        std::string what = "still running 10 s later; its output:\n" + Output();
        if (withStacks) {
            what += "its threads:\n" + e2e::StacksOf(Program());
        }
        process_.Signal(SIGKILL);
        process_.Wait(10000, status_);
        return what;
    }
    Clock::duration Took() const { return took_; }
    // The screen as the seat saw it last, kept as a picture for a round that failed to reach its place.
    std::string KeepScreen(const std::string& name) const {
        const std::string png = std::string(OSTREL_E2E_OUTPUT_DIR) + "/" + name + ".png";
        return testx::XvfbSession::SavePng(png, shot_) ? "screenshot: " + png + "\n" : std::string();
    }
    // The end of the program's output.
    std::string Output() const {
        std::string text = e2e::ReadTextFile(log_);
        constexpr std::size_t kTail = 4000;
        return text.size() > kTail ? "..." + text.substr(text.size() - kTail) : text;
    }

protected:
    // The X server, then the program on it with the options made for its display.
    bool StartProgram(const std::function<e2e::ChildOptions(const std::string& display)>& makeOptions) {
        if (!x_.Start(kScreenWidth, kScreenHeight, false))
            return false;
        e2e::ChildOptions options = makeOptions(x_.Display());
        log_ = folder_ + "/output.log";
        options.outputFile = log_;
        return process_.Start(options);
    }
    // The program of the round, the one SIGTERM goes to (the updater runs below a shell of its own).
    virtual pid_t Program() { return process_.Pid(); }
    void Terminate() { ::kill(Program(), SIGTERM); }
    bool Shows(const std::function<bool(const testx::ScreenImage&)>& pred) {
        return e2e::ClientOnScreen::Eventually([&] { return x_.Capture(shot_) && pred(shot_); }, kReachMs);
    }

    std::string folder_;
    testx::XvfbSession x_;
    e2e::ChildProcess process_;
    std::string log_;
    testx::ScreenImage shot_;
    Clock::time_point endedAt_{};
    bool gone_ = false;
    int status_ = 0;
    Clock::duration took_{};
};

enum class ClientPlace { LoginPage, BoxOpen, DeviceList, Playing, StalledRefresh };

class ClientSeat : public Seat {
public:
    ClientSeat(const ClientPlaces& places, const SeatWorld& world, ClientPlace place, std::string folder)
        : Seat(std::move(folder)), places_(places), world_(world), place_(place) {}

    std::string Reach() override {
        const bool started = StartProgram([&](const std::string& display) {
            e2e::ChildOptions options;
            options.argv = {world_.program + "/OstrelPlayer.exe"};
            options.folder = world_.program;
            options.env = e2e::ProgramEnvironment(display, world_.runner->Options().configPath,
                                                  folder_ + "/registry", folder_ + "/xdg");
            return options;
        });
        if (!started)
            return "the client did not start";
        const unsigned long window = x_.WaitForWindow(e2e::kClientWindowName, kReachMs);
        if (window == 0 || !x_.Geometry(window, g_))
            return "no client window";
        if (place_ == ClientPlace::LoginPage)
            return std::string();
        if (place_ == ClientPlace::BoxOpen) {
            // Signing in without a name: the box asks for one.
            if (!Click(places_.login) ||
                !Shows([&](const testx::ScreenImage& s) { return Centre(s) == kBoxFace; }))
                return "no box over the login page";
            return std::string();
        }
        const ClientPlaces& at = places_;
        if (!Click(at.userName) || !x_.Type(testbed::SimulatedService::kDefaultUserName) ||
            !Click(at.password) || !x_.Type(testbed::SimulatedService::kDefaultPassword) || !Click(at.login))
            return "the sign-in was not typed";
        auto isGold = [](std::uint32_t rgb) { return (rgb >> 16) > 0xC0 && (rgb & 0xFF) < 0x90; };
        if (!Shows([&](const testx::ScreenImage& s) { return isGold(At(s, at.vipPad)); }))
            return "no device list";
        if (place_ != ClientPlace::Playing)
            return std::string();
        if (!x_.Click(g_.x + at.firstPad.x, g_.y + at.firstPad.y, 1, 2))
            return "no double-click on the first pad";
        // The first session of the user on the pad brings its bonus box first: Escape answers it.
        const bool playing = Shows([&](const testx::ScreenImage& s) {
            if (Centre(s) == kBoxFace)
                x_.Key("Escape");
            return e2e::ClientOnScreen::IsPadPictureGround(At(s, at.picture));
        });
        return playing ? std::string() : "no live picture";
    }

    bool ClickRefresh() { return Click(places_.refresh); }
    testbed::SimulatedService& Service() const { return world_.runner->Service(); }

private:
    bool Click(POINT p) { return x_.Click(g_.x + p.x, g_.y + p.y); }
    std::uint32_t At(const testx::ScreenImage& s, POINT p) const { return s.Pixel(g_.x + p.x, g_.y + p.y); }
    std::uint32_t Centre(const testx::ScreenImage& s) const {
        return At(s, POINT{g_.width / 2, g_.height / 2});
    }

    const ClientPlaces& places_;
    const SeatWorld& world_;
    const ClientPlace place_;
    testx::WindowGeometry g_;
};

// The updater's dialog: its worker waits on the version check, or shows its question box.
class UpdaterSeat : public Seat {
public:
    UpdaterSeat(std::string install, std::string config, std::string waitFor, std::string folder)
        : Seat(std::move(folder)),
          install_(std::move(install)),
          config_(std::move(config)),
          waitFor_(std::move(waitFor)) {}

    std::string Reach() override {
        const bool started = StartProgram([&](const std::string& display) {
            e2e::ChildOptions options;
            // A PID namespace of its own: the updater ends running clients by name, and must not see
            // those of the other tests. The shell in between leaves the updater an ordinary process (not
            // PID 1) and passes its status on (128 + the signal of a killed one).
            options.argv = {"/usr/bin/unshare",      "--pid",   "--fork", "--mount-proc",
                            "--kill-child",          "/bin/sh", "-c",     "\"$0\"; exit $?",
                            install_ + "/Update.exe"};
            options.folder = install_;
            options.env = e2e::ProgramEnvironment(display, config_, folder_ + "/registry", folder_ + "/xdg");
            return options;
        });
        if (!started)
            return "the updater did not start";
        if (x_.WaitForWindow("Update", kReachMs) == 0)
            return "no updater window";
        if (!waitFor_.empty() && x_.WaitForTitle(waitFor_, kReachMs) == 0)
            return "no box \"" + waitFor_ + "\"";
        // The updater is the shell's child; the shell is the namespace's first process.
        for (const pid_t pid : e2e::ProcessesRunningFrom(install_)) {
            if (ParentOf(ParentOf(pid)) == process_.Pid())
                updater_ = pid;
        }
        return updater_ > 0 ? std::string() : "no updater process below the shell";
    }

private:
    static pid_t ParentOf(pid_t pid) {
        // The fourth field of /proc/PID/stat, after the name in parentheses.
        const std::string stat = e2e::ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t end = stat.rfind(')');
        int parent = 0;
        if (end == std::string::npos || std::sscanf(stat.c_str() + end + 1, " %*c %d", &parent) != 1)
            return -1;
        return parent;
    }
    pid_t Program() override { return updater_; }

    pid_t updater_ = -1;

    std::string install_;
    std::string config_;
    std::string waitFor_;
};

struct Hooks {
    // After every seat of a batch reached its place, before the endings; false fails the batch.
    std::function<bool(std::vector<std::unique_ptr<Seat>>&)> beforeEnd;
    // After every seat of a batch is gone.
    std::function<void()> afterBatch;
};

// Runs the rounds of every ending, a batch of seats at a time: reached side by side, then ended at once.
void RunRounds(const std::vector<Ending>& endings, int roundsPerEnding,
               const std::function<std::unique_ptr<Seat>(int)>& makeSeat, const Hooks& hooks = {}) {
    struct Round {
        Ending ending;
        bool serverFirst;
    };
    std::vector<Round> rounds;
    for (int i = 0; i < roundsPerEnding; ++i) {
        for (const Ending ending : endings)
            rounds.push_back(Round{ending, i % 2 == 1});
    }
    const std::size_t seats = static_cast<std::size_t>(SeatsAtOnce());
    std::vector<int> failed(3, 0);
    std::vector<Clock::duration> slowest(3, Clock::duration{});
    int stacksShown = 0;
    for (std::size_t first = 0; first < rounds.size(); first += seats) {
        const std::size_t count = std::min(seats, rounds.size() - first);
        std::vector<std::unique_ptr<Seat>> batch;
        for (std::size_t k = 0; k < count; ++k)
            batch.push_back(makeSeat(static_cast<int>(first + k)));
        std::vector<std::future<std::string>> reached;
        for (auto& seat : batch)
            reached.push_back(std::async(std::launch::async, [&seat] { return seat->Reach(); }));
        bool allThere = true;
        for (std::size_t k = 0; k < count; ++k) {
            const std::string error = reached[k].get();
            if (!error.empty()) {
                ADD_FAILURE() << "round " << first + k << ": " << error << "\n"
                              << batch[k]->KeepScreen("desktop-end-round-" + std::to_string(first + k))
                              << "its output:\n"
                              << batch[k]->Output();
                allThere = false;
            }
        }
        if (allThere && hooks.beforeEnd && !hooks.beforeEnd(batch)) {
            ADD_FAILURE() << "rounds " << first << " to " << first + count - 1
                          << " did not reach their place";
            allThere = false;
        }
        if (!allThere) {
            if (hooks.afterBatch)
                hooks.afterBatch();
            return;
        }
        for (std::size_t k = 0; k < count; ++k)
            batch[k]->End(rounds[first + k].ending, rounds[first + k].serverFirst);
        // Every seat watched at once, so that each one's end is timed from its own ending.
        e2e::ClientOnScreen::Eventually(
            [&] { return std::all_of(batch.begin(), batch.end(), [](auto& seat) { return seat->Gone(); }); },
            static_cast<int>(ToMs(kEndBound)) + 1000);
        for (std::size_t k = 0; k < count; ++k) {
            const Round& round = rounds[first + k];
            const auto kind = static_cast<std::size_t>(round.ending);
            const std::string verdict = batch[k]->Verdict(stacksShown < 2);
            if (verdict.empty()) {
                slowest[kind] = std::max(slowest[kind], batch[k]->Took());
                continue;
            }
            stacksShown += verdict.find("still running") != std::string::npos;
            if (++failed[kind] <= 3) {
                ADD_FAILURE() << "round " << first + k << ", " << Name(round.ending)
                              << (round.ending == Ending::Both
                                      ? (round.serverFirst ? " (server first)" : " (signal first)")
                                      : "")
                              << ": " << verdict;
            }
        }
        batch.clear();
        if (hooks.afterBatch)
            hooks.afterBatch();
    }
    for (const Ending ending : endings) {
        const auto kind = static_cast<std::size_t>(ending);
        std::cout << Name(ending) << ": " << failed[kind] << " of " << roundsPerEnding
                  << " rounds failed; the slowest end took " << ToMs(slowest[kind]) << " ms\n";
        EXPECT_EQ(failed[kind], 0) << Name(ending);
    }
}

const std::vector<Ending> kAllEndings = {Ending::Term, Ending::ServerEnd, Ending::Both};

class DesktopEnd : public e2e::ClientOnScreenTest {
protected:
    void SetUp() override {
        e2e::ClientOnScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(ProbeSkin());
        ClientPlaces& at = places_;
        at.userName = probeDriver_->CentreOf(L"Edit_UserName");
        at.password = probeDriver_->CentreOf(L"Edit_Password");
        at.login = probeDriver_->CentreOf(L"Button_Login");
        const SIZE size = probe_.GetPaintManager().GetInitSize();
        // The login page's middle is not a box's face: only an open box makes it so.
        ASSERT_NE(probeDriver_->GetPixel(size.cx / 2, size.cy / 2) & 0xFFFFFF, kBoxFace);
        ProbeDeviceList();
        at.firstPad = probeDriver_->CentreOf(L"Option_Service1");
        at.refresh = probeDriver_->CentreOf(L"Button_RefreshService");
        DuiLib::CControlUI* vip = probeDriver_->Find(L"Option_Service2");
        ASSERT_NE(vip, nullptr);
        at.vipPad = POINT{vip->GetPos().left + 75, vip->GetPos().top + 80};
        const RECT video = ProbePlayerVideo();
        at.picture = POINT{video.left + 5, video.top + 300};
        for (const POINT p : {at.userName, at.password, at.login, at.firstPad, at.refresh})
            ASSERT_GT(p.x, 0) << "a control is missing from the skin";
        ASSERT_GT(video.right - video.left, 900);
    }

    // The seats' worlds: the fixture's own, and more like it.
    void MakeWorlds() {
        worlds_.push_back(SeatWorld{program_, &runner_});
        for (int k = 1; k < SeatsAtOnce(); ++k) {
            const std::string folder = tmp_ / ("world-" + std::to_string(k));
            SeatWorld world{folder + "/program", nullptr};
            std::error_code ec;
            fs::create_directories(world.program, ec);
            fs::create_hard_link(program_ + "/OstrelPlayer.exe", world.program + "/OstrelPlayer.exe", ec);
            if (ec)
                fs::copy_file(program_ + "/OstrelPlayer.exe", world.program + "/OstrelPlayer.exe", ec);
            if (!ec)
                fs::copy(program_ + "/skin", world.program + "/skin", fs::copy_options::recursive, ec);
            ASSERT_FALSE(ec) << "cannot make a program folder: " << ec.message();
            testbed::RunnerOptions options;
            options.folder = folder + "/testbed";
            options.programFolder = world.program;
            options.configPath = folder + "/config.ini";
            options.pad = padOptions_;
            runners_.push_back(std::make_unique<testbed::TestbedRunner>());
            std::string error;
            ASSERT_TRUE(runners_.back()->Start(options, error)) << error;
            world.runner = runners_.back().get();
            worlds_.push_back(world);
        }
        // No notice pops up over the signed-in pages.
        for (const SeatWorld& world : worlds_) {
            auto lock = world.runner->Service().Lock();
            world.runner->Service().data().notices = Json::Value(Json::arrayValue);
        }
    }

    // Every ending, rounds times each (unless the environment sets the rounds).
    void ClientRounds(ClientPlace place, int rounds, const Hooks& hooks = {}) {
        MakeWorlds();
        if (HasFatalFailure())
            return;
        rounds_ = RoundsPerEnding(rounds);
        RunRounds(
            kAllEndings, rounds_,
            [&](int round) {
                return std::make_unique<ClientSeat>(places_, worlds_[round % worlds_.size()], place,
                                                    tmp_ / ("seat-" + std::to_string(round)));
            },
            hooks);
    }

    // Sign-outs the services saw.
    std::size_t Logouts() const {
        std::size_t count = 0;
        for (const SeatWorld& world : worlds_)
            count += world.runner->Api().RequestsTo(kLogoutPath).size();
        return count;
    }

    ClientPlaces places_;
    int rounds_ = 0;
    std::vector<std::unique_ptr<testbed::TestbedRunner>> runners_;
    std::vector<SeatWorld> worlds_;
};

TEST_F(DesktopEnd, ClientOnItsLoginPage) {
    ClientRounds(ClientPlace::LoginPage, kCheapRounds);
}

TEST_F(DesktopEnd, ClientWithABoxOpen) {
    ClientRounds(ClientPlace::BoxOpen, kCheapRounds);
}

// Signed in: the way out signs the user out at the service, once per round.
TEST_F(DesktopEnd, ClientOnTheDeviceList) {
    ClientRounds(ClientPlace::DeviceList, kSignedInRounds);
    EXPECT_EQ(Logouts(), static_cast<std::size_t>(3 * rounds_));
}

TEST_F(DesktopEnd, ClientWhileTheLivePicturePlays) {
    ClientRounds(ClientPlace::Playing, kPlayingRounds);
    EXPECT_EQ(Logouts(), static_cast<std::size_t>(3 * rounds_));
}

// The device list's refresh waits on a server that holds its answer: the ending gives the wait up.
TEST_F(DesktopEnd, ClientWhileAPageWaitsOnAStalledServer) {
    Hooks hooks;
    hooks.beforeEnd = [&](std::vector<std::unique_ptr<Seat>>& batch) {
        for (auto& seat : batch) {
            auto& client = static_cast<ClientSeat&>(*seat);
            client.Service().HoldReplies(kPadList);
            if (!client.ClickRefresh())
                return false;
        }
        return Eventually(
            [&] {
                return std::all_of(batch.begin(), batch.end(), [](auto& seat) {
                    return static_cast<ClientSeat&>(*seat).Service().WaitingReplies(kPadList) == 1;
                });
            },
            kReachMs);
    };
    hooks.afterBatch = [&] {
        for (const SeatWorld& world : worlds_)
            world.runner->Service().ReleaseAllReplies();
    };
    ClientRounds(ClientPlace::StalledRefresh, kSignedInRounds, hooks);
}

// The updater's dialog ended as the desktop ends it: without its question (no one may be there to answer
// it), the worker's run given up at its safe point.
class UpdaterDesktopEnd : public DesktopEnd {
protected:
    void SetUp() override {
        DesktopEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (access(OSTREL_UPDATE_PROGRAM, X_OK) != 0)
            GTEST_SKIP() << OSTREL_UPDATE_PROGRAM << " is not built";
        e2e::ChildProcess probe;
        e2e::ChildOptions options;
        options.argv = {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "true"};
        options.outputFile = "/dev/null";
        int status = 0;
        if (!probe.Start(options) || !probe.Wait(30000, status) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            GTEST_SKIP() << "no PID namespace (unshare) for the updater";
        // The updater stands beside the client in the program folder, which holds the testbed's certificates.
        std::error_code ec;
        fs::copy_file(OSTREL_UPDATE_PROGRAM, program_ + "/Update.exe", ec);
        ASSERT_FALSE(ec) << ec.message();
    }

    void UpdaterRounds(const std::string& waitFor, const Hooks& hooks = {}) {
        RunRounds(
            kAllEndings, RoundsPerEnding(kCheapRounds),
            [&](int round) {
                return std::make_unique<UpdaterSeat>(program_, runner_.Options().configPath, waitFor,
                                                     tmp_ / ("updater-" + std::to_string(round)));
            },
            hooks);
    }
};

TEST_F(UpdaterDesktopEnd, DialogWhileItsWorkerWaitsOnTheVersionCheck) {
    Hooks hooks;
    hooks.beforeEnd = [&](std::vector<std::unique_ptr<Seat>>& batch) {
        const int count = static_cast<int>(batch.size());
        return Eventually([&] { return runner_.Service().WaitingReplies(kVersion) == count; }, kReachMs);
    };
    // The next batch's checks are held again once the last batch's have gone.
    hooks.afterBatch = [&] {
        runner_.Service().ReleaseAllReplies();
        Eventually([&] { return runner_.Service().WaitingReplies(kVersion) == 0; }, kReachMs);
        runner_.Service().HoldReplies(kVersion);
    };
    runner_.Service().HoldReplies(kVersion);
    UpdaterRounds(std::string(), hooks);
}

TEST_F(UpdaterDesktopEnd, DialogWhileItsWorkerAsksWhetherToUpdate) {
    testbed::ScriptedReply version;
    version.body = R"({"resultCode":0,"resultInfo":{"versionCode":"9.9.9","updateUrl":"https://)" +
                   runner_.Address() +
                   R"(:8443/packages/none.zip","updateMust":"0","versionDesc":"修复了若干问题"}})";
    runner_.Api().SetReply(kVersionPath, version);
    UpdaterRounds("更新程序");
}

}  // namespace
