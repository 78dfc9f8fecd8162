// Addresses and form bodies of every request type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "platform/win/CodePage.h"
#include "platform/win/Config.h"
#include "platform/win/SystemInfo.h"
#include "transport_support.h"

namespace {

using transport_test::TempFolder;

// Worked example: the session "ab+/c=" percent-encodes to ab%2B%2Fc%3D ('+' to %2B, '/' to %2F,
// '=' to %3D), followed by userId 42. Many cases below expect exactly this prefix when a needed
// parameter is missing.
const std::string P = "sessionId=ab%2B%2Fc%3D&userId=42";  // the common prefix of the fixture's user

struct BodyCase {
    const char* name;
    std::int32_t type;
    std::vector<std::string> params;
    std::string body;
    // Defaults to true, so only the "login without adapter" case sets it.
    bool adapter = true;  // whether a qualifying network adapter exists
};

// The parameter is a code page name. Each test runs once with UTF-8 and once with GBK (see the
// instantiation below).
class BodyTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        SetAnsiCodePage(GetParam());
        // The store is shared, so its user info is saved here and restored in TearDown after SetUp
        // overwrites the session and user id.
        saved_ = GetSessionStore().GetUserInfo();
        GetSessionStore().EditUserInfo([](UserInfo& user) {
            user.session = "ab+/c=";
            user.userId = 42;
        });
        // A server edition of unknown version: the name "Windows Server" (with a space to encode).
        SetOsVersionSourceForTests([](OsVersion& version) {
            // Major version 4 combined with the server flag yields the "os=Windows%20Server"
            // expected in the login bodies.
            version.major = 4;
            version.server = true;
            return true;
        });
        UseAdapter(true);
    }
    void TearDown() override {
        SetAnsiCodePage("");
        SetOsVersionSourceForTests(nullptr);
        SetAdapterSourceForTests(nullptr);
        GetSessionStore().SetUserInfo(saved_);
    }
    // A loopback adapter is always listed. With present set, an Ethernet adapter is added whose
    // MAC shows up in the login body as 00-1A-2B-3C-4D-5E: upper-case hex joined by dashes.
    // Without it the login body has no mac field at all.
    static void UseAdapter(bool present) {
        SetAdapterSourceForTests([present] {
            std::vector<NetworkAdapter> adapters(1);
            adapters[0].index = 1;
            adapters[0].name = "lo";
            adapters[0].loopback = true;
            adapters[0].hasIpv4 = true;
            if (present) {
                NetworkAdapter eth;
                eth.index = 2;
                eth.name = "eth0";
                const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
                std::copy(mac, mac + 6, eth.mac);
                eth.ethernet = true;
                eth.hasIpv4 = true;
                adapters.push_back(eth);
            }
            return adapters;
        });
    }
    // A text written in UTF-8 as the callers hold it: in the ANSI code page.
    static std::string Acp(const std::string& utf8) {
        // Under UTF-8 the text comes back unchanged. Under GBK it becomes GBK bytes, the form the
        // percent-encoding in ChineseTextIsEncodedInItsCodePage expects.
        return ConvertEncoding(utf8, "UTF-8", GetAnsiCodePage());
    }

    // Only as many params as the vector holds are filled, and the rest keep their default empty
    // value. Cases with short lists rely on this, for example "get key without name" gives
    // "userName=".
    static ApiRequest Make(std::int32_t type, const std::vector<std::string>& params) {
        ApiRequest request;
        request.type = type;
        for (std::size_t i = 0; i < params.size(); ++i)
            request.params[i] = Acp(params[i]);
        return request;
    }

    UserInfo saved_;
};

