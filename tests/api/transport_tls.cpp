// TLS with client certificates, time-outs, connection reuse, cookies and the request lock.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "api/ApiClient.h"
#include "testbed/NginxPeer.h"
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
// (A kept connection dropped before any reply byte is sent once more, so the drop is scripted for good.)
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

// A server closes a kept-alive connection when it has been idle a while, and a request may already be on
// its way then. Such a request, which got no byte of a reply, goes once more on a new connection; a
// request on a fresh connection, or one that got part of a reply, is never sent again.
TEST_F(TlsTest, RequestOnAConnectionThatDiedBeforeAnyReplyIsSentOnceMore) {
    const char* kGatewayReply = R"({"resultCode":0,"resultInfo":"text"})";
    testbed::ScriptedReply drop;
    drop.closeConnection = true;
    testbed::ScriptedReply reset;
    reset.resetConnection = true;
    testbed::ScriptedReply cut;
    cut.body = R"({"resultCode":0,"resu)";
    cut.dropMidReply = true;
    const struct {
        const char* name;
        std::int32_t type;
        bool reused;                                 // an earlier request left the connection open
        std::vector<testbed::ScriptedReply> queued;  // before the path's normal reply
        std::int32_t result;
        std::size_t sent;  // requests to the path the server saw
    } cases[] = {
        {"reused, reset before any reply byte", REQ_GET_KEY, true, {reset}, 0, 2},
        {"reused, closed before any reply byte", REQ_GET_KEY, true, {drop}, 0, 2},
        {"reused gateway connection, reset before any reply byte", REQ_PAY_GATEWAY, true, {reset}, 0, 2},
        {"reused, reset on the new connection too", REQ_GET_KEY, true, {reset, reset}, -2, 2},
        {"fresh connection reset", REQ_GET_KEY, false, {reset}, -2, 1},
        {"fresh gateway connection reset", REQ_PAY_GATEWAY, false, {reset}, -2, 1},
        {"reused, dropped after the headers and part of the body", REQ_GET_KEY, true, {cut}, -2, 1},
        {"reused gateway connection, dropped mid reply", REQ_PAY_GATEWAY, true, {cut}, -2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CApiClient client;
        client.Init();
        const std::string path = PathOfType(c.type);
        Reply(c.type, c.type == REQ_PAY_GATEWAY ? kGatewayReply : kKeyReply);
        auto send = [&] {
            ApiRequest request;
            request.type = c.type;
            request.params[0] = "O1";
            request.params[1] = "M1";
            return client.SendRequest(&request);
        };
        if (c.reused) {
            ASSERT_EQ(send(), 0);
        }
        server_.ClearRequests();
        for (const auto& reply : c.queued)
            server_.QueueReply(path, reply);
        EXPECT_EQ(send(), c.result);
        EXPECT_TRUE(RequestLockIsFree());
        const auto seen = server_.RequestsTo(path);
        ASSERT_EQ(seen.size(), c.sent);
        if (seen.size() == 2) {
            EXPECT_NE(seen[1].remotePort, seen[0].remotePort) << "sent again on the dead connection";
        }
        // The handle serves the next request as before.
        server_.ClearReplies();
        Reply(c.type, c.type == REQ_PAY_GATEWAY ? kGatewayReply : kKeyReply);
        EXPECT_EQ(send(), 0);
    }
}

// The library resends such a request by itself too, but it counts those resends over the whole life of
// the handle and gives up for good after the fifth: the one client of a long run must resend every
// time, the sixth death on a handle as the first.
TEST_F(TlsTest, EveryDeathOfAKeptConnectionIsSentOnceMore) {
    testbed::ScriptedReply reset;
    reset.resetConnection = true;
    const std::string path = PathOfType(REQ_GET_KEY);
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        ApiRequest warm;
        warm.type = REQ_GET_KEY;
        ASSERT_EQ(client_->SendRequest(&warm), 0);
        server_.ClearRequests();
        server_.QueueReply(path, reset);
        ApiRequest request;
        request.type = REQ_GET_KEY;
        EXPECT_EQ(client_->SendRequest(&request), 0);
        EXPECT_EQ(request.reply.values[0], "k");
        EXPECT_EQ(server_.RequestsTo(path).size(), 2u);
    }
}

