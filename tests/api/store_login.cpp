// The signed login against the simulated service: digest and signature are checked by the server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "platform/classlib/WinApp.h"
#include "platform/win/CodePage.h"
#include "platform/win/DataProtection.h"
#include "testbed/SimulatedService.h"
#include "transport_support.h"

namespace {

using testbed::SimulatedService;
using testbed::SimUser;

// First login step; the first request must go to this path with the user name in its form.
const char* kKeyPath = "/marloauth/user/getKey.html";
// Second login step, which carries the sign field.
const char* kUserPath = "/marloauth/user/getUser.html";

// True only for exactly 32 characters drawn from 0-9 and a-f, so upper-case hex fails.
bool IsLowerHex32(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each row is (first, second, expected digest) for MakePasswordDigest; the rows cover empty
// arguments, a negative first argument and a non-ASCII second argument, and SCOPED_TRACE names a
// failing row by its first argument.
TEST(PasswordDigest, IsLowerCaseHexMd5OfIdHashHashPassword) {
    const struct {
        const char* first;
        const char* second;
        const char* digest;
    } cases[] = {
        {"", "", "05ab88fb98453f3a811b785145662131"},
        {"123", "abc", "062fa824a023b4dd1f9e40d2ab18c1c4"},
        {"10086", "ostrel123", "df91b89034ceeff3290911a6e672f0e4"},
        {"-5", "\xe5\xaf\x86", "8c74b3f672d689116a1db1fb835c6aba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(MakePasswordDigest(c.first, c.second), c.digest);
    }
}

// ServerTest supplies the server, client and world for each test; SetUp adds a registry file and
// the simulated service on top.
class LoginTest : public transport_test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        registryPath_ = world_->folder() + "/registry";
        setenv("OSTREL_REGISTRY", registryPath_.c_str(), 1);
        app_.SetRegistryKey(L"OstrelPlayer");
        app_.SetAppNameForTests(L"OstrelPlayer");
        // Installed before any request, so every step of the login is answered by the simulated
        // service.
        service_.Install(server_);
        // Clears the user record, so no userId, session or digest from an earlier test is seen.
        GetSessionStore().SetUserInfo(UserInfo{});
    }
    void TearDown() override {
        ServerTest::TearDown();
        unsetenv("OSTREL_REGISTRY");
    }

    static ApiRequest Typed(const std::string& name, const std::string& password) {
        ApiRequest request;
        request.params[0] = name;
        request.params[1] = password;
        return request;
    }

    CWinApp app_;
    SimulatedService service_;
    std::string registryPath_;
    transport_test::CountingMainWindow window_;  // told when a reply ends the session
};

TEST_F(LoginTest, TypedPasswordSignsInWithoutSendingIt) {
    ApiRequest request = Typed(SimulatedService::kDefaultUserName, SimulatedService::kDefaultPassword);
    ASSERT_EQ(client_->Login(&request, false), 0);

    // The expected digest is the MD5 hex of "10086##" followed by the password; the signature is
    // the MD5 hex of that digest followed by the key the reply left in values[0].
    const std::string digest =
        SimulatedService::Md5Hex("10086##" + std::string(SimulatedService::kDefaultPassword));
    EXPECT_EQ(request.params[2], digest);
    EXPECT_EQ(request.params[3], SimulatedService::Md5Hex(digest + request.reply.values[0]));
    EXPECT_TRUE(IsLowerHex32(request.params[2]));
    EXPECT_TRUE(IsLowerHex32(request.params[3]));
    // type ends at REQ_GET_USER, the request type of the second step.
    EXPECT_EQ(request.type, REQ_GET_USER);

    const UserInfo user = GetSessionStore().GetUserInfo();
    EXPECT_EQ(user.userId, SimulatedService::kDefaultUserId);
    EXPECT_EQ(user.userName, SimulatedService::kDefaultUserName);
    EXPECT_EQ(user.passwordDigest, digest);
    EXPECT_FALSE(user.session.empty());
    // Exactly one session is open at the service after one login.
    EXPECT_EQ(service_.ActiveSessionCount(), 1u);

    // Two requests, in order; the password never travels, the signature does.
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, kKeyPath);
    EXPECT_EQ(requests[0].form.at("userName"), SimulatedService::kDefaultUserName);
    EXPECT_EQ(requests[1].path, kUserPath);
    EXPECT_EQ(requests[1].form.at("sign"), request.params[3]);
    // Neither the password nor its digest appears in any request body; only the signature derived
    // from them travels.
    for (const auto& r : requests) {
        EXPECT_EQ(r.body.find(SimulatedService::kDefaultPassword), std::string::npos);
        EXPECT_EQ(r.body.find(digest), std::string::npos);
    }

