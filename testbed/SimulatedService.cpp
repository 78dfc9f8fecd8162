/*
 * Answers a client's account, device, order and payment requests from in-memory JSON data, with
 * users, sessions, sign keys, SMS codes and award records all guarded by one mutex. HandleApi
 * takes a form-encoded body and dispatches on the request path, replying with the JSON envelope
 * {resultCode, resultInfo}. A login needs two calls in order: getKey stores a one-time key, then
 * getUser checks an MD5 sign made with it and opens a session. Most later paths require that
 * session. Install hooks the service into an ApiServer: TLS paths under /marloauth go to
 * HandleApi, /pay.html serves a payment page, and other paths go to HandlePayment. A second mutex
 * with a condition variable can park replies for chosen paths until they are released.
 */
#include "testbed/SimulatedService.h"

#include "testbed/ApiServer.h"
#include "testbed/FormCoding.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include <json/writer.h>

namespace testbed {

namespace {

// kExpired is the result code for a missing or mismatched session. kRefused is the general refusal
// code used by most checks.
constexpr std::int32_t kExpired = -9999;
constexpr std::int32_t kRefused = 2;

// A missing key and an empty value both come back as "", so no caller can tell the two apart.
std::string Field(const std::map<std::string, std::string>& form, const std::string& key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// The whole text must parse. For "12abc", stoi uses only 2 characters, so the fallback is
// returned. Empty text or a value out of int range throws, which also gives the fallback.
int ToInt(const std::string& text, int fallback) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        return used == text.size() ? value : fallback;
    } catch (...) {
        return fallback;
    }
}

// Builds one device record. videoUrl starts on the local RTMP base, and SetVideoBase can later
// rewrite it.
Json::Value Pad(const char* code, const char* status, const char* control, int leftControlTime,
                int leftOnlineTime, const char* mobile, const char* room, const char* name, const char* grade,
                int adPlayTime, const char* recovery, int leftRecoveryDays) {
    Json::Value p;
    p["padCode"] = code;
    p["padStatus"] = status;
    p["controlCode"] = control;
    p["videoUrl"] = std::string("rtmp://127.0.0.1:1935/live/") + code;
    p["leftControlTime"] = leftControlTime;
    p["leftOnlineTime"] = leftOnlineTime;
    p["bindMobile"] = mobile;
    p["roomName"] = room;
    p["padName"] = name;
    p["padGrade"] = grade;
    p["adPlayTime"] = adPlayTime;
    p["recoveryStatus"] = recovery;
    p["leftRecoveryDays"] = leftRecoveryDays;
    return p;
}

Json::Value Node(const char* code, const char* ip, int port) {
    Json::Value n;
    n["controlCode"] = code;
    n["controlIp"] = ip;
    n["controlPort"] = port;
    return n;
}

// The price appears twice: goodsPrice is an integer (3000) and goodsPriceShow is display text
// (￥30.00). buy.html copies only the integer into the order.
Json::Value Goods(int id, const char* name, const char* priceShow, int price, const char* desc, int kpc,
                  const char* type) {
    Json::Value g;
    g["goodsId"] = id;
    g["goodsName"] = name;
    g["goodsPriceShow"] = priceShow;
    g["goodsPrice"] = price;
    g["goodsDesc"] = desc;
    g["kpcAmount"] = kpc;
    g["goodsType"] = type;
    return g;
}

// HandlePayment uses payType to choose the reply: "2" gets a QR payment link, and any other type
// gets the payment page URL.
Json::Value PayModeEntry(const char* type, const char* typeName, const char* code, const char* name,
                         const char* desc, const char* photo) {
    Json::Value m;
    m["payType"] = type;
    m["payTypeName"] = typeName;
    m["payModeCode"] = code;
    m["payModeName"] = name;
    m["payModeDesc"] = desc;
    m["payModePhoto"] = photo;
    return m;
}

Json::Value Order(const char* id, const char* type, const char* padName, int goodsId, const char* goodsName,
                  int price, const char* status, const char* created) {
    Json::Value o;
    o["orderId"] = id;
    o["orderType"] = type;
    o["padName"] = padName;
    o["goodsId"] = goodsId;
    o["goodsName"] = goodsName;
    o["orderPrice"] = price;
    o["orderStatus"] = status;
    o["orderCreateTime"] = created;
    return o;
}

Json::Value Label(int id, const char* pid, const char* name) {
    Json::Value l;
    l["labelId"] = id;
    l["labelPid"] = pid;
    l["labelName"] = name;
    return l;
}

Json::Value Fault(int id, const char* label, const char* pad, const char* content, const char* status,
                  const char* statusText, const char* handle) {
    Json::Value f;
    f["faultId"] = id;
    f["labelName"] = label;
    f["padName"] = pad;
    f["feedbackContent"] = content;
    f["feedbackStatus"] = status;
    f["feedbackStatusTxt"] = statusText;
    f["handleContent"] = handle;
    return f;
}

// awardStatus stays empty in the stored data. getPcTasks sets "succeed" only on a per-request
// copy.
Json::Value Task(int id, const char* name, const char* category, int award, const char* status,
                 const char* remark) {
    Json::Value t;
    t["taskId"] = id;
    t["taskName"] = name;
    t["taskCategory"] = category;
    t["awardAmount"] = award;
    t["awardStatus"] = status;
    t["remark"] = remark;
    return t;
}

// Delegates to the public static MakeNotice, so the class's own callers build notices in exactly
// the same shape.
Json::Value Notice(int id, const char* userNoticeId, const char* title, const char* content, const char* pop,
                   const char* status) {
    return SimulatedService::MakeNotice(id, userNoticeId, title, content, pop, status);
}

}  // namespace

