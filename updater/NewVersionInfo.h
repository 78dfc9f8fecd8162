// What the update service says about the newest client version, read from its version-check reply.
#pragma once

#include <cstdint>
#include <string>

struct NewVersionInfo {
    NewVersionInfo();

    std::wstring checkUrl;     // "https://<API host>:8443/marloauth/version/checkNewVersion.html?os=win"
    std::wstring updateUrl;    // the package's address
    std::wstring versionCode;  // the server's client version
    std::int32_t updateMust = 0;
    std::wstring versionDesc;
    std::wstring packageFileName;  // the last segment of updateUrl when it is a file name, else ""

    // Fills the record from the reply's bytes (JSON). False when the reply is unusable; fields read
    // before the point where it turned out unusable keep their new values.
    bool ParseVersionReply(const std::string& reply);
};

// The package file name must be one plain name in its own folder: not empty, no separator, no NUL,
// not "." or "..".
bool IsPlainFileName(const std::wstring& name);

// An address beginning with "https://" (the scheme in any letter case).
bool IsHttpsAddress(const std::wstring& url);

// Version texts compare as texts, UTF-16 code unit by code unit; true when candidate sorts after
// installed (a longer text that starts with the other is greater).
bool IsVersionTextNewer(const std::wstring& candidate, const std::wstring& installed);
