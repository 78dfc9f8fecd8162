// TLS with client certificates, time-outs, connection reuse, cookies and the request lock.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "api/ApiClient.h"
#include "transport_support.h"

namespace {

using transport_test::RequestLockIsFree;
using transport_test::ServerTest;
namespace fs = std::filesystem;

const char* kKeyReply = R"({"resultCode":0,"resultInfo":{"signKey":"k","userId":1}})";

class TlsTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Reply(REQ_GET_KEY, kKeyReply);
    }
    void Install(const std::string& from, const char* name) {
        fs::copy_file(from, fs::path(world_->programFolder()) / name, fs::copy_options::overwrite_existing);
    }
    void RestartServer(const std::string& cert, const std::string& key) {
        server_.Stop();
        testbed::ApiServerOptions options = ServerOptions();
        options.certFile = cert;
        options.keyFile = key;
        ASSERT_TRUE(server_.Start(options));
        server_.ClearRequests();
        Reply(REQ_GET_KEY, kKeyReply);
    }
    // A request through a client set up from the program folder and configuration as they are now.
    std::int32_t SendWithFreshClient(ApiRequest& request) {
        CApiClient client;
        client.Init();
        return client.SendRequest(&request);
    }
};

struct TlsCase {
    const char* name;
    std::function<void()> arrange;
    std::int32_t result;
};

TEST_F(TlsTest, CertificateTable) {
    const auto& certs = world_->certs();
    const std::vector<TlsCase> cases = {
        {"valid set-up", [] {}, 0},
        {"server of an unknown CA", [&] { RestartServer(certs.foreignServerCert, certs.foreignServerKey); },
         -2},
        {"client trusts another CA", [&] { Install(certs.foreignCaCert, "ca.crt"); }, -2},
        {"certificate names another host", [&] { RestartServer(certs.wrongHostCert, certs.wrongHostKey); },
         -2},
        {"client certificate of an unknown CA",
         [&] {
             Install(certs.foreignClientCert, "client.crt");
             Install(certs.foreignClientKey, "client.key");
         },
         -2},
        {"wrong pass phrase", [&] { world_->WriteConfig("not-the-pass-phrase"); }, -2},
        {"no pass phrase", [&] { world_->WriteConfig(""); }, -2},
        {"missing ca.crt", [&] { fs::remove(fs::path(world_->programFolder()) / "ca.crt"); }, -2},
        {"missing client.crt", [&] { fs::remove(fs::path(world_->programFolder()) / "client.crt"); }, -2},
        {"missing client.key", [&] { fs::remove(fs::path(world_->programFolder()) / "client.key"); }, -2},
    };
    for (const TlsCase& c : cases) {
        ASSERT_TRUE(testbed::InstallClientCertificates(certs, world_->programFolder()));
        world_->WriteConfig(transport_test::kPassphrase);
        RestartServer(certs.serverCert, certs.serverKey);
        c.arrange();

        ApiRequest request;
        request.type = REQ_GET_KEY;
        request.replyText = "untouched";
        request.reply.resultCode = 55;
        EXPECT_EQ(SendWithFreshClient(request), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(request.replyText, "untouched") << c.name;
            EXPECT_EQ(request.reply.resultCode, 55) << c.name;
            EXPECT_TRUE(server_.Requests().empty()) << c.name;
        }
        EXPECT_TRUE(RequestLockIsFree()) << c.name;
    }
}

// The server itself refuses connections without a client certificate of its CA.
TEST_F(TlsTest, ServerRequiresClientCertificate) {
    const auto& certs = world_->certs();
    const std::string url = server_.ApiOrigin() + "/marloauth/user/getKey.html";
    auto fetch = [&](const std::string& cert, const std::string& key) {
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_CAINFO, certs.caCert.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnCurlWrite);
        std::string reply;
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
        if (!cert.empty()) {
            curl_easy_setopt(handle, CURLOPT_SSLCERT, cert.c_str());
            curl_easy_setopt(handle, CURLOPT_SSLKEY, key.c_str());
            curl_easy_setopt(handle, CURLOPT_KEYPASSWD, transport_test::kPassphrase);
        }
        const CURLcode code = curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        return code;
    };
    EXPECT_NE(fetch("", ""), CURLE_OK);
    EXPECT_NE(fetch(certs.foreignClientCert, certs.foreignClientKey), CURLE_OK);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(fetch(certs.clientCert, certs.clientKey), CURLE_OK);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