// The RandomHex state is seeded from random_device XORed with the steady clock. The constructor
// adds the default user with a balance of 520, then loads the seeded data.
SimulatedService::SimulatedService()
    : randomState_(std::random_device{}() ^
                   static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {
    SimUser user;
    user.userName = kDefaultUserName;
    user.password = kDefaultPassword;
    user.userId = kDefaultUserId;
    user.kpcAmount = 520;
    users_.push_back(user);
    LoadDefaultData();
}

// Called only from the constructor, so it takes no lock. padGrade "0" marks a free pad and
// anything else a VIP pad for exChangeKpc. recoveryStatus "0" with leftRecoveryDays marks a pad
// awaiting redemption.
void SimulatedService::LoadDefaultData() {
    Data& d = data_;
    d.controlList.append(Node("CTRL-BJ-01", "127.0.0.1", 9100));
    d.controlList.append(Node("CTRL-SH-01", "127.0.0.1", 9100));

    d.padList.append(Pad("PAD0001", "1", "CTRL-BJ-01", 3600, 30, "13800000001", "北京一号机房",
                         "我的云手机一号", "0", 5, "1", 0));
    d.padList.append(Pad("PAD0002", "2", "CTRL-BJ-01", 7200, 12, "13800000001", "北京一号机房", "游戏专用机",
                         "1", 0, "1", 0));
    d.padList.append(
        Pad("PAD0003", "0", "CTRL-SH-01", 0, 3, "", "上海二号机房", "离线的设备", "0", 5, "1", 0));
    d.padList.append(
        Pad("PAD0004", "1", "CTRL-SH-01", 0, 0, "", "上海二号机房", "已到期的设备", "0", 0, "0", 7));
    d.padList.append(
        Pad("PAD0005", "3", "CTRL-SH-01", 0, 1, "", "上海二号机房", "维护中的设备", "1", 0, "1", 0));
    // Enough for three pages of the device list: more free and VIP pads, one more awaiting redemption
    // and one online without control time.
    d.padList.append(
        Pad("PAD0006", "1", "CTRL-BJ-01", 5400, 25, "", "北京一号机房", "挂机小号", "0", 5, "1", 0));
    d.padList.append(
        Pad("PAD0007", "2", "CTRL-BJ-01", 0, 8, "", "北京一号机房", "没有控制时间", "1", 0, "1", 0));
    d.padList.append(
        Pad("PAD0008", "1", "CTRL-SH-01", 1800, 60, "", "上海二号机房", "VIP二号", "1", 0, "1", 0));
    d.padList.append(
        Pad("PAD0009", "2", "CTRL-SH-01", 600, 0, "", "上海二号机房", "等待赎回", "1", 0, "0", 3));
    d.padList.append(Pad("PAD0010", "1", "CTRL-BJ-01", 900, 4, "", "北京一号机房", "备用机", "0", 5, "1", 0));

    // The one idc object is reused. Its keys are overwritten between the two appends, and each
    // append stores its own value.
    Json::Value idc;
    idc["idcCode"] = "IDC-BJ";
    idc["idcName"] = "北京机房";
    d.idcs.append(idc);
    idc["idcCode"] = "IDC-SH";
    idc["idcName"] = "上海机房";
    d.idcs.append(idc);

    d.faultLabels.append(Label(1, "0", "画面问题"));
    d.faultLabels.append(Label(2, "1", "黑屏"));
    d.faultLabels.append(Label(3, "1", "卡顿"));
    d.faultLabels.append(Label(4, "0", "操作问题"));
    d.faultLabels.append(Label(5, "4", "点击无反应"));
    d.faultLabels.append(Label(6, "0", "其他问题"));

    d.faults.append(
        Fault(101, "黑屏", "我的云手机一号", "进入游戏后黑屏", "1", "已处理", "已重启设备，请重试"));
    d.faults.append(Fault(102, "卡顿", "游戏专用机", "晚上画面很卡", "0", "处理中", ""));
    d.faults.append(Fault(103, "点击无反应", "", "签到按钮点了没反应", "2", "已关闭", "问题已在新版本修复"));

    d.goods.append(Goods(1, "普通设备月卡", "￥30.00", 3000, "普通设备三十天", 30, "0"));
    d.goods.append(Goods(2, "VIP设备月卡", "￥60.00", 6000, "VIP设备三十天", 100, "1"));
    d.goods.append(Goods(3, "普通设备周卡", "￥10.00", 1000, "普通设备七天", 0, "0"));

    d.payModes.append(PayModeEntry("0", "支付宝", "ALIPAY", "支付宝支付", "推荐使用支付宝", "alipay.png"));
    d.payModes.append(PayModeEntry("1", "网上银行", "ICBC", "工商银行", "工商银行网银支付", "icbc.png"));
    d.payModes.append(PayModeEntry("1", "网上银行", "CCB", "建设银行", "建设银行网银支付", "ccb.png"));
    d.payModes.append(PayModeEntry("2", "扫码支付", "WXQR", "微信扫码", "使用微信扫一扫", "wxpay.png"));

    d.orders.append(
        Order("ORD201612160001", "0", "我的云手机一号", 1, "普通设备月卡", 3000, "1", "1481846400000"));
    d.orders.append(
        Order("ORD201612160002", "1", "游戏专用机", 2, "VIP设备月卡", 6000, "0", "1481932800000"));
    // One order in each further state.
    d.orders.append(
        Order("ORD201612160003", "0", "离线的设备", 3, "普通设备周卡", 1000, "2", "1482019200000"));
    d.orders.append(
        Order("ORD201612160004", "1", "我的云手机一号", 1, "普通设备月卡", 3000, "3", "1482105600000"));
    d.orders.append(
        Order("ORD201612160005", "1", "游戏专用机", 2, "VIP设备月卡", 6000, "4", "1482192000000"));
    d.orders.append(
        Order("ORD201612160006", "0", "维护中的设备", 2, "VIP设备月卡", 6000, "5", "1482278400000"));
    d.orders.append(
        Order("ORD201612160007", "0", "已到期的设备", 3, "普通设备周卡", 1000, "6", "1482364800000"));

    // The daily check-in task must stay at index 0, because getPcTasks marks tasks[0] once
    // attendance is done.
    d.tasks.append(Task(1, "每日签到", "daily", 5, "", "每天签到领取晶贝"));
    d.tasks.append(Task(2, "首次控制设备", "once", 10, "", "第一次控制设备赠送晶贝"));

    // userNoticeStatus "0" means unread. updateUserNotice sets "1" on the shared list, which every
    // user sees.
    d.notices.append(Notice(1, "UN-1", "系统维护通知",
                            "今晚二十三点系统维护，请见 http://www.example.com/notice", "1", "0"));
    d.notices.append(Notice(2, "UN-2", "新功能上线", "自动画质调节已上线", "0", "0"));
    d.notices.append(Notice(3, "UN-3", "欢迎使用", "欢迎使用云手机服务", "1", "1"));
    d.notices.append(Notice(4, "UN-4", "客户端更新",
                            "更新说明 https://www.example.com/notes 下载页 www.example.com/get "
                            "本地副本 file:///C:/Ostrel/notes.txt",
                            "1", "0"));

    // These rates are balance units per day for exChangeKpc. With freeRate 10, exchanging 30 on a
    // free pad buys 3 days.
    d.freeRate = 10;
    d.vipRate = 20;
}

// A user with an existing name is overwritten in place, otherwise appended. Check-in and pad-login
// awards for that name are reset. Sessions and sign keys are left untouched.
void SimulatedService::AddUser(const SimUser& user) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A fresh user has taken no award yet.
    attendanceDone_.erase(user.userName);
    // The trailing slash keeps names that share a prefix apart. For "alice/", the keys starting
    // with it sort together in the set, and "alice2/..." lies outside that range, so the loop
    // stops before it.
    const std::string prefix = user.userName + "/";
    for (auto it = padLoginTasksDone_.lower_bound(prefix);
         it != padLoginTasksDone_.end() && it->rfind(prefix, 0) == 0;)
        it = padLoginTasksDone_.erase(it);
    for (SimUser& u : users_) {
        if (u.userName == user.userName) {
            u = user;
            return;
        }
    }
    users_.push_back(user);
}

