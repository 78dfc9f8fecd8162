// The records the service hands out: plain values of narrow strings and integers.
// Texts shown to the user are held in the ANSI code page; codes and identifiers as the server sent them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Every copy of a UserInfo carries passwordDigest, so each copy needs the same care as the
// password itself.
struct UserInfo {
    std::int32_t userId = 0;
    std::string userName;
    std::string passwordDigest;  // 32 lower-case hex characters, password-equivalent
    bool savePassword = false;
    bool autoLogin = false;
    std::string session;
    std::int32_t kpcAmount = 0;
    std::int32_t freeRate = 0;
    std::int32_t vipRate = 0;
};

struct VideoSettings {
    std::int32_t VideoSpeedMode = 0;  // 0 HD, 1 normal, 2 fast, 3 ultra-fast
    bool VideoSpeedAutoChange = false;
    std::int32_t linkQuality = 0;  // 0 good, 1 fair, 2 poor
};

// This constructor and the others in this header take strings by value and move them into place,
// so a caller passing temporaries avoids a copy.
struct ControlNode {
    // The user-declared constructor below would suppress the implicit default constructor, so it
    // is restored here; every field then takes its in-class default.
    ControlNode() = default;
    ControlNode(std::string code, std::string ip, std::uint16_t port)
        : controlCode(std::move(code)), controlIp(std::move(ip)), controlPort(port) {}

    std::string controlCode;
    std::string controlIp;
    // The type limits the port to 0..65535, and 0 is what a default-constructed node holds.
    std::uint16_t controlPort = 0;
};

// The constructor's thirteen parameters follow the field order. A new field needs adding to both
// the parameter list and the initializer list, or callers' positional arguments shift.
struct PadInfo {
    PadInfo() = default;
    PadInfo(std::string padCode_, std::int32_t padStatus_, std::string controlCode_, std::string videoUrl_,
            std::int32_t leftControlTime_, std::int32_t leftOnlineTime_, std::string bindMobile_,
            std::string roomName_, std::string padName_, std::string padGrade_, std::int32_t adPlayTime_,
            std::string recoveryStatus_, std::int32_t leftRecoveryDays_)
        : padCode(std::move(padCode_)),
          padStatus(padStatus_),
          controlCode(std::move(controlCode_)),
          videoUrl(std::move(videoUrl_)),
          leftControlTime(leftControlTime_),
          leftOnlineTime(leftOnlineTime_),
          bindMobile(std::move(bindMobile_)),
          roomName(std::move(roomName_)),
          padName(std::move(padName_)),
          padGrade(std::move(padGrade_)),
          adPlayTime(adPlayTime_),
          recoveryStatus(std::move(recoveryStatus_)),
          leftRecoveryDays(leftRecoveryDays_) {}

    std::string padCode;  // empty marks an unusable entry
    std::int32_t padStatus = 0;
    std::string controlCode;
    std::string videoUrl;
    // The units differ: leftControlTime 3600 means one hour, while leftOnlineTime 3 means three
    // days.
    std::int32_t leftControlTime = 0;  // seconds
    std::int32_t leftOnlineTime = 0;   // days
    std::string bindMobile;
    std::string roomName;
    std::string padName;
    std::string padGrade;  // "0" a normal pad, anything else VIP
    std::int32_t adPlayTime = 0;
    std::string recoveryStatus;  // "0": time ran out, held for redemption
    std::int32_t leftRecoveryDays = 0;
};

struct IdcInfo {
    IdcInfo() = default;
    IdcInfo(std::string code, std::string name) : idcCode(std::move(code)), idcName(std::move(name)) {}

    std::string idcCode;
    std::string idcName;
};

// labelPid is text while labelId is an integer, so relating a label to its parent needs a
// conversion between the two.
struct FaultLabel {
    FaultLabel() = default;
    FaultLabel(std::int32_t id, std::string pid, std::string name)
        : labelId(id), labelPid(std::move(pid)), labelName(std::move(name)) {}

    std::int32_t labelId = 0;
    std::string labelPid;  // the parent category
    std::string labelName;
};

// feedbackStatus is a code kept as the server sent it; feedbackStatusTxt is the text meant for
// display.
struct FaultInfo {
    FaultInfo() = default;
    FaultInfo(std::int32_t faultId_, std::string labelName_, std::string padName_,
              std::string feedbackContent_, std::string feedbackStatus_, std::string feedbackStatusTxt_,
              std::string handleContent_)
        : faultId(faultId_),
          labelName(std::move(labelName_)),
          padName(std::move(padName_)),
          feedbackContent(std::move(feedbackContent_)),
          feedbackStatus(std::move(feedbackStatus_)),
          feedbackStatusTxt(std::move(feedbackStatusTxt_)),
          handleContent(std::move(handleContent_)) {}

    std::int32_t faultId = 0;
    std::string labelName;
    std::string padName;
    std::string feedbackContent;
    std::string feedbackStatus;
    std::string feedbackStatusTxt;
    std::string handleContent;
};

