#include "api/ReplyParsers.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "api/JsonText.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "api/TextHelpers.h"
#include "platform/classlib/Mutex.h"

namespace {

constexpr std::int32_t kFailed = -1;    // ERR_API_FAILED
constexpr std::int32_t kNoSession = 1;  // ERR_LOGIN_NO_SESSION
constexpr double kMinInt32 = std::numeric_limits<std::int32_t>::min();
constexpr double kMaxInt32 = std::numeric_limits<std::int32_t>::max();

// Reads the members of one value with the four field conversions. The first failure sticks: later
// reads give defaults and ok() stays false, so a record is built only from a clean read.
class FieldReader {
public:
    explicit FieldReader(const Json::Value& value) : value_(value) {}

    bool ok() const { return ok_; }

    // A member by name; null for a missing member or a null value. Fails for any other kind of value.
    const Json::Value& Member(const char* key) {
        static const Json::Value null;
        if (!ok_ || value_.isNull())
            return null;
        if (!value_.isObject()) {
            ok_ = false;
            return null;
        }
        const Json::Value* found = value_.find(key, key + std::char_traits<char>::length(key));
        return found ? *found : null;
    }

    std::int32_t Number(const char* key) { return ToNumber(Member(key)); }
    std::string Text(const char* key) { return ToText(Member(key)); }
    std::int32_t NumberText(const char* key) { return LeadingInteger(Text(key)); }
    std::string DisplayText(const char* key) {
        std::string text = Text(key);
        return ok_ ? Utf8ToAcp(text) : std::string();
    }

    std::int32_t ToNumber(const Json::Value& v) {
        if (!ok_)
            return 0;
        switch (v.type()) {
            case Json::nullValue:
                return 0;
            case Json::booleanValue:
                return v.asBool() ? 1 : 0;
            case Json::intValue:
            case Json::uintValue:
                if (v.isInt())
                    return v.asInt();
                break;
            case Json::realValue: {
                const double truncated = std::trunc(v.asDouble());
                if (truncated >= kMinInt32 && truncated <= kMaxInt32)
                    return static_cast<std::int32_t>(truncated);
                break;
            }
            default:
                break;
        }
        ok_ = false;
        return 0;
    }

    std::string ToText(const Json::Value& v) {
        std::string text;
        if (ok_ && !ReadJsonText(v, text))
            ok_ = false;
        return text;
    }

    // Leading blanks, one optional sign, then the digits up to the first other character; 0 without
    // digits. Values beyond the 32-bit range saturate.
    static std::int32_t LeadingInteger(const std::string& text) {
        std::size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negative = text[i] == '-';
            ++i;
        }
        std::int64_t magnitude = 0;
        const std::int64_t limit =
            negative ? -static_cast<std::int64_t>(kMinInt32) : static_cast<std::int64_t>(kMaxInt32);
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            magnitude = magnitude * 10 + (text[i] - '0');
            if (magnitude > limit) {
                magnitude = limit;
                // Keep consuming digits without growing further.
                while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
                    ++i;
            }
        }
        return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    }

private:
    const Json::Value& value_;
    bool ok_ = true;
};

// Builds one record per element of an array; stops at the first element that does not read.
// Returns false on such a failure; the records built before it are kept in out.
template <typename Record, typename Build>
bool ReadArray(const Json::Value& array, std::vector<Record>& out, Build build) {
    out.reserve(out.size() + array.size());  // no regrowth: a long list would briefly need twice its memory
    // Walked in order, not by index: an index is a lookup in the array's tree.
    for (const Json::Value& element : array) {
        FieldReader reader(element);
        Record record = build(reader);
        if (!reader.ok())
            return false;
        out.push_back(std::move(record));
    }
    return true;
}

// A list reply: one record per element of the array, handed to the store with setter, also when an
// element fails (then the records before it). 0, or kFailed for no array or an element that fails.
template <typename Build, typename Record>
std::int32_t StoreList(const Json::Value& array, Build build,
                       void (CSessionStore::*setter)(std::vector<Record>)) {
    std::vector<Record> list;
    const bool ok = array.isArray() && ReadArray(array, list, build);
    (GetSessionStore().*setter)(std::move(list));
    return ok ? 0 : kFailed;
}

IdcInfo ReadIdc(FieldReader& r) {
    std::string code = r.Text("idcCode");
    std::string name = r.DisplayText("idcName");
    return IdcInfo(std::move(code), std::move(name));
}

FaultLabel ReadFaultLabel(FieldReader& r) {
    std::int32_t id = r.Number("labelId");
    std::string pid = r.Text("labelPid");
    std::string name = r.DisplayText("labelName");
    return FaultLabel(id, std::move(pid), std::move(name));
}

