// What the toolkit shows over the controls: tooltips after the hover delay, the mouse cursor each
// control chooses (handed to the window host, which makes it the system cursor), and the scroll bar of
// a combo's drop box whose rows overflow.
#include <gtest/gtest.h>

#include "ToolkitTestSupport.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/WindowHost.h"

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const char* kSkin = R"(<Window size="300,240"><VerticalLayout name="root" bkcolor="#FF204060">
    <Button name="tipbtn" text="提示" height="40" tooltip="保存当前设置"/>
    <Button name="plainbtn" text="普通" height="40"/>
    <Edit name="edit" height="30"/>
    <Label name="label" text="标签" height="30"/>
    <Combo name="combo" height="30" dropboxsize="0,80">
      <ListLabelElement text="一" height="26"/><ListLabelElement text="二" height="26"/>
      <ListLabelElement text="三" height="26"/><ListLabelElement text="四" height="26"/>
      <ListLabelElement text="五" height="26"/><ListLabelElement text="六" height="26"/>
    </Combo>
    <Combo name="shortcombo" height="30" dropboxsize="0,200">
      <ListLabelElement text="甲" height="26"/><ListLabelElement text="乙" height="26"/>
    </Combo></VerticalLayout></Window>)";

struct Fixture {
    TempSkin skin;
    VirtualClock clock{1000};
    SkinWindow window{L"", L"win.xml"};
    std::unique_ptr<CHeadlessDriver> driver;

    Fixture() {
        SetClock(&clock);
        skin.Write("win.xml", kSkin);
        window.Create(nullptr, L"覆盖", WS_POPUP | WS_VISIBLE, 0);
        driver = std::make_unique<CHeadlessDriver>(window);
        driver->Layout();
    }
    ~Fixture() {
        driver.reset();
        if (IsWindow(window.GetHWND()))
            DestroyWindow(window.GetHWND());
        SetClock(nullptr);
    }
    void Wait(std::uint64_t ms) {
        clock.Advance(ms);
        driver->Pump();
    }
    CPaintManagerUI& Pm() { return window.GetPaintManager(); }
};

// Records the cursors the toolkit hands to the host.
class CursorHost : public IWindowHost {
public:
    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowChanged(HWND) override {}
    void Present(HWND, const std::uint8_t*, int, int, int) override {}
    void CursorChanged(int id) override { cursors.push_back(id); }
    std::vector<int> cursors;
};

}  // namespace

TEST(ToolkitOverlays, TooltipShowsAfterTheHoverDelayAndGoesWithTheMouse) {
    Fixture f;
    const POINT over = f.driver->CentreOf(L"tipbtn");
    f.driver->MoveMouse(over);
    f.Wait(CPaintManagerUI::kToolTipDelayMs - 1);
    EXPECT_EQ(f.Pm().GetShownToolTip(), L"");
    f.Wait(1);
    ASSERT_EQ(f.Pm().GetShownToolTip(), L"保存当前设置");
    // Drawn over the controls, below the mouse, as a pale box with a border and the text.
    f.driver->PaintNow();
    const RECT tip = f.Pm().GetToolTipRect();
    EXPECT_GT(tip.top, over.y);
    EXPECT_EQ(f.driver->GetPixel((int)tip.left + 2, (int)tip.top + 2), 0xFFFFFFE1u);
    EXPECT_EQ(f.driver->GetPixel((int)tip.left, (int)tip.top + 2), 0xFF767676u);
    int dark = 0;
    for (long y = tip.top + 1; y < tip.bottom - 1; ++y)
        for (long x = tip.left + 1; x < tip.right - 1; ++x)
            dark += (f.driver->GetPixel((int)x, (int)y) & 0xFF) < 0x80;
    EXPECT_GT(dark, 10) << "the tooltip's text";

    // Onto a control without one: gone, and no timer brings it back.
    f.driver->MoveMouse(f.driver->CentreOf(L"plainbtn"));
    EXPECT_EQ(f.Pm().GetShownToolTip(), L"");
    f.Wait(CPaintManagerUI::kToolTipDelayMs * 2);
    EXPECT_EQ(f.Pm().GetShownToolTip(), L"");
    // Back, then a press before the delay is over: no tooltip.
    f.driver->MoveMouse(over);
    f.driver->PressMouse(over);
    f.Wait(CPaintManagerUI::kToolTipDelayMs);
    EXPECT_EQ(f.Pm().GetShownToolTip(), L"");
    f.driver->ReleaseMouse(over);
}

