// Shared set-up of the main-window tests: one program folder for the whole test program (certificates,
// the skin, an updater script), configuration and registry files of its own, the API server of the
// testbed on a loopback address behind the real API client, a virtual clock, and the application
// object. A fixture makes a fresh main window for each test and drives it headless.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "app/OstrelPlayerApp.h"
#include "platform/toolkit/DuiLib.h"
#include "platform/toolkit/HeadlessDriver.h"
#include "platform/win/Clock.h"
#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Config.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/ScriptedMessageBox.h"
#include "platform/win/Shell.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "testbed/ApiServer.h"
#include "testbed/SimulatedService.h"
#include "testbed/TestCertificates.h"
#include "tests/thread_count.h"
#include "ui/ChildPage.h"
#include "ui/LoginUI.h"
#include "ui/MainFramePage.h"
#include "ui/PageCommands.h"

namespace ui_test {

namespace fs = std::filesystem;

inline constexpr const char* kPassphrase = "ui-pass-phrase";
inline constexpr const char* kVersionPath = "/marloauth/version/checkNewVersion.html";
inline constexpr const char* kPadPath = "/marloauth/pad/getPad.html";
inline constexpr const char* kUserInfoPath = "/marloauth/user/getUserInfo.html";
inline constexpr const char* kLogoutPath = "/marloauth/user/logout.html";
inline constexpr const char* kUpdateMarker = "update-started.txt";
inline constexpr const char* kGetKeyPath = "/marloauth/user/getKey.html";
inline constexpr const char* kGetUserPath = "/marloauth/user/getUser.html";
inline constexpr const char* kSmsPath = "/marloauth/sms/sendByBindUserPhone.html";
inline constexpr const char* kBindPhonePath = "/marloauth/user/bindPhone.html";
inline constexpr const char* kChatKey = "0123456789abcdef0123456789abcdef01234567";
inline constexpr const char* kPadsEmpty = R"({"resultCode":0,"resultInfo":{"controlList":[],"padList":[]}})";
inline constexpr const char* kExpired = R"({"resultCode":-9999,"resultInfo":"session expired"})";

inline std::string SourceDir() {
    const char* dir = std::getenv("OSTREL_SOURCE_DIR");
    return dir ? dir : "/work/main";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Connects to a server port of the testbed and waits until the server has taken the connection and
// closed it again: then the server's worker threads exist, so counting this process's threads later
// sees only what the tests start.
inline bool DrainOneConnection(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval bound{30, 0};
    bool ok = ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1 &&
              ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0 &&
              ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
              ::shutdown(fd, SHUT_WR) == 0;
    char buffer[256];
    ssize_t n = 1;
    while (ok && n > 0)
        n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return ok && n == 0;
}

// The test program's one client world. The API client is set up once per process, so the program
// folder and the server address stay the same for every test.
class UiWorld : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ostrel-ui-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        address_ = testbed::PickLoopbackAddress();
        ASSERT_FALSE(address_.empty());
        ASSERT_TRUE(testbed::MakeTestCertificates(root_ + "/certs", address_, kPassphrase, certs_));
        programFolder_ = root_ + "/program";
        ASSERT_TRUE(testbed::InstallClientCertificates(certs_, programFolder_));
        fs::create_directories(programFolder_ + "/skin");
        fs::copy(SourceDir() + "/skin/resource", programFolder_ + "/skin/resource",
                 fs::copy_options::recursive);
        SetProgramPathForTests(programFolder_ + "/OstrelPlayer.exe");

        const std::string config = root_ + "/config.ini";
        ASSERT_TRUE(WriteConfigFile(config, "ApiHost=" + address_ + "\nPayHost=" + address_ + "\nWebHost=" +
                                                address_ + "\nChatUrl=" + address_ + "\nChatKey=" + kChatKey +
                                                "\nKeyPassphrase=" + kPassphrase + "\n"));
        ::setenv("OSTREL_CONFIG", config.c_str(), 1);
        const std::string registry = root_ + "/registry";
        ::setenv("OSTREL_REGISTRY", registry.c_str(), 1);
        FillUrlTableFromConfig(GetSessionStore().GetUrlTable());

        testbed::ApiServerOptions options;
        options.address = address_;
        options.certFile = certs_.serverCert;
        options.keyFile = certs_.serverKey;
        options.clientCaFile = certs_.caCert;
        ASSERT_TRUE(server_.Start(options));
        service_.Install(server_);
        QuietNotices();
        ASSERT_TRUE(DrainOneConnection(address_, options.apiPort));
        ASSERT_TRUE(DrainOneConnection(address_, options.payPort));
        GetApiClient().Init();

        DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(programFolder_));
        SetClock(&clock_);
        app_ = std::make_unique<COstrelPlayerApp>();
        app_->SetRegistryKey(L"OstrelPlayer");
    }

    void TearDown() override {
        service_.ReleaseAllReplies();
        app_.reset();
        SetClock(nullptr);
        server_.Stop();
        SetProgramPathForTests("");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    testbed::ApiServer& server() { return server_; }
    testbed::SimulatedService& service() { return service_; }
    // No notice of the default data pops up over the page a test drives; the notice tests set their own.
    void QuietNotices() {
        auto lock = service_.Lock();
        service_.data().notices = Json::Value(Json::arrayValue);
    }
    const std::string& address() const { return address_; }
    VirtualClock& clock() { return clock_; }
    COstrelPlayerApp& app() { return *app_; }
    const std::string& programFolder() const { return programFolder_; }
    const std::string& root() const { return root_; }

    void Reply(const std::string& path, const std::string& body) {
        testbed::ScriptedReply reply;
        reply.body = body;
        server_.SetReply(path, reply);
    }
    void ReplyClosed(const std::string& path) {
        testbed::ScriptedReply reply;
        reply.closeConnection = true;
        server_.SetReply(path, reply);
    }
    std::size_t RequestCount(const std::string& path) const { return server_.RequestsTo(path).size(); }

    // An updater in the program folder that leaves a marker with the path it was started by.
    void InstallUpdater() {
        const std::string path = programFolder_ + "/Update.exe";
        WriteFile(path,
                  "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/" + std::string(kUpdateMarker) + "\"\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    void RemoveUpdater() {
        std::error_code ignored;
        fs::remove(programFolder_ + "/Update.exe", ignored);
    }
    std::string MarkerPath() const { return programFolder_ + "/" + kUpdateMarker; }
    void RemoveMarker() {
        std::error_code ignored;
        fs::remove(MarkerPath(), ignored);
    }
    // The updater's marker, waited for with a generous real-time bound; empty when it never came.
    std::string WaitForMarker() const {
        for (int i = 0; i < 200; ++i) {
            std::string text = ReadFile(MarkerPath());
            if (!text.empty() && text.back() == '\n')
                return text.substr(0, text.size() - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    }

private:
    std::string root_;
    std::string address_;
    testbed::TestCertificates certs_;
    std::string programFolder_;
    testbed::ApiServer server_;
    testbed::SimulatedService service_;
    VirtualClock clock_{100000};
    std::unique_ptr<COstrelPlayerApp> app_;
};

UiWorld& World();

// A test-case name from a case label: letters and digits stay, everything else becomes '_'.
inline std::string CaseName(const char* label) {
    std::string name;
    for (const char* c = label; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Empties what a test may have left in the store.
inline void ResetStore() {
    CSessionStore& store = GetSessionStore();
    store.SetUserInfo(UserInfo{});
    store.SetVideoSettings(VideoSettings{});
    store.SetControlNodesAndPads({}, {});
    store.SetIdcs({});
    store.SetOrders({});
    CSingleLock lock(store.GetNoticeLock());
    store.GetNotices().clear();
}

// Records every window message the main window's paint manager filters see.
class MessageLog : public DuiLib::IMessageFilterUI {
public:
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM /*lParam*/, bool& /*bHandled*/) override {
        seen.push_back({uMsg, wParam});
        return 0;
    }
    int Count(UINT message, WPARAM wParam) const {
        int n = 0;
        for (const auto& m : seen)
            n += (m.message == message && m.wParam == wParam) ? 1 : 0;
        return n;
    }
    int Count(UINT message) const {
        int n = 0;
        for (const auto& m : seen)
            n += m.message == message ? 1 : 0;
        return n;
    }
    struct Seen {
        UINT message;
        WPARAM wParam;
    };
    std::vector<Seen> seen;
};

// The simulated service's test user, fresh for each test.
inline void ResetServiceUser() {
    testbed::SimUser user;
    user.userName = testbed::SimulatedService::kDefaultUserName;
    user.password = testbed::SimulatedService::kDefaultPassword;
    user.userId = testbed::SimulatedService::kDefaultUserId;
    World().service().AddUser(user);
    World().service().SetSmsRefusal("");
    World().service().ReleaseAllReplies();
}

// A fresh main window for each test, its handle known to the messenger, a scripted box presenter.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        World().server().ClearReplies();
        World().server().ClearRequests();
        ResetServiceUser();
        ResetStore();
        OpenWindow();
    }

    void TearDown() override {
        CloseWindow();
        World().service().ReleaseAllReplies();
        World().QuietNotices();
        SetUrlOpener(nullptr);
        EXPECT_TRUE(boxes_.Failures().empty()) << WideToUtf8(boxes_.Failures().front());
        EXPECT_EQ(boxes_.Remaining(), 0u);
    }

    // A new main window, built from the skin and initialised as at start-up.
    void OpenWindow() {
        frame_ = new CMainFramePage;
        hwnd_ = frame_->Create(nullptr, L"OstrelPlayer", WS_POPUP | WS_VISIBLE, 0);
        ASSERT_NE(hwnd_, nullptr);
        GetMainWndMessenger().SetMainWnd(hwnd_);
        driver_ = std::make_unique<DuiLib::CHeadlessDriver>(*frame_);
        frame_->GetPaintManager().AddPreMessageFilter(&log_);
    }
    void CloseWindow() {
        // A destroyed window never ran its close: the session's notice thread ends here.
        GetNoticeService().Reset();
        if (IsWindow(hwnd_)) {
            frame_->GetPaintManager().RemovePreMessageFilter(&log_);
            DestroyWindow(hwnd_);
        }
        GetMainWndMessenger().SetMainWnd(nullptr);
        driver_.reset();
        log_.seen.clear();
    }

    CLoginUI* LoginPage() const { return frame_->GetLoginPage(); }
    // Keeps answering sent messages until pred holds (a generous real-time bound).
    static bool WaitFor(const std::function<bool()>& pred) {
        // In slices: a condition changed by another thread wakes nobody here.
        for (int slice = 0; slice < 1500; ++slice) {
            if (WaitServicingSends(pred, 20))
                return true;
        }
        return false;
    }
    // Waits until the login thread's result reached the page.
    bool WaitForLoginResult() {
        return WaitFor([this] { return LoginPage()->GetLoginJob().result != kNoLoginResult; });
    }
    // Types the credentials into the login page and clicks the login button.
    void TypeAndLogIn(const std::wstring& user, const std::wstring& password) {
        auto* name = driver_->FindAs<DuiLib::CEditUI>(L"Edit_UserName");
        auto* secret = driver_->FindAs<DuiLib::CEditUI>(L"Edit_Password");
        ASSERT_NE(name, nullptr);
        ASSERT_NE(secret, nullptr);
        name->SetText(L"");
        ASSERT_TRUE(driver_->TypeText(L"Edit_UserName", user));
        secret->SetText(L"");
        ASSERT_TRUE(driver_->TypeText(L"Edit_Password", password));
        ASSERT_TRUE(driver_->Click(L"Button_Login"));
    }
    // Signs the test user in by typing and clicking; the pad list answers padReply (null: the
    // simulated service's own list).
    void SignIn(const char* padReply = kPadsEmpty) {
        if (padReply)
            World().Reply(kPadPath, padReply);
        TypeAndLogIn(L"tester", L"ostrel123");
        ASSERT_TRUE(WaitForLoginResult());
        const LoginJob job = LoginPage()->GetLoginJob();
        Advance(2000);
        ASSERT_TRUE(frame_->IsLoggedIn()) << "login result " << job.result << " " << job.message;
    }

    // A paid pad (no advertisement) added to the store and made the current one, as the device list
    // leaves it before it starts play.
    static void StorePaidPad() {
        std::vector<PadInfo> pads = GetSessionStore().GetPads();
        PadInfo pad;
        pad.padCode = "PAD-PAID";
        pad.padGrade = "1";
        pads.push_back(pad);
        GetSessionStore().SetPads(pads);
        GetSessionStore().SetCurrentPadCode(pad.padCode);
    }
    // PAGE_CMD_START_PLAY for such a pad.
    void StartPlay() {
        StorePaidPad();
        Command(PAGE_CMD_START_PLAY);
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(hwnd_, message, wParam, lParam);
    }
    LRESULT Command(WPARAM command, LPARAM argument = 0) { return Send(WM_PAGE_COMMAND, command, argument); }
    void Advance(std::uint64_t ms) {
        World().clock().Advance(ms);
        driver_->Pump();
    }
    int MainTab() const { return driver_->GetCurSel(L"switch_Login"); }
    int ServiceTab() const { return driver_->GetCurSel(L"switch"); }
    // The caption of the class library's boxes: the program's name.
    static std::wstring AppCaption() { return L"OstrelPlayer"; }

    ScriptedMessageBoxPresenter boxes_;
    CMainFramePage* frame_ = nullptr;  // deletes itself with its window
    HWND hwnd_ = nullptr;
    std::unique_ptr<DuiLib::CHeadlessDriver> driver_;
    MessageLog log_;
};

}  // namespace ui_test
