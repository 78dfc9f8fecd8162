// Starting programs and opening web addresses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

// operation "open": a program path is started with posix_spawn (arguments split like a command line,
// no shell) in folder (empty: the current folder); an http:// or https:// address goes to the opener.
// Returns a value above 32 on success, as on Windows; 2 (file not found) or 31 (no association) else.
std::intptr_t ShellExecuteW(HWND owner, const std::wstring& operation, const std::wstring& file,
                            const std::wstring& parameters, const std::wstring& folder, int showCommand);

// Hands a web address to the desktop's opener as one argument. Returns true when it was started.
using UrlOpener = std::function<bool(const std::string& url)>;
// Replaces the opener (tests record what was opened); an empty function restores xdg-open.
void SetUrlOpener(UrlOpener opener);

// Splits a command-line text into arguments the way the client's command line is split.
std::vector<std::wstring> SplitCommandLine(const std::wstring& text);
// One argument as command-line text that SplitCommandLine reads back as exactly that argument: in
// double quotes, with each quote and the backslashes before it or before the closing quote escaped.
std::wstring QuoteCommandLineArgument(const std::wstring& argument);