// Uses the erase-remove idiom and returns true if any entry had the name. Sessions already opened
// for that user remain valid, so later handlers may find no user for them.
bool SimulatedService::RemoveUser(const std::string& userName) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = std::remove_if(users_.begin(), users_.end(),
                             [&](const SimUser& u) { return u.userName == userName; });
    const bool removed = it != users_.end();
    users_.erase(it, users_.end());
    return removed;
}

// Every control node gets the same address. Nodes added later would not be touched.
void SimulatedService::SetControlNodeAddress(const std::string& ip, std::uint16_t port) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (Json::Value& node : data_.controlList) {
        node["controlIp"] = ip;
        node["controlPort"] = port;
    }
}

void SimulatedService::SetVideoBase(const std::string& rtmpBase) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (Json::Value& pad : data_.padList)
        pad["videoUrl"] = rtmpBase + "/" + pad["padCode"].asString();
}

void SimulatedService::SetPaymentPageUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(mutex_);
    data_.paymentPageUrl = url;
}

// After this call, every session-bearing request is answered with kExpired until the client logs
// in again.
void SimulatedService::ExpireSessions() {
    std::lock_guard<std::mutex> guard(mutex_);
    sessions_.clear();
}

std::size_t SimulatedService::ActiveSessionCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sessions_.size();
}

int SimulatedService::SuccessfulLogins() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return successfulLogins_;
}

