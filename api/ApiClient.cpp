#include "api/ApiClient.h"

#include "api/NoticeService.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include <curl/curl.h>
#include <json/reader.h>

#include "api/ClientMessages.h"
#include "api/ClientVersion.h"
#include "api/HttpsClientSettings.h"
#include "api/JsonText.h"
#include "api/MainWndMessenger.h"
#include "api/ReplyParsers.h"
#include "api/SessionStore.h"
#include "api/SystemInfo.h"
#include "api/TextHelpers.h"
#include "api/UrlTable.h"
#include "platform/win/Config.h"
#include "platform/win/MessageQueue.h"

namespace {

constexpr int kNoSlot = -1;
constexpr int kFixedAddress = -2;

// The URL-table slot of each request type; type 14 has a fixed address.
constexpr int kSlotOfType[kRequestTypeCount] = {
    1,  0,  10, 11, 5,  3,  4,  7,  8,  6,  12, 13, 14, 15, kFixedAddress,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30,
};

bool IsKnownType(std::int32_t type) {
    return type >= 0 && type < kRequestTypeCount;
}

// The member of an object, or null when it is missing. Only objects have members.
const Json::Value* Member(const Json::Value& object, const char* key) {
    static const Json::Value kNull;
    if (!object.isObject())
        return nullptr;
    const Json::Value* found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? found : &kNull;
}

// A text member of resultInfo into out; false when resultInfo is no object or the member has no text.
bool ReadTextMember(const Json::Value& object, const char* key, std::string& out) {
    const Json::Value* member = Member(object, key);
    return member && ReadJsonText(*member, out);
}

// Whether a failed transfer ran on a connection kept from an earlier request and ended before any byte
// of a reply (status line, header or body) arrived. Only such a request is sure to be worth sending
// again: one that got any reply byte may have been acted on, so it is never repeated.
bool DiedOnReuseBeforeReply(CURL* handle, CURLcode result, const std::string& reply) {
    if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING)
        return false;
    long newConnections = -1;
    long headerBytes = -1;
    curl_off_t bodyBytes = -1;
    if (curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &newConnections) != CURLE_OK ||
        curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &headerBytes) != CURLE_OK ||
        curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes) != CURLE_OK)
        return false;
    return newConnections == 0 && headerBytes == 0 && bodyBytes == 0 && reply.empty();
}

}  // namespace

std::string FormEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

CApiClient& GetApiClient() {
    static CApiClient client;
    return client;
}

CMutex& GetApiRequestLock() {
    static CMutex lock;
    return lock;
}

std::size_t OnCurlWrite(char* data, std::size_t size, std::size_t count, void* reply) {
    auto* buffer = static_cast<std::string*>(reply);
    if (buffer == nullptr)
        return 0;
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        return 0;
    const std::size_t bytes = size * count;
    // A reply beyond the cap is refused: returning less than offered aborts the transfer.
    if (bytes > kMaxReplyBytes - buffer->size())
        return 0;
    buffer->append(data, bytes);
    return bytes;
}

CApiClient::~CApiClient() {
    if (multi_ != nullptr)
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
    for (void* handle : {handle_, gatewayHandle_}) {
        if (handle != nullptr)
            curl_easy_cleanup(static_cast<CURL*>(handle));
    }
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// When a request gives up: its caller's flag, an AbortTransfers since it began, or its deadline.
struct CancelCheck {
    const std::atomic<bool>* flag = nullptr;
    const std::atomic<std::uint64_t>* epoch = nullptr;
    std::uint64_t startEpoch = 0;
    std::optional<SteadyClock::time_point> deadline;

    bool operator()() const {
        return (flag != nullptr && flag->load()) || (epoch != nullptr && epoch->load() != startEpoch) ||
               (deadline && SteadyClock::now() >= *deadline);
    }
    // How long a wait may last before the check is made again: at most cap, never past the deadline.
    int WaitMs(int cap) const {
        if (!deadline)
            return cap;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, cap));
    }
};