    // The session works for the next request.
    ApiRequest pads;
    // The session from the login is accepted by a later request.
    pads.type = REQ_GET_PAD;
    EXPECT_EQ(client_->SendRequest(&pads), 0);
    EXPECT_FALSE(GetSessionStore().GetPads().empty());
}

// One login outcome: the user the service knows, what was typed, the expected result, how many
// requests reached the server (0, 1 or 2), whether params[2] holds a digest, and the userId left
// in the store.
struct LoginCase {
    const char* what;
    SimUser user;
    const char* typedName;
    const char* typedPassword;
    std::int32_t result;
    std::size_t requests;  // how many reached the server
    bool digestSet;        // params[2] holds the digest afterwards
    std::int32_t userId;   // the store's userId afterwards
};

SimUser User(const char* name, const char* password, std::int32_t id) {
    SimUser u;
    u.userName = name;
    u.password = password;
    u.userId = id;
    return u;
}

TEST_F(LoginTest, ResultsOfEachStep) {
    // Copies the user, applies the edit and returns the copy, so each row changes one setting of a
    // freshly built user.
    auto with = [](SimUser u, auto edit) {
        edit(u);
        return u;
    };
    // A wrong password fails in step two with a digest already made; an unknown user fails in step
    // one before any digest exists; an empty user name returns -1 without any request. An empty
    // sign key returns 1 after one request yet leaves the digest; an empty session returns 1 after
    // both. A userId sent as text still reads as 123, and a non-ASCII password containing &, = and
    // % logs in.
    const LoginCase cases[] = {
        {"wrong password", User("bob", "right", 21), "bob", "wrong", 2, 2, true, 21},
        {"unknown user", User("bob", "right", 21), "nobody", "x", 2, 1, false, 0},
        {"get key needs update", with(User("bob", "pw", 22), [](SimUser& u) { u.getKeyResult = 3; }), "bob",
         "pw", 3, 1, false, 0},
        {"get key needs mobile", with(User("bob", "pw", 23), [](SimUser& u) { u.getKeyResult = 4; }), "bob",
         "pw", 4, 1, false, 0},
        {"get key expired", with(User("bob", "pw", 24), [](SimUser& u) { u.getKeyResult = -9999; }), "bob",
         "pw", -9999, 1, false, 0},
        {"empty sign key", with(User("bob", "pw", 25), [](SimUser& u) { u.emptySignKey = true; }), "bob",
         "pw", 1, 1, true, 25},
        {"get user needs update", with(User("bob", "pw", 26), [](SimUser& u) { u.getUserResult = 3; }), "bob",
         "pw", 3, 2, true, 26},
        {"get user needs mobile", with(User("bob", "pw", 27), [](SimUser& u) { u.getUserResult = 4; }), "bob",
         "pw", 4, 2, true, 27},
        {"get user expired", with(User("bob", "pw", 28), [](SimUser& u) { u.getUserResult = -9999; }), "bob",
         "pw", -9999, 2, true, 28},
        {"empty session", with(User("bob", "pw", 29), [](SimUser& u) { u.emptySession = true; }), "bob", "pw",
         1, 2, true, 29},
        {"user id as text", with(User("bob", "pw", 123), [](SimUser& u) { u.userIdAsText = true; }), "bob",
         "pw", 0, 2, true, 123},
        {"empty user name", User("bob", "pw", 30), "", "pw", -1, 0, false, 0},
        {"non-ASCII password", User("carol", "\xe5\xaf\x86\xe7\xa0\x81 &=%", 31), "carol",
         "\xe5\xaf\x86\xe7\xa0\x81 &=%", 0, 2, true, 31},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row adds its user and removes it at the end, so rows that reuse the name bob never
        // see an earlier row's settings.
        service_.AddUser(c.user);
        server_.ClearRequests();
        // Resetting the store for each row makes 0 the userId expected after a failed row.
        GetSessionStore().SetUserInfo(UserInfo{});
        ApiRequest request = Typed(c.typedName, c.typedPassword);
        EXPECT_EQ(client_->Login(&request, false), c.result);
        EXPECT_EQ(server_.Requests().size(), c.requests);
        EXPECT_EQ(!request.params[2].empty(), c.digestSet);
        if (c.digestSet) {
            EXPECT_TRUE(IsLowerHex32(request.params[2]));
        }
        // The signature is made only when both requests went out; the empty sign key row shows a
        // digest can exist without one.
        EXPECT_EQ(request.params[3].empty(), c.requests < 2);
        const UserInfo user = GetSessionStore().GetUserInfo();
        EXPECT_EQ(user.userId, c.userId);
        // Session and digest reach the store only on result 0.
        EXPECT_EQ(user.session.empty(), c.result != 0);
        EXPECT_EQ(user.passwordDigest.empty(), c.result != 0);
        // A stale session reported by the first step ends the session; the second step's is exempt.
        EXPECT_EQ(request.reply.sessionExpired, c.result == ERR_SESSION_EXPIRED && c.requests == 1);
        // A server refusal of either step leaves its text for the failure message.
        const bool serverRefused =
            c.result != 0 && c.result != ERR_LOGIN_NO_SESSION && c.result != ERR_API_FAILED;
        EXPECT_EQ(!request.reply.resultInfo.empty(), serverRefused);
        service_.RemoveUser(c.user.userName);
    }
}

