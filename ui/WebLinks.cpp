/*
 * Builds the web addresses the client opens from configured host values, joined as UTF-8 and
 * converted to wide strings.
 */
#include "ui/WebLinks.h"

#include "platform/win/CodePage.h"
#include "platform/win/Config.h"

namespace {

// The host is used as configured, so path must start with "/".
std::wstring WebPage(const char* path) {
    return Utf8ToWide("http://" + GetConfigValue("WebHost") + path);
}

}  // namespace

std::wstring UserPageAddress() {
    return WebPage("/user/index.html");
}

std::wstring ForgetPasswordAddress() {
    return WebPage("/user/toForgetPassword.html");
}

std::wstring ChatAddress() {
    return Utf8ToWide("http://" + GetConfigValue("ChatUrl") +
                      "/cgi/wpa.php?ln=1&key=" + GetConfigValue("ChatKey"));
}
