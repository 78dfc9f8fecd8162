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
// wchar_t holds UTF-32. Each invalid UTF-8 sequence (bad lead byte, cut sequence, overlong form,
// surrogate, above U+10FFFF) becomes one U+FFFD; a wide character that is a surrogate or above
// U+10FFFF is written as U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// Between the ANSI code page and wide text. Nothing fails: a byte the code page does not accept
// becomes U+FFFD, a character the code page cannot hold becomes '?'.
std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
// Number of UTF-16 code units the text takes.
std::size_t Utf16Length(const std::wstring& text);
// The longest start of the text that takes at most maxUnits UTF-16 code units.
std::wstring CutToUtf16Units(const std::wstring& text, std::size_t maxUnits);
// Whether the text begins with prefix, letter case ignored (scheme and verb checks).
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