Json::Value SimulatedService::MakeNotice(int id, const std::string& userNoticeId, const std::string& title,
                                         const std::string& content, const std::string& popStatus,
                                         const std::string& userNoticeStatus) {
    Json::Value n;
    n["noticeId"] = id;
    n["userNoticeId"] = userNoticeId;
    n["noticeTitle"] = title;
    n["noticeContent"] = content;
    n["popStatus"] = popStatus;
    n["userNoticeStatus"] = userNoticeStatus;
    return n;
}

// Duplicate keys resolve to the last one: "a=1&a=2" yields a = "2".
std::map<std::string, std::string> SimulatedService::ParseForm(const std::string& body) {
    std::map<std::string, std::string> form;
    for (auto& [key, value] : DecodeFormPairs(body))
        form[key] = std::move(value);  // a later field wins
    return form;
}

// Returns lowercase hex, two digits per digest byte, which is 32 characters for MD5. getUser
// compares signs against this form.
std::string SimulatedService::Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE] = {};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

std::string SimulatedService::Reply(std::int32_t resultCode, const Json::Value& resultInfo) const {
    Json::Value reply;
    reply["resultCode"] = resultCode;
    reply["resultInfo"] = resultInfo;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, reply);
}

// resultInfo is a plain JSON string here, not an object.
std::string SimulatedService::Refuse(std::int32_t resultCode, const std::string& text) const {
    return Reply(resultCode, Json::Value(text));
}

// Each splitmix64 step yields 64 bits, which give up to 16 hex digits taken from the low nibble
// upward. A length of 32 needs two steps. It is called only from HandleApi, under mutex_, which
// serialises updates to randomState_.
std::string SimulatedService::RandomHex(std::size_t length) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    while (out.size() < length) {
        // splitmix64
        std::uint64_t z = (randomState_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int i = 0; i < 16 && out.size() < length; ++i)
            out.push_back(kHex[(z >> (4 * i)) & 0xF]);
    }
    return out;
}

// The caller must hold mutex_. The returned pointer points into users_ and stays valid only while
// no AddUser or RemoveUser runs.
SimUser* SimulatedService::FindUser(const std::string& userName) {
    for (SimUser& u : users_) {
        if (u.userName == userName)
            return &u;
    }
    return nullptr;
}

// Both the sessionId and the userId must match. The userId is compared as decimal text, so "007"
// fails for user 7.
const SimulatedService::Session* SimulatedService::CheckSession(
    const std::map<std::string, std::string>& form) const {
    auto it = sessions_.find(Field(form, "sessionId"));
    if (it == sessions_.end())
        return nullptr;
    if (Field(form, "userId") != std::to_string(it->second.userId))
        return nullptr;
    return &it->second;
}

// An unparsable or sub-1 pageNo becomes 1. pageSize defaults to 15 and is clamped to the range 1
// to 1000. Example: 7 orders, pageNo 2, pageSize 5 gives first = 5, so data holds items 5 and 6
// and total stays 7. A page past the end returns empty data. The offset is computed in long long
// so a huge pageNo cannot overflow.
Json::Value SimulatedService::Page(const Json::Value& list, const std::map<std::string, std::string>& form) {
    const int pageNo = std::max(1, ToInt(Field(form, "pageNo"), 1));
    const int pageSize = std::clamp(ToInt(Field(form, "pageSize"), 15), 1, 1000);
    Json::Value result;
    result["total"] = list.size();
    result["data"] = Json::Value(Json::arrayValue);
    const long long first = static_cast<long long>(pageNo - 1) * pageSize;
    for (long long i = first; i < first + pageSize && i < static_cast<long long>(list.size()); ++i) {
        result["data"].append(list[static_cast<Json::ArrayIndex>(i)]);
    }
    return result;
}

