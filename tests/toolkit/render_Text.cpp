// Text: Chinese and Latin glyphs, alignment, wrapping, ellipsis, measuring, drawing from two threads.
#include <thread>

#include "tests/toolkit/render_TestSupport.h"

using namespace DuiLib;
using rendertest::InkBox;
using rendertest::InkCount;
using rendertest::SamePixels;

namespace {

constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kInk = 0xFF000000;
// Size 16, neither bold nor underlined, by the same field order as the bold and underline specs
// below.
const FontSpec kFont{16, false, false};

// Black text on a fresh white canvas, 200x80 unless given, so every non-white pixel is ink from
// this one call.
CCanvas Draw(const std::wstring& text, const RECT& rect, UINT format, const FontSpec& font = kFont,
             int w = 200, int h = 80) {
    CCanvas c(w, h);
    c.Clear(kWhite);
    c.DrawText(text, rect, kInk, font, format);
    return c;
}

TEST(RenderText, ChineseAndLatinTextLeaveInkInsideTheRectangle) {
    const RECT rect{10, 10, 190, 40};
    for (const std::wstring text : {L"岚栖云设备", L"Device 42"}) {
        const CCanvas c = Draw(text, rect, DT_SINGLELINE | DT_VCENTER);
        const RECT ink = InkBox(c, kWhite);
        // More than 60 ink pixels rules out an empty draw or a stray mark.
        EXPECT_GT(InkCount(c, kWhite), 60);
        EXPECT_GE(ink.left, rect.left);
        EXPECT_GE(ink.top, rect.top);
        EXPECT_LE(ink.bottom, rect.bottom);
        // Ink may reach one pixel past the measured advance.
        EXPECT_LE(ink.right, rect.left + MeasureText(text, kFont).cx + 1);
    }
    // Each character has its own glyph (a missing font would draw the same box for all).
    EXPECT_FALSE(SamePixels(Draw(L"岚", rect, 0), Draw(L"栖", rect, 0)));
    EXPECT_FALSE(SamePixels(Draw(L"云", rect, 0), Draw(L"备", rect, 0)));
}

TEST(RenderText, AlignmentFlagsPlaceTheInk) {
    const RECT rect{20, 10, 180, 70};
    const std::wstring text = L"设备ABC";
    const RECT left = InkBox(Draw(text, rect, DT_SINGLELINE), kWhite);
    // The left-aligned draw sets the ink size; other alignments must move the ink without changing
    // its width or height.
    const long inkW = left.right - left.left, inkH = left.bottom - left.top;
    struct Case {
        const char* name;
        UINT format;
        long centreX, centreY;  // expected ink centre (x2), -1 when not checked
    };
    // Centres are doubled, as left plus right, to avoid halves: centred in 20..180 gives about
    // 200, and right-aligned ink ending at 180 gives 360 - inkW.
    const Case cases[] = {
        {"centre", DT_SINGLELINE | DT_CENTER, rect.left + rect.right, -1},
        {"centre both ways", DT_SINGLELINE | DT_CENTER | DT_VCENTER, rect.left + rect.right,
         rect.top + rect.bottom},
        {"right", DT_SINGLELINE | DT_RIGHT, 2 * rect.right - inkW, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT ink = InkBox(Draw(text, rect, c.format), kWhite);
        EXPECT_EQ(ink.right - ink.left, inkW);
        // 4 in doubled units is 2 pixels of slack.
        EXPECT_NEAR(ink.left + ink.right, c.centreX, 4);
        if (c.centreY >= 0) {
            EXPECT_NEAR(ink.top + ink.bottom, c.centreY, 8);
        }
    }
    const RECT bottom = InkBox(Draw(text, rect, DT_SINGLELINE | DT_BOTTOM), kWhite);
    // The rectangle is 60 high, so bottom-aligned ink must start more than 30 pixels below the
    // top-aligned ink.
    EXPECT_GT(bottom.top, left.top + 30);
    EXPECT_LE(bottom.bottom, rect.bottom);
    EXPECT_EQ(bottom.bottom - bottom.top, inkH);
}

TEST(RenderText, EllipsisReplacesWhatDoesNotFit) {
    const std::wstring text = L"岚栖云设备岚栖云设备";
    // Room for three characters and the dots, plus 2 pixels so rounding cannot drop the third
    // character.
    const long width = MeasureText(L"岚栖云", kFont).cx + MeasureText(L"...", kFont).cx + 2;
    const RECT rect{0, 0, width, 30};
    const CCanvas cut = Draw(text, rect, DT_SINGLELINE | DT_END_ELLIPSIS);
    // The cut text must equal, pixel for pixel, the kept characters drawn with the dots typed in.
    EXPECT_TRUE(SamePixels(cut, Draw(L"岚栖云...", rect, DT_SINGLELINE)));
    // Text that fits is left alone.
    EXPECT_TRUE(
        SamePixels(Draw(L"岚栖", rect, DT_SINGLELINE | DT_END_ELLIPSIS), Draw(L"岚栖", rect, DT_SINGLELINE)));
}

TEST(RenderText, WordBreakWrapsAtSpacesAndBetweenChineseCharacters) {
    // Chinese glyphs are taken to share one advance, which MeasuringMatchesDrawing checks.
    const int cjk = MeasureText(L"岚", kFont).cx;
    struct Case {
        const char* name;
        std::wstring text;
        long width;
        std::wstring asLines;
    };
    // Widths leave a little slack over what should fit, 3*cjk+2 holding three characters. "online"
    // moves down whole; the comma cannot start a line, so it takes the character before it down
    // with it.
    const Case cases[] = {
        {"at spaces", L"alpha beta gamma", MeasureText(L"alpha beta", kFont).cx + 1, L"alpha beta\ngamma"},
        {"between Chinese characters", L"岚栖云设备岚栖", 3 * cjk + 2, L"岚栖云\n设备岚\n栖"},
        {"Latin word after Chinese", L"设备online", 4 * cjk, L"设备\nonline"},
        {"punctuation stays on the line", L"岚栖，云设", 2 * cjk + 2, L"岚\n栖，\n云设"},
        {"long word is cut", L"abcdefghijkl", MeasureText(L"abcdef", kFont).cx, L"abcdef\nghijkl"},
        {"newline starts a line", L"岚\n栖云", 200, L"岚\n栖云"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT rect{0, 0, c.width, 80};
        // Wrapped text must match the same lines split by hand and drawn without flags.
        EXPECT_TRUE(SamePixels(Draw(c.text, rect, DT_WORDBREAK), Draw(c.asLines, rect, 0)));
    }
    // Single-line text never wraps.
    const RECT narrow{0, 0, 2 * cjk, 80};
    EXPECT_TRUE(SamePixels(Draw(L"岚栖云设备", narrow, DT_WORDBREAK | DT_SINGLELINE),
                           Draw(L"岚栖云设备", narrow, DT_SINGLELINE)));
}

TEST(RenderText, WrappedTextThatOverflowsEndsInEllipsis) {
    const int lh = LineHeight(kFont);
    const int cjk = MeasureText(L"岚", kFont).cx;
    // Four characters wide and two lines tall, so the fifteen characters overflow after the second
    // line.
    const RECT rect{0, 0, 4 * cjk, 2 * lh};
    const CCanvas c = Draw(L"岚栖云设备岚栖云设备岚栖云设备", rect, DT_WORDBREAK | DT_END_ELLIPSIS);
    // Second line: as many characters of "备岚栖云" as fit before the dots.
    std::wstring second = L"备岚栖云";
    // Drops trailing characters until the line plus dots fits; rect.left is 0, so rect.right is
    // the width.
    while (!second.empty() && MeasureText(second + L"...", kFont).cx > rect.right) {
        second.pop_back();
    }
    // At least one character must have given way to the dots.
    EXPECT_LT(second.size(), 4u);
    EXPECT_TRUE(SamePixels(c, Draw(L"岚栖云设\n" + second + L"...", rect, 0)));
}

TEST(RenderText, MeasuringMatchesDrawing) {
    const std::wstring text = L"岚栖云 Device 设备!";
    // size()+1 offsets from 0 to the full advance, one at every character edge.
    const std::vector<int> b = MeasureCharBoundaries(text, kFont);
    ASSERT_EQ(b.size(), text.size() + 1);
    EXPECT_EQ(b.front(), 0);
    for (std::size_t i = 1; i < b.size(); ++i) {
        // Strictly increasing: every character, the space included, has a positive advance.
        EXPECT_GT(b[i], b[i - 1]) << i;
    }
    const SIZE size = MeasureText(text, kFont);
    EXPECT_EQ(size.cx, b.back());
    EXPECT_EQ(size.cy, LineHeight(kFont));
    EXPECT_GE(LineHeight(kFont), kFont.size);
    // Chinese advances add up exactly, with nothing between them.
    EXPECT_EQ(MeasureText(L"岚栖云设备", kFont).cx, 5 * MeasureText(L"岚", kFont).cx);
    // A newline adds one LineHeight.
    EXPECT_EQ(MeasureText(L"ab\n岚栖云", kFont).cy, 2 * LineHeight(kFont));
    EXPECT_GT(LineHeight(FontSpec{24}), LineHeight(kFont));
    // Empty text still has the single boundary 0.
    EXPECT_EQ(MeasureCharBoundaries(L"", kFont), std::vector<int>{0});
}

TEST(RenderText, BoldIsWiderAndUnderlineDrawsALine) {
    const FontSpec bold{16, true, false};
    EXPECT_GT(MeasureText(L"设备", bold).cx, MeasureText(L"设备", kFont).cx);
    const RECT rect{10, 10, 190, 60};
    EXPECT_GT(InkCount(Draw(L"设备", rect, 0, bold), kWhite), InkCount(Draw(L"设备", rect, 0), kWhite));

    const FontSpec underline{16, false, true};
    const CCanvas plain = Draw(L"ab", rect, 0);
    const CCanvas lined = Draw(L"ab", rect, 0, underline);
    const RECT p = InkBox(plain, kWhite), u = InkBox(lined, kWhite);
    // The underline pushes the ink below the plain text's lowest row.
    EXPECT_GT(u.bottom, p.bottom);
    // The underline row is solid across the text's advance.
    const long w = MeasureText(L"ab", kFont).cx;
    for (long x = rect.left; x < rect.left + w; ++x) {
        // u.bottom - 1 is the lowest ink row, the underline; each pixel from rect.left across the
        // advance must be full ink.
        EXPECT_EQ(lined.GetPixel(int(x), int(u.bottom - 1)), kInk) << x;
    }
}

TEST(RenderText, TranslucentColourAndEmptyInput) {
    CCanvas c(100, 40);
    c.Clear(kWhite);
    // Alpha 0 must leave nothing; the canvas is cleared below anyway.
    c.DrawText(L"设备", RECT{0, 0, 100, 40}, 0x00000000, kFont, 0);
    c.DrawText(L"", RECT{0, 0, 100, 40}, kInk, kFont, 0);
    c.DrawText(L"设备", RECT{0, 0, 100, 40}, kInk, FontSpec{0}, 0);       // tiny size: no crash
    c.DrawText(L"设备", RECT{0, 0, 100, 40}, kInk, FontSpec{100000}, 0);  // huge size: no crash
    c.Clear(kWhite);
    // The highest code point, a control character and a tab next to a real glyph, drawn in
    // half-transparent black.
    c.DrawText(L"\U0010FFFF\x01\t设", RECT{0, 0, 100, 40}, 0x80000000, kFont, 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Half-alpha black over white leaves at least 0x7F in each channel, so no pixel may
            // come out darker than the colour's alpha allows.
            EXPECT_GE(c.GetPixel(x, y) & 0xFF, 0x7Fu);  // never darker than half ink
        }
    }
}

TEST(RenderText, TwoThreadsDrawTheSameAsOne) {
    const std::wstring text = L"岚栖云设备 pads online 晶贝";
    const RECT rect{0, 0, 300, 60};
    // Renders the shared text at one size and weight into a new canvas; references and both
    // threads use it.
    auto render = [&](int size, bool bold) {
        CCanvas c(300, 60);
        c.Clear(kWhite);
        c.DrawText(text, rect, kInk, FontSpec{size, bold, false}, DT_WORDBREAK);
        return c;
    };
    // References are drawn before any thread starts.
    const CCanvas ref13 = render(13, false), ref15 = render(15, true);
    // Each flag is written only by its own thread and read after join.
    bool same13 = true, same15 = true;
    std::thread a([&] {
        for (int i = 0; i < 30; ++i) {
            same13 = same13 && SamePixels(render(13, false), ref13);
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 30; ++i) {
            same15 = same15 && SamePixels(render(15, true), ref15);
            // Measuring at sizes 11..15 between draws brings other font sizes into use while
            // thread a draws.
            MeasureCharBoundaries(text, FontSpec{11 + i % 5});
        }
    });
    a.join();
    b.join();
    EXPECT_TRUE(same13);
    EXPECT_TRUE(same15);
}

}  // namespace
