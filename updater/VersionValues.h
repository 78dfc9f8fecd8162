// The registry values the updater and the client share: Version (the installed client version) and
// UpdaterVersion.
#pragma once

#include <string>

// The installed version: the registry value Version, "1.1.1" when it is missing or empty.
std::wstring ReadLocalVersion();
bool WriteVersion(const std::wstring& version);
bool WriteUpdaterVersion(const std::wstring& version);

// The updater's own version, written as UpdaterVersion after a successful install.
inline constexpr const wchar_t* kUpdaterVersion = L"1.0.1";
