// Sending requests to the simulated API server and the common reply handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "transport_support.h"

namespace {

using transport_test::CountingMainWindow;
using transport_test::ServerTest;

// TearDown resets the code page before handing over to the base fixture's own teardown, because
// several tests here switch to GBK.
class ReplyTest : public ServerTest {
protected:
    void TearDown() override {
        SetAnsiCodePage("");
        ServerTest::TearDown();
    }
    // Pump's result is compared with a running total, so it counts every expiry post the window
    // has received since it was constructed or last Reset.
    CountingMainWindow window_;
};

// status is the HTTP status the server answers with, result is what SendRequest should return, and
// timeoutPosted says whether an expiry post is expected.
struct ReplyCase {
    const char* name;
    std::int32_t type;
    std::string body;
    int status;
    std::int32_t result;
    bool timeoutPosted;
};

TEST_F(ReplyTest, CommonReplyTable) {
    // 100,000 nested arrays; like the other malformed bodies, this is expected to yield -1.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The table's pattern: any non-2xx status gives -2 whatever the body, 201 counts as success,
    // bodies that do not parse or have the wrong shape give -1, and -9999 posts an expiry except
    // for logout, login and replies behind an error status.
    const std::vector<ReplyCase> cases = {
        {"empty object to logout", REQ_LOGOUT, "{}", 200, -1, false},
        {"empty object to pay gateway", REQ_PAY_GATEWAY, "{}", 200, 0, false},
        {"expired logout is exempt", REQ_LOGOUT, R"({"resultCode":-9999,"resultInfo":"x"})", 200, -9999,
         false},
        {"expired login is exempt", REQ_GET_USER, R"({"resultCode":-9999})", 200, -9999, false},
        {"expired get key posts", REQ_GET_KEY, R"({"resultCode":-9999})", 200, -9999, true},
        {"expired pad list posts", REQ_GET_PAD, R"({"resultCode":-9999,"resultInfo":null})", 200, -9999,
         true},
        {"expired with object result info posts", REQ_GET_PAD, R"({"resultCode":-9999,"resultInfo":{"a":1}})",
         200, -9999, true},
        {"expired with array result info posts", REQ_GET_IDC, R"({"resultCode":-9999,"resultInfo":[1]})", 200,
         -9999, true},
        {"refusal passes through", REQ_BIND_PAD, R"({"resultCode":7,"resultInfo":"no"})", 200, 7, false},
        {"text result info after 0", REQ_BIND_PAD, R"({"resultCode":0,"resultInfo":"ok"})", 200, 0, false},
        {"null result info after 0", REQ_BIND_PAD, R"({"resultCode":0,"resultInfo":null})", 200, -1, false},
        {"missing result code reads 0", REQ_BIND_PAD, R"({"resultInfo":1})", 200, 0, false},
        {"empty body", REQ_BIND_PAD, "", 200, -1, false},
        {"not JSON", REQ_BIND_PAD, "<html>busy</html>", 200, -1, false},
        {"cut off", REQ_BIND_PAD, R"({"resultCode":0,"resultInfo":)", 200, -1, false},
        {"array root", REQ_BIND_PAD, "[1,2]", 200, -1, false},
        {"text root", REQ_BIND_PAD, "\"ok\"", 200, -1, false},
        {"null root", REQ_PAY_GATEWAY, "null", 200, -1, false},
        {"number root", REQ_BIND_PAD, "0", 200, -1, false},
        {"result code as text", REQ_BIND_PAD, R"({"resultCode":"0","resultInfo":1})", 200, -1, false},
        {"result code as object", REQ_BIND_PAD, R"({"resultCode":{},"resultInfo":1})", 200, -1, false},
        {"result code out of range", REQ_BIND_PAD, R"({"resultCode":1e12,"resultInfo":1})", 200, -1, false},
        {"result info object after refusal", REQ_BIND_PAD, R"({"resultCode":5,"resultInfo":{"a":1}})", 200,
         -1, false},
        {"deep nesting", REQ_BIND_PAD, deep, 200, -1, false},
        {"error status with a reply", REQ_BIND_PAD, R"({"resultCode":9,"resultInfo":"busy"})", 500, -2,
         false},
        {"error status without a body", REQ_BIND_PAD, "", 404, -2, false},
        {"not-found page with a result code", REQ_BIND_PAD, R"({"resultCode":404,"resultInfo":"Not Found"})",
         404, -2, false},
        {"error status claiming success", REQ_GET_VIP_GOODS, R"({"resultCode":0,"resultInfo":[]})", 503, -2,
         false},
        {"expired behind an error status", REQ_GET_PAD, R"({"resultCode":-9999})", 401, -2, false},
        {"redirect", REQ_BIND_PAD, R"({"resultCode":0,"resultInfo":1})", 302, -2, false},
        {"gateway error status", REQ_PAY_GATEWAY, R"({"resultCode":0,"resultInfo":"t"})", 502, -2, false},
        {"other 2xx status", REQ_BIND_PAD, R"({"resultCode":0,"resultInfo":1})", 201, 0, false},
        {"get key, text result info", REQ_GET_KEY, R"({"resultCode":0,"resultInfo":"k"})", 200, -1, false},
        {"get key, object sign key", REQ_GET_KEY, R"({"resultCode":0,"resultInfo":{"signKey":{}}})", 200, -1,
         false},
        {"version, array result info", REQ_CHECK_NEW_VERSION, R"({"resultCode":0,"resultInfo":[]})", 200, -1,
         false},
        {"goods, empty list", REQ_GET_VIP_GOODS, R"({"resultCode":0,"resultInfo":[]})", 200, 0, false},
        {"goods, object", REQ_GET_VIP_GOODS, R"({"resultCode":0,"resultInfo":{}})", 200, -1, false},
        {"unknown type", 40, R"({"resultCode":0,"resultInfo":1})", 200, -1, false},
    };
    int posted = 0;
    for (const ReplyCase& c : cases) {
        // Type 40 has no server path, so no reply is scripted. SendRequest is expected to refuse
        // it before any transfer.
        if (c.type >= 0 && c.type < kRequestTypeCount)
            Reply(c.type, c.body, c.status);
        ApiRequest request;
        request.type = c.type;
        EXPECT_EQ(client_->SendRequest(&request), c.result) << c.name;
        if (c.result == -2) {
            // A failed transfer leaves the record as it was: nothing of the reply is taken.
            EXPECT_EQ(request.replyText, "") << c.name;
            EXPECT_EQ(request.reply.resultCode, 0) << c.name;
            EXPECT_EQ(request.reply.resultInfo, "") << c.name;
        } else if (c.type >= 0 && c.type < kRequestTypeCount) {
            EXPECT_EQ(request.replyText, c.body) << c.name;
        }
        EXPECT_EQ(request.reply.sessionExpired, c.timeoutPosted) << c.name;
        posted += c.timeoutPosted ? 1 : 0;
        // posted is cumulative, so each pass checks that exactly the cases flagged so far have
        // posted.
        EXPECT_EQ(window_.Pump(), posted) << c.name;
    }
}

// Every type but the payment gateway needs a resultInfo after resultCode 0: without one the call
// fails before the type's handling runs, so no list or value of the store changes. Every list type's
// handler does change the store once resultInfo is there (the control below), so an untouched store
// shows that the rule, not a missing handler, gave the -1.
TEST_F(ReplyTest, EmptyObjectPerType) {
    CSessionStore& store = GetSessionStore();
    // One entry goes into each list, along with a session and kpcAmount that none of the replies
    // below restores. Any handler that touches the store therefore makes storeIsFull false.
    auto fillStore = [&store] {
        UserInfo user;
        user.session = "S-kept";
        user.kpcAmount = 5;
        store.SetUserInfo(user);
        store.SetControlNodesAndPads({ControlNode("C", "127.0.0.1", 1)}, {PadInfo()});
        store.SetIdcs({IdcInfo("I", "i")});
        store.SetFaultLabels({FaultLabel(1, "0", "l")});
        store.SetFaults({FaultInfo()});
        store.SetGoods({GoodsInfo()});
        store.SetOrders({OrderInfo()});
        store.SetPayTypes({PayType(0, "p", {})});
        store.SetTasks({TaskInfo()});
        // The notice list is written and read only under the store's notice lock, which is why
        // storeIsFull takes the lock too.
        CSingleLock lock(store.GetNoticeLock());
        store.GetNotices() = {NoticeInfo(1, "1", "t", "c", 1, 4)};
    };
    auto storeIsFull = [&store] {
        CSingleLock lock(store.GetNoticeLock());
        return store.GetUserInfo().session == "S-kept" && store.GetUserInfo().kpcAmount == 5 &&
               store.GetControlNodes().size() == 1 && store.GetPads().size() == 1 &&
               store.GetIdcs().size() == 1 && store.GetFaultLabels().size() == 1 &&
               store.GetFaults().size() == 1 && store.GetGoods().size() == 1 &&
               store.GetOrders().size() == 1 && store.GetPayTypes().size() == 1 &&
               store.GetTasks().size() == 1 && store.GetNotices().size() == 1;
    };
    std::string body = "{}";
    server_.SetDefaultHandler([&body](const testbed::RecordedRequest&) {
        testbed::ScriptedReply reply;
        reply.body = body;
        return reply;
    });
    for (std::int32_t type = 0; type < kRequestTypeCount; ++type) {
        fillStore();
        ApiRequest request;
        request.type = type;
        // The payment gateway is the one type for which "{}" counts as success (0).
        EXPECT_EQ(client_->SendRequest(&request), type == REQ_PAY_GATEWAY ? 0 : -1) << "type " << type;
        EXPECT_EQ(request.reply.resultCode, 0) << "type " << type;
        EXPECT_EQ(request.reply.values[0], "") << "type " << type;
        EXPECT_TRUE(storeIsFull()) << "type " << type;
    }
    // One request per type reached the server, so each -1 came after the transfer and not from an
    // early refusal.
    EXPECT_EQ(server_.Requests().size(), static_cast<std::size_t>(kRequestTypeCount));

    // The control: with a resultInfo, each list type's handler runs and refills its list.
    const struct {
        std::int32_t type;
        const char* resultInfo;
    } lists[] = {
        {REQ_GET_USER, R"({"session":"S-new"})"},
        {REQ_GET_PAD, R"({"controlList":[],"padList":[]})"},
        {REQ_GET_IDC, "[]"},
        {REQ_GET_FAULT_LABELS, "[]"},
        {REQ_GET_FAULTS_BY_USER_ID, R"({"data":[]})"},
        {REQ_GET_VIP_GOODS, "[]"},
        {REQ_GET_ORDERS, R"({"data":[]})"},
        {REQ_GET_USER_INFO, R"({"kpcAmount":6})"},
        {REQ_GET_PAY_MODES, "[]"},
        {REQ_GET_PC_TASKS, "[]"},
    };
    for (const auto& c : lists) {
        fillStore();
        // Example: for REQ_GET_IDC the body becomes {"resultCode":0,"resultInfo":[]}, which
        // empties the IDC list, so storeIsFull turns false.
        body = std::string(R"({"resultCode":0,"resultInfo":)") + c.resultInfo + "}";
        ApiRequest request;
        request.type = c.type;
        EXPECT_EQ(client_->SendRequest(&request), 0) << "type " << c.type;
        EXPECT_FALSE(storeIsFull()) << "type " << c.type;
    }
    // These values go into the shared store, so the user info and device lists are cleared for
    // later tests.
    store.SetUserInfo(UserInfo{});
    store.ClearDeviceLists();
}

TEST_F(ReplyTest, SingleValues) {
    const struct {
        std::int32_t type;
        std::string body;
        std::string value0;
        std::string value1;
    } cases[] = {
        {REQ_GET_KEY, R"({"resultCode":0,"resultInfo":{"signKey":"k1","userId":123}})", "k1", "123"},
        {REQ_GET_KEY, R"({"resultCode":0,"resultInfo":{"signKey":"k2","userId":"77"}})", "k2", "77"},
        {REQ_GET_KEY, R"({"resultCode":0,"resultInfo":{}})", "", ""},
        {REQ_CHECK_NEW_VERSION, R"({"resultCode":0,"resultInfo":{"versionCode":"1.2.4"}})", "1.2.4", ""},
        {REQ_ORDER_BUY, R"({"resultCode":0,"resultInfo":{"orderId":"O9"}})", "O9", ""},
        {REQ_PAY_GATEWAY, "{\"resultCode\":0,\"resultInfo\":\"weixin://p?a=1&b=\xE4\xB8\xAD\"}",
         "weixin://p?a=1&b=\xE4\xB8\xAD", ""},
        {REQ_PAY_GATEWAY, R"({"resultCode":0,"resultInfo":null})", "", ""},
        // Real numbers: integral values as integer text, others in their shortest round-trip form.
        {REQ_GET_KEY, R"({"resultCode":0,"resultInfo":{"signKey":1e20,"userId":10086.0}})",
         "100000000000000000000", "10086"},
        {REQ_CHECK_NEW_VERSION, R"({"resultCode":0,"resultInfo":{"versionCode":0.1}})", "0.1", ""},
        {REQ_PAY_GATEWAY, R"({"resultCode":0,"resultInfo":-2.5e-3})", "-0.0025", ""},
    };
    SetAnsiCodePage("GBK");  // the gateway's text stays UTF-8 whatever the code page
    for (const auto& c : cases) {
        // A reply is scripted for each case because several cases share a type.
        Reply(c.type, c.body);
        ApiRequest request;
        request.type = c.type;
        EXPECT_EQ(client_->SendRequest(&request), 0) << c.body;
        EXPECT_EQ(request.reply.values[0], c.value0) << c.body;
        EXPECT_EQ(request.reply.values[1], c.value1) << c.body;
    }
}

// resultInfo of a refusal is converted to the ANSI code page; on success it is left alone.
TEST_F(ReplyTest, RefusalTextInTheCodePage) {
    const std::string text = "\xE4\xBD\x99\xE9\xA2\x9D\xE4\xB8\x8D\xE8\xB6\xB3";  // 余额不足
    // Both code pages run in one test, and SetAnsiCodePage switches between them before each pair
    // of calls.
    for (const char* codePage : {"UTF-8", "GBK"}) {
        SetAnsiCodePage(codePage);
        Reply(REQ_BIND_PAD, "{\"resultCode\":7,\"resultInfo\":\"" + text + "\"}");
        ApiRequest request;
        request.type = REQ_BIND_PAD;
        EXPECT_EQ(client_->SendRequest(&request), 7);
        EXPECT_EQ(request.reply.resultCode, 7);
        EXPECT_EQ(request.reply.resultInfo, ConvertEncoding(text, "UTF-8", codePage)) << codePage;

        // The same record is reused: after a success, resultInfo still holds the converted refusal
        // text, not "done".
        Reply(REQ_BIND_PAD, R"({"resultCode":0,"resultInfo":"done"})");
        EXPECT_EQ(client_->SendRequest(&request), 0);
        EXPECT_EQ(request.reply.resultInfo, ConvertEncoding(text, "UTF-8", codePage)) << "kept on success";
    }
}

// The login reply stores the session with the login's user name and digest.
TEST_F(ReplyTest, LoginReplyReachesTheStore) {
    Reply(REQ_GET_USER, R"({"resultCode":0,"resultInfo":{"session":"S-1"}})");
    ApiRequest request;
    request.type = REQ_GET_USER;
    request.params[0] = "bob";
    // The digest goes in params[2], the same slot the login body cases use.
    request.params[2] = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(client_->SendRequest(&request), 0);
    const UserInfo user = GetSessionStore().GetUserInfo();
    EXPECT_EQ(user.session, "S-1");
    EXPECT_EQ(user.userName, "bob");
    EXPECT_EQ(user.passwordDigest, request.params[2]);
}

// What the server sees: a POST to the type's path with "?client=pc" and the type's form.
TEST_F(ReplyTest, RequestsArriveAsFormPosts) {
    GetSessionStore().EditUserInfo([](UserInfo& user) {
        // "&" in the session shows that the form is escaped, since the server decodes the pair
        // back to "s&1".
        user.session = "s&1";
        user.userId = 9;
    });
    server_.SetDefaultHandler([](const testbed::RecordedRequest&) {
        testbed::ScriptedReply reply;
        reply.body = R"({"resultCode":0,"resultInfo":{}})";
        return reply;
    });
    ApiRequest orders;
    orders.type = REQ_GET_ORDERS;
    client_->SendRequest(&orders);
    ApiRequest goods;
    goods.type = REQ_GET_VIP_GOODS;
    client_->SendRequest(&goods);
    ApiRequest gateway;
    gateway.type = REQ_PAY_GATEWAY;
    gateway.params[0] = "O&1";
    gateway.params[1] = "M=2";
    client_->SendRequest(&gateway);

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/marloauth/order/getOrders.html");
    EXPECT_EQ(requests[0].query, "client=pc");
    EXPECT_TRUE(requests[0].tls);
    const std::vector<std::pair<std::string, std::string>> orderForm = {
        {"sessionId", "s&1"}, {"userId", "9"}, {"pageNo", "1"}, {"pageSize", "15"}};
    EXPECT_EQ(requests[0].formPairs, orderForm);
    EXPECT_TRUE(orders.params[0].empty() && orders.params[1].empty());

    EXPECT_EQ(requests[1].method, "POST");
    // The VIP goods request is a POST with an empty body, matching type 17's empty body in
    // BodyTest.
    EXPECT_EQ(requests[1].body, "");

    EXPECT_FALSE(requests[2].tls);  // the payment gateway is plain HTTP on its own port
    EXPECT_EQ(requests[2].path, "/gateway.html");
    const std::vector<std::pair<std::string, std::string>> payForm = {
        {"orderId", "O&1"}, {"payModeCode", "M=2"}, {"os", "pc"}};
    EXPECT_EQ(requests[2].formPairs, payForm);
    // The shared store's user info is cleared after the session set above.
    GetSessionStore().SetUserInfo(UserInfo{});
}

// A reply beyond the cap (4 MiB, far above any real reply) is refused as a failed transfer; one of
// exactly the cap arrives whole.
TEST_F(ReplyTest, ReplySizeIsBounded) {
    // 4 << 20 is 4,194,304 bytes.
    EXPECT_EQ(kMaxReplyBytes, 4u << 20);
    const std::string head = R"({"resultCode":0,"resultInfo":")";
    // The text length is chosen so that head, text, closing quote and brace add up to exactly
    // kMaxReplyBytes.
    const std::string text(kMaxReplyBytes - head.size() - 2, 'x');
    Reply(REQ_PAY_GATEWAY, head + text + "\"}");
    ApiRequest big;
    big.type = REQ_PAY_GATEWAY;
    EXPECT_EQ(client_->SendRequest(&big), 0);
    EXPECT_EQ(big.reply.values[0], text);

