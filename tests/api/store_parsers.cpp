// Reply parsers: field conversions, reply shapes and what the store holds afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <json/reader.h>

#include "api/ReplyParsers.h"
#include "api/SessionStore.h"
#include "platform/win/CodePage.h"

namespace {

// Parses JSON text with jsoncpp so each case can be written as a literal. A parse failure is
// recorded as a non-fatal test failure that prints the text and the reader's errors, and the value
// is returned as the reader left it.
Json::Value J(const std::string& text) {
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text << errors;
    return value;
}

// Builds the expected bytes of a display field with the same UTF-8 to GBK conversion, so
// expectations follow the code page set in SetUp instead of hard-coded bytes.
std::string Gbk(const std::string& utf8) {
    return ConvertEncoding(utf8, "UTF-8", "GBK");
}

// Every test starts from a store with one stale record in each list, so "emptied" is visible.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Display fields are converted to the ANSI code page, so it is pinned to GBK before any
        // parse; that way the bytes built by Gbk match what the parsers store.
        SetAnsiCodePage("GBK");
        CSessionStore& s = GetSessionStore();
        // With a default UserInfo, amounts and session start at zero and empty. SetUp is also
        // called by hand inside loops to restore this state for each case.
        s.SetUserInfo(UserInfo{});
        s.SetControlNodesAndPads({ControlNode("OLD", "1.1.1.1", 1)}, {PadInfo()});
        s.SetIdcs({IdcInfo("OLD", "")});
        s.SetFaultLabels({FaultLabel(9, "", "")});
        s.SetFaults({FaultInfo()});
        s.SetGoods({GoodsInfo()});
        s.SetOrders({OrderInfo()});
        s.SetPayTypes({PayType(9, "", {})});
        s.SetTasks({TaskInfo()});
    }
    // Resets the code page so tests outside this fixture do not run under GBK.
    void TearDown() override { SetAnsiCodePage(""); }
};

// One pad element with a single field given as raw JSON ("" leaves the member out).
Json::Value PadReplyWith(const std::string& member, const std::string& rawValue) {
    // Example: ("padStatus", "\"2\"") gives the element {"padCode":"P1","padStatus":"2"}, and
    // ("padCode", "") gives {} with no code at all. Every other member is paired with padCode
    // "P1", so only the field under test varies.
    std::string pad;
    if (member == "padCode") {
        pad = rawValue.empty() ? "{}" : "{\"padCode\":" + rawValue + "}";
    } else {
        pad = rawValue.empty() ? "{\"padCode\":\"P1\"}"
                               : "{\"padCode\":\"P1\",\"" + member + "\":" + rawValue + "}";
    }
    // An empty controlList is always included. A reply without a controlList array fails as a
    // whole (see PadListShapes), which would hide the field being tested.
    return J("{\"controlList\":[],\"padList\":[" + pad + "]}");
}

// One row of the conversion table. check is only called when ok is true, so the failing rows carry
// nullptr.
struct ConversionCase {
    const char* member;
    const char* raw;  // "" = member missing
    bool ok;
    std::function<void(const PadInfo&)> check;
};