// nginx closing a kept connection without a reply (its status 444) as the request arrives: the request
// goes once more on a new connection and then fails; on a fresh connection it goes once.
TEST(NginxPeerTest, RequestWhoseKeptConnectionClosedWithoutReplyIsSentOnceMore) {
    if (!testbed::HaveNginx())
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
    transport_test::ClientWorld world(testbed::PickLoopbackAddressIn(78));
    const auto& certs = world.certs();
    const std::string getKey = "/marloauth/user/getKey.html";
    const std::string getPad = "/marloauth/pad/getPad.html";
    testbed::NginxOptions options;
    options.address = world.address();
    options.certFile = certs.serverCert;
    options.keyFile = certs.serverKey;
    options.clientCaFile = certs.caCert;
    options.routes = {{getKey, 200, kKeyReply}, {getPad, 444, ""}};
    testbed::NginxPeer nginx;
    ASSERT_TRUE(nginx.Start(options)) << nginx.Log();
    auto send = [](CApiClient& client, std::int32_t type) {
        ApiRequest request;
        request.type = type;
        return client.SendRequest(&request);
    };
    // nginx logs a request once it has finished with it, which may come after the client's return.
    auto logged = [&](std::size_t count) {
        for (int i = 0; i < 400 && nginx.Requests().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return nginx.Requests();
    };
    {
        CApiClient client;
        client.Init();
        ASSERT_EQ(send(client, REQ_GET_KEY), 0);
        EXPECT_EQ(send(client, REQ_GET_PAD), -2);
        EXPECT_EQ(send(client, REQ_GET_KEY), 0);
    }
    const auto lines = logged(4);
    ASSERT_EQ(lines.size(), 4u);
    auto connection = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    EXPECT_EQ(lines[0], connection(lines[0]) + " " + getKey + " 200");
    EXPECT_EQ(lines[1], connection(lines[0]) + " " + getPad + " 444");
    EXPECT_EQ(lines[2], connection(lines[2]) + " " + getPad + " 444");
    EXPECT_NE(connection(lines[2]), connection(lines[0]));
    EXPECT_EQ(lines[3], connection(lines[3]) + " " + getKey + " 200");

    CApiClient fresh;
    fresh.Init();
    EXPECT_EQ(send(fresh, REQ_GET_PAD), -2);
    EXPECT_EQ(send(fresh, REQ_GET_KEY), 0);
    const auto after = logged(6);
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[4], connection(after[4]) + " " + getPad + " 444");
    EXPECT_EQ(after[5], connection(after[5]) + " " + getKey + " 200");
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

// The plain-HTTP gateway (same host, another port) never receives the HTTPS API's cookies, and the API
// keeps its own after a gateway request.
TEST_F(TlsTest, GatewayGetsNoCookieOfTheApi) {
    testbed::ScriptedReply withCookie;
    withCookie.body = kKeyReply;
    withCookie.headers = {{"Set-Cookie", "JSESSIONID=abc123; Path=/"}, {"Set-Cookie", "sid=s1"}};
    server_.QueueReply(PathOfType(REQ_GET_KEY), withCookie);
    Reply(REQ_PAY_GATEWAY, R"({"resultCode":0,"resultInfo":"text"})");
    auto send = [&](std::int32_t type) {
        ApiRequest request;
        request.type = type;
        request.params[0] = "O1";
        request.params[1] = "M1";
        return client_->SendRequest(&request);
    };
    ASSERT_EQ(send(REQ_GET_KEY), 0);
    ASSERT_EQ(send(REQ_PAY_GATEWAY), 0);
    ASSERT_EQ(send(REQ_GET_KEY), 0);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[1].tls);
    EXPECT_TRUE(requests[1].cookies.empty());
    EXPECT_EQ(requests[1].headers.count("Cookie"), 0u);
    EXPECT_TRUE(requests[2].tls);
    EXPECT_EQ(requests[2].cookies.count("JSESSIONID") ? requests[2].cookies.at("JSESSIONID") : "", "abc123");
}