FaultInfo ReadFault(FieldReader& r) {
    FaultInfo f;
    f.faultId = r.Number("faultId");
    f.labelName = r.DisplayText("labelName");
    f.padName = r.DisplayText("padName");
    f.feedbackContent = r.DisplayText("feedbackContent");
    f.feedbackStatus = r.DisplayText("feedbackStatus");
    f.feedbackStatusTxt = r.DisplayText("feedbackStatusTxt");
    f.handleContent = r.DisplayText("handleContent");
    return f;
}

GoodsInfo ReadGoods(FieldReader& r) {
    GoodsInfo g;
    g.goodsId = r.Number("goodsId");
    g.goodsName = r.DisplayText("goodsName");
    g.goodsPriceShow = r.DisplayText("goodsPriceShow");
    g.goodsPrice = r.Number("goodsPrice");
    g.goodsDesc = r.DisplayText("goodsDesc");
    g.kpcAmount = r.Number("kpcAmount");
    g.goodsType = r.Text("goodsType");
    return g;
}

TaskInfo ReadTask(FieldReader& r) {
    TaskInfo t;
    t.taskId = r.Number("taskId");
    t.taskName = r.DisplayText("taskName");
    t.taskCategory = r.Text("taskCategory");
    t.awardAmount = r.Number("awardAmount");
    t.awardStatus = r.Text("awardStatus");
    t.remark = r.DisplayText("remark");
    return t;
}

ControlNode ReadControlNode(FieldReader& r) {
    ControlNode n;
    n.controlCode = r.Text("controlCode");
    n.controlIp = r.Text("controlIp");
    n.controlPort = static_cast<std::uint16_t>(static_cast<std::uint32_t>(r.Number("controlPort")) & 0xFFFFu);
    return n;
}

PadInfo ReadPad(FieldReader& r) {
    PadInfo p;
    p.padCode = r.Text("padCode");
    p.padStatus = r.NumberText("padStatus");
    p.controlCode = r.Text("controlCode");
    p.videoUrl = r.Text("videoUrl");
    p.leftControlTime = r.Number("leftControlTime");
    p.leftOnlineTime = r.Number("leftOnlineTime");
    p.bindMobile = r.Text("bindMobile");
    p.roomName = r.DisplayText("roomName");
    p.padName = r.DisplayText("padName");
    p.padGrade = r.Text("padGrade");
    p.adPlayTime = r.Number("adPlayTime");
    p.recoveryStatus = r.Text("recoveryStatus");
    p.leftRecoveryDays = r.Number("leftRecoveryDays");
    return p;
}

}  // namespace

std::int32_t ParseSessionReply(const std::string& userName, const std::string& passwordDigest,
                               const Json::Value& resultInfo) {
    if (resultInfo.isNull())
        return kFailed;
    FieldReader reader(resultInfo);
    std::string session = reader.Text("session");
    if (!reader.ok())
        return kFailed;
    if (session.empty())
        return kNoSession;
    GetSessionStore().EditUserInfo([&](UserInfo& user) {
        user.session = std::move(session);
        user.userName = userName;
        user.passwordDigest = passwordDigest;
    });
    return 0;
}

std::int32_t ParsePadListReply(const Json::Value& resultInfo) {
    std::vector<ControlNode> nodes;
    std::vector<PadInfo> pads;
    const std::int32_t result = [&]() -> std::int32_t {
        if (resultInfo.isNull())
            return kFailed;
        FieldReader reader(resultInfo);
        const Json::Value& controlList = reader.Member("controlList");
        if (!reader.ok() || !controlList.isArray())
            return kFailed;
        if (!ReadArray(controlList, nodes, ReadControlNode))
            return kFailed;
        const Json::Value& padList = reader.Member("padList");
        if (!padList.isArray())
            return kFailed;
        if (!ReadArray(padList, pads, ReadPad))
            return kFailed;
        return 0;
    }();
    GetSessionStore().SetControlNodesAndPads(std::move(nodes), std::move(pads));
    return result;
}

std::int32_t ParseIdcListReply(const Json::Value& resultInfo) {
    return StoreList(resultInfo, ReadIdc, &CSessionStore::SetIdcs);
}

std::int32_t ParseFaultLabelsReply(const Json::Value& resultInfo) {
    return StoreList(resultInfo, ReadFaultLabel, &CSessionStore::SetFaultLabels);
}

std::int32_t ParseFaultListReply(const Json::Value& resultInfo) {
    // The list is the member "data"; a reply that is no object has none.
    FieldReader reader(resultInfo);
    return StoreList(reader.Member("data"), ReadFault, &CSessionStore::SetFaults);
}