// A non-zero result aborts the transfer at once (libcurl's progress callback).
int OnTransferProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancel != nullptr && (*static_cast<const CancelCheck*>(cancel))() ? 1 : 0;
}

// libcurl's own wait for a reply looks at the progress callback about once a second; through the multi
// interface the wait is woken for the abort at once.
CURLcode Perform(CURLM* multi, CURL* handle, const CancelCheck& cancel) {
    if (multi == nullptr)
        return curl_easy_perform(handle);
    if (curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (running == 0) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (cancel()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, cancel.WaitMs(1000), nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    // Also ends a transfer still under way.
    curl_multi_remove_handle(multi, handle);
    return result;
}

}  // namespace

void CApiClient::WakeTransfers() {
    if (multi_ != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void CApiClient::Init() {
    if (handle_ != nullptr)
        return;
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* handle = curl_easy_init();
    CURL* gateway = curl_easy_init();
    if (handle == nullptr || gateway == nullptr) {
        curl_easy_cleanup(handle);
        curl_easy_cleanup(gateway);
        return;
    }
    const HttpsClientSettings settings = LoadHttpsClientSettings();
    ApplyHttpsClientSettings(handle, settings, &OnCurlWrite);
    // The plain-HTTP gateway has a handle of its own without a cookie store, so nothing of the HTTPS
    // session ever goes there in clear.
    ApplyPlainHttpSettings(gateway, settings, &OnCurlWrite);
    // Several threads share the handles (one at a time); time-outs must not rely on signals.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(gateway, CURLOPT_NOSIGNAL, 1L);
    handle_ = handle;
    gatewayHandle_ = gateway;
    multi_ = curl_multi_init();
}

void CApiClient::SetTimeoutForTests(long milliseconds) {
    CSingleLock lock(GetApiRequestLock());
    for (void* handle : {handle_, gatewayHandle_}) {
        if (handle != nullptr)
            curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_TIMEOUT_MS, milliseconds);
    }
}

std::string CApiClient::BuildUrl(std::int32_t type) const {
    if (!IsKnownType(type))
        return {};
    std::string url;
    const int slot = kSlotOfType[type];
    if (slot == kFixedAddress) {
        url = MakeApiBase(GetConfigValue("ApiHost")) + "/user/save.html";
    } else if (slot != kNoSlot) {
        url = GetSessionStore().GetUrlTable()[static_cast<std::size_t>(slot)];
    }
    if (url.empty())
        return {};
    return url + "?client=pc";
}

std::string CApiClient::BuildPostBody(ApiRequest request) const {
    const UserInfo user = GetSessionStore().GetUserInfo();
    const std::string userId = std::to_string(user.userId);
    const std::string prefix = "sessionId=" + FormEncode(user.session) + "&userId=" + userId;
    auto& p = request.params;
    auto present = [&p](std::size_t i) { return !p[i].empty(); };
    auto enc = [&p](std::size_t i) { return FormEncode(p[i]); };

    switch (request.type) {
        case REQ_GET_USER: {
            if (!present(0))
                return prefix + "&v=" + kClientVersion;
            std::string body =
                "userName=" + enc(0) + "&sign=" + enc(3) + "&os=" + FormEncode(GetWindowsVersionName());
            std::string mac;
            if (GetMacAddress(mac))
                body += "&mac=" + FormEncode(mac);
            return body + "&v=" + kClientVersion;
        }
        case REQ_GET_KEY:
            return "userName=" + enc(0);
        case REQ_BIND_PAD:
            return present(0) && present(1) ? prefix + "&mobileCode=" + enc(0) + "&idcCode=" + enc(1)
                                            : prefix;
        case REQ_SMS_SEND:
            return present(0) ? prefix + "&mobile=" + enc(0) : prefix;
        case REQ_UPDATE_USER_NOTICE:
            return present(0) ? prefix + "&userNoticeId=" + enc(0) : prefix;
        case REQ_SAVE_FAULT: {
            if (!(present(0) && present(1) && present(2)))
                return prefix;
            std::string body = "labelId=" + enc(0) + "&contact=" + enc(1) + "&userId=" + userId +
                               "&osType=pc&content=" + FormEncode(AcpToUtf8(p[2]));
            if (present(3))
                body += "&padCode=" + enc(3);
            return body;
        }
        case REQ_GET_FAULTS_BY_USER_ID:
        case REQ_GET_ORDERS: {
            // The paging defaults change only this copy, never the caller's record.
            const std::string pageNo = present(0) ? enc(0) : "1";
            const std::string pageSize = present(1) ? enc(1) : "15";
            return prefix + "&pageNo=" + pageNo + "&pageSize=" + pageSize;
        }
        case REQ_USER_SAVE:
            return "userName=" + enc(0) + "&pwd=" + enc(1) + "&pwdRepeat=" + enc(1);
        case REQ_SEND_BY_BIND_USER_PHONE:
            return present(0) ? "mobile=" + enc(0) : prefix;
        case REQ_BIND_PHONE:
            return present(0) && present(1) && present(2)
                       ? "mobileCode=" + enc(0) + "&pwd=" + enc(1) + "&userName=" + enc(2)
                       : prefix;
        case REQ_GET_VIP_GOODS:
            return {};
        case REQ_ORDER_RECHARGE:
            return present(0) && present(1) ? prefix + "&goodsId=" + enc(0) + "&padCode=" + enc(1) : prefix;
        case REQ_ORDER_BUY:
            return present(0) ? prefix + "&goodsId=" + enc(0) : prefix;
        case REQ_DO_PAD_LOGIN_TASK:
            return present(0) ? prefix + "&padCode=" + enc(0) : prefix;
        case REQ_EX_CHANGE_KPC:
            return present(0) && present(1) ? prefix + "&padCode=" + enc(0) + "&kpcAmount=" + enc(1) : prefix;
        case REQ_GET_PAY_MODES:
            return "os=pc";
        case REQ_PAY_GATEWAY:
            // The gateway is plain HTTP: the session text never goes there, so a missing parameter
            // (an empty payModeCode in a reply, say) sends an empty form instead of the common prefix.
            return present(0) && present(1) ? "orderId=" + enc(0) + "&payModeCode=" + enc(1) + "&os=pc"
                                            : std::string();
        case REQ_TASK_ATTENDANCE:
            return present(0) ? prefix + "&taskId=" + enc(0) : prefix;
        case REQ_CHECK_NEW_VERSION:
            return "os=win";
        default:
            return prefix;
    }
}

std::int32_t CApiClient::SendRequest(ApiRequest* request, const std::atomic<bool>* abort) {
    return Send(request, abort, std::nullopt);
}

std::int32_t CApiClient::SendRequestWithin(ApiRequest* request, std::chrono::milliseconds limit) {
    return Send(request, nullptr, SteadyClock::now() + limit);
}

void CApiClient::AbortTransfers() {
    abortEpoch_.fetch_add(1);
    WakeTransfers();
}

std::int32_t CApiClient::Send(ApiRequest* request, const std::atomic<bool>* abort,
                              std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (request == nullptr)
        return ERR_API_FAILED;
    const CancelCheck cancel{abort, &abortEpoch_, abortEpoch_.load(), deadline};
    const std::string url = BuildUrl(request->type);
    std::string reply;
    CURLcode transfer = CURLE_OK;
    long status = 0;
    std::int32_t failure = 0;
    // The lock wait and the transfer; failure is set when the request ends without a transfer.
    const auto run = [&] {
        // Any request may be given up (logout and close abort them all), so none sits out another
        // thread's transfer for the lock.
        CMutex& requestLock = GetApiRequestLock();
        while (!requestLock.TryLock()) {
            if (cancel()) {
                failure = ERR_API_TRANSPORT;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        struct Unlock {
            CMutex& mutex;
            ~Unlock() { mutex.Unlock(); }
        } unlock{requestLock};
        if (cancel()) {
            failure = ERR_API_TRANSPORT;
            return;
        }
        const std::string body = BuildPostBody(*request);
        if (url.empty()) {
            failure = ERR_API_FAILED;
            return;
        }
        const bool plainHttp = url.compare(0, 7, "http://") == 0;
        CURL* handle = static_cast<CURL*>(plainHttp ? gatewayHandle_ : handle_);
        if (handle == nullptr) {
            failure = ERR_API_TRANSPORT;
            return;
        }
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnTransferProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<CancelCheck*>(&cancel));
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        transfer = Perform(static_cast<CURLM*>(multi_), handle, cancel);
        if (!cancel() && DiedOnReuseBeforeReply(handle, transfer, reply)) {
            // The server closed the kept-alive connection as the request went out (its idle time-out):
            // nothing of a reply came, so the request goes once more, on a connection of its own. The
            // library resends such a request itself only five times in the life of a handle.
            curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
            transfer = Perform(static_cast<CURLM*>(multi_), handle, cancel);
            curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 0L);
        }
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // Nothing of this call may be reachable from the handle once the lock is released.
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    };
    bool closing = false;
    // On the UI thread the windows stay alive meanwhile: they paint, the live picture (a sent message)
    // plays on, and a click starts no second request.
    RunKeepingWindowsAlive(run, [this, &closing] {
        closing = true;
        AbortTransfers();
    });
    if (closing) {
        // The window is closing and ends the session: the caller stops as after an expired session.
        request->reply.sessionExpired = true;
        return ERR_API_TRANSPORT;
    }
    if (failure != 0)
        return failure;
    // A status other than 2xx is an error page of some server on the way, not the service's reply,
    // whatever its body says.
    if (transfer != CURLE_OK || status < 200 || status > 299)
        return ERR_API_TRANSPORT;

    request->replyText = std::move(reply);
    request->reply.sessionExpired = false;
    // One parse per reply: both stages read the same tree.
    Json::Value root;
    if (!ParseReplyJson(request, root))
        return ERR_API_FAILED;
    const std::int32_t common = ParseCommonReply(request, root);
    if (common != 0) {
        if (common == ERR_SESSION_EXPIRED && request->type != REQ_GET_USER && request->type != REQ_LOGOUT) {
            // Says what happened: before the main window exists (or after it has gone) nobody is told.
            request->reply.sessionExpired =
                GetMainWndMessenger().PostToMainWnd(WM_SESSION_TIMEOUT, 0, 0) != FALSE;
        }
        return common;
    }
    return ParseReplyByType(request, root);
}

bool CApiClient::ParseReplyJson(const ApiRequest* request, Json::Value& value) const {
    if (request == nullptr || request->replyText.empty())
        return false;
    // Setting a reader up costs more than parsing a small reply: each thread keeps its own.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = true;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    const char* begin = request->replyText.data();
    try {
        return reader->parse(begin, begin + request->replyText.size(), &value, nullptr);
    } catch (const std::exception&) {
        // The reader refuses nesting beyond its stack limit by throwing.
        return false;
    }
}

std::int32_t CApiClient::ParseCommonReply(ApiRequest* request) const {
    Json::Value root;
    if (!ParseReplyJson(request, root))
        return ERR_API_FAILED;
    return ParseCommonReply(request, root);
}

std::int32_t CApiClient::ParseCommonReply(ApiRequest* request, const Json::Value& root) const {
    if (request == nullptr)
        return ERR_API_FAILED;
    // A reply is an object; any other JSON value is a malformed reply.
    const Json::Value* code = Member(root, "resultCode");
    std::int32_t resultCode = 0;
    if (code == nullptr || !ReadJsonInteger(*code, resultCode))
        return ERR_API_FAILED;
    request->reply.resultCode = resultCode;
    if (resultCode != 0) {
        std::string info;
        // The end of the session counts whatever resultInfo holds; any other refusal needs a text.
        if (!ReadTextMember(root, "resultInfo", info) && resultCode != ERR_SESSION_EXPIRED)
            return ERR_API_FAILED;
        request->reply.resultInfo = Utf8ToAcp(info);
    }
    return resultCode;
}

std::int32_t CApiClient::ParseReplyByType(ApiRequest* request) const {
    Json::Value root;
    if (!ParseReplyJson(request, root))
        return ERR_API_FAILED;
    return ParseReplyByType(request, root);
}

std::int32_t CApiClient::ParseReplyByType(ApiRequest* request, const Json::Value& root) const {
    if (request == nullptr || !root.isObject())
        return ERR_API_FAILED;
    ApiReply& reply = request->reply;
    const Json::Value* info = Member(root, "resultInfo");
    try {
        if (request->type == REQ_PAY_GATEWAY) {
            // The gateway's text as received (UTF-8), no code-page conversion.
            return ReadJsonText(*info, reply.values[0]) ? 0 : ERR_API_FAILED;
        }
        if (info->isNull())
            return ERR_API_FAILED;
        switch (request->type) {
            case REQ_GET_KEY: {
                std::string signKey, userId;
                if (!ReadTextMember(*info, "signKey", signKey) || !ReadTextMember(*info, "userId", userId)) {
                    return ERR_API_FAILED;
                }
                reply.values[0] = signKey;
                reply.values[1] = userId;
                return 0;
            }
            case REQ_CHECK_NEW_VERSION: {
                std::string versionCode;
                if (!ReadTextMember(*info, "versionCode", versionCode))
                    return ERR_API_FAILED;
                reply.values[0] = versionCode;
                return 0;
            }
            case REQ_GET_USER:
                return ParseSessionReply(request->params[0], request->params[2], *info);
            case REQ_GET_PAD:
                return ParsePadListReply(*info);
            case REQ_GET_IDC:
                return ParseIdcListReply(*info);
            case REQ_GET_USER_NOTICE:
                return ParseNoticeListReply(*info);
            case REQ_GET_FAULT_LABELS:
                return ParseFaultLabelsReply(*info);
            case REQ_GET_FAULTS_BY_USER_ID:
                return ParseFaultListReply(*info);
            case REQ_GET_VIP_GOODS:
                return ParseGoodsListReply(*info);
            case REQ_ORDER_RECHARGE:
            case REQ_ORDER_BUY:
                return ParseOrderIdReply(reply.values[0], *info);
            case REQ_GET_ORDERS:
                return ParseOrderListReply(*info);
            case REQ_GET_USER_INFO:
                return ParseUserAmountsReply(*info);
            case REQ_GET_PAY_MODES:
                return ParsePayModesReply(*info);
            case REQ_GET_PC_TASKS:
                return ParseTaskListReply(*info);
            case REQ_BIND_PAD:
            case REQ_SMS_SEND:
            case REQ_CHECK_PAD:
            case REQ_CHECK_VIP_PAD:
            case REQ_UPDATE_USER_NOTICE:
            case REQ_LOGOUT:
            case REQ_SAVE_FAULT:
            case REQ_USER_SAVE:
            case REQ_SEND_BY_BIND_USER_PHONE:
            case REQ_BIND_PHONE:
            case REQ_DO_PAD_LOGIN_TASK:
            case REQ_EX_CHANGE_KPC:
            case REQ_TASK_ATTENDANCE:
                return 0;
            default:
                return ERR_API_FAILED;
        }
    } catch (const std::exception&) {
        // A value of an unexpected kind somewhere in the reply: a malformed reply.
        return ERR_API_FAILED;
    }
}
