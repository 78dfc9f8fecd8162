// A service reply as the API client handles it after a transfer: the common part (resultCode,
// resultInfo), then the handling by type. The first byte picks the request type, the rest is the body.
#include <cstddef>
#include <cstdint>

#include "api/ApiClient.h"
#include "api/SessionStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    ApiRequest request;
    request.type = static_cast<std::int32_t>(data[0] % kRequestTypeCount);
    request.params[0] = "tester";
    request.params[2] = "0123456789abcdef0123456789abcdef";
    request.replyText.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    const CApiClient& client = GetApiClient();
    client.ParseCommonReply(&request);
    // Every type's handling sees every reply, whatever its resultCode says.
    request.reply = ApiReply();
    client.ParseReplyByType(&request);
    GetSessionStore().ClearDeviceLists();
    return 0;
}