std::int32_t ParseGoodsListReply(const Json::Value& resultInfo) {
    return StoreList(resultInfo, ReadGoods, &CSessionStore::SetGoods);
}

std::int32_t ParseOrderIdReply(std::string& value0, const Json::Value& resultInfo) {
    if (resultInfo.isNull())
        return kFailed;
    FieldReader reader(resultInfo);
    std::string orderId = reader.Text("orderId");
    if (!reader.ok())
        return kFailed;
    value0 = std::move(orderId);
    // A reply without an order id created no order that could be paid: it is a failed order.
    return value0.empty() ? kFailed : 0;
}

std::int32_t ParseOrderListReply(const Json::Value& resultInfo) {
    // The list is the member "data"; every order carries the reply's "total".
    FieldReader reader(resultInfo);
    const std::int32_t total = reader.Number("total");
    auto readOrder = [total](FieldReader& r) {
        OrderInfo o;
        o.total = total;
        o.orderId = r.Text("orderId");
        o.orderType = r.Text("orderType");
        o.padName = r.Text("padName");
        o.goodsId = r.Number("goodsId");
        o.goodsName = r.DisplayText("goodsName");
        o.orderPrice = r.Number("orderPrice");
        o.orderStatus = r.Text("orderStatus");
        o.orderCreateTime = r.Text("orderCreateTime");
        return o;
    };
    return StoreList(reader.Member("data"), readOrder, &CSessionStore::SetOrders);
}

std::int32_t ParseUserAmountsReply(const Json::Value& resultInfo) {
    if (resultInfo.isNull())
        return kFailed;
    FieldReader reader(resultInfo);
    const std::int32_t kpcAmount = reader.Number("kpcAmount");
    const std::int32_t freeRate = reader.Number("freeRate");
    const std::int32_t vipRate = reader.Number("vipRate");
    if (!reader.ok())
        return kFailed;
    GetSessionStore().EditUserInfo([&](UserInfo& user) {
        user.kpcAmount = kpcAmount;
        user.freeRate = freeRate;
        user.vipRate = vipRate;
    });
    return 0;
}

std::int32_t ParsePayModesReply(const Json::Value& resultInfo) {
    std::vector<PayType> list;
    bool ok = resultInfo.isArray();
    for (auto element = resultInfo.begin(); ok && element != resultInfo.end(); ++element) {
        FieldReader r(*element);
        const std::int32_t payType = r.NumberText("payType");
        std::string payTypeName = r.DisplayText("payTypeName");
        PayMode mode;
        mode.payModeCode = r.Text("payModeCode");
        mode.payModeName = r.DisplayText("payModeName");
        mode.payModeDesc = r.DisplayText("payModeDesc");
        mode.payModePhoto = r.DisplayText("payModePhoto");
        if (!r.ok()) {
            ok = false;
            break;
        }
        // A later element's name never replaces the first one of its type.
        if (HasPayTypeIn(list, payType)) {
            MergePayModeInto(list, payType, mode);
        } else {
            list.emplace_back(payType, std::move(payTypeName), std::vector<PayMode>{std::move(mode)});
        }
    }
    GetSessionStore().SetPayTypes(std::move(list));
    return ok ? 0 : kFailed;
}

std::int32_t ParseTaskListReply(const Json::Value& resultInfo) {
    return StoreList(resultInfo, ReadTask, &CSessionStore::SetTasks);
}

// The notice list lives under the notice lock (the notice window and the notice thread share it), so it
// is filled in place under that lock instead of being handed to the store.
std::int32_t ParseNoticeListReply(const Json::Value& resultInfo) {
    auto readNotice = [](FieldReader& r) {
        NoticeInfo n;
        n.noticeId = r.Number("noticeId");
        n.userNoticeId = r.Text("userNoticeId");
        n.noticeTitle = r.DisplayText("noticeTitle");
        n.noticeContent = r.DisplayText("noticeContent");
        n.popKind = r.Text("popStatus") == "0" ? NOTICE_NO_POPUP : NOTICE_POPUP;
        n.readState = r.Text("userNoticeStatus") == "0" ? NOTICE_UNREAD : NOTICE_READ;
        return n;
    };
    CSingleLock lock(GetSessionStore().GetNoticeLock());
    std::vector<NoticeInfo>& notices = GetSessionStore().GetNotices();
    notices.clear();
    if (!resultInfo.isArray())
        return kFailed;
    return ReadArray(resultInfo, notices, readNotice) ? 0 : kFailed;
}
