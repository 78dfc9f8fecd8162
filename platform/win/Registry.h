// The current user's registry: a file-backed store shared by the client and the updater.
// Keys are paths like L"Software\\OstrelPlayer"; key and value names compare without case.
// Every write takes a lock across processes and rewrites the file atomically.
// The file is $OSTREL_REGISTRY if set, else $XDG_CONFIG_HOME/ostrel/registry (~/.config when unset).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/win/WinTypes.h"

std::string GetRegistryPath();

std::optional<std::wstring> RegGetString(const std::wstring& key, const std::wstring& name);
std::optional<DWORD> RegGetDword(const std::wstring& key, const std::wstring& name);
bool RegSetString(const std::wstring& key, const std::wstring& name, const std::wstring& value);
bool RegSetDword(const std::wstring& key, const std::wstring& name, DWORD value);
bool RegDeleteValue(const std::wstring& key, const std::wstring& name);
