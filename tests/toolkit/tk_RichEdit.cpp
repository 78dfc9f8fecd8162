// The rich edit: text runs with character formats through the text-services messages, and
// hit-testing in window coordinates.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Appends text at the caret in a format, as a page does through the text-services object.
void Append(ITextServices* ts, const std::wstring& text, COLORREF color, bool link) {
    // Reads the current selection before inserting: with the caret collapsed, cr.cpMin is where
    // the new run begins, and the later selection and caret are computed from it.
    CHARRANGE cr;
    ts->TxSendMessage(EM_EXGETSEL, 0, (LPARAM)&cr, nullptr);
    ts->TxSendMessage(EM_REPLACESEL, FALSE, (LPARAM)text.c_str(), nullptr);
    // Selects just the inserted run; the length is in UTF-16 units, so "通知：" at an empty start
    // gives 0..3.
    CHARRANGE sel{cr.cpMin, cr.cpMin + (LONG)Utf16Length(text)};
    ts->TxSendMessage(EM_EXSETSEL, 0, (LPARAM)&sel, nullptr);
    CHARFORMATW cf;
    // Starts from the selection's current format, so members outside the widened mask keep their
    // values.
    ts->TxSendMessage(EM_GETCHARFORMAT, SCF_SELECTION, (LPARAM)&cf, nullptr);
    cf.dwMask |= CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_LINK;
    std::wcsncpy(cf.szFaceName, L"微软雅黑", 31);
    // yHeight is in twips: 200 is 10 points.
    cf.yHeight = 200;
    cf.crTextColor = color;
    // Bold and italic are in the mask but not in the effects, so every run comes out neither bold
    // nor italic.
    cf.dwEffects = link ? (CFE_UNDERLINE | CFE_LINK) : 0;
    LRESULT ok = 0;
    ts->TxSendMessage(EM_SETCHARFORMAT, SCF_SELECTION, (LPARAM)&cf, &ok);
    EXPECT_EQ(ok, 1);
    // Collapses the caret to the run's end so the next Append continues after it instead of
    // replacing it.
    CHARRANGE caret{sel.cpMax, sel.cpMax};
    ts->TxSendMessage(EM_EXSETSEL, 0, (LPARAM)&caret, nullptr);
}

// Each test gets a fresh skin and window holding one read-only rich edit, 120 px high, inside a
// 10,20,10,10 inset.
class RichEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        skin_.Write("rich.xml", R"(<Window size="420,200"><VerticalLayout name="root" inset="10,20,10,10">
            <RichEdit name="RichEdit_Content" height="120" readonly="true"/></VerticalLayout></Window>)");
        window_ = new SkinWindow(L"", L"rich.xml");
        ASSERT_TRUE(window_->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0));
        driver_ = std::make_unique<CHeadlessDriver>(*window_);
        driver_->Layout();
        edit_ = dynamic_cast<CRichEditUI*>(driver_->Find(L"RichEdit_Content"));
        ASSERT_NE(edit_, nullptr);
    }
    // The driver is dropped before the window it drives is destroyed, and the object is deleted
    // only after its HWND is gone.
    void TearDown() override {
        driver_.reset();
        DestroyWindow(window_->GetHWND());
        delete window_;
    }
    TempSkin skin_;
    SkinWindow* window_ = nullptr;
    std::unique_ptr<CHeadlessDriver> driver_;
    CRichEditUI* edit_ = nullptr;
};

}  // namespace

