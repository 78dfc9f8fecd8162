// The request and reply block of one API call, and the API client's result codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "api/RequestType.h"

// Results of CApiClient::SendRequest and CApiClient::Login besides the server's own resultCode.
enum : std::int32_t {
    ERR_API_FAILED = -1,          // no record, no address, a reply empty, not JSON or of unexpected shape
    ERR_API_TRANSPORT = -2,       // the transfer failed: no reply
    ERR_SESSION_EXPIRED = -9999,  // the server's resultCode: the session is no longer valid
    ERR_LOGIN_NO_SESSION = 1,     // empty signKey, or empty session in the login reply
    ERR_NEED_UPDATE = 3,          // the server's login result: a newer client is required
    ERR_NEED_BIND_MOBILE = 4,     // the server's login result: a mobile number must be bound first
};

struct ApiReply {
    std::int32_t resultCode = 0;  // meaningful once a reply was parsed
    bool sessionExpired = false;  // this call's reply carried -9999 and the timeout message was posted
    std::string resultInfo;       // the reply's resultInfo (ANSI code page) when resultCode is not 0
    // [0] signKey, orderId, versionCode or the payment gateway's text; [1] userId.
    std::array<std::string, 10> values;
};

struct ApiRequest {
    std::int32_t type = REQ_GET_USER;    // a RequestType value, set by the caller before sending
    std::array<std::string, 10> params;  // the body's text parameters (types use [0] to [3])
    std::string replyText;               // the reply body as received
    ApiReply reply;
};
