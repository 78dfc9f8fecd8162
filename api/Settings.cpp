// The saved settings: six profile values of the application object and the registry value Version.
#include <string>

#include "api/ClientVersion.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "platform/classlib/WinApp.h"
#include "platform/win/CodePage.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Registry.h"

namespace {

const wchar_t kSection[] = L"OstrelPlayer";
const wchar_t kVersionKey[] = L"Software\\OstrelPlayer";
constexpr int kDefaultVideoSpeedMode = 2;

// A clear digest is exactly 32 lowercase hex characters. A 31-character text or any uppercase 'A'
// to 'F' gives false.
bool IsClearDigest(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The Password value back to a digest: the protected form, or the clear 32-hex form an earlier
// installation wrote. Anything else means no remembered password.
std::string DigestFromStoredPassword(const std::string& stored) {
    // An empty value means no remembered password, and unprotection is not attempted.
    if (stored.empty())
        return {};
    // The clear form is checked first, so a 32-hex value is returned as is without going through
    // unprotection.
    if (IsClearDigest(stored))
        return stored;
    std::string plain;
    // Unprotected text is kept only when it is itself digest-shaped; any other result is dropped.
    if (UnprotectData(stored, plain) && IsClearDigest(plain))
        return plain;
    return {};
}

}  // namespace

// The URL table is filled first. The profile values are read into locals and then copied in under
// the lock. Only these fields of UserInfo and VideoSettings change, so the session and amounts
// stay as they were.
void CSessionStore::LoadSettings() {
    FillUrlTableFromConfig(urlTable_);

    UserInfo loadedUser;
    VideoSettings loadedVideo;
    loadedVideo.VideoSpeedMode = kDefaultVideoSpeedMode;
    // Without an application object the user fields stay empty and the speed mode stays at the
    // default 2.
    if (CWinApp* app = AfxGetApp()) {
        loadedUser.userName = WideToAnsi(app->GetProfileStringW(kSection, L"UserName", L""));
        loadedUser.passwordDigest =
            DigestFromStoredPassword(WideToAnsi(app->GetProfileStringW(kSection, L"Password", L"")));
        loadedUser.autoLogin = app->GetProfileIntW(kSection, L"AutoLogin", 0) != 0;
        loadedUser.savePassword = app->GetProfileIntW(kSection, L"SavePassword", 0) != 0;
        loadedVideo.VideoSpeedMode = static_cast<std::int32_t>(
            app->GetProfileIntW(kSection, L"VideoSpeedMode", kDefaultVideoSpeedMode));
        loadedVideo.VideoSpeedAutoChange = app->GetProfileIntW(kSection, L"VideoSpeedAutoChange", 0) != 0;
    }
    EditUserInfo([&](UserInfo& user) {
        user.userName = loadedUser.userName;
        user.passwordDigest = loadedUser.passwordDigest;
        user.autoLogin = loadedUser.autoLogin;
        user.savePassword = loadedUser.savePassword;
    });
    EditVideoSettings([&](VideoSettings& video) {
        video.VideoSpeedMode = loadedVideo.VideoSpeedMode;
        video.VideoSpeedAutoChange = loadedVideo.VideoSpeedAutoChange;
    });

    WriteVersionKey();
}

void CSessionStore::SaveLoginSettings() {
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // The snapshot is taken once, so the profile writes run without holding the store lock.
    const UserInfo user = GetUserInfo();
    app->WriteProfileInt(kSection, L"AutoLogin", user.autoLogin ? 1 : 0);
    app->WriteProfileInt(kSection, L"SavePassword", user.savePassword ? 1 : 0);
    app->WriteProfileStringW(kSection, L"UserName", AnsiToWide(user.userName));
    // The digest is password-equivalent: it is stored only in protected form. When protection fails
    // the value is emptied rather than written in clear.
    std::string stored;
    // When savePassword is off or the digest is empty, stored stays empty and the Password value
    // is blanked.
    if (user.savePassword && !user.passwordDigest.empty() && !ProtectData(user.passwordDigest, stored))
        stored.clear();
    app->WriteProfileStringW(kSection, L"Password", AnsiToWide(stored));
}

void CSessionStore::SaveVideoSettings() {
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    const VideoSettings video = GetVideoSettings();
    app->WriteProfileInt(kSection, L"VideoSpeedMode", video.VideoSpeedMode);
    app->WriteProfileInt(kSection, L"VideoSpeedAutoChange", video.VideoSpeedAutoChange ? 1 : 0);
}

void CSessionStore::WriteVersionKey() {
    // The version constant is converted from UTF-8 to wide text before being written.
    RegSetString(kVersionKey, L"Version", Utf8ToWide(kClientVersion));
}