TEST_P(BodyTest, EveryTypeHasItsBody) {
    // The cases show the body's rule per type. Most types start from P, and when a required value
    // is empty they fall back to P alone ("bind pad without idc"). Some types never carry the
    // session (get key, user save, bind phone), and type 17 has an empty body. Types 29 and -1 are
    // unknown and give P.
    const std::vector<BodyCase> cases = {
        {"login",
         0,
         {"u&s=r%1 x", "pw", "digest", "SIG"},
         "userName=u%26s%3Dr%251%20x&sign=SIG&os=Windows%20Server&mac=00-1A-2B-3C-4D-5E&v=1.2.3"},
        {"login without adapter",
         0,
         {"bob", "", "", "S"},
         "userName=bob&sign=S&os=Windows%20Server&v=1.2.3",
         false},
        {"login without user name", 0, {"", "pw", "d", "S"}, P + "&v=1.2.3"},
        {"get key", 1, {"a b"}, "userName=a%20b"},
        {"get key without name", 1, {}, "userName="},
        {"get pad", 2, {"x", "y"}, P},
        {"get idc", 3, {"x"}, P},
        {"get user notice", 4, {}, P},
        {"bind pad", 5, {"123", "idc/1"}, P + "&mobileCode=123&idcCode=idc%2F1"},
        {"bind pad without idc", 5, {"123", ""}, P},
        {"sms send", 6, {"13800138000"}, P + "&mobile=13800138000"},
        {"sms send without number", 6, {}, P},
        {"check pad", 7, {"x"}, P},
        {"check vip pad", 8, {}, P},
        {"update notice", 9, {"n~1"}, P + "&userNoticeId=n~1"},
        {"update notice without id", 9, {}, P},
        {"logout", 10, {}, P},
        {"fault labels", 11, {}, P},
        {"save fault",
         12,
         {"7", "me@x.cn", "slow", "PAD01"},
         "labelId=7&contact=me%40x.cn&userId=42&osType=pc&content=slow&padCode=PAD01"},
        {"save fault without pad",
         12,
         {"7", "c", "slow"},
         "labelId=7&contact=c&userId=42&osType=pc&content=slow"},
        {"save fault without description", 12, {"7", "c", "", "PAD01"}, P},
        {"faults, default paging", 13, {}, P + "&pageNo=1&pageSize=15"},
        {"faults, given paging", 13, {"3", "20"}, P + "&pageNo=3&pageSize=20"},
        {"user save", 14, {"bob", "p w"}, "userName=bob&pwd=p%20w&pwdRepeat=p%20w"},
        {"send by bound phone", 15, {"138"}, "mobile=138"},
        {"send by bound phone without number", 15, {}, P},
        {"bind phone", 16, {"9", "pw", "bob"}, "mobileCode=9&pwd=pw&userName=bob"},
        {"bind phone without user name", 16, {"9", "pw", ""}, P},
        {"vip goods", 17, {"x"}, ""},
        {"recharge", 18, {"3", "PAD"}, P + "&goodsId=3&padCode=PAD"},
        {"recharge without pad", 18, {"3", ""}, P},
        {"buy", 19, {"3"}, P + "&goodsId=3"},
        {"buy without goods", 19, {}, P},
        {"orders, page 2", 20, {"2", ""}, P + "&pageNo=2&pageSize=15"},
        {"pad login task", 21, {"PAD"}, P + "&padCode=PAD"},
        {"pad login task without pad", 21, {}, P},
        {"user info", 22, {}, P},
        {"exchange", 23, {"PAD", "30"}, P + "&padCode=PAD&kpcAmount=30"},
        {"exchange without amount", 23, {"PAD"}, P},
        {"pay modes", 24, {"x"}, "os=pc"},
        {"pay gateway", 25, {"O 1", "M2"}, "orderId=O%201&payModeCode=M2&os=pc"},
        // The plain-HTTP gateway never gets the session, not even in the fallback body.
        {"pay gateway without mode", 25, {"O1"}, ""},
        {"pay gateway without order", 25, {"", "M2"}, ""},
        {"pc tasks", 26, {}, P},
        {"attendance", 27, {"5"}, P + "&taskId=5"},
        {"attendance without task", 27, {}, P},
        {"check new version", 28, {"x"}, "os=win"},
        {"type 29", 29, {"x"}, P},
        {"type -1", -1, {}, P},
    };
    CApiClient client;  // building bodies needs no transfer handle
    for (const BodyCase& c : cases) {
        // The adapter source is set in every pass, so the one case without an adapter does not
        // carry over into the following cases.
        UseAdapter(c.adapter);
        EXPECT_EQ(client.BuildPostBody(Make(c.type, c.params)), c.body) << c.name;
    }
}

// Chinese text: values are encoded as their bytes in the ANSI code page, the fault description as UTF-8.
TEST_P(BodyTest, ChineseTextIsEncodedInItsCodePage) {
    // The expected escapes depend on the parameter: four bytes under GBK and six under UTF-8 for
    // the same two characters.
    const bool gbk = std::string(GetParam()) == "GBK";
    CApiClient client;
    EXPECT_EQ(client.BuildPostBody(Make(REQ_GET_KEY, {"张三"})),
              gbk ? "userName=%D5%C5%C8%FD" : "userName=%E5%BC%A0%E4%B8%89");
    // The contact follows the code page, but the fault description is expected as the same UTF-8
    // escapes under both parameters.
    EXPECT_EQ(client.BuildPostBody(Make(REQ_SAVE_FAULT, {"1", "张三", "画面 卡"})),
              std::string("labelId=1&contact=") + (gbk ? "%D5%C5%C8%FD" : "%E5%BC%A0%E4%B8%89") +
                  "&userId=42&osType=pc&content=%E7%94%BB%E9%9D%A2%20%E5%8D%A1");
}

