// Code-page conversions and small formatting and validation helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 to the ANSI code page and back. The input is read up to its first zero byte; characters the
// target cannot hold become its default character ("?"); invalid input is replaced, never fails.
std::string Utf8ToAcp(const std::string& text);
std::string AcpToUtf8(const std::string& text);

// Milliseconds since 1970-01-01 00:00 UTC (the leading decimal integer of the text) shown as
// "%Y-%m-%d %H:%M:%S" in UTC+8. Empty when the time lies before 1970 or after the year 3000.
std::string FormatServerTime(const std::string& millisecondsText);

// Seconds as a whole number of minutes, "%d分" (in the ANSI code page); a positive count below one
// minute shows as one minute.
std::string FormatMinutesText(std::int32_t seconds);

// The text's leading decimal integer: leading white space, one optional sign, the digits up to the
// first other character; 0 without a number. Values beyond the 32-bit range saturate.
std::int32_t LeadingDecimal(const std::string& text);

// True when the text is not empty and every byte is a decimal digit.
bool IsAllDigits(const std::string& text);

// Formats like snprintf into a buffer of 256 bytes; longer results are cut to 255 bytes and stay
// terminated. Returns the number of bytes written (without the terminating zero).
int FormatText256(char (&buffer)[256], const char* format, ...) __attribute__((format(printf, 2, 3)));
