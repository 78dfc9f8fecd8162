// The transfer settings both programs give libcurl: peer verification against "ca.crt", the full
// host-name check, the client certificate "client.crt" with its key "client.key" and the key's pass
// phrase, and the cookie engine without a file. The API client adds its write callback, the
// transfer time-out and POST.
#pragma once

#include <string>

#include <curl/curl.h>

struct HttpsClientSettings {
    std::string caFile;           // trusted CA certificates (PEM)
    std::string certFile;         // the client certificate (PEM)
    std::string keyFile;          // the client certificate's private key (PEM, pass-phrase protected)
    std::string keyPassphrase;    // a secret: never logged or shown
    long timeoutMs = 120 * 1000;  // a whole transfer may take at most this long
};

// The installed program's settings: "ca.crt", "client.crt" and "client.key" of the program folder and
// the configured pass phrase ("KeyPassphrase").
HttpsClientSettings LoadHttpsClientSettings();

// The TLS options and then the cookie engine, in that order (what the updater applies).
void ApplyTlsSettings(CURL* handle, const HttpsClientSettings& settings);
// Every setting of the API client, in order: the TLS options, the write callback, the cookie engine,
// the time-out and POST.
void ApplyHttpsClientSettings(CURL* handle, const HttpsClientSettings& settings, curl_write_callback write);
// The settings of the plain-HTTP payment gateway's handle: the write callback, the time-out and POST.
// No cookie engine, so no cookie is ever sent in clear.
void ApplyPlainHttpSettings(CURL* handle, const HttpsClientSettings& settings, curl_write_callback write);
