// The two-step signed login and the password digest.
#include <cstdint>
#include <limits>
#include <string>

#include <mbedtls/md5.h>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/TextHelpers.h"

namespace {

// MD5 of the whole text as 32 lower-case hex characters, high half of each byte first.
std::string HexMd5(const std::string& text) {
    unsigned char digest[16] = {};
    mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    // Each of the 16 digest bytes becomes two hex characters, high half first, so the text is
    // always 32 long: byte 0x3c gives "3c".
    for (unsigned char byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 0x0F]);
    }
    return hex;
}

}  // namespace

// Login hashes the reply's userId text with the password, so "42" and "pw" give the MD5 of
// "42##pw".
std::string MakePasswordDigest(const std::string& first, const std::string& second) {
    return HexMd5(first + "##" + second);
}

std::int32_t CApiClient::Login(ApiRequest* request, bool useStoredDigest) {
    // params[0] is the user name, the only field of REQ_GET_KEY's body.
    if (request == nullptr || request->params[0].empty())
        return ERR_API_FAILED;

    request->type = REQ_GET_KEY;
    // One record serves both steps: the first reply's values feed the second request's params.
    std::int32_t result = SendRequest(request);
    if (result != 0)
        return result;

    const std::string signKey = request->reply.values[0];
    const std::string userIdText = request->reply.values[1];
    CSessionStore& store = GetSessionStore();
    // With useStoredDigest the password in params[1] is never read; the session store's digest is
    // used.
    const std::string digest = useStoredDigest ? store.GetUserInfo().passwordDigest
                                               : MakePasswordDigest(userIdText, request->params[1]);
    request->params[2] = digest;
    const std::int32_t userId = LeadingDecimal(userIdText);
    // Stored even when signKey turns out empty.
    store.EditUserInfo([userId](UserInfo& user) { user.userId = userId; });

    if (signKey.empty())
        return ERR_LOGIN_NO_SESSION;
    // The sign is the MD5 of digest followed by signKey; BuildPostBody sends it as REQ_GET_USER's
    // sign, and params[2] goes to ParseSessionReply.
    request->params[3] = HexMd5(digest + signKey);

    request->type = REQ_GET_USER;
    return SendRequest(request);
}