TEST_F(ParserTest, FieldConversionsOfAPadElement) {
    // Integer fields take JSON integers within int32 and truncate doubles toward zero (12.9 to 12,
    // -12.9 to -12). They read true as 1 and refuse strings, arrays, objects and values outside
    // int32, including 1e10. Number-text fields read a leading integer from a string: they skip
    // spaces and a sign, stop at the first non-digit and saturate at the int32 limits. So "x3"
    // gives 0, and a boolean gives 0 here, unlike the integer kind. Text fields render scalars and
    // map null to empty.
    const ConversionCase cases[] = {
        // number
        {"leftControlTime", "120", true, [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, 120); }},
        {"leftControlTime", "\"120\"", false, nullptr},
        {"leftControlTime", "", true, [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, 0); }},
        {"leftControlTime", "null", true, [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, 0); }},
        {"leftControlTime", "12.9", true, [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, 12); }},
        {"leftControlTime", "-12.9", true, [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, -12); }},
        {"leftControlTime", "true", true, [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, 1); }},
        {"leftControlTime", "false", true, [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, 0); }},
        {"leftControlTime", "-2147483648", true,
         [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, INT32_MIN); }},
        {"leftControlTime", "2147483647", true,
         [](const PadInfo& p) { EXPECT_EQ(p.leftControlTime, INT32_MAX); }},
        {"leftControlTime", "2147483648", false, nullptr},
        {"leftControlTime", "-2147483649", false, nullptr},
        {"leftControlTime", "18446744073709551615", false, nullptr},
        {"leftControlTime", "1e10", false, nullptr},
        {"leftControlTime", "[]", false, nullptr},
        {"leftControlTime", "{}", false, nullptr},
        // number text
        {"padStatus", "\"2\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 2); }},
        {"padStatus", "2", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 2); }},
        {"padStatus", "\"2a\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 2); }},
        {"padStatus", "\"\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 0); }},
        {"padStatus", "\"  -7x\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, -7); }},
        {"padStatus", "\"+3\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 3); }},
        {"padStatus", "\"x3\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 0); }},
        {"padStatus", "\"99999999999999999999\"", true,
         [](const PadInfo& p) { EXPECT_EQ(p.padStatus, INT32_MAX); }},
        {"padStatus", "\"-99999999999999999999\"", true,
         [](const PadInfo& p) { EXPECT_EQ(p.padStatus, INT32_MIN); }},
        {"padStatus", "2.5", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 2); }},
        {"padStatus", "true", true, [](const PadInfo& p) { EXPECT_EQ(p.padStatus, 0); }},
        {"padStatus", "[2]", false, nullptr},
        // text
        {"padCode", "\"PAD-9\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padCode, "PAD-9"); }},
        {"padCode", "123", true, [](const PadInfo& p) { EXPECT_EQ(p.padCode, "123"); }},
        {"padCode", "-5", true, [](const PadInfo& p) { EXPECT_EQ(p.padCode, "-5"); }},
        {"padCode", "18446744073709551615", true,
         [](const PadInfo& p) { EXPECT_EQ(p.padCode, "18446744073709551615"); }},
        {"padCode", "true", true, [](const PadInfo& p) { EXPECT_EQ(p.padCode, "true"); }},
        {"padCode", "null", true, [](const PadInfo& p) { EXPECT_EQ(p.padCode, ""); }},
        {"padCode", "[\"x\"]", false, nullptr},
        {"padCode", "{\"a\":1}", false, nullptr},
        {"recoveryStatus", "0", true, [](const PadInfo& p) { EXPECT_EQ(p.recoveryStatus, "0"); }},
        // display text: UTF-8 in, ANSI (here GBK) out; what GBK lacks becomes its default character
        {"padName", "\"\u6211\u7684\u8bbe\u5907\"", true,
         [](const PadInfo& p) { EXPECT_EQ(p.padName, Gbk("\u6211\u7684\u8bbe\u5907")); }},
        {"padName", "\"\u4e91\U0001F600\"", true,
         [](const PadInfo& p) { EXPECT_EQ(p.padName, Gbk("\u4e91") + "?"); }},
        {"padName", "\"plain\"", true, [](const PadInfo& p) { EXPECT_EQ(p.padName, "plain"); }},
        {"padName", "7", true, [](const PadInfo& p) { EXPECT_EQ(p.padName, "7"); }},
        {"padName", "{}", false, nullptr},
        // codes keep the reply's bytes: no conversion
        {"bindMobile", "\"\u4e2d\"", true, [](const PadInfo& p) { EXPECT_EQ(p.bindMobile, "\u4e2d"); }},
    };
    // There is no SetUp between rows. A successful row replaces the single pad, and a failing row
    // must leave the pad list empty, so a failed parse does not keep the previous row's pad
    // either.
    for (const ConversionCase& c : cases) {
        // An empty raw value is shown as "(missing)" so the trace still names the case.
        SCOPED_TRACE(std::string(c.member) + " = " + (c.raw[0] ? c.raw : "(missing)"));
        const std::int32_t result = ParsePadListReply(PadReplyWith(c.member, c.raw));
        const auto pads = GetSessionStore().GetPads();
        if (c.ok) {
            // ASSERT ends the whole test at the first bad row, and the scoped trace identifies
            // that row.
            ASSERT_EQ(result, 0);
            ASSERT_EQ(pads.size(), 1u);
            c.check(pads[0]);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(pads.empty());
        }
    }
}

TEST_F(ParserTest, PadElementWithAllFields) {
    // Both lists come from one reply. The second node has a host name for its address and a port
    // above 65535, and both are accepted rather than refused.
    const Json::Value reply =
        J(R"({"controlList":[{"controlCode":"C1","controlIp":"10.0.0.5","controlPort":9100},
        {"controlCode":"C2","controlIp":"node.local","controlPort":70000}],
        "padList":[{"padCode":"P1","padStatus":"1","controlCode":"C1","videoUrl":"rtmp://v/live/P1",
        "leftControlTime":3600,"leftOnlineTime":30,"bindMobile":"13800000001","roomName":"\u5317\u4eac",
        "padName":"\u4e00\u53f7","padGrade":"0","adPlayTime":5,"recoveryStatus":"1","leftRecoveryDays":2}]})");
    // A single call fills both the node list and the pad list, each in reply order.
    ASSERT_EQ(ParsePadListReply(reply), 0);
    const auto nodes = GetSessionStore().GetControlNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].controlCode, "C1");
    EXPECT_EQ(nodes[0].controlIp, "10.0.0.5");
    EXPECT_EQ(nodes[0].controlPort, 9100);
    EXPECT_EQ(nodes[1].controlIp, "node.local");
    EXPECT_EQ(nodes[1].controlPort, 4464);  // low 16 bits of 70000
    const auto pads = GetSessionStore().GetPads();
    ASSERT_EQ(pads.size(), 1u);
    const PadInfo& p = pads[0];
    EXPECT_EQ(p.padCode, "P1");
    EXPECT_EQ(p.padStatus, 1);
    EXPECT_EQ(p.controlCode, "C1");
    EXPECT_EQ(p.videoUrl, "rtmp://v/live/P1");
    EXPECT_EQ(p.leftControlTime, 3600);
    EXPECT_EQ(p.leftOnlineTime, 30);
    EXPECT_EQ(p.bindMobile, "13800000001");
    // Room and pad names are display text and get converted. bindMobile, padGrade and
    // recoveryStatus are kept exactly as given.
    EXPECT_EQ(p.roomName, Gbk("\u5317\u4eac"));
    EXPECT_EQ(p.padName, Gbk("\u4e00\u53f7"));
    EXPECT_EQ(p.padGrade, "0");
    EXPECT_EQ(p.adPlayTime, 5);
    EXPECT_EQ(p.recoveryStatus, "1");
    EXPECT_EQ(p.leftRecoveryDays, 2);
}

