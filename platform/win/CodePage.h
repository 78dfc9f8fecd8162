// Text encodings. The ANSI code page is the character set of the user's locale (UTF-8 under C/POSIX).
#pragma once

#include <string>

// The name iconv knows the ANSI code page by, e.g. "UTF-8" or "GBK".
std::string GetAnsiCodePage();
// Overrides the ANSI code page (tests run with "GBK"); empty restores the locale's.
void SetAnsiCodePage(const std::string& name);

// Conversions. Invalid input is converted up to the first bad sequence; ok (if given) says whether the
// whole text converted.
std::string ConvertEncoding(const std::string& text, const std::string& from, const std::string& to,
                            bool* ok = nullptr);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
// Number of UTF-16 code units the text takes.
std::size_t Utf16Length(const std::wstring& text);