// The three runs cover positions 0..2, 3..15 (the 13-character link) and 16..18; the cases test
// both ends of each run.
TEST_F(RichEditTest, RunsKeepTheirFormats) {
    ITextServices* ts = edit_->GetTextServices();
    ASSERT_NE(ts, nullptr);
    Append(ts, L"通知：", RGB(75, 75, 75), false);
    Append(ts, L"http://a.cn/x", RGB(255, 255, 0), true);
    Append(ts, L" 结束", RGB(75, 75, 75), false);
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT;
    pf.dxStartIndent = 0;
    LRESULT ok = 0;
    ts->TxSendMessage(EM_SETPARAFORMAT, 0, (LPARAM)&pf, &ok);
    EXPECT_EQ(ok, 1);
    ts->Release();
    EXPECT_EQ(edit_->GetText(), L"通知：http://a.cn/x 结束");
    struct Case {
        long pos;
        COLORREF color;
        bool link;
    } cases[] = {{0, RGB(75, 75, 75), false},  {2, RGB(75, 75, 75), false},  {3, RGB(255, 255, 0), true},
                 {15, RGB(255, 255, 0), true}, {16, RGB(75, 75, 75), false}, {18, RGB(75, 75, 75), false}};
    for (const Case& c : cases) {
        CHARFORMATW cf = edit_->GetCharFormatAt(c.pos);
        EXPECT_EQ(cf.crTextColor, c.color) << c.pos;
        EXPECT_EQ((cf.dwEffects & CFE_LINK) != 0, c.link) << c.pos;
        EXPECT_EQ(cf.yHeight, 200) << c.pos;
        EXPECT_EQ(std::wstring(cf.szFaceName), L"微软雅黑") << c.pos;
    }
    // A record of the wrong size is refused.
    CHARFORMATW bad;
    // 12 is not the size of a CHARFORMATW, so the set must fail.
    bad.cbSize = 12;
    EXPECT_FALSE(edit_->SetCharFormat(bad));
    driver_->PaintNow();
}

// The expected positions count the emoji as two units: 'e', the sixth character, is position 6,
// 'g' is 8, and the length is 9.
TEST_F(RichEditTest, CharFromPosUsesWindowCoordinates) {
    edit_->SetText(L"abcd\U0001F600efg");
    RECT r = edit_->GetPos();
    POINT first = edit_->PosFromChar(0);
    // Character boundaries from the text measure, independent of the control's own layout.
    FontSpec font;
    // Converts the 200-twip height to pixels at 96 per inch: 200 * 96 / 1440 = 13 in integer
    // arithmetic.
    font.size = 200 * 96 / 1440;
    std::vector<long> left{first.x};
    // left[i] is the left edge of the i-th character of the string, built by adding up
    // single-character widths from the first character's position.
    for (wchar_t c : std::wstring(L"abcd\U0001F600efg"))
        left.push_back(left.back() + MeasureText(std::wstring(1, c), font).cx);
    // Aims at the middle of the first line, so each point is clearly inside it.
    long y = first.y + LineHeight(font) / 2;
    struct Case {
        POINT pt;
        long pos;
    } cases[] = {
        {{left[0] + 1, y}, 0},          {{left[1] - 1, y}, 1},
        {{left[2] + 1, y}, 2},          {{left[4] + 1, y}, 4},
        {{left[5] + 1, y}, 6},          {{left[7] + 1, y}, 8},
        {{r.left - 50, y}, 0},          {{left[8] + 40, y}, 9},
        {{left[2] + 1, r.top - 30}, 2}, {{left[2] + 1, r.bottom + 30}, 2},
    };
    // Points left of the control give 0, points past the end give 9, and points above or below the
    // line keep their column.
    for (const Case& c : cases) {
        EXPECT_EQ(edit_->CharFromPos(c.pt), c.pos) << c.pt.x << "," << c.pt.y;
    }
    EXPECT_EQ(edit_->GetTextLength(), 9);
}

TEST_F(RichEditTest, ClickCarriesItsPointForCharFromPos) {
    edit_->SetText(L"点这里 http://b.cn 打开");
    // Position 11 is the 'b' of the link; the offset of 2,5 puts the click inside that character.
    POINT at = edit_->PosFromChar(11);
    at.x += 2;
    at.y += 5;
    driver_->ClickAt(at);
    auto& entries = window_->recorder.entries;
    auto it = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.type == L"click"; });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->sender, L"RichEdit_Content");
    // The click notification carries the window point in its lParam, unchanged from where the
    // click landed.
    POINT pt{GET_X_LPARAM(it->lParam), GET_Y_LPARAM(it->lParam)};
    EXPECT_EQ(pt.x, at.x);
    EXPECT_EQ(pt.y, at.y);
    EXPECT_EQ(edit_->CharFromPos(pt), 11);
}

TEST_F(RichEditTest, WrappedLinesAreHitByLine) {
    std::wstring text(120, L'字');
    edit_->SetText(text);
    POINT p0 = edit_->PosFromChar(0);
    long secondLine = -1;
    // The first character whose top lies below character 0 starts the second line.
    for (long i = 1; i < 120; ++i) {
        if (edit_->PosFromChar(i).y > p0.y) {
            secondLine = i;
            break;
        }
    }
    ASSERT_GT(secondLine, 0);
    POINT p = edit_->PosFromChar(secondLine + 2);
    EXPECT_EQ(edit_->CharFromPos(POINT{p.x + 1, p.y + 3}), secondLine + 2);
    // A wrapped line starts at the same x as the first line, with no indent.
    EXPECT_EQ(edit_->PosFromChar(secondLine).x, p0.x);
}