// The expected return value, and the node and pad counts left in the store after one reply.
struct PadShapeCase {
    const char* reply;
    std::int32_t result;
    std::size_t nodes;
    std::size_t pads;
};

TEST_F(ParserTest, PadListShapes) {
    // controlList is checked and stored first. A reply whose padList is missing or not an array
    // therefore fails with the nodes already saved and the pads emptied, while a controlList that
    // is not an array stores nothing. A null pad element yields a default record. A non-object
    // element such as 5 stops the parse, keeping the records before it. Any top level other than
    // an object fails with both lists empty.
    const PadShapeCase cases[] = {
        {R"({"controlList":[{"controlCode":"A"},{"controlCode":"B"}]})", -1, 2, 0},
        {R"({"controlList":[{"controlCode":"A"}],"padList":{}})", -1, 1, 0},
        {R"({"controlList":{},"padList":[{"padCode":"P"}]})", -1, 0, 0},
        {R"({"padList":[{"padCode":"P"}]})", -1, 0, 0},
        {R"({"controlList":[],"padList":[]})", 0, 0, 0},
        {R"({"controlList":[],"padList":[{"padCode":""},{"padCode":"P2"}]})", 0, 0, 2},  // empty codes stay
        {R"({"controlList":[],"padList":[null]})", 0, 0, 1},  // a null element reads as defaults
        {R"({"controlList":[],"padList":[{"padCode":"P1"},5,{"padCode":"P3"}]})", -1, 0, 1},
        {R"({"controlList":[7],"padList":[]})", -1, 0, 0},
        {R"([{"controlList":[]}])", -1, 0, 0},
        {R"("text")", -1, 0, 0},
        {R"(42)", -1, 0, 0},
        {R"(null)", -1, 0, 0},
    };
    for (const PadShapeCase& c : cases) {
        SCOPED_TRACE(c.reply);
        // Reseeds the stale records for each row, so an expected count of 0 proves the parser
        // emptied the list rather than leaving the previous row's state.
        SetUp();
        EXPECT_EQ(ParsePadListReply(J(c.reply)), c.result);
        EXPECT_EQ(GetSessionStore().GetControlNodes().size(), c.nodes);
        EXPECT_EQ(GetSessionStore().GetPads().size(), c.pads);
    }
}

