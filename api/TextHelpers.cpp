/*
 * Converts text between UTF-8 and the ANSI code page by way of wide text, cutting input and output
 * at the first zero byte. It turns server millisecond timestamps into UTC+8 calendar text and
 * second counts into minute text. It parses and checks decimal text. FormatMinutesText builds its
 * result through the bounded printf wrapper at the end.
 */
#include "api/TextHelpers.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/win/CodePage.h"

namespace {
// The text up to its first zero byte, as the zero-terminated texts of the callers end there.
std::string UpToZero(const std::string& text) {
    // Building from c_str stops at the first zero byte, so "ab\0cd" becomes "ab".
    return std::string(text.c_str());
}
}  // namespace

std::string Utf8ToAcp(const std::string& text) {
    // Empty input returns at once; AcpToUtf8 has no such shortcut and runs the conversions.
    if (text.empty())
        return {};
    return UpToZero(WideToAnsi(Utf8ToWide(UpToZero(text))));
}

std::string AcpToUtf8(const std::string& text) {
    return UpToZero(WideToUtf8(AnsiToWide(UpToZero(text))));
}

std::string FormatServerTime(const std::string& millisecondsText) {
    // Latest second the calendar conversion accepts: 3000-12-31 23:59:59 UTC.
    constexpr long long kLastSecond = 32535215999LL;
    // Eight hours in seconds (8 × 3600), added after milliseconds are cut to whole seconds.
    constexpr long long kUtcPlus8 = 28800;
    long long ms = std::strtoll(millisecondsText.c_str(), nullptr, 10);  // clamps on overflow
    // Division truncates toward zero: "1500" gives 1 + 28800, which formats as 1970-01-01
    // 08:00:01.
    long long seconds = ms / 1000 + kUtcPlus8;
    if (seconds < 0 || seconds > kLastSecond) {
        return std::string();
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // The offset is already in t, so breaking it down as UTC yields the UTC+8 wall clock.
    if (gmtime_r(&t, &parts) == nullptr) {
        return std::string();
    }
    char text[80];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

std::string FormatMinutesText(std::int32_t seconds) {
    // Truncates: 90 s gives 1 and 150 s gives 2; 30 s gives 0, which the next step lifts to 1; −30
    // s stays 0 and −90 s gives −1.
    std::int32_t minutes = seconds / 60;
    if (minutes == 0) {
        minutes = seconds > 0 ? 1 : 0;
    }
    // The suffix is converted so the whole result is in the ANSI code page, like the output of
    // Utf8ToAcp.
    const std::string format = "%d" + Utf8ToAcp("分");
    char buffer[256];
    FormatText256(buffer, format.c_str(), minutes);
    return buffer;
}

std::int32_t LeadingDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The negative limit is 2^31 so that −2147483648 can be produced; the positive limit is 2^31 −
    // 1.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Digits accumulate only while below the limit; the largest value before the step is below
        // 2^31, so value × 10 + 9 fits in 64 bits. "9999999999" clamps to 2147483647.
        if (value < limit)
            value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    // Negating 2^31 gives −2^31, which still fits in 32 bits.
    return static_cast<std::int32_t>(negative ? -value : value);
}

bool IsAllDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int FormatText256(char (&buffer)[256], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // An encoding error leaves an empty buffer and counts as 0 bytes.
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the untruncated length, so a 300-byte result reports 255, the bytes
    // actually kept.
    return length < 255 ? length : 255;
}
