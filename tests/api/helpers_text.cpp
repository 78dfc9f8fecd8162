/*
 * Tests the text helpers: conversion between UTF-8 and the ANSI code page, server time formatting,
 * minute counts, digit checks, bounded formatting and number-to-text output. AnsiCodePage sets the
 * ANSI code page for the scope of one case and resets it in its destructor, so each case converts
 * under the page it names. Most tests walk a table of inputs and expected outputs, with
 * SCOPED_TRACE naming the failing case.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "api/JsonText.h"
#include "api/TextHelpers.h"
#include "platform/win/CodePage.h"

namespace {

// Runs a test body with the ANSI code page set, and restores the locale's afterwards.
class AnsiCodePage {
public:
    explicit AnsiCodePage(const char* name) { SetAnsiCodePage(name); }
    ~AnsiCodePage() { SetAnsiCodePage(""); }
};

const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kChineseGbk = "\xD6\xD0\xCE\xC4";

struct ConversionCase {
    const char* what;
    const char* codePage;
    std::string input;
    std::string expected;
};

TEST(CodePageConversion, Utf8ToAcp) {
    // Under GBK, invalid or cut UTF-8 and characters GBK lacks each become '?', and the rest is
    // kept. Under the UTF-8 page, invalid bytes become a replacement sequence. Conversion stops at
    // the first zero byte.
    const ConversionCase cases[] = {
        {"empty", "GBK", "", ""},
        {"Chinese", "GBK", kChineseUtf8 + "abc", kChineseGbk + "abc"},
        {"ends at the first zero byte", "GBK",
         std::string("ab\0"
                     "cd",
                     5),
         "ab"},
        {"character GBK lacks becomes the default character", "GBK",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"invalid UTF-8 is replaced, the rest kept", "GBK",
         "a\xFF"
         "b" +
             kChineseUtf8,
         "a?b" + kChineseGbk},
        {"cut sequence at the end", "GBK", "a\xE4\xB8", "a?"},
        {"UTF-8 code page keeps valid text", "UTF-8", kChineseUtf8, kChineseUtf8},
        {"UTF-8 code page replaces invalid bytes", "UTF-8", "a\xFF", "a\xEF\xBF\xBD"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiCodePage acp(c.codePage);
        EXPECT_EQ(Utf8ToAcp(c.input), c.expected);
    }
}

TEST(CodePageConversion, AcpToUtf8) {
    // Here a lone lead byte at the end becomes the UTF-8 replacement sequence, not '?'. Input
    // again ends at the first zero byte, so only the first character survives.
    const ConversionCase cases[] = {
        {"empty", "GBK", "", ""},
        {"Chinese", "GBK", kChineseGbk + "xyz", kChineseUtf8 + "xyz"},
        {"ends at the first zero byte", "GBK", std::string("\xD6\xD0\0\xCE\xC4", 5), "\xE4\xB8\xAD"},
        {"lone lead byte at the end is replaced", "GBK", "a\x81", "a\xEF\xBF\xBD"},
        {"UTF-8 code page", "UTF-8", kChineseUtf8, kChineseUtf8},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiCodePage acp(c.codePage);
        EXPECT_EQ(AcpToUtf8(c.input), c.expected);
    }
}

TEST(CodePageConversion, RoundTripOfChineseTextThroughGbk) {
    AnsiCodePage acp("GBK");
    const std::string text = "第一次控制设备，晶贝赠送成功！";
    std::string ansi = Utf8ToAcp(text);
    // The converted text must differ from the UTF-8 input, showing that a conversion took place.
    EXPECT_NE(ansi, text);
    EXPECT_EQ(ansi.size(), 30u);  // two bytes per character in GBK
    EXPECT_EQ(AcpToUtf8(ansi), text);
}

struct TimeCase {
    const char* input;
    const char* expected;
};

TEST(FormatServerTime, ShowsUtcPlusEightWithinTheCalendarRange) {
    // Inputs are milliseconds since the epoch; leading spaces and a sign are accepted, trailing
    // text is ignored, and empty or non-numeric text counts as 0. Output adds eight hours:
    // -28800000 is midnight on 1970-01-01. One second earlier is out of range and gives an empty
    // string, as do times past 3000-12-31 23:59:59 and overflowing input.
    const TimeCase cases[] = {
        {"", "1970-01-01 08:00:00"},
        {"0", "1970-01-01 08:00:00"},
        {"999", "1970-01-01 08:00:00"},
        {"1000", "1970-01-01 08:00:01"},
        {"+1000", "1970-01-01 08:00:01"},
        {"abc", "1970-01-01 08:00:00"},
        {"  1700000000000ms", "2023-11-15 06:13:20"},
        {"1700000000999", "2023-11-15 06:13:20"},
        {"-28800000", "1970-01-01 00:00:00"},
        {"-28800999", "1970-01-01 00:00:00"},  // truncated toward zero
        {"-28801000", ""},
        {"32535187199999", "3000-12-31 23:59:59"},
        {"32535187200000", ""},
        {"99999999999999999999999", ""},
        {"-99999999999999999999999", ""},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FormatServerTime(c.input), c.expected);
    }
}

struct MinutesCase {
    std::int32_t seconds;
    int minutes;
};

TEST(FormatMinutesText, WholeMinutesWithAtLeastOneForPositiveSeconds) {
    // Positive seconds round down to whole minutes but give at least 1 (30 and 119 both give 1).
    // Negative ones truncate toward zero (-59 gives 0, -119 gives -1). At the extremes, 2147483647
    // / 60 gives 35791394.
    const MinutesCase cases[] = {
        {0, 0},
        {1, 1},
        {30, 1},
        {59, 1},
        {60, 1},
        {119, 1},
        {120, 2},
        {3599, 59},
        {-1, 0},
        {-59, 0},
        {-119, -1},
        {-120, -2},
        {INT32_MAX, 35791394},
        {INT32_MIN, -35791394},
    };
    for (const MinutesCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        {
            // The unit suffix is expected in the current ANSI code page, so the same count is
            // checked once per page with that page's bytes.
            AnsiCodePage acp("UTF-8");
            EXPECT_EQ(FormatMinutesText(c.seconds), std::to_string(c.minutes) + "\xE5\x88\x86");
        }
        {
            AnsiCodePage acp("GBK");
            EXPECT_EQ(FormatMinutesText(c.seconds), std::to_string(c.minutes) + "\xB7\xD6");
        }
    }
}

TEST(IsAllDigits, OnlyNonEmptyRunsOfDecimalDigits) {
    // Any character other than 0-9 fails, including signs, spaces, a decimal point, an embedded
    // zero byte and a full-width digit; the empty string fails too.
    const struct {
        std::string text;
        bool expected;
    } cases[] = {
        {"007", true},
        {"0", true},
        {"1234567890", true},
        {"", false},
        {"12a", false},
        {" 12", false},
        {"12 ", false},
        {"-1", false},
        {"+1", false},
        {"1.5", false},
        {std::string("1\0"
                     "2",
                     3),
         false},
        {"\xEF\xBC\x91", false},  // full-width one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsAllDigits(c.text), c.expected);
    }
}

TEST(FormatText256, CutsLongResultsToTheBuffer) {
    // The guard bytes sit right after the 256-byte buffer in the same struct; they must still read
    // 'G' after each call, showing that nothing was written past the buffer.
    struct Guarded {
        char buffer[256];
        char guard[16];
    };
    const struct {
        size_t length;
        int written;
    } cases[] = {{0, 0}, {10, 10}, {254, 254}, {255, 255}, {256, 255}, {5000, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Guarded g;
        std::memset(&g, 'G', sizeof g);
        std::string text(c.length, 'x');
        int n = FormatText256(g.buffer, "%s", text.c_str());
        EXPECT_EQ(n, c.written);
        EXPECT_EQ(std::strlen(g.buffer), static_cast<size_t>(c.written));
        EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(sizeof g.guard, 'G'));
    }
    char buffer[256];
    // The return value counts the characters written: "42-ok" is 5.
    EXPECT_EQ(FormatText256(buffer, "%d-%s", 42, "ok"), 5);
    EXPECT_STREQ(buffer, "42-ok");
}

}  // namespace

namespace {

// Real numbers of replies read as text: integral values as integer digits, others in the shortest form
// that reads back as the same number.
TEST(RealNumberText, IntegralAsIntegerOthersShortest) {
    const struct {
        double number;
        const char* text;
    } cases[] = {
        {10086.0, "10086"},
        {1e20, "100000000000000000000"},
        {-3.0, "-3"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-0.0025, "-0.0025"},
        {1e-7, "1e-07"},
        {9007199254740993.0, "9007199254740992"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RealNumberText(c.number), c.text) << c.text;
        // Each nonzero case must read back to exactly the same double, so the shortest form loses
        // no precision.
        if (c.number != 0) {
            EXPECT_EQ(std::stod(RealNumberText(c.number)), c.number) << c.text;
        }
    }
}

}  // namespace