// A server that keeps the request past the time-out, or drops it, gives -2; the next caller is served.
// (A connection dropped on reuse is retried once by the library, so the drop is scripted for good.)
TEST_F(TlsTest, NoReplyGivesTransportFailure) {
    client_->SetTimeoutForTests(1000);
    const struct {
        const char* name;
        testbed::ScriptedReply reply;
    } cases[] = {
        {"reply after the time-out",
         {200, kKeyReply, "application/json", {}, std::chrono::seconds(3), false}},
        {"connection dropped", {200, "", "application/json", {}, {}, true}},
    };
    for (const auto& c : cases) {
        server_.SetReply(PathOfType(REQ_GET_KEY), c.reply);
        ApiRequest request;
        request.type = REQ_GET_KEY;
        EXPECT_EQ(client_->SendRequest(&request), -2) << c.name;
        EXPECT_TRUE(request.replyText.empty()) << c.name;
        EXPECT_TRUE(RequestLockIsFree()) << c.name;

        Reply(REQ_GET_KEY, kKeyReply);
        ApiRequest next;
        next.type = REQ_GET_KEY;
        EXPECT_EQ(client_->SendRequest(&next), 0) << c.name;
        EXPECT_EQ(next.reply.values[0], "k") << c.name;
    }
}

// The plain payment gateway dropping the connection: no reply either.
TEST_F(TlsTest, GatewayDropGivesTransportFailure) {
    testbed::ScriptedReply drop;
    drop.closeConnection = true;
    server_.SetReply(PathOfType(REQ_PAY_GATEWAY), drop);
    ApiRequest request;
    request.type = REQ_PAY_GATEWAY;
    request.params[0] = "O1";
    request.params[1] = "M1";
    EXPECT_EQ(client_->SendRequest(&request), -2);
    EXPECT_TRUE(RequestLockIsFree());
    Reply(REQ_PAY_GATEWAY, R"({"resultCode":0,"resultInfo":"text"})");
    EXPECT_EQ(client_->SendRequest(&request), 0);
    EXPECT_EQ(request.reply.values[0], "text");
}

// One handle: one TLS connection carries the requests, and cookies set by replies go out again.
TEST_F(TlsTest, ConnectionAndCookiesAreKept) {
    testbed::ScriptedReply withCookie;
    withCookie.body = kKeyReply;
    withCookie.headers = {{"Set-Cookie", "JSESSIONID=abc123; Path=/"}};
    server_.QueueReply(PathOfType(REQ_GET_KEY), withCookie);
    for (int i = 0; i < 5; ++i) {
        ApiRequest request;
        request.type = REQ_GET_KEY;
        ASSERT_EQ(client_->SendRequest(&request), 0);
    }
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[0].cookies.empty());
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].cookies.count("JSESSIONID") ? requests[i].cookies.at("JSESSIONID") : "",
                  "abc123");
        EXPECT_EQ(requests[i].remotePort, requests[0].remotePort);
    }
    EXPECT_EQ(server_.TlsConnectionCount(), 1u);

    // The cookie store lives with the handle, never in a file: a new client starts without it.
    ApiRequest fresh;
    fresh.type = REQ_GET_KEY;
    ASSERT_EQ(SendWithFreshClient(fresh), 0);
    EXPECT_TRUE(server_.Requests().back().cookies.empty());
}

// Transfers are one at a time: the server never sees two requests overlap, and the lock is held
// for the whole transfer.
TEST_F(TlsTest, ConcurrentSendersAreSerialised) {
    testbed::ScriptedReply slow;
    slow.body = kKeyReply;
    slow.delay = std::chrono::milliseconds(300);
    server_.SetReply(PathOfType(REQ_GET_KEY), slow);

    std::atomic<int> succeeded{0};
    auto sender = [&] {
        for (int i = 0; i < 2; ++i) {
            ApiRequest request;
            request.type = REQ_GET_KEY;
            if (client_->SendRequest(&request) == 0)
                ++succeeded;
        }
    };
    std::thread first(sender);
    std::thread second(sender);
    // While a transfer runs, nobody else gets the lock.
    while (server_.Requests().empty() && succeeded == 0) {
        if (!RequestLockIsFree())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    first.join();
    second.join();
    EXPECT_EQ(succeeded, 4);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(requests[i].start, requests[i - 1].end) << "request " << requests[i].sequence;
    }
}

}  // namespace