// The body is parsed before taking the lock. The order of checks matters: login paths, then paths
// needing no session, then the fault report, then the session check, then session paths. The
// refusals_ table is consulted only for paths not already answered above it.
std::string SimulatedService::HandleApi(const std::string& path, const std::string& body) {
    const std::map<std::string, std::string> form = ParseForm(body);
    std::lock_guard<std::mutex> guard(mutex_);

    // Per-user flags can refuse the request with a configured code or demand a mobile binding
    // first. Each call replaces any earlier unused key for the user.
    if (path == "/user/getKey.html") {
        SimUser* user = FindUser(Field(form, "userName"));
        if (!user)
            return Refuse(kRefused, "用户不存在");
        if (user->getKeyResult != 0)
            return Refuse(user->getKeyResult, "请先处理账号状态");
        if (user->mustBindMobile)
            return Refuse(4, "请先绑定手机号");
        // emptySignKey stores and sends "" as the key. Otherwise the key is 16 random hex digits.
        const std::string key = user->emptySignKey ? std::string() : RandomHex(16);
        signKeys_[user->userName] = key;
        Json::Value info;
        info["signKey"] = key;
        // userIdAsText sends the id as a JSON string instead of a number.
        if (user->userIdAsText) {
            info["userId"] = std::to_string(user->userId);
        } else {
            info["userId"] = user->userId;
        }
        return Reply(0, info);
    }

    if (path == "/user/getUser.html") {
        SimUser* user = FindUser(Field(form, "userName"));
        if (!user)
            return Refuse(kRefused, "用户不存在");
        auto key = signKeys_.find(user->userName);
        if (key == signKeys_.end())
            return Refuse(kRefused, "请先获取密钥");
        // sign = md5hex(md5hex(userId + "##" + password) + signKey). For user 7 with password
        // "pw", the inner digest is of "7##pw", and its hex is joined with the key before hashing
        // again.
        const std::string digest = Md5Hex(std::to_string(user->userId) + "##" + user->password);
        const std::string expected = Md5Hex(digest + key->second);
        // The key is removed before the comparison, so a wrong sign also uses it up. The client
        // must call getKey again before retrying.
        signKeys_.erase(key);  // a sign key signs one login only
        if (Field(form, "sign") != expected)
            return Refuse(kRefused, "用户名或密码错误");
        if (user->getUserResult != 0)
            return Refuse(user->getUserResult, "登录被拒绝");
        Json::Value info;
        // With emptySession the reply carries "" and no session is stored, yet the login still
        // counts in successfulLogins_.
        if (user->emptySession) {
            info["session"] = "";
        } else {
            const std::string session = RandomHex(32);
            sessions_[session] = Session{user->userName, user->userId};
            info["session"] = session;
        }
        ++successfulLogins_;
        return Reply(0, info);
    }

    // Requests whose bodies carry no session.
    if (path == "/goods/getVipGoods.html")
        return Reply(0, data_.goods);
    if (path == "/order/getPayModes.html")
        return Reply(0, data_.payModes);
    // versionCode is always sent. The update fields appear only when updateUrl is set.
    if (path == "/version/checkNewVersion.html") {
        Json::Value info;
        info["versionCode"] = data_.versionCode;
        if (!data_.updateUrl.empty()) {
            info["updateUrl"] = data_.updateUrl;
            info["versionDesc"] = data_.versionDesc;
            info["updateMust"] = data_.updateMust;
        }
        return Reply(0, info);
    }
    // A configured SMS refusal wins before the number is validated. The mobile must be exactly 11
    // digit characters.
    if (path == "/sms/sendByBindUserPhone.html" || path == "/sms/send.html") {
        const std::string mobile = Field(form, "mobile");
        if (!smsRefusal_.empty())
            return Refuse(kRefused, smsRefusal_);
        if (mobile.size() != 11 || !std::all_of(mobile.begin(), mobile.end(), ::isdigit))
            return Refuse(kRefused, "手机号码格式不正确");
        // Each pair of hex digits is read as a number from 0 to 255 and reduced mod 10, so "ff"
        // (255) becomes '5'. Six pairs give a six-digit code.
        const std::string digits = RandomHex(12);
        std::string code;
        for (std::size_t i = 0; i < 6; ++i)
            code.push_back(static_cast<char>('0' + std::stoi(digits.substr(2 * i, 2), nullptr, 16) % 10));
        // A new send replaces the number's earlier code. The observer runs while mutex_ is held,
        // so it must not call any method here that locks mutex_, such as SmsCodeFor.
        smsCodes_[mobile] = code;
        if (smsObserver_)
            smsObserver_(mobile, code);
        return Reply(0, Json::Value("短信已发送"));
    }
    // The password is compared in plain text. The code is looked up among all sent codes rather
    // than by a number. If several numbers hold the same code, the last in map order (sorted by
    // mobile) is bound. An empty code never matches. The matched code is consumed.
    if (path == "/user/bindPhone.html") {
        SimUser* user = FindUser(Field(form, "userName"));
        if (!user)
            return Refuse(kRefused, "用户不存在");
        if (Field(form, "pwd") != user->password)
            return Refuse(kRefused, "登录密码错误");
        const std::string code = Field(form, "mobileCode");
        std::string mobile;
        for (const auto& [number, sent] : smsCodes_) {
            if (!code.empty() && sent == code)
                mobile = number;
        }
        if (mobile.empty())
            return Refuse(kRefused, "验证码错误");
        smsCodes_.erase(mobile);
        user->mustBindMobile = false;
        user->boundMobile = mobile;
        return Reply(0, Json::Value("绑定成功"));
    }
    if (path == "/user/save.html")
        return Reply(0, Json::Value("操作成功"));

    // The fault report names its user by id and carries no session.
    if (path == "/fault/saveFault.html") {
        const int userId = ToInt(Field(form, "userId"), -1);
        const bool known =
            std::any_of(users_.begin(), users_.end(), [&](const SimUser& u) { return u.userId == userId; });
        if (!known)
            return Refuse(kRefused, "用户不存在");
        // The status starts at "0" with 处理中, matching the seeded in-progress fault.
        Json::Value f = Fault(static_cast<int>(200 + data_.faults.size()), "", "", "", "0", "处理中", "");
        f["feedbackContent"] = Field(form, "content");
        for (const Json::Value& p : data_.padList) {
            if (!Field(form, "padCode").empty() && p["padCode"].asString() == Field(form, "padCode"))
                f["padName"] = p["padName"];
        }
        for (const Json::Value& l : data_.faultLabels) {
            if (l["labelId"].asString() == Field(form, "labelId"))
                f["labelName"] = l["labelName"];
        }
        data_.faults.append(f);
        return Reply(0, Json::Value("提交成功"));
    }

    // Every path below this point requires a valid session.
    const Session* session = CheckSession(form);
    if (!session)
        return Refuse(kExpired, "会话已过期，请重新登录");
    const std::string userName = session->userName;
    // The user may be null when it was removed after logging in, so handlers that need a balance
    // check for null.
    SimUser* user = FindUser(userName);

    // Only the given session is closed. Other sessions of the same user remain open.
    if (path == "/user/logout.html") {
        sessions_.erase(Field(form, "sessionId"));
        return Reply(0, Json::Value("已退出"));
    }
    if (path == "/pad/getPad.html") {
        Json::Value info;
        info["controlList"] = data_.controlList;
        info["padList"] = data_.padList;
        return Reply(0, info);
    }
    if (path == "/idc/getIdc.html")
        return Reply(0, data_.idcs);
    if (path == "/label/getFaultLabels.html")
        return Reply(0, data_.faultLabels);
    if (path == "/fault/getFaultsByUserId.html")
        return Reply(0, Page(data_.faults, form));
    if (path == "/order/getOrders.html")
        return Reply(0, Page(data_.orders, form));
    // The stored list is copied, so the succeed mark applies to this reply only.
    if (path == "/task/getPcTasks.html") {
        Json::Value tasks = data_.tasks;
        if (attendanceDone_.count(userName))
            tasks[0]["awardStatus"] = "succeed";
        return Reply(0, tasks);
    }
    if (path == "/notice/getUserNotice.html")
        return Reply(0, data_.notices);
    if (path == "/notice/updateUserNotice.html") {
        for (Json::Value& n : data_.notices) {
            if (n["userNoticeId"].asString() == Field(form, "userNoticeId"))
                n["userNoticeStatus"] = "1";
        }
        return Reply(0, Json::Value("操作成功"));
    }
    if (path == "/user/getUserInfo.html") {
        Json::Value info;
        info["kpcAmount"] = user ? user->kpcAmount : 0;
        info["freeRate"] = data_.freeRate;
        info["vipRate"] = data_.vipRate;
        return Reply(0, info);
    }
    // Order numbers are sequential: nextOrderNumber_ 1 gives "ORD00000001". buy.html records type
    // "0" and recharge.html type "1". Status starts at "0", and only /pay.html later sets it to
    // "1". padCode is stored as sent without checking it, and no balance is charged.
    if (path == "/order/buy.html" || path == "/order/recharge.html") {
        const int goodsId = ToInt(Field(form, "goodsId"), -1);
        const Json::Value* goods = nullptr;
        for (const Json::Value& g : data_.goods) {
            if (g["goodsId"].asInt() == goodsId)
                goods = &g;
        }
        if (!goods)
            return Refuse(kRefused, "商品不存在");
        char id[32];
        std::snprintf(id, sizeof id, "ORD%08d", nextOrderNumber_++);
        const std::string created = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
        data_.orders.append(Order(id, path == "/order/buy.html" ? "0" : "1", Field(form, "padCode").c_str(),
                                  goodsId, (*goods)["goodsName"].asCString(), (*goods)["goodsPrice"].asInt(),
                                  "0", created.c_str()));
        Json::Value info;
        info["orderId"] = id;
        return Reply(0, info);
    }
    // A pad-login award is granted once per user and pad pair, keyed "user/padCode". The padCode
    // is not checked against padList, so an empty one keys as "user/".
    if (path == "/task/doPadLoginTask.html") {
        const std::string key = userName + "/" + Field(form, "padCode");
        if (!padLoginTasksDone_.insert(key).second)
            return Refuse(kRefused, "奖励已领取");
        if (user)
            user->kpcAmount += 10;
        return Reply(0, Json::Value("操作成功"));
    }
    // Check-in succeeds once per user name. Only AddUser for that name resets it.
    if (path == "/task/attendance.html") {
        if (!attendanceDone_.insert(userName).second)
            return Refuse(kRefused, "今天已经签到过了");
        if (user)
            user->kpcAmount += 5;
        return Reply(0, Json::Value("签到成功"));
    }
    // Checks run in order: a positive amount, an existing pad, an amount that is a whole multiple
    // of the pad's rate, then a sufficient balance. Example: a VIP pad at rate 20 with amount 40
    // gives 2 days, so leftOnlineTime grows by 2 and leftControlTime by 172800.
    if (path == "/pad/exChangeKpc.html") {
        const int amount = ToInt(Field(form, "kpcAmount"), -1);
        if (amount <= 0)
            return Refuse(kRefused, "兑换数量不正确");
        Json::Value* pad = nullptr;
        for (Json::Value& p : data_.padList) {
            if (p["padCode"].asString() == Field(form, "padCode"))
                pad = &p;
        }
        if (!pad)
            return Refuse(kRefused, "设备不存在");
        // Whole days at the pad's rate: a normal pad's or a VIP pad's.
        const int rate = (*pad)["padGrade"].asString() == "0" ? data_.freeRate : data_.vipRate;
        if (rate <= 0 || amount % rate != 0)
            return Refuse(kRefused, "兑换数量不正确");
        if (!user || user->kpcAmount < amount)
            return Refuse(kRefused, "晶贝余额不足");
        user->kpcAmount -= amount;
        // A day bought is a day of the pad's time: its online days and its control time (in seconds)
        // grow alike, so a pad that had no control time left can be played again.
        const int days = amount / rate;
        (*pad)["leftOnlineTime"] = (*pad)["leftOnlineTime"].asInt() + days;
        // The sum is computed in 64 bits and capped at INT32_MAX before it is stored as a JSON
        // int, so repeated purchases cannot wrap.
        const std::int64_t control = (*pad)["leftControlTime"].asInt64() + std::int64_t{days} * 86400;
        (*pad)["leftControlTime"] =
            static_cast<Json::Int>(std::min<std::int64_t>(control, std::numeric_limits<std::int32_t>::max()));
        // Time bought back makes an expired pad usable again.
        if ((*pad)["recoveryStatus"].asString() == "0") {
            (*pad)["recoveryStatus"] = "1";
            (*pad)["leftRecoveryDays"] = 0;
        }
        return Reply(0, Json::Value("兑换成功"));
    }
    // A configured refusal here can affect only bindPad, the check paths and unknown paths.
    if (const auto refusal = refusals_.find(path); refusal != refusals_.end())
        return Refuse(kRefused, refusal->second);
    // The mobileCode check runs whenever the field is present, even when it is empty. Since codes
    // always have six digits, an empty one is refused. Unlike bindPhone, the matched code is not
    // consumed.
    if (path == "/user/bindPad.html") {
        // With a mobile code (the SMS code of the bind page) the code must be one sent.
        if (form.count("mobileCode") != 0) {
            bool sent = false;
            for (const auto& entry : smsCodes_)
                sent = sent || entry.second == Field(form, "mobileCode");
            if (!sent)
                return Refuse(kRefused, "验证码错误");
        }
        // A free pad for the user, at the end of the list.
        char code[16];
        // New pads are numbered PAD0101, PAD0102 and so on, counted by boundPads_. Their videoUrl
        // uses the local base from Pad, even after SetVideoBase.
        std::snprintf(code, sizeof code, "PAD%04d", 101 + boundPads_++);
        data_.padList.append(
            Pad(code, "1", "CTRL-BJ-01", 3600, 30, "", "北京一号机房", "新申请的设备", "0", 5, "1", 0));
        return Reply(0, Json::Value("申请成功"));
    }
    if (path == "/user/checkPad.html" || path == "/user/checkVipPad.html" ||
        path == "/user/onlyAllocatePadByPhone.html") {
        return Reply(0, Json::Value("操作成功"));
    }
    // 404 travels as the resultCode inside the JSON envelope.
    return Refuse(404, "未知的请求");
}