// The plain array parsers: what an empty array, a wrong shape and a bad element leave behind.
struct ListParser {
    // Label shown in the trace for this parser.
    const char* name;
    std::function<std::int32_t(Json::Value)> parse;
    // Reads back the size of the store list that this parser fills.
    std::function<std::size_t()> count;
    // An element that parses. badElement has one member of the wrong type, so parsing it fails.
    const char* goodElement;
    const char* badElement;
};

TEST_F(ParserTest, ArrayParsersRefuseOtherShapesAndKeepRecordsBeforeAFailure) {
    CSessionStore& s = GetSessionStore();
    // The count lambdas capture the store by reference and read it after each parse.
    const ListParser parsers[] = {
        {"idc", ParseIdcListReply, [&] { return s.GetIdcs().size(); }, R"({"idcCode":"I","idcName":"n"})",
         R"({"idcCode":[1]})"},
        {"labels", ParseFaultLabelsReply, [&] { return s.GetFaultLabels().size(); },
         R"({"labelId":1,"labelPid":"0","labelName":"n"})", R"({"labelId":"1"})"},
        {"goods", ParseGoodsListReply, [&] { return s.GetGoods().size(); },
         R"({"goodsId":1,"goodsName":"g"})", R"({"goodsPrice":"9"})"},
        {"tasks", ParseTaskListReply, [&] { return s.GetTasks().size(); }, R"({"taskId":1,"taskName":"t"})",
         R"({"awardAmount":{}})"},
        {"paymodes", ParsePayModesReply, [&] { return s.GetPayTypes().size(); }, R"({"payType":"0"})",
         R"({"payModeCode":[]})"},
    };
    for (const ListParser& p : parsers) {
        SCOPED_TRACE(p.name);
        // Each list parser accepts only a top-level JSON array. Objects (even one wrapping the
        // list under "data"), strings, numbers and null are refused and leave the list empty, and
        // an empty array succeeds. Good, bad, good fails yet keeps one record: elements before the
        // failure are stored, later ones are not.
        const struct {
            std::string reply;
            std::int32_t result;
            std::size_t count;
        } shapes[] = {
            {"[]", 0, 0},
            {"{}", -1, 0},
            {R"({"data":[)" + std::string(p.goodElement) + "]}", -1, 0},
            {"\"[]\"", -1, 0},
            {"3", -1, 0},
            {"null", -1, 0},
            {"[" + std::string(p.goodElement) + "]", 0, 1},
            {"[" + std::string(p.goodElement) + "," + p.badElement + "," + p.goodElement + "]", -1, 1},
            {"[\"string element\"]", -1, 0},
        };
        for (const auto& shape : shapes) {
            SCOPED_TRACE(shape.reply);
            // Each shape starts from freshly seeded stale records.
            SetUp();
            EXPECT_EQ(p.parse(J(shape.reply)), shape.result);
            EXPECT_EQ(p.count(), shape.count);
        }
    }
}

