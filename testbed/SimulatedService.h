// The simulated service API: users with the signed login, sessions that can go stale, and a data set
// for every list request (pads, control nodes, goods, pay modes, orders, fault labels and reports,
// tasks, data centres, notices). It answers form posts with the JSON replies the real service sends.
// Thread-safe: the HTTPS server calls it from its worker threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

namespace testbed {

class ApiServer;

struct SimUser {
    std::string userName;
    std::string password;  // the bytes the client types (its ANSI code page)
    std::int32_t userId = 0;
    // Test hooks: a non-zero code answers REQ_GET_KEY (or REQ_GET_USER after a good signature) with it.
    std::int32_t getKeyResult = 0;
    std::int32_t getUserResult = 0;
    bool emptySignKey = false;  // REQ_GET_KEY hands out an empty signKey
    bool emptySession = false;  // REQ_GET_USER hands out an empty session
    bool userIdAsText = false;  // userId goes out as a JSON string instead of a number
    std::int32_t kpcAmount = 0;
    // REQ_GET_KEY answers 4 until a mobile number is bound (with an SMS code and the password).
    bool mustBindMobile = false;
    std::string boundMobile;
};

class SimulatedService {
public:
    // The default data set with one user.
    static constexpr const char* kDefaultUserName = "tester";
    static constexpr const char* kDefaultPassword = "ostrel123";
    static constexpr std::int32_t kDefaultUserId = 10086;

    SimulatedService();
    SimulatedService(const SimulatedService&) = delete;
    SimulatedService& operator=(const SimulatedService&) = delete;

    void AddUser(const SimUser& user);  // replaces a user of the same name
    bool RemoveUser(const std::string& userName);

    // Points every control node of the data set at this address (the testbed's control node).
    void SetControlNodeAddress(const std::string& ip, std::uint16_t port);
    // Points every pad's videoUrl at rtmpBase + "/" + padCode.
    void SetVideoBase(const std::string& rtmpBase);
    // The address the payment gateway hands out for pay types 0 and 1 (the QR text for type 2 is
    // made from the order id). Install sets it to the server's own "/pay.html" unless set before.
    void SetPaymentPageUrl(const std::string& url);

    // The data set: JSON values exactly as the replies carry them in resultInfo. Edit under Lock().
    struct Data {
        Json::Value controlList{Json::arrayValue};
        Json::Value padList{Json::arrayValue};
        Json::Value idcs{Json::arrayValue};
        Json::Value faultLabels{Json::arrayValue};
        Json::Value faults{Json::arrayValue};
        Json::Value goods{Json::arrayValue};
        Json::Value payModes{Json::arrayValue};
        Json::Value orders{Json::arrayValue};
        Json::Value tasks{Json::arrayValue};
        Json::Value notices{Json::arrayValue};
        std::int32_t freeRate = 0;
        std::int32_t vipRate = 0;
        std::string versionCode = "1.2.3";
        std::string paymentPageUrl;
        // A release on offer: the version check names its package (updateUrl empty: none), which is
        // served over HTTPS at packagePath from packageFile, read when it is asked for. Once it has been
        // fetched, the check reports versionAfterDelivery (when not empty): the programs installed
        // from it are that version now.
        std::string updateUrl;
        std::string versionDesc;
        std::string updateMust = "0";
        std::string packagePath;
        std::string packageFile;
        std::string versionAfterDelivery;
    };
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }
    Data& data() { return data_; }  // hold Lock() while using it

    // Ends every session: the next request that carries one gets -9999.
    void ExpireSessions();
    // The sessions handed out and still valid.
    std::size_t ActiveSessionCount() const;
    // How many REQ_GET_USER requests were answered with a session.
    int SuccessfulLogins() const;

    // The bind-phone road. An SMS code (six digits) goes to an 11-digit number; a non-empty refusal
    // text refuses every SMS request with code 2 and that text.
    std::string SmsCodeFor(const std::string& mobile) const;
    // Told every SMS code sent (the number and the code), under the service's lock: it must not call
    // the service. The run prints them, since nobody's telephone gets them.
    void SetSmsObserver(std::function<void(const std::string& mobile, const std::string& code)> observer);
    // A copy of the pad of the data set with that code; null when there is none.
    Json::Value FindPad(const std::string& padCode) const;
    void SetSmsRefusal(const std::string& text);
    // Refuses every request to an API path ("/user/checkPad.html", "/user/checkVipPad.html",
    // "/user/bindPad.html") with code 2 and the text; an empty text lets the path answer again.
    void SetRefusal(const std::string& path, const std::string& text);
    // How many pads REQ_BIND_PAD has added to the list.
    int BoundPads() const;
    const SimUser* User(const std::string& userName) const;  // hold Lock() while using it

    // Replies to an API path (below "/marloauth") wait until released, so a test decides when they
    // arrive; every wait ends after a bound (30 s) at the latest.
    void HoldReplies(const std::string& path);
    void ReleaseReplies(const std::string& path);
    void ReleaseAllReplies();
    // How many requests to the path are waiting now.
    int WaitingReplies(const std::string& path) const;

    // One API request: the path below "/marloauth" (e.g. "/user/getKey.html") and the form body.
    // Returns the reply body.
    std::string HandleApi(const std::string& path, const std::string& body);
    // One request to the payment gateway (plain HTTP): "/gateway.html" or "/pay.html".
    std::string HandlePayment(const std::string& path, const std::string& body);

    // Installs the handlers on the server (API paths and the payment gateway).
    void Install(ApiServer& server);

    // Helpers shared with tests.
    // A notice as the notice list carries it; popStatus "0" is a quiet one, userNoticeStatus "0" unread.
    static Json::Value MakeNotice(int id, const std::string& userNoticeId, const std::string& title,
                                  const std::string& content, const std::string& popStatus,
                                  const std::string& userNoticeStatus);
    static std::map<std::string, std::string> ParseForm(const std::string& body);
    static std::string Md5Hex(const std::string& text);
    // The simulated payment page shown in the browser for an order.
    static std::string PaymentPage(const std::string& orderId);

private:
    struct Session {
        std::string userName;
        std::int32_t userId = 0;
    };

    std::string Reply(std::int32_t resultCode, const Json::Value& resultInfo) const;
    std::string Refuse(std::int32_t resultCode, const std::string& text) const;
    std::string RandomHex(std::size_t length);
    SimUser* FindUser(const std::string& userName);
    // The signed-in session of the form, or null (the caller answers -9999).
    const Session* CheckSession(const std::map<std::string, std::string>& form) const;
    static Json::Value Page(const Json::Value& list, const std::map<std::string, std::string>& form);
    void LoadDefaultData();

    mutable std::mutex mutex_;
    std::vector<SimUser> users_;
    std::map<std::string, std::string> signKeys_;  // user name -> last sign key handed out
    std::map<std::string, Session> sessions_;
    std::set<std::string> padLoginTasksDone_;  // user name + "/" + pad code
    std::set<std::string> attendanceDone_;     // user name
    Data data_;
    std::uint64_t randomState_;
    int nextOrderNumber_ = 1;
    int successfulLogins_ = 0;
    std::map<std::string, std::string> smsCodes_;  // mobile -> last code sent
    std::string smsRefusal_;
    std::function<void(const std::string&, const std::string&)> smsObserver_;
    std::map<std::string, std::string> refusals_;  // API path -> refusal text
    int boundPads_ = 0;

    void WaitWhileHeld(const std::string& path);
    mutable std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    std::set<std::string> held_;
    std::map<std::string, int> waiting_;
};

}  // namespace testbed