// Only /gateway.html is answered. The order and the pay mode must both exist. A payType "2" mode
// gets a weixin link carrying the orderId. Every other mode gets the same paymentPageUrl, which
// carries no order id. No order state changes here.
std::string SimulatedService::HandlePayment(const std::string& path, const std::string& body) {
    const std::map<std::string, std::string> form = ParseForm(body);
    std::lock_guard<std::mutex> guard(mutex_);
    if (path != "/gateway.html")
        return Refuse(404, "未知的请求");
    const std::string orderId = Field(form, "orderId");
    const std::string modeCode = Field(form, "payModeCode");
    bool known = false;
    for (const Json::Value& o : data_.orders)
        known = known || o["orderId"].asString() == orderId;
    if (!known)
        return Refuse(kRefused, "订单不存在");
    std::string payType;
    for (const Json::Value& m : data_.payModes) {
        if (m["payModeCode"].asString() == modeCode)
            payType = m["payType"].asString();
    }
    if (payType.empty())
        return Refuse(kRefused, "支付方式不存在");
    if (payType == "2")
        return Reply(0, Json::Value("weixin://wxpay/bizpayurl?pr=" + orderId));
    return Reply(0, Json::Value(data_.paymentPageUrl));
}

// The first block sets the payment page to the server's pay origin when none was set. It also
// prefixes bare photo names with that origin's /images/ path. Names already containing "://" are
// skipped, so a second Install does not prefix them again. The handler captures this, so the
// service must outlive the server's use of it.
void SimulatedService::Install(ApiServer& server) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (data_.paymentPageUrl.empty())
            data_.paymentPageUrl = server.PayOrigin() + "/pay.html";
        // As a real service names them: pictures by their address on the service's web server.
        for (Json::Value& mode : data_.payModes) {
            const std::string photo = mode["payModePhoto"].asString();
            if (!photo.empty() && photo.find("://") == std::string::npos)
                mode["payModePhoto"] = server.PayOrigin() + "/images/" + photo;
        }
    }
    server.SetDefaultHandler([this](const RecordedRequest& request) {
        ScriptedReply reply;
        static const std::string kPrefix = "/marloauth";
        // A TLS path outside /marloauth is treated as a package download. It stays 404 unless it
        // equals packagePath and packageFile can be read. After a delivery, versionCode becomes
        // versionAfterDelivery, so later checkNewVersion replies report that version.
        if (request.tls) {
            if (request.path.compare(0, kPrefix.size(), kPrefix) != 0) {
                reply.status = 404;
                std::lock_guard<std::mutex> guard(mutex_);
                if (!data_.packagePath.empty() && request.path == data_.packagePath) {
                    std::ifstream in(data_.packageFile, std::ios::binary);
                    std::ostringstream bytes;
                    bytes << in.rdbuf();
                    if (in) {
                        reply.status = 200;
                        reply.contentType = "application/zip";
                        reply.body = bytes.str();
                        if (!data_.versionAfterDelivery.empty())
                            data_.versionCode = data_.versionAfterDelivery;
                    }
                }
                return reply;
            }
            // The prefix is stripped, so holds and refusals name paths like "/pad/getPad.html".
            // WaitWhileHeld blocks only on holdMutex_, before HandleApi takes mutex_, so a held
            // path does not stall other requests.
            const std::string path = request.path.substr(kPrefix.size());
            WaitWhileHeld(path);
            reply.body = HandleApi(path, request.body);
        } else if (request.path == "/pay.html") {
            // The page the user's browser opens for the bank and Alipay modes.
            const auto order = request.queryParams.find("orderId");
            const std::string orderId = order == request.queryParams.end() ? std::string() : order->second;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                for (Json::Value& o : data_.orders) {
                    if (o["orderId"].asString() == orderId)
                        o["orderStatus"] = "1";
                }
            }
            reply.contentType = "text/html; charset=utf-8";
            reply.body = PaymentPage(orderId);
        } else {
            // Any other plain request, including /gateway.html, goes to HandlePayment.
            reply.body = HandlePayment(request.path, request.body);
        }
        return reply;
    });
}