// Checks which fields of each record are converted as display text and which are kept as given.
TEST_F(ParserTest, RecordFieldsOfTheArrayParsers) {
    CSessionStore& s = GetSessionStore();
    ASSERT_EQ(ParseIdcListReply(J(R"([{"idcCode":"BJ","idcName":"\u673a\u623f"}])")), 0);
    ASSERT_EQ(s.GetIdcs().size(), 1u);
    EXPECT_EQ(s.GetIdcs()[0].idcCode, "BJ");
    EXPECT_EQ(s.GetIdcs()[0].idcName, Gbk("\u673a\u623f"));

    // labelPid arrives as the number 0 and is stored as the text "0".
    ASSERT_EQ(ParseFaultLabelsReply(J(R"([{"labelId":5,"labelPid":0,"labelName":"\u9ed1\u5c4f"}])")), 0);
    const FaultLabel label = s.GetFaultLabels().at(0);
    EXPECT_EQ(label.labelId, 5);
    EXPECT_EQ(label.labelPid, "0");
    EXPECT_EQ(label.labelName, Gbk("\u9ed1\u5c4f"));

    // Name, price text and description are converted. goodsType stays text, and the integer fields
    // are read as numbers.
    ASSERT_EQ(ParseGoodsListReply(J(R"([{"goodsId":2,"goodsName":"\u6708\u5361","goodsPriceShow":"\uffe530",
        "goodsPrice":3000,"goodsDesc":"\u8bf4\u660e","kpcAmount":30,"goodsType":"1"}])")),
              0);
    const GoodsInfo g = s.GetGoods().at(0);
    EXPECT_EQ(g.goodsId, 2);
    EXPECT_EQ(g.goodsName, Gbk("\u6708\u5361"));
    EXPECT_EQ(g.goodsPriceShow, Gbk("\uffe530"));
    EXPECT_EQ(g.goodsPrice, 3000);
    EXPECT_EQ(g.goodsDesc, Gbk("\u8bf4\u660e"));
    EXPECT_EQ(g.kpcAmount, 30);
    EXPECT_EQ(g.goodsType, "1");

    // taskCategory and awardStatus are kept as given, while the task name and remark are
    // converted.
    ASSERT_EQ(ParseTaskListReply(J(R"([{"taskId":1,"taskName":"\u7b7e\u5230","taskCategory":"daily",
        "awardAmount":5,"awardStatus":"succeed","remark":"\u6bcf\u5929"}])")),
              0);
    const TaskInfo t = s.GetTasks().at(0);
    EXPECT_EQ(t.taskId, 1);
    EXPECT_EQ(t.taskName, Gbk("\u7b7e\u5230"));
    EXPECT_EQ(t.taskCategory, "daily");
    EXPECT_EQ(t.awardAmount, 5);
    EXPECT_EQ(t.awardStatus, "succeed");
    EXPECT_EQ(t.remark, Gbk("\u6bcf\u5929"));
}

TEST_F(ParserTest, EmptyGoodsArrayAndGoodsObject) {
    // An empty array succeeds and leaves the goods list empty, replacing the stale record.
    EXPECT_EQ(ParseGoodsListReply(J("[]")), 0);
    EXPECT_TRUE(GetSessionStore().GetGoods().empty());
    // Reseeds so the second check sees the effect of the refused object alone.
    SetUp();
    // A goods object that looks like a single record is still refused, and the stale record is
    // gone afterwards.
    EXPECT_EQ(ParseGoodsListReply(J(R"({"goodsId":1})")), -1);
    EXPECT_TRUE(GetSessionStore().GetGoods().empty());
}

// Fault replies differ from the plain array parsers: the records sit in a "data" array inside an
// object. Only labelName and feedbackStatusTxt carry non-ASCII text here, and both are converted.
TEST_F(ParserTest, FaultList) {
    CSessionStore& s = GetSessionStore();
    ASSERT_EQ(ParseFaultListReply(J(R"({"total":1,"data":[{"faultId":7,"labelName":"\u5361","padName":"p",
        "feedbackContent":"c","feedbackStatus":"1","feedbackStatusTxt":"\u5df2\u5904\u7406","handleContent":"h"}]})")),
              0);
    const FaultInfo f = s.GetFaults().at(0);
    EXPECT_EQ(f.faultId, 7);
    EXPECT_EQ(f.labelName, Gbk("\u5361"));
    EXPECT_EQ(f.padName, "p");
    EXPECT_EQ(f.feedbackContent, "c");
    EXPECT_EQ(f.feedbackStatus, "1");
    EXPECT_EQ(f.feedbackStatusTxt, Gbk("\u5df2\u5904\u7406"));
    EXPECT_EQ(f.handleContent, "h");

    // A top-level array, a missing data member or a data object each fail with nothing stored. A
    // faultId given as text fails after the first record is kept. An empty data array succeeds.
    const struct {
        const char* reply;
        std::int32_t result;
        std::size_t count;
    } shapes[] = {
        {"null", -1, 0},
        {"{}", -1, 0},
        {R"({"data":{}})", -1, 0},
        {R"([{"faultId":1}])", -1, 0},
        {R"({"data":[{"faultId":1},{"faultId":"2"}]})", -1, 1},
        {R"({"data":[]})", 0, 0},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.reply);
        SetUp();
        EXPECT_EQ(ParseFaultListReply(J(c.reply)), c.result);
        EXPECT_EQ(s.GetFaults().size(), c.count);
    }
}