TEST_F(LoginTest, NullRecordSendsNothing) {
    // A null request returns -1 before anything is sent.
    EXPECT_EQ(client_->Login(nullptr, false), -1);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(LoginTest, TransportFailureIsReported) {
    // Nothing listens on port 1 of the test's address: the connection is refused.
    UrlTable& table = GetSessionStore().GetUrlTable();
    // Saves the first-step URL and restores it right after the call, before any check can end the
    // test early.
    const std::string saved = table[0];
    table[0] = "https://" + world_->address() + ":1/marloauth/user/getKey.html";
    ApiRequest request = Typed(SimulatedService::kDefaultUserName, SimulatedService::kDefaultPassword);
    // -2 reports the refused connection; no digest is made and nothing reaches the server.
    EXPECT_EQ(client_->Login(&request, false), -2);
    table[0] = saved;
    EXPECT_TRUE(request.params[2].empty());
    EXPECT_EQ(GetSessionStore().GetUserInfo().userId, 0);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(LoginTest, RememberedLoginReplaysTheStoredDigest) {
    CSessionStore& store = GetSessionStore();
    ApiRequest first = Typed(SimulatedService::kDefaultUserName, SimulatedService::kDefaultPassword);
    // With savePassword set, SaveLoginSettings keeps the digest in the profile, as the reload
    // below checks.
    store.EditUserInfo([](UserInfo& u) { u.savePassword = true; });
    ASSERT_EQ(client_->Login(&first, false), 0);
    store.SaveLoginSettings();
    const std::string digest = first.params[2];

    // A new start: the profile hands back the digest; the typed text is not read.
    store.SetUserInfo(UserInfo{});
    store.LoadSettings();
    ASSERT_EQ(store.GetUserInfo().passwordDigest, digest);
    ApiRequest replay = Typed(SimulatedService::kDefaultUserName, "not the password");
    // Login with true takes the digest from the store, so the wrong typed text still logs in and
    // params[2] equals the stored digest.
    ASSERT_EQ(client_->Login(&replay, true), 0);
    EXPECT_EQ(replay.params[2], digest);
    store.SaveLoginSettings();
    // The profile's Password value is protected data; UnprotectData must give back the plain
    // digest.
    std::string stored = WideToUtf8(app_.GetProfileStringW(L"OstrelPlayer", L"Password"));
    std::string plain;
    ASSERT_TRUE(UnprotectData(stored, plain));
    EXPECT_EQ(plain, digest);

    // A digest the server no longer accepts is refused by the second step and kept.
    store.EditUserInfo([](UserInfo& u) { u.passwordDigest = std::string(32, 'a'); });
    ApiRequest stale = Typed(SimulatedService::kDefaultUserName, "");
    EXPECT_EQ(client_->Login(&stale, true), 2);
    EXPECT_EQ(store.GetUserInfo().passwordDigest, std::string(32, 'a'));
}

TEST_F(LoginTest, FailedLoginLeavesTheProfileAsItWas) {
    CSessionStore& store = GetSessionStore();
    ApiRequest good = Typed(SimulatedService::kDefaultUserName, SimulatedService::kDefaultPassword);
    store.EditUserInfo([](UserInfo& u) {
        u.savePassword = true;
        u.autoLogin = true;
    });
    ASSERT_EQ(client_->Login(&good, false), 0);
    store.SaveLoginSettings();
    // The registry file's bytes after the successful save, compared whole after the failed login.
    const std::string before = ReadFile(registryPath_);
    ASSERT_FALSE(before.empty());

    // The login page puts the new options into the store before it logs in; the login fails.
    store.EditUserInfo([](UserInfo& u) {
        u.savePassword = false;
        u.autoLogin = false;
        u.userName = "someone else";
    });
    ApiRequest bad = Typed(SimulatedService::kDefaultUserName, "wrong");
    // Any non-zero result; the file must stay byte-for-byte the same although the store now holds
    // other options.
    EXPECT_NE(client_->Login(&bad, false), 0);
    EXPECT_EQ(ReadFile(registryPath_), before);
}

TEST_F(LoginTest, StaleSessionIsRefusedOnEveryLaterRequest) {
    ApiRequest login = Typed(SimulatedService::kDefaultUserName, SimulatedService::kDefaultPassword);
    ASSERT_EQ(client_->Login(&login, false), 0);
    // After expiry each request type returns -9999 and sets sessionExpired, not only the first one
    // sent.
    service_.ExpireSessions();
    for (std::int32_t type : {REQ_GET_PAD, REQ_GET_ORDERS, REQ_GET_USER_INFO, REQ_DO_PAD_LOGIN_TASK}) {
        SCOPED_TRACE(type);
        ApiRequest request;
        request.type = type;
        // The same first parameter is set for every type.
        request.params[0] = "PAD0001";
        EXPECT_EQ(client_->SendRequest(&request), -9999);
        EXPECT_TRUE(request.reply.sessionExpired);
    }
}

// Every list request of the default data set comes back whole through the parsers.
TEST_F(LoginTest, DefaultDataSetFillsEveryList) {
    ApiRequest login = Typed(SimulatedService::kDefaultUserName, SimulatedService::kDefaultPassword);
    ASSERT_EQ(client_->Login(&login, false), 0);
    CSessionStore& s = GetSessionStore();
    // Each row pairs a request type with a check of the store list it should fill; a failing
    // request prints its raw reply text.
    const struct {
        std::int32_t type;
        std::function<bool()> filled;
    } cases[] = {
        {REQ_GET_PAD, [&] { return s.GetPads().size() >= 4 && !s.GetControlNodes().empty(); }},
        {REQ_GET_IDC, [&] { return !s.GetIdcs().empty(); }},
        {REQ_GET_FAULT_LABELS, [&] { return !s.GetFaultLabels().empty(); }},
        {REQ_GET_FAULTS_BY_USER_ID, [&] { return !s.GetFaults().empty(); }},
        {REQ_GET_VIP_GOODS, [&] { return !s.GetGoods().empty(); }},
        {REQ_GET_ORDERS, [&] { return !s.GetOrders().empty() && s.GetOrders()[0].total > 0; }},
        {REQ_GET_USER_INFO, [&] { return s.GetUserInfo().kpcAmount > 0 && s.GetUserInfo().vipRate > 0; }},
        {REQ_GET_PAY_MODES,
         [&] { return s.GetPayTypes().size() == 3 && s.GetPayTypes()[1].modes.size() == 2; }},
        {REQ_GET_PC_TASKS, [&] { return !s.GetTasks().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ApiRequest request;
        request.type = c.type;
        EXPECT_EQ(client_->SendRequest(&request), 0) << request.replyText;
        EXPECT_TRUE(c.filled());
    }
    // Pads come in several states.
    std::set<std::int32_t> states;
    for (const PadInfo& p : s.GetPads())
        states.insert(p.padStatus);
    // The default pads must show at least three distinct padStatus values.
    EXPECT_GE(states.size(), 3u);

    // An order made through the service can be paid at the gateway.
    ApiRequest buy;
    buy.type = REQ_ORDER_BUY;
    // The reply's values[0] from this purchase is handed to the gateway as params[0].
    buy.params[0] = "1";
    ASSERT_EQ(client_->SendRequest(&buy), 0);
    EXPECT_FALSE(buy.reply.values[0].empty());
    ApiRequest pay;
    pay.type = REQ_PAY_GATEWAY;
    pay.params[0] = buy.reply.values[0];
    pay.params[1] = "WXQR";
    ASSERT_EQ(client_->SendRequest(&pay), 0);
    // For WXQR the reply contains the purchase's value; for ALIPAY it is exactly the pay page
    // under PayOrigin().
    EXPECT_NE(pay.reply.values[0].find(buy.reply.values[0]), std::string::npos);
    pay.params[1] = "ALIPAY";
    ASSERT_EQ(client_->SendRequest(&pay), 0);
    EXPECT_EQ(pay.reply.values[0], server_.PayOrigin() + "/pay.html");
}

}  // namespace