// goodsPriceShow and goodsPrice are stored separately, and nothing here keeps the two consistent.
struct GoodsInfo {
    GoodsInfo() = default;
    GoodsInfo(std::int32_t goodsId_, std::string goodsName_, std::string goodsPriceShow_,
              std::int32_t goodsPrice_, std::string goodsDesc_, std::int32_t kpcAmount_,
              std::string goodsType_)
        : goodsId(goodsId_),
          goodsName(std::move(goodsName_)),
          goodsPriceShow(std::move(goodsPriceShow_)),
          goodsPrice(goodsPrice_),
          goodsDesc(std::move(goodsDesc_)),
          kpcAmount(kpcAmount_),
          goodsType(std::move(goodsType_)) {}

    std::int32_t goodsId = 0;
    std::string goodsName;
    std::string goodsPriceShow;  // the price as shown
    std::int32_t goodsPrice = 0;
    std::string goodsDesc;
    std::int32_t kpcAmount = 0;  // currency given with the item
    std::string goodsType;
};

struct OrderInfo {
    OrderInfo() = default;
    OrderInfo(std::int32_t total_, std::string orderId_, std::string orderType_, std::string padName_,
              std::int32_t goodsId_, std::string goodsName_, std::int32_t orderPrice_,
              std::string orderStatus_, std::string orderCreateTime_)
        : total(total_),
          orderId(std::move(orderId_)),
          orderType(std::move(orderType_)),
          padName(std::move(padName_)),
          goodsId(goodsId_),
          goodsName(std::move(goodsName_)),
          orderPrice(orderPrice_),
          orderStatus(std::move(orderStatus_)),
          orderCreateTime(std::move(orderCreateTime_)) {}

    std::int32_t total = 0;  // the reply's total, the same in every record of one reply
    std::string orderId;
    std::string orderType;
    std::string padName;  // as the server sent it
    std::int32_t goodsId = 0;
    std::string goodsName;
    std::int32_t orderPrice = 0;
    std::string orderStatus;
    std::string orderCreateTime;  // milliseconds since 1970, decimal
};

struct PayMode {
    PayMode() = default;
    PayMode(std::string code, std::string name, std::string desc, std::string photo)
        : payModeCode(std::move(code)),
          payModeName(std::move(name)),
          payModeDesc(std::move(desc)),
          payModePhoto(std::move(photo)) {}

    std::string payModeCode;
    std::string payModeName;
    std::string payModeDesc;
    std::string payModePhoto;  // the name of the mode's picture
};

// A default PayType has payType 0 and an empty modes list.
struct PayType {
    PayType() = default;
    PayType(std::int32_t type, std::string name, std::vector<PayMode> modes_)
        : payType(type), payTypeName(std::move(name)), modes(std::move(modes_)) {}

    // The mode is taken by value and moved onto the end, so repeated calls keep the order in which
    // they were made.
    void AddPayMode(PayMode mode) { modes.push_back(std::move(mode)); }

    std::int32_t payType = 0;  // 0 Alipay, 1 online banking, 2 QR code
    std::string payTypeName;
    std::vector<PayMode> modes;  // in the order the reply listed them
};

// A default NoticeInfo has popKind and readState 0, which match neither enum value, so the unread
// checks in the notice service never count it. Collect keeps an entry as a popup only when it is
// NOTICE_POPUP and NOTICE_UNREAD.
struct NoticeInfo {
    NoticeInfo() = default;
    NoticeInfo(std::int32_t noticeId_, std::string userNoticeId_, std::string noticeTitle_,
               std::string noticeContent_, std::int32_t popKind_, std::int32_t readState_)
        : noticeId(noticeId_),
          userNoticeId(std::move(userNoticeId_)),
          noticeTitle(std::move(noticeTitle_)),
          noticeContent(std::move(noticeContent_)),
          popKind(popKind_),
          readState(readState_) {}

    // MarkNoticeRead matches on noticeId, so every stored entry with the same noticeId is marked
    // read and has its text posted.
    std::int32_t noticeId = 0;
    std::string userNoticeId;  // sent back when the notice is read
    std::string noticeTitle;
    std::string noticeContent;
    std::int32_t popKind = 0;    // NOTICE_POPUP 1 or NOTICE_NO_POPUP 2
    std::int32_t readState = 0;  // NOTICE_READ 3 or NOTICE_UNREAD 4
};

struct TaskInfo {
    TaskInfo() = default;
    TaskInfo(std::int32_t taskId_, std::string taskName_, std::string taskCategory_,
             std::int32_t awardAmount_, std::string awardStatus_, std::string remark_)
        : taskId(taskId_),
          taskName(std::move(taskName_)),
          taskCategory(std::move(taskCategory_)),
          awardAmount(awardAmount_),
          awardStatus(std::move(awardStatus_)),
          remark(std::move(remark_)) {}

    std::int32_t taskId = 0;
    std::string taskName;
    std::string taskCategory;
    std::int32_t awardAmount = 0;
    // awardStatus is compared as text, so a status in any other spelling counts as not taken.
    std::string awardStatus;  // "succeed" when today's award was taken
    std::string remark;
};
