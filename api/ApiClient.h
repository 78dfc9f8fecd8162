// The one client of the service API: one transfer handle shared by every HTTPS request and one for the
// plain-HTTP payment gateway, serialised by the request lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

#include "api/ApiRequest.h"
#include "platform/classlib/Mutex.h"

// Replies larger than this are refused (the transfer is aborted and fails). Far above what a real
// reply needs: a device or order list of thousands of rows is a few hundred kilobytes.
inline constexpr std::size_t kMaxReplyBytes = 4u * 1024u * 1024u;

// application/x-www-form-urlencoded: every byte but A-Z, a-z, 0-9, '-', '.', '_', '~' as %XX.
std::string FormEncode(const std::string& value);

class CApiClient {
public:
    CApiClient() = default;
    ~CApiClient();
    CApiClient(const CApiClient&) = delete;
    CApiClient& operator=(const CApiClient&) = delete;

    // Creates the transfer handles and applies the HTTPS client settings (certificate files of the
    // program folder, the configured pass phrase). Called once at start-up; later calls do nothing.
    void Init();

    // Sends the request and parses its reply once. 0 on success, ERR_API_FAILED, ERR_API_TRANSPORT (also
    // for an HTTP status other than 2xx), or the server's non-zero resultCode (or a reply parser's
    // result). With abort, the request is given up (ERR_API_TRANSPORT) as soon as *abort is true and
    // WakeTransfers has been called: while it waits for the request lock or its transfer runs.
    // On a thread that owns windows the lock wait and the transfer run on a thread of their own while
    // the caller's windows stay alive (WaitKeepingWindowsAlive); a close of the window meanwhile aborts
    // every transfer, and the request then reports sessionExpired, since the window is ending the
    // session and the caller is to stop without a box of its own.
    std::int32_t SendRequest(ApiRequest* request, const std::atomic<bool>* abort = nullptr);
    // The same, given up (ERR_API_TRANSPORT) once limit has passed, the wait for the lock included: for
    // the logout, which a closing window sends but must not wait out.
    std::int32_t SendRequestWithin(ApiRequest* request, std::chrono::milliseconds limit);
    // Wakes the transfer under way (and a request waiting for the lock) to look at its abort flag.
    void WakeTransfers();
    // Gives up every request under way or waiting for the lock now, on any thread (ERR_API_TRANSPORT);
    // requests sent afterwards run as usual. For logout and close, which never wait out a transfer.
    void AbortTransfers();

    // The two-step signed login (REQ_GET_KEY, then REQ_GET_USER).
    std::int32_t Login(ApiRequest* request, bool useStoredDigest);

    // The full address of the type with "?client=pc", or an empty text (unknown type, empty slot).
    std::string BuildUrl(std::int32_t type) const;
    // The form body of the record's type; values are percent-encoded.
    std::string BuildPostBody(ApiRequest request) const;

    // False for a null record or an empty reply, else whether replyText parsed as JSON.
    bool ParseReplyJson(const ApiRequest* request, Json::Value& value) const;
    // The reply's resultCode (resultInfo stored when it is not 0), or -1 when the reply does not parse
    // or has an unexpected shape. -9999 is returned whatever resultInfo holds.
    std::int32_t ParseCommonReply(ApiRequest* request) const;
    std::int32_t ParseCommonReply(ApiRequest* request, const Json::Value& root) const;
    // The handling by type after resultCode 0: single values into the reply, lists into the store.
    std::int32_t ParseReplyByType(ApiRequest* request) const;
    // The same on the reply already parsed into root.
    std::int32_t ParseReplyByType(ApiRequest* request, const Json::Value& root) const;

    // Replaces the transfer time-out (tests use short ones). Takes effect for the next transfer.
    void SetTimeoutForTests(long milliseconds);

private:
    std::int32_t Send(ApiRequest* request, const std::atomic<bool>* abort,
                      std::optional<std::chrono::steady_clock::time_point> deadline);

    // Counts AbortTransfers: a request gives up once it has changed since the request began.
    std::atomic<std::uint64_t> abortEpoch_{0};
    void* handle_ = nullptr;         // libcurl's easy handle of the HTTPS API (with the cookie store)
    void* gatewayHandle_ = nullptr;  // the plain-HTTP payment gateway's, without cookies
    // Runs the transfers one at a time (under the request lock), so a transfer waiting for its reply
    // can be woken from another thread (curl_multi_wakeup) to be aborted.
    void* multi_ = nullptr;
};

// The process's one API client.
CApiClient& GetApiClient();
// The request lock: held from the building of a request's body to the end of its transfer.
CMutex& GetApiRequestLock();

// MD5 of first + "##" + second as 32 lower-case hex characters (the password digest).
std::string MakePasswordDigest(const std::string& first, const std::string& second);

// libcurl's write callback: appends size * count bytes to the std::string reply buffer; refuses (and so
// aborts the transfer) once the reply would exceed kMaxReplyBytes.
std::size_t OnCurlWrite(char* data, std::size_t size, std::size_t count, void* reply);