// The reply's top-level total is copied into each stored order, including orders that carry only
// an orderId.
TEST_F(ParserTest, OrderListCarriesTheReplyTotalInEveryRecord) {
    CSessionStore& s = GetSessionStore();
    ASSERT_EQ(ParseOrderListReply(J(R"({"total":37,"data":[
        {"orderId":"O1","orderType":"0","padName":"\u4e00\u53f7","goodsId":1,"goodsName":"\u6708\u5361",
         "orderPrice":3000,"orderStatus":"1","orderCreateTime":"1481846400000"},
        {"orderId":"O2"},{"orderId":"O3"}]})")),
              0);
    const auto orders = s.GetOrders();
    ASSERT_EQ(orders.size(), 3u);
    for (const OrderInfo& o : orders)
        EXPECT_EQ(o.total, 37);
    EXPECT_EQ(orders[0].orderId, "O1");
    EXPECT_EQ(orders[0].orderType, "0");
    EXPECT_EQ(orders[0].padName, "\u4e00\u53f7");  // not converted
    EXPECT_EQ(orders[0].goodsId, 1);
    EXPECT_EQ(orders[0].goodsName, Gbk("\u6708\u5361"));
    EXPECT_EQ(orders[0].orderPrice, 3000);
    EXPECT_EQ(orders[0].orderStatus, "1");
    // orderCreateTime stays the text the reply gave; it is not turned into a number.
    EXPECT_EQ(orders[0].orderCreateTime, "1481846400000");
    EXPECT_EQ(orders[2].orderId, "O3");

    // total is optional but must be an integer when present; a text total fails before any order
    // is stored. A missing data member fails, and a top-level array is refused.
    const struct {
        const char* reply;
        std::int32_t result;
        std::size_t count;
    } shapes[] = {
        {"null", -1, 0},
        {R"({"total":"37","data":[{"orderId":"O1"}]})", -1, 0},  // total is read before data
        {R"({"total":1})", -1, 0},
        {R"({"data":[{"orderId":"O1"}]})", 0, 1},
        {R"([])", -1, 0},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.reply);
        SetUp();
        EXPECT_EQ(ParseOrderListReply(J(c.reply)), c.result);
        EXPECT_EQ(s.GetOrders().size(), c.count);
    }
}

// Modes are grouped under their payType, which is read from text as a number. Groups appear in the
// order their type is first seen. A group's name comes from its first element, so "later name" is
// dropped. Modes keep reply order within a group.
TEST_F(ParserTest, PayModesGroupByTypeInFirstSeenOrder) {
    ASSERT_EQ(ParsePayModesReply(J(R"([
        {"payType":"2","payTypeName":"\u626b\u7801","payModeCode":"WX","payModeName":"\u5fae\u4fe1",
         "payModeDesc":"d1","payModePhoto":"wx.png"},
        {"payType":"0","payTypeName":"\u652f\u4ed8\u5b9d","payModeCode":"ALI"},
        {"payType":"2","payTypeName":"later name","payModeCode":"QQ","payModeName":"QQ"}])")),
              0);
    const auto types = GetSessionStore().GetPayTypes();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].payType, 2);
    EXPECT_EQ(types[0].payTypeName, Gbk("\u626b\u7801"));
    ASSERT_EQ(types[0].modes.size(), 2u);
    EXPECT_EQ(types[0].modes[0].payModeCode, "WX");
    EXPECT_EQ(types[0].modes[0].payModeName, Gbk("\u5fae\u4fe1"));
    EXPECT_EQ(types[0].modes[0].payModeDesc, "d1");
    EXPECT_EQ(types[0].modes[0].payModePhoto, "wx.png");
    EXPECT_EQ(types[0].modes[1].payModeCode, "QQ");
    EXPECT_EQ(types[1].payType, 0);
    ASSERT_EQ(types[1].modes.size(), 1u);
    EXPECT_EQ(types[1].modes[0].payModeCode, "ALI");
}