TEST(ToolkitOverlays, EachControlChoosesTheCursorTheHostShows) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    CursorHost host;
    struct HostScope {
        explicit HostScope(IWindowHost* h) { SetWindowHost(h); }
        ~HostScope() { SetWindowHost(nullptr); }
    } installed(&host);
    {
        Fixture f;
        struct Case {
            const wchar_t* control;
            int cursor;
        } cases[] = {
            {L"tipbtn", IDC_HAND}, {L"edit", IDC_IBEAM}, {L"label", IDC_ARROW},
            {L"combo", IDC_HAND},  {L"edit", IDC_IBEAM},
        };
        for (const Case& c : cases) {
            f.driver->MoveMouse(f.driver->CentreOf(c.control));
            ASSERT_FALSE(host.cursors.empty());
            EXPECT_EQ(host.cursors.back(), c.cursor) << WideToUtf8(c.control);
        }
        // Moving within the same control does not tell the host again.
        const std::size_t told = host.cursors.size();
        POINT at = f.driver->CentreOf(L"edit");
        f.driver->MoveMouse(POINT{at.x + 3, at.y});
        EXPECT_EQ(host.cursors.size(), told);
    }
}

TEST(ToolkitOverlays, OverflowingDropBoxHasAScrollBarThatScrollsItsRows) {
    Fixture f;
    auto* combo = f.driver->FindAs<CComboUI>(L"combo");
    auto* shortCombo = f.driver->FindAs<CComboUI>(L"shortcombo");
    ASSERT_TRUE(combo && shortCombo);
    ASSERT_TRUE(f.driver->Click(L"shortcombo"));
    EXPECT_EQ(shortCombo->GetDropScrollBarRect().right, 0) << "two rows fit: no bar";
    ASSERT_TRUE(f.driver->Click(L"shortcombo"));  // closes it

    ASSERT_TRUE(f.driver->Click(L"combo"));
    const RECT box = combo->GetDropBoxRect();
    const RECT bar = combo->GetDropScrollBarRect();
    ASSERT_GT(bar.right, bar.left) << "six rows of 26 in 80: a bar";
    EXPECT_EQ(bar.right, box.right);
    EXPECT_LE(combo->GetItemRectInDropBox(0).right, bar.left) << "rows leave room for it";
    RECT thumb = combo->GetDropScrollThumbRect();
    EXPECT_EQ(thumb.top, bar.top);
    EXPECT_LT(thumb.bottom - thumb.top, bar.bottom - bar.top);
    f.driver->PaintNow();
    EXPECT_EQ(f.driver->GetPixel((int)bar.left + 1, (int)bar.bottom - 3), 0xFFEEEEEEu);
    EXPECT_EQ(f.driver->GetPixel((int)(thumb.left + thumb.right) / 2, (int)thumb.top + 3), 0xFFA0A0A0u);

    // A press on the track below the thumb pages down; dragging the thumb to the top scrolls back.
    f.driver->ClickAt(POINT{(bar.left + bar.right) / 2, bar.bottom - 2});
    EXPECT_GT(combo->GetDropScrollPos(), 0);
    EXPECT_TRUE(f.driver->IsVisible(L"combo"));
    thumb = combo->GetDropScrollThumbRect();
    EXPECT_EQ(thumb.bottom, bar.bottom) << "at the end of the rows";
    const POINT grab{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    f.driver->MoveMouse(grab);
    f.driver->PressMouse(grab);
    f.driver->MoveMouse(POINT{grab.x, bar.top - 40}, true);
    f.driver->ReleaseMouse(POINT{grab.x, bar.top - 40});
    EXPECT_EQ(combo->GetDropScrollPos(), 0);
    // The box stayed open through all that, and a row still takes its click.
    const RECT row = combo->GetItemRectInDropBox(1);
    f.driver->ClickAt(POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2});
    EXPECT_EQ(combo->GetCurSel(), 1);
}
