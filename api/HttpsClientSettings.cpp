/*
 * Builds the libcurl transfer settings from the program folder and the configuration, then applies
 * them to an easy handle in three combinations. LoadHttpsClientSettings returns the settings by
 * value, and the Apply functions only read them. ApplyTlsSettings and ApplyHttpsClientSettings
 * both go through the same two helpers, so the TLS and cookie options are set identically in each.
 * ApplyPlainHttpSettings uses neither helper and takes only timeoutMs from the settings.
 */
#include "api/HttpsClientSettings.h"

#include "platform/win/Config.h"
#include "platform/win/Process.h"

HttpsClientSettings LoadHttpsClientSettings() {
    // The three file names are appended to this path, so a folder of C:/App gives C:/App/ca.crt,
    // C:/App/client.crt and C:/App/client.key.
    const std::string folder = GetProgramFolder() + "/";
    HttpsClientSettings settings;
    settings.caFile = folder + "ca.crt";
    settings.certFile = folder + "client.crt";
    settings.keyFile = folder + "client.key";
    // timeoutMs is not set here and keeps its default of 120 * 1000 = 120000 ms.
    settings.keyPassphrase = GetConfigValue("KeyPassphrase");
    return settings;
}

namespace {

void ApplyTlsOptions(CURL* handle, const HttpsClientSettings& settings) {
    // Peer verification is checked against caFile alone, and level 2 on the next option but one
    // requires the certificate to match the host name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SSLCERT, settings.certFile.c_str());
    curl_easy_setopt(handle, CURLOPT_SSLKEY, settings.keyFile.c_str());
    // Always given, even when empty: without one, the TLS library would ask on the terminal.
    curl_easy_setopt(handle, CURLOPT_KEYPASSWD, settings.keyPassphrase.c_str());
}

// Cookies that replies set stay in memory for the handle's life and go out with later requests.
void ApplyCookieEngine(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
}

}  // namespace

void ApplyTlsSettings(CURL* handle, const HttpsClientSettings& settings) {
    ApplyTlsOptions(handle, settings);
    ApplyCookieEngine(handle);
}

void ApplyHttpsClientSettings(CURL* handle, const HttpsClientSettings& settings, curl_write_callback write) {
    ApplyTlsOptions(handle, settings);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
    ApplyCookieEngine(handle);
    // curl_easy_setopt is variadic, so the time-out must be passed as a long; timeoutMs is
    // declared long for this reason.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.timeoutMs);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
}

void ApplyPlainHttpSettings(CURL* handle, const HttpsClientSettings& settings, curl_write_callback write) {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.timeoutMs);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
}