// Lines wrap between words: no word of a Latin text (a link among them) is split over two lines, and
// a word longer than the whole line is cut where it overflows. Chinese text wraps between characters.
TEST_F(RichEditTest, WrapKeepsWordsWhole) {
    const struct {
        const char* what;
        std::wstring text;
    } cases[] = {
        {"words", L"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho"},
        {"a link among Chinese",
         L"活动详情请见官方网站说明 http://www.ostrel.example/notice/detail/2016 谢谢参与"},
    };
    for (const auto& c : cases) {
        edit_->SetText(c.text);
        int lines = 1;
        long lastY = edit_->PosFromChar(0).y;
        for (std::size_t start = 0; start < c.text.size();) {
            std::size_t end = c.text.find(L' ', start);
            if (end == std::wstring::npos)
                end = c.text.size();
            // Words starting at U+2E80 or above are treated as CJK, which may wrap between
            // characters, so only the other words are checked.
            if (c.text[start] < 0x2E80) {  // a Latin word stays on one line
                EXPECT_EQ(edit_->PosFromChar(long(start)).y, edit_->PosFromChar(long(end - 1)).y)
                    << c.what << ": " << WideToUtf8(c.text.substr(start, end - start));
            }
            // Counts every downward step between successive characters; the spaces between words
            // are skipped.
            for (std::size_t i = start; i < end; ++i) {
                const long y = edit_->PosFromChar(long(i)).y;
                lines += y > lastY;
                lastY = y;
            }
            start = end + 1;
        }
        EXPECT_GE(lines, 2) << c.what << ": the text should need more than one line";
    }
    // One word wider than the line is cut.
    const std::wstring longWord(90, L'w');
    edit_->SetText(longWord);
    // Ninety 'w' characters are wider than the line, so the last one lands on a lower line.
    EXPECT_GT(edit_->PosFromChar(89).y, edit_->PosFromChar(0).y);
    EXPECT_EQ(edit_->CharFromPos(edit_->PosFromChar(89)), 89);
}

// Text marked as a link is drawn in the edit's link colour, also when its format asks for yellow (which
// would not read on a light ground); plain text keeps its own colour.
TEST_F(RichEditTest, LinksAreDrawnInTheLinkColour) {
    ITextServices* ts = edit_->GetTextServices();
    Append(ts, L"通知通知 ", RGB(75, 75, 75), false);
    Append(ts, L"http://www.example.test", RGB(255, 255, 0), true);
    ts->Release();
    driver_->PaintNow();
    // Counts matching pixels across the x range of the characters from..to, in 20 rows from the
    // top of the first one; both ends must lie on one line.
    auto count = [&](long from, long to, auto&& pred) {
        const POINT a = edit_->PosFromChar(from);
        const POINT b = edit_->PosFromChar(to);
        int n = 0;
        for (long y = a.y; y < a.y + 20; ++y) {
            for (long x = a.x; x < b.x; ++x)
                n += pred(driver_->GetPixel(int(x), int(y)) & 0xFFFFFF);
        }
        return n;
    };
    auto yellowish = [](std::uint32_t rgb) {
        return (rgb >> 16) > 0xC0 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) < 0x80;
    };
    auto linkBlue = [](std::uint32_t rgb) { return (rgb & 0xFF) > 0x90 && (rgb >> 16) < 0x60; };
    auto grey = [](std::uint32_t rgb) { return rgb < 0xA0A0A0 && (rgb >> 16) == (rgb & 0xFF); };
    // "通知通知 " fills 0..4 and the 23-character link fills 5..27, so 5..28 covers just the link.
    EXPECT_EQ(count(5, 28, yellowish), 0);
    EXPECT_GT(count(5, 28, linkBlue), 40);
    EXPECT_GT(count(0, 4, grey), 10);
    // Only the drawing changes; the stored format keeps the yellow it was given.
    EXPECT_EQ(edit_->GetCharFormatAt(6).crTextColor, RGB(255, 255, 0));
}
