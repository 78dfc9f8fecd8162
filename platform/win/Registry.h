// The current user's registry: a file-backed store shared by the client and the updater.
// Keys are paths like L"Software\\OstrelPlayer"; key and value names compare without case.
// Every write takes a lock across processes and rewrites the file atomically.
// The file is $OSTREL_REGISTRY if set, else $XDG_CONFIG_HOME/ostrel/registry (~/.config when unset).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/WinTypes.h"

std::string GetRegistryPath();

std::optional<std::wstring> RegGetString(const std::wstring& key, const std::wstring& name);
std::optional<DWORD> RegGetDword(const std::wstring& key, const std::wstring& name);
bool RegSetString(const std::wstring& key, const std::wstring& name, const std::wstring& value);
bool RegSetDword(const std::wstring& key, const std::wstring& name, DWORD value);
// False when there was no such value.
bool RegDeleteValue(const std::wstring& key, const std::wstring& name);

// Key and value names compare with ASCII case folding. Reading a text value as a number, or a number
// as text, gives nothing. Values are stored as UTF-8, so wide characters that are no Unicode scalar
// value (surrogates, above U+10FFFF) come back as U+FFFD.

// Tests only: runs after a rewrite's temporary file is complete, before it replaces the store.
void SetRegistryRewriteHookForTests(std::function<void()> hook);
