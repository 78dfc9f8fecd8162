// The client world of a program that drives the main window: one program folder (certificates, the
// skin, an updater script), configuration and registry files of its own, the API server of the
// testbed on a loopback address behind the real API client, a virtual clock, and the application
// object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "app/OstrelPlayerApp.h"
#include "platform/toolkit/DuiLib.h"
#include "platform/toolkit/HeadlessDriver.h"
#include "platform/win/Clock.h"
#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Config.h"
#include "platform/win/Process.h"
#include "testbed/ApiServer.h"
#include "testbed/SimulatedService.h"
#include "testbed/TestCertificates.h"

namespace ui_test {

namespace fs = std::filesystem;

inline constexpr const char* kPassphrase = "ui-pass-phrase";
inline constexpr const char* kUpdateMarker = "update-started.txt";
inline constexpr const char* kChatKey = "0123456789abcdef0123456789abcdef01234567";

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

// Empties what an earlier window may have left in the store.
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

// Types the credentials into the login page (over whatever it held) and clicks the login button; false
// when a control is missing or has no place on the window.
inline bool TypeAndLogIn(DuiLib::CHeadlessDriver& driver, const std::wstring& user,
                         const std::wstring& password) {
    auto* name = driver.FindAs<DuiLib::CEditUI>(L"Edit_UserName");
    auto* secret = driver.FindAs<DuiLib::CEditUI>(L"Edit_Password");
    if (name == nullptr || secret == nullptr)
        return false;
    name->SetText(L"");
    if (!driver.TypeText(L"Edit_UserName", user))
        return false;
    secret->SetText(L"");
    return driver.TypeText(L"Edit_Password", password) && driver.Click(L"Button_Login");
}

// A program's one client world. The API client is set up once per process, so the program folder and
// the server address stay the same for the whole program.
class ClientWorld {
public:
    ClientWorld() = default;
    ClientWorld(const ClientWorld&) = delete;
    ClientWorld& operator=(const ClientWorld&) = delete;

    // Sets everything up; on failure, why says which step failed.
    bool Start(std::string& why) {
        const auto fail = [&why](const char* step) {
            why = step;
            return false;
        };
        std::string pattern = (fs::temp_directory_path() / "ostrel-ui-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return fail("no temporary folder");
        root_ = pattern;
        address_ = testbed::PickLoopbackAddress();
        if (address_.empty())
            return fail("no free loopback address");
        if (!testbed::MakeTestCertificates(root_ + "/certs", address_, kPassphrase, certs_))
            return fail("certificates not made");
        programFolder_ = root_ + "/program";
        if (!testbed::InstallClientCertificates(certs_, programFolder_))
            return fail("client certificates not installed");
        fs::create_directories(programFolder_ + "/skin");
        fs::copy(SourceDir() + "/skin/resource", programFolder_ + "/skin/resource",
                 fs::copy_options::recursive);
        SetProgramPathForTests(programFolder_ + "/OstrelPlayer.exe");

        const std::string config = root_ + "/config.ini";
        if (!WriteConfigFile(config, "ApiHost=" + address_ + "\nPayHost=" + address_ +
                                         "\nWebHost=" + address_ + "\nChatUrl=" + address_ +
                                         "\nChatKey=" + kChatKey + "\nKeyPassphrase=" + kPassphrase + "\n"))
            return fail("configuration not written");
        ::setenv("OSTREL_CONFIG", config.c_str(), 1);
        const std::string registry = root_ + "/registry";
        ::setenv("OSTREL_REGISTRY", registry.c_str(), 1);
        FillUrlTableFromConfig(GetSessionStore().GetUrlTable());

        testbed::ApiServerOptions options;
        options.address = address_;
        options.certFile = certs_.serverCert;
        options.keyFile = certs_.serverKey;
        options.clientCaFile = certs_.caCert;
        if (!server_.Start(options))
            return fail("API server did not start");
        service_.Install(server_);
        QuietNotices();
        {
            auto lock = service_.Lock();
            startData_ = service_.data();
        }
        if (!DrainOneConnection(address_, options.apiPort) || !DrainOneConnection(address_, options.payPort))
            return fail("API server takes no connection");
        GetApiClient().Init();

        DuiLib::CPaintManagerUI::SetInstancePath(Utf8ToWide(programFolder_));
        SetClock(&clock_);
        app_ = std::make_unique<COstrelPlayerApp>();
        app_->SetRegistryKey(L"OstrelPlayer");
        return true;
    }

    void Stop() {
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
    // The service's data set as it was when the world started: each test begins from the same world.
    void RestoreData() {
        auto lock = service_.Lock();
        service_.data() = startData_;
    }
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
    testbed::SimulatedService::Data startData_;
    VirtualClock clock_{100000};
    std::unique_ptr<COstrelPlayerApp> app_;
};

}  // namespace ui_test