// Returns "" when no code has been sent to the number, or after bindPhone has consumed it.
std::string SimulatedService::SmsCodeFor(const std::string& mobile) const {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = smsCodes_.find(mobile);
    return it == smsCodes_.end() ? std::string() : it->second;
}

// Empty text removes the refusal for the path.
void SimulatedService::SetRefusal(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (text.empty())
        refusals_.erase(path);
    else
        refusals_[path] = text;
}

int SimulatedService::BoundPads() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return boundPads_;
}

void SimulatedService::SetSmsObserver(std::function<void(const std::string&, const std::string&)> observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    smsObserver_ = std::move(observer);
}

// Returns a copy of the pad record, or a null Json value when no pad has that code.
Json::Value SimulatedService::FindPad(const std::string& padCode) const {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Json::Value& pad : data_.padList) {
        if (pad["padCode"].asString() == padCode)
            return pad;
    }
    return Json::Value();
}

// An empty text turns the SMS refusal off again.
void SimulatedService::SetSmsRefusal(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    smsRefusal_ = text;
}

const SimUser* SimulatedService::User(const std::string& userName) const {
    for (const SimUser& u : users_) {
        if (u.userName == userName)
            return &u;
    }
    return nullptr;
}

// Requests for this path, without the /marloauth prefix, park in WaitWhileHeld until it is
// released.
void SimulatedService::HoldReplies(const std::string& path) {
    std::lock_guard<std::mutex> guard(holdMutex_);
    held_.insert(path);
}