// An empty or missing session returns 1 and leaves the user untouched, while a non-object reply or
// a session object returns -1. Only a result of 0 writes the session, rendering a number as text,
// and stores the user name and digest passed in.
TEST_F(ParserTest, SessionReply) {
    CSessionStore& s = GetSessionStore();
    // Seeds known values so each case shows whether the parse touched the user record.
    s.EditUserInfo([](UserInfo& u) {
        u.session = "previous";
        u.userName = "old";
        u.passwordDigest = "olddigest";
    });
    const struct {
        const char* reply;
        std::int32_t result;
        const char* session;
    } cases[] = {
        {R"({"session":""})", 1, "previous"},
        {R"({})", 1, "previous"},
        {"null", -1, "previous"},
        {R"({"session":{}})", -1, "previous"},
        {R"(["s"])", -1, "previous"},
        {R"({"session":12345})", 0, "12345"},
        {R"({"session":"S-NEW"})", 0, "S-NEW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ParseSessionReply("alice", "0123456789abcdef0123456789abcdef", J(c.reply)), c.result);
        const UserInfo u = s.GetUserInfo();
        EXPECT_EQ(u.session, c.session);
        EXPECT_EQ(u.userName, c.result == 0 ? "alice" : "old");
        EXPECT_EQ(u.passwordDigest, c.result == 0 ? "0123456789abcdef0123456789abcdef" : "olddigest");
        // After a success the user is reset, so the next row again starts from "previous" and
        // "old".
        if (c.result == 0) {
            s.EditUserInfo([](UserInfo& u2) {
                u2.session = "previous";
                u2.userName = "old";
                u2.passwordDigest = "olddigest";
            });
        }
    }
}

// The out value is cleared to empty when the reply is an object without a usable orderId. It is
// left untouched when the reply or the orderId has the wrong type. A numeric orderId is rendered
// as text.
TEST_F(ParserTest, OrderIdReply) {
    const struct {
        const char* reply;
        std::int32_t result;
        const char* value;
    } cases[] = {
        {R"({"orderId":"ORD1"})", 0, "ORD1"},
        {R"({"orderId":123})", 0, "123"},
        {R"({})", -1, ""},  // no order id: no order was made
        {R"({"orderId":""})", -1, ""},
        {R"({"orderId":[]})", -1, "untouched"},
        {"null", -1, "untouched"},
        {R"("ORD1")", -1, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Sentinel that shows whether the parser wrote the out value at all.
        std::string value0 = "untouched";
        EXPECT_EQ(ParseOrderIdReply(value0, J(c.reply)), c.result);
        EXPECT_EQ(value0, c.value);
    }
}

// No SetUp between rows, so each row sees what the previous one left. Failed parses keep 520, 10
// and 20, and a kpcAmount given as text fails. A success overwrites all three, setting missing
// rates to 0.
TEST_F(ParserTest, UserAmounts) {
    CSessionStore& s = GetSessionStore();
    const struct {
        const char* reply;
        std::int32_t result;
        std::int32_t kpc, freeRate, vipRate;
    } cases[] = {
        {R"({"kpcAmount":520,"freeRate":10,"vipRate":20})", 0, 520, 10, 20},
        {"null", -1, 520, 10, 20},
        {R"({"kpcAmount":"9","freeRate":1,"vipRate":1})", -1, 520, 10, 20},
        {R"([1,2,3])", -1, 520, 10, 20},
        {R"({"kpcAmount":7})", 0, 7, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ParseUserAmountsReply(J(c.reply)), c.result);
        const UserInfo u = s.GetUserInfo();
        EXPECT_EQ(u.kpcAmount, c.kpc);
        EXPECT_EQ(u.freeRate, c.freeRate);
        EXPECT_EQ(u.vipRate, c.vipRate);
    }
}

// Builds 100000 goods, each with a display name to convert, and checks that all of them are stored
// in reply order up to the last id.
TEST_F(ParserTest, HugeListIsReadWhole) {
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < 100000; ++i) {
        Json::Value g;
        g["goodsId"] = i;
        g["goodsName"] = "\u5546\u54c1";
        list.append(g);
    }
    ASSERT_EQ(ParseGoodsListReply(list), 0);
    const auto goods = GetSessionStore().GetGoods();
    ASSERT_EQ(goods.size(), 100000u);
    EXPECT_EQ(goods.back().goodsId, 99999);
}

}  // namespace