// Transfers are one at a time: while the server holds one request, no other reaches it and the
// request lock stays taken; each request is let go by the test, one after the other.
TEST_F(TlsTest, ConcurrentSendersAreSerialised) {
    server_.ClearReplies();
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int released = 0;
    int inHandler = 0;
    int mostInHandler = 0;
    server_.SetDefaultHandler([&](const testbed::RecordedRequest&) {
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++arrived;
        mostInHandler = std::max(mostInHandler, ++inHandler);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return released >= mine; });
        --inHandler;
        testbed::ScriptedReply reply;
        reply.body = kKeyReply;
        return reply;
    });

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
    for (int k = 1; k <= 4; ++k) {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= k; })) << k;
        // Give the other sender time to get through, were the lock not held.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(RequestLockIsFree()) << "request " << k;
        lock.lock();
        EXPECT_EQ(arrived, k) << "a second request reached the server during request " << k;
        released = k;
        changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = 1000;  // lets anything still held go, also after a failure above
        changed.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(succeeded, 4);
    EXPECT_EQ(mostInHandler, 1);
    EXPECT_TRUE(RequestLockIsFree());
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(requests[i].start, requests[i - 1].end) << "request " << requests[i].sequence;
    }
}

// nginx with ssl_verify_client on as the peer: a client certificate of another CA completes the
// handshake and nginx answers with an HTML error page (400); error pages with a JSON body are no
// service reply either. Both are failed transfers, the record untouched.
TEST(NginxPeerTest, ErrorPagesAreFailedTransfers) {
    if (!testbed::HaveNginx())
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap installs it)";
    // A range of its own: nginx binds 8443 on an address of 127.77.x.y.
    transport_test::ClientWorld world(testbed::PickLoopbackAddressIn(77));
    const auto& certs = world.certs();
    const std::string getKey = "/marloauth/user/getKey.html";
    testbed::NginxOptions options;
    options.address = world.address();
    options.certFile = certs.serverCert;
    options.keyFile = certs.serverKey;
    options.clientCaFile = certs.caCert;
    options.routes = {{getKey, 200, kKeyReply},
                      {"/marloauth/pad/getPad.html", 404, R"({"resultCode":404,"resultInfo":"Not Found"})"},
                      {"/marloauth/idc/getIdc.html", 500, R"({"resultCode":0,"resultInfo":[]})"}};
    testbed::NginxPeer nginx;
    ASSERT_TRUE(nginx.Start(options)) << nginx.Log();

    const struct {
        const char* name;
        std::int32_t type;
        bool foreignClientCertificate;
        std::int32_t result;
    } cases[] = {
        {"valid set-up", REQ_GET_KEY, false, 0},
        {"client certificate of another CA (nginx answers 400)", REQ_GET_KEY, true, -2},
        {"404 page with a JSON resultCode", REQ_GET_PAD, false, -2},
        {"500 page claiming success", REQ_GET_IDC, false, -2},
        {"nginx's own 404 page", REQ_GET_FAULT_LABELS, false, -2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testbed::InstallClientCertificates(certs, world.programFolder()));
        if (c.foreignClientCertificate) {
            fs::copy_file(certs.foreignClientCert, fs::path(world.programFolder()) / "client.crt",
                          fs::copy_options::overwrite_existing);
            fs::copy_file(certs.foreignClientKey, fs::path(world.programFolder()) / "client.key",
                          fs::copy_options::overwrite_existing);
        }
        CApiClient client;
        client.Init();
        ApiRequest request;
        request.type = c.type;
        request.replyText = "untouched";
        request.reply.resultCode = 55;
        EXPECT_EQ(client.SendRequest(&request), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(request.reply.values[0], "k") << c.name;
        } else {
            EXPECT_EQ(request.replyText, "untouched") << c.name;
            EXPECT_EQ(request.reply.resultCode, 55) << c.name;
            EXPECT_EQ(request.reply.resultInfo, "") << c.name;
        }
        EXPECT_TRUE(RequestLockIsFree()) << c.name;
    }
    nginx.Stop();
    // nginx saw the foreign certificate and refused it after the handshake.
    EXPECT_NE(nginx.Log().find("client SSL certificate verify error"), std::string::npos) << nginx.Log();
}

}  // namespace