    // Just over the cap, also on the HTTPS handle: what a 16 MiB cap let through.
    for (std::int32_t type : {REQ_PAY_GATEWAY, REQ_GET_PAD}) {
        // One byte over the cap, made of spaces. A body that is not JSON would give -1 if it were
        // parsed, so -2 shows the size refusal comes first.
        Reply(type, std::string(kMaxReplyBytes + 1, ' '));
        ApiRequest huge;
        huge.type = type;
        // "before" must survive, showing that a refused reply is not written into the record.
        huge.replyText = "before";
        EXPECT_EQ(client_->SendRequest(&huge), -2) << type;
        EXPECT_EQ(huge.replyText, "before") << type;
    }
}

// sessionExpired says whether the main window was told: with no main window yet (the version check
// at start-up) or one that is gone, the post fails and the flag stays false.
TEST_F(ReplyTest, SessionExpiredOnlyWhenThePostSucceeded) {
    Reply(REQ_CHECK_NEW_VERSION, R"({"resultCode":-9999,"resultInfo":"expired"})");
    // The window is created and at once destroyed, leaving a handle that no longer names a window.
    HWND gone = CreateWindowExW(0, L"TransportTestGone", L"", 0, 0, 0, 10, 10, nullptr,
                                [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    DestroyWindow(gone);
    for (HWND mainWnd : {static_cast<HWND>(nullptr), gone}) {
        GetMainWndMessenger().SetMainWnd(mainWnd);
        ApiRequest request;
        request.type = REQ_CHECK_NEW_VERSION;
        request.reply.sessionExpired = true;  // a stale flag of an earlier call is cleared
        EXPECT_EQ(client_->SendRequest(&request), -9999);
        EXPECT_FALSE(request.reply.sessionExpired) << (mainWnd ? "window gone" : "no window");
    }
    // After window_.Reset() the same expiry reply sets the flag and exactly one post is pumped.
    window_.Reset();
    ApiRequest request;
    request.type = REQ_CHECK_NEW_VERSION;
    EXPECT_EQ(client_->SendRequest(&request), -9999);
    EXPECT_TRUE(request.reply.sessionExpired);
    EXPECT_EQ(window_.Pump(), 1);
}

// Without a record, address or handle nothing is sent and the lock stays free.
TEST_F(ReplyTest, RefusedWithoutTransfer) {
    // Without a record there is nothing to send, and -1 is returned.
    EXPECT_EQ(client_->SendRequest(nullptr), -1);
    ApiRequest unknown;
    unknown.type = 40;
    EXPECT_EQ(client_->SendRequest(&unknown), -1);
    // Clearing slot 10 leaves REQ_GET_PAD without an address, so it is refused with -1 before any
    // transfer.
    GetSessionStore().GetUrlTable()[10].clear();
    ApiRequest pads;
    pads.type = REQ_GET_PAD;
    EXPECT_EQ(client_->SendRequest(&pads), -1);
    // A client that was never initialised refuses with -2 rather than -1.
    CApiClient uninitialised;
    ApiRequest key;
    key.type = REQ_GET_KEY;
    EXPECT_EQ(uninitialised.SendRequest(&key), -2);
    // None of the four calls reached the server.
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(transport_test::RequestLockIsFree());
}

}  // namespace
