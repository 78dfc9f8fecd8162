// Shared set-up of the transport tests: a test CA and certificates, the client's program folder with
// "ca.crt", "client.crt" and "client.key", a configuration file naming a loopback address of this
// test, the URL table filled from it, and the simulated API server on that address.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "platform/win/Config.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Process.h"
#include "platform/win/Window.h"
#include "testbed/ApiServer.h"
#include "testbed/TestCertificates.h"

namespace transport_test {

inline constexpr const char* kPassphrase = "qwertyui";

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-api-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The client's world for one test: program folder, configuration, URL table, certificates.
class ClientWorld {
public:
    // address: the server's loopback address; empty picks a free one of the testbed's range.
    explicit ClientWorld(std::string address = {}) : address_(std::move(address)) {
        if (address_.empty())
            address_ = testbed::PickLoopbackAddress();
        if (address_.empty())
            throw std::runtime_error("no free loopback address");
        if (!testbed::MakeTestCertificates(folder_.path() + "/certs", address_, kPassphrase, certs_)) {
            throw std::runtime_error("certificates");
        }
        programFolder_ = folder_.path() + "/program";
        if (!testbed::InstallClientCertificates(certs_, programFolder_))
            throw std::runtime_error("install");
        SetProgramPathForTests(programFolder_ + "/OstrelPlayer.exe");
        configPath_ = folder_.path() + "/config.ini";
        WriteConfig(kPassphrase);
        ::setenv("OSTREL_CONFIG", configPath_.c_str(), 1);
        FillUrlTableFromConfig(GetSessionStore().GetUrlTable());
    }
    ~ClientWorld() {
        SetProgramPathForTests("");
        ::unsetenv("OSTREL_CONFIG");
        GetSessionStore().GetUrlTable() = UrlTable{};
    }

    void WriteConfig(const std::string& passphrase) {
        WriteConfigFile(configPath_, "ApiHost=" + address_ + "\nPayHost=" + address_ +
                                         "\nKeyPassphrase=" + passphrase + "\n");
    }

    const std::string& address() const { return address_; }
    const testbed::TestCertificates& certs() const { return certs_; }
    const std::string& programFolder() const { return programFolder_; }
    const std::string& folder() const { return folder_.path(); }

private:
    TempFolder folder_;
    std::string address_;
    testbed::TestCertificates certs_;
    std::string programFolder_;
    std::string configPath_;
};

// The client's world plus a running server and an initialised client.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = std::make_unique<ClientWorld>();
        ASSERT_TRUE(server_.Start(ServerOptions()));
        client_ = std::make_unique<CApiClient>();
        client_->Init();
    }
    void TearDown() override {
        client_.reset();  // closes its connections, so the server stops at once
        server_.Stop();
        world_.reset();
    }

    testbed::ApiServerOptions ServerOptions() const {
        testbed::ApiServerOptions options;
        options.address = world_->address();
        options.certFile = world_->certs().serverCert;
        options.keyFile = world_->certs().serverKey;
        options.clientCaFile = world_->certs().caCert;
        return options;
    }

    // The server path a request type is sent to ("/marloauth/..." or the payment gateway's).
    static std::string PathOf(const std::string& url) {
        const std::size_t scheme = url.find("://");
        const std::size_t slash = url.find('/', scheme + 3);
        const std::size_t query = url.find('?');
        return url.substr(slash, query - slash);
    }
    std::string PathOfType(std::int32_t type) const { return PathOf(client_->BuildUrl(type)); }

    void Reply(std::int32_t type, const std::string& body, int status = 200) {
        testbed::ScriptedReply reply;
        reply.body = body;
        reply.status = status;
        server_.SetReply(PathOfType(type), reply);
    }

    std::unique_ptr<ClientWorld> world_;
    testbed::ApiServer server_;
    std::unique_ptr<CApiClient> client_;
};

// A main window on the test thread that counts the session-timeout messages it receives.
class CountingMainWindow {
public:
    CountingMainWindow() {
        hwnd_ = CreateWindowExW(0, L"TransportTestMain", L"", 0, 0, 0, 10, 10, nullptr,
                                [this](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                                    if (message == WM_SESSION_TIMEOUT)
                                        ++timeouts_;
                                    return 0;
                                });
        GetMainWndMessenger().SetMainWnd(hwnd_);
    }
    // Makes this window the main window again.
    void Reset() { GetMainWndMessenger().SetMainWnd(hwnd_); }
    ~CountingMainWindow() {
        GetMainWndMessenger().SetMainWnd(nullptr);
        DestroyWindow(hwnd_);
    }
    // Handles what is queued and returns the number of session-timeout messages so far.
    int Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return timeouts_;
    }

private:
    HWND hwnd_ = nullptr;
    int timeouts_ = 0;
};

// Whether another thread can take the API request lock now (a request that ended released it).
inline bool RequestLockIsFree() {
    bool free = false;
    std::thread([&] {
        free = GetApiRequestLock().TryLock();
        if (free)
            GetApiRequestLock().Unlock();
    }).join();
    return free;
}

}  // namespace transport_test
