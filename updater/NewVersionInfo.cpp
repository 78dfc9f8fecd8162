/*
 * Parses the version-check reply into NewVersionInfo and supplies checks that callers apply to its
 * fields. Parsing needs a JSON object whose resultCode is 0 and whose resultInfo object yields
 * updateUrl, versionCode, updateMust and versionDesc as text, read in that order; the first
 * failure stops it. Version texts are compared after both are converted to UTF-16 units the same
 * way.
 */
#include "updater/NewVersionInfo.h"

#include <memory>

#include <json/json.h>

#include "api/JsonText.h"
#include "api/TextHelpers.h"
#include "platform/win/CodePage.h"
#include "platform/win/Config.h"
#include "updater/SplitFileName.h"

namespace {

// A key read as text the way the API client reads it: strings as they are, numbers in decimal (1.1 as
// "1.1"), booleans as "true"/"false", null or a missing key as "". False for arrays and objects.
bool ReadText(const Json::Value& object, const char* key, std::string& out) {
    return ReadJsonText(object[key], out);
}

std::u16string ToUtf16Units(const std::wstring& text) {
    std::u16string units;
    for (wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        // A code point above the BMP becomes a surrogate pair: 0x1F600 minus 0x10000 is 0xF600,
        // which gives 0xD83D and 0xDE00.
        if (code >= 0x10000 && code <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            // Values below 0x10000, lone surrogates included, pass through as one unit; values
            // past 0x10FFFF become 0xFFFD.
            units.push_back(static_cast<char16_t>(code > 0x10FFFF ? 0xFFFD : code));
        }
    }
    return units;
}

}  // namespace

NewVersionInfo::NewVersionInfo()
    : checkUrl(L"https://" + AnsiToWide(GetConfigValue("ApiHost")) +
               L":8443/marloauth/version/checkNewVersion.html?os=win") {}

bool NewVersionInfo::ParseVersionReply(const std::string& reply) {
    if (reply.empty())
        return false;
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        if (!reader->parse(reply.data(), reply.data() + reply.size(), &root, &errors) || !root.isObject())
            return false;
        std::int32_t resultCode = 0;
        if (!ReadJsonInteger(root["resultCode"], resultCode) || resultCode != 0)
            return false;
        const Json::Value& info = root["resultInfo"];
        if (!info.isObject())
            return false;
        std::string text;
        if (!ReadText(info, "updateUrl", text))
            return false;
        updateUrl = AnsiToWide(text);
        if (!ReadText(info, "versionCode", text))
            return false;
        versionCode = AnsiToWide(text);
        if (!ReadText(info, "updateMust", text))
            return false;
        updateMust = LeadingDecimal(text);
        if (!ReadText(info, "versionDesc", text))
            return false;
        // Only versionDesc goes through Utf8ToAcp before widening; the other texts are widened
        // directly.
        versionDesc = AnsiToWide(Utf8ToAcp(text));
        // An empty updateUrl leaves packageFileName as it was. An address ending in '/', or whose
        // last segment holds no '.', gives "".
        if (!updateUrl.empty()) {
            std::wstring folder = updateUrl;
            std::wstring name;
            packageFileName = SplitFileName(folder, name) == 1 ? name : L"";
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsPlainFileName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..")
        return false;
    // The NUL is appended on its own because a wide literal used as the search set would end at
    // it.
    return name.find_first_of(std::wstring(L"/\\") + L'\0') == std::wstring::npos;
}

bool IsHttpsAddress(const std::wstring& url) {
    static const wchar_t kScheme[] = L"https://";
    if (url.size() < 8)
        return false;
    for (std::size_t i = 0; i < 8; ++i) {
        const wchar_t c = url[i];
        // Only ASCII capitals are folded, so case is ignored just for the scheme's letters.
        if ((c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != kScheme[i])
            return false;
    }
    return true;
}

bool IsVersionTextNewer(const std::wstring& candidate, const std::wstring& installed) {
    return ToUtf16Units(candidate) > ToUtf16Units(installed);
}