// The paging defaults are the body's, never the caller's.
TEST_P(BodyTest, PagingDefaultsLeaveTheCallersRecord) {
    CApiClient client;
    ApiRequest request = Make(REQ_GET_ORDERS, {});
    // The body's return value is not needed here. The body carries pageNo=1 and pageSize=15 (see
    // "faults, default paging"), yet both params must stay empty afterwards.
    client.BuildPostBody(request);
    EXPECT_TRUE(request.params[0].empty());
    EXPECT_TRUE(request.params[1].empty());
}

INSTANTIATE_TEST_SUITE_P(CodePages, BodyTest, ::testing::Values("UTF-8", "GBK"));

class UrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The config file and the environment variable are set before FillUrlTableFromConfig reads
        // them; the table is filled straight from the config, without LoadSettings.
        config_ = folder_.path() + "/config.ini";
        WriteConfigFile(config_, "ApiHost=127.0.0.5\nPayHost=127.0.0.6\n");
        ::setenv("OSTREL_CONFIG", config_.c_str(), 1);
        FillUrlTableFromConfig(GetSessionStore().GetUrlTable());
    }
    void TearDown() override {
        ::unsetenv("OSTREL_CONFIG");
        // The table belongs to the shared store, so it is emptied again for later tests.
        GetSessionStore().GetUrlTable() = UrlTable{};
    }
    TempFolder folder_;
    std::string config_;
};

TEST_F(UrlTest, EveryTypeHasItsAddress) {
    // The API base is HTTPS on port 8443 under /marloauth, and the payment host is plain HTTP on
    // port 8680.
    const std::string api = "https://127.0.0.5:8443/marloauth";
    const std::string pay = "http://127.0.0.6:8680";
    const struct {
        std::int32_t type;
        std::string url;
    } cases[] = {
        {0, api + "/user/getUser.html"},
        {1, api + "/user/getKey.html"},
        {2, api + "/pad/getPad.html"},
        {3, api + "/idc/getIdc.html"},
        {4, api + "/notice/getUserNotice.html"},
        {5, api + "/user/bindPad.html"},
        {6, api + "/sms/send.html"},
        {7, api + "/user/checkPad.html"},
        {8, api + "/user/checkVipPad.html"},
        {9, api + "/notice/updateUserNotice.html"},
        {10, api + "/user/logout.html"},
        {11, api + "/label/getFaultLabels.html"},
        {12, api + "/fault/saveFault.html"},
        {13, api + "/fault/getFaultsByUserId.html"},
        {14, api + "/user/save.html"},
        {15, api + "/sms/sendByBindUserPhone.html"},
        {16, api + "/user/bindPhone.html"},
        {17, api + "/goods/getVipGoods.html"},
        {18, api + "/order/recharge.html"},
        {19, api + "/order/buy.html"},
        {20, api + "/order/getOrders.html"},
        {21, api + "/task/doPadLoginTask.html"},
        {22, api + "/user/getUserInfo.html"},
        {23, api + "/pad/exChangeKpc.html"},
        {24, api + "/order/getPayModes.html"},
        {25, pay + "/gateway.html"},
        {26, api + "/task/getPcTasks.html"},
        {27, api + "/task/attendance.html"},
        {28, api + "/version/checkNewVersion.html"},
    };
    CApiClient client;
    for (const auto& c : cases)
        EXPECT_EQ(client.BuildUrl(c.type), c.url + "?client=pc") << "type " << c.type;
    // Types outside 0 to 28 give an empty address: 29 just past the end, -1 below it and 40 well
    // beyond.
    for (std::int32_t type : {29, -1, 40})
        EXPECT_EQ(client.BuildUrl(type), "") << "type " << type;
}

TEST_F(UrlTest, TableHoldsTheUnusedSlotsAndOneEmptySlot) {
    const UrlTable& table = GetSessionStore().GetUrlTable();
    // Slot 2 is empty, and slots 9 and 25 hold paths that none of the 29 types returns from
    // BuildUrl above.
    EXPECT_EQ(table[2], "");
    EXPECT_EQ(table[9], "https://127.0.0.5:8443/marloauth/user/onlyAllocatePadByPhone.html");
    EXPECT_EQ(table[25], "http://127.0.0.6:8680/pay.html");
}

// Before the table is filled every address is empty, except the account creation's fixed one.
TEST_F(UrlTest, EmptyTableGivesEmptyAddresses) {
    // Only the table is emptied here; the config variable stays set, and the expected user-save
    // address still carries the configured API host.
    GetSessionStore().GetUrlTable() = UrlTable{};
    CApiClient client;
    EXPECT_EQ(client.BuildUrl(REQ_GET_PAD), "");
    EXPECT_EQ(client.BuildUrl(REQ_PAY_GATEWAY), "");
    EXPECT_EQ(client.BuildUrl(REQ_USER_SAVE), "https://127.0.0.5:8443/marloauth/user/save.html?client=pc");
}

}  // namespace