// The notification is sent after holdMutex_ is unlocked, so woken waiters can take it at once and
// re-check held_.
void SimulatedService::ReleaseReplies(const std::string& path) {
    {
        std::lock_guard<std::mutex> guard(holdMutex_);
        held_.erase(path);
    }
    holdChanged_.notify_all();
}

void SimulatedService::ReleaseAllReplies() {
    {
        std::lock_guard<std::mutex> guard(holdMutex_);
        held_.clear();
    }
    holdChanged_.notify_all();
}

// Counts requests currently parked on the path. Polling it shows whether a held request has
// arrived.
int SimulatedService::WaitingReplies(const std::string& path) const {
    std::lock_guard<std::mutex> guard(holdMutex_);
    auto it = waiting_.find(path);
    return it == waiting_.end() ? 0 : it->second;
}

// Returns at once when the path is not held. Otherwise it waits until the hold is lifted or 30
// seconds pass, then proceeds either way. waiting_ counts the request only while it is parked.
void SimulatedService::WaitWhileHeld(const std::string& path) {
    std::unique_lock<std::mutex> lock(holdMutex_);
    if (held_.count(path) == 0)
        return;
    ++waiting_[path];
    holdChanged_.wait_for(lock, std::chrono::seconds(30), [&] { return held_.count(path) == 0; });
    --waiting_[path];
}

// Only ASCII letters, digits, '-' and '_' are kept, so "ORD1<b>" becomes "ORD1b" and no markup
// reaches the HTML.
std::string SimulatedService::PaymentPage(const std::string& orderId) {
    std::string escaped;
    for (char c : orderId) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            escaped.push_back(c);
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>模拟支付</title></head>"
           "<body><h1>模拟支付</h1><p>订单 " +
           escaped + " 已支付。</p></body></html>";
}

}  // namespace testbed
