#include "platform/win/CodePage.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Runs a test body with the ANSI code page set, restoring the locale's afterwards.
class AnsiCodePageTest : public ::testing::Test {
protected:
    void TearDown() override { SetAnsiCodePage(""); }
};

TEST(CodePageTest, Utf8AndWideRoundTrip) {
    const std::wstring texts[] = {L"", L"plain ascii", L"中文测试，你好！",
                                  L"mixed 中文 and \U0001F600 emoji", std::wstring(L"nul\0inside", 10)};
    for (const std::wstring& text : texts) {
        std::string utf8 = WideToUtf8(text);
        EXPECT_EQ(Utf8ToWide(utf8), text);
    }
    EXPECT_EQ(WideToUtf8(L"中文"), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(CodePageTest, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"ab\xFF"
         "cd",
         L"ab\uFFFDcd"},            // byte that never starts a sequence
        {"a\xE4\xB8", L"a\uFFFD"},  // sequence cut at the end
        {"\xE4\xB8"
         "a",
         L"\uFFFDa"},                     // sequence cut in the middle
        {"\xC0\xAF", L"\uFFFD\uFFFD"},    // overlong form of '/'
        {"\xE0\x80\xAF", L"\uFFFD"},      // overlong three-byte form
        {"\xED\xA0\x80", L"\uFFFD"},      // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},  // above U+10FFFF
        {"\x80\x80x", L"\uFFFD\uFFFDx"},  // stray continuation bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.input), c.expected) << testing::PrintToString(c.input);
    }
}

TEST(CodePageTest, WideCharactersOutsideUnicodeBecomeReplacementCharacters) {
    std::wstring text = L"a";
    text += static_cast<wchar_t>(0xD800);
    text += static_cast<wchar_t>(0x110000);
    EXPECT_EQ(WideToUtf8(text), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CodePageTest, Utf16LengthCountsSurrogatePairsAsTwo) {
    struct Case {
        std::wstring text;
        std::size_t units;
    };
    const Case cases[] = {
        {L"", 0}, {L"abc", 3}, {L"中文", 2}, {L"\U0001F600", 2}, {L"a\U0001F600b\U00020000", 6}};
    for (const Case& c : cases)
        EXPECT_EQ(Utf16Length(c.text), c.units) << WideToUtf8(c.text);
}

TEST(CodePageTest, ConvertEncodingStopsAtFirstBadSequence) {
    struct Case {
        std::string input;
        std::string from;
        std::string to;
        std::string expected;
        bool ok;
    };
    const Case cases[] = {
        {"\xE4\xB8\xAD\xE6\x96\x87", "UTF-8", "GBK", "\xD6\xD0\xCE\xC4", true},
        {"\xD6\xD0\xCE\xC4", "GBK", "UTF-8", "\xE4\xB8\xAD\xE6\x96\x87", true},
        {"ab\xFF"
         "cd",
         "UTF-8", "GBK", "ab", false},
        {"ab\xE4\xB8", "UTF-8", "GBK", "ab", false},              // cut at the end
        {"\xD6\xD0\xD6", "GBK", "UTF-8", "\xE4\xB8\xAD", false},  // cut double-byte character
        {"a\xF0\x9F\x98\x80"
         "b",
         "UTF-8", "GBK", "a", false},  // emoji: GBK cannot hold it
        {"text", "UTF-8", "NO-SUCH-ENCODING", "", false},
        {"", "UTF-8", "GBK", "", true},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(ConvertEncoding(c.input, c.from, c.to, &ok), c.expected) << testing::PrintToString(c.input);
        EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.input);
    }
    // Long input goes through several rounds of the output buffer.
    std::string longText;
    for (int i = 0; i < 5000; ++i)
        longText += "\xE4\xB8\xAD";
    bool ok = false;
    std::string gbk = ConvertEncoding(longText, "UTF-8", "GBK", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(gbk.size(), 10000u);
    EXPECT_EQ(ConvertEncoding(gbk, "GBK", "UTF-8"), longText);
}

TEST_F(AnsiCodePageTest, ChineseRoundTripsThroughGbk) {
    SetAnsiCodePage("GBK");
    EXPECT_EQ(GetAnsiCodePage(), "GBK");
    const std::wstring text = L"连接服务器失败!";
    std::string ansi = WideToAnsi(text);
    EXPECT_EQ(ansi.substr(0, 4), "\xC1\xAC\xBD\xD3");  // 连接 in GBK
    EXPECT_EQ(AnsiToWide(ansi), text);
}

TEST_F(AnsiCodePageTest, ChineseRoundTripsThroughUtf8) {
    SetAnsiCodePage("UTF-8");
    const std::wstring text = L"连接服务器失败!";
    EXPECT_EQ(WideToAnsi(text), WideToUtf8(text));
    EXPECT_EQ(AnsiToWide(WideToAnsi(text)), text);
}

TEST_F(AnsiCodePageTest, AnsiConversionsReplaceWhatTheCodePageCannotHold) {
    SetAnsiCodePage("GBK");
    EXPECT_EQ(WideToAnsi(L"中\U0001F600文"), "\xD6\xD0?\xCE\xC4");
    EXPECT_EQ(AnsiToWide("\xD6\xD0\xFF"
                         "a"),
              L"中\uFFFDa");
    EXPECT_EQ(AnsiToWide("a\xD6"), L"a\uFFFD");  // cut double-byte character
}

// The locale's character set is read once per process, so each case runs in a fresh process
// started with that locale.
TEST(AnsiCodePageFromLocale, PlainLocalesGiveUtf8) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* locales[] = {"C", "POSIX", "C.UTF-8"};
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        EXPECT_EXIT(
            {
                ::setenv("LC_ALL", locale, 1);
                std::exit(GetAnsiCodePage() == "UTF-8" && WideToAnsi(L"中") == "\xE4\xB8\xAD" ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
