// The layered frame: its attribute texts, the picture with its hollow rectangles composited over the
// window that owns it, the presses it takes, the caption hit test, the drag that moves the owner, and
// its window's end with the main window.
#include <climits>

#include "UiTestSupport.h"
#include "ui/LayeredWnd.h"

namespace ui_test {
namespace {

using DuiLib::CLayeredWnd;

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(LayeredFrameText, FourNumbers) {
    const struct {
        const wchar_t* text;
        RECT expect;
    } cases[] = {
        {L"-10,-10,810,610", {-10, -10, 810, 610}},
        {L"1;2;3;4", {1, 2, 3, 4}},
        {L" 5, +6, -7,8", {5, 6, -7, 8}},
        {L"10,20", {10, 20, 0, 0}},  // missing numbers read as 0
        {L"", {0, 0, 0, 0}},
        {L"7", {7, 0, 0, 0}},
        // Exactly one character after each number: the second separator is read as the next number.
        {L"1,,2,3", {1, 0, 2, 3}},
        // Without digits nothing is read, and one character is skipped.
        {L"x7,8", {0, 7, 8, 0}},
        {L"99999999999,-99999999999,0,0", {INT_MAX, INT_MIN, 0, 0}},
    };
    for (const auto& c : cases) {
        const RECT got = CLayeredWnd::ParseFourNumbers(c.text);
        EXPECT_TRUE(SameRect(got, c.expect)) << WideToUtf8(c.text) << " -> " << Show(got);
    }
}

TEST(LayeredFrameText, PosGivesOffsetAndSize) {
    const struct {
        const wchar_t* pos;
        long x, y;
        int width, height;
    } cases[] = {
        {L"-10,-10,810,610", -10, -10, 820, 620},
        {L"0,0,100,50", 0, 0, 100, 50},
        {L"50,60,10,10", 50, 60, 0, 0},  // edges the wrong way round give no size, not a negative one
        {L"30", 30, 0, 0, 0},
        {L"-2147483648,0,2147483647,1", INT_MIN, 0, INT_MAX, 1},
    };
    for (const auto& c : cases) {
        CLayeredWnd frame;
        frame.SetAttribute(L"pos", c.pos);
        EXPECT_EQ(frame.GetFixedXY().cx, c.x) << WideToUtf8(c.pos);
        EXPECT_EQ(frame.GetFixedXY().cy, c.y) << WideToUtf8(c.pos);
        EXPECT_EQ(frame.GetFixedWidth(), c.width) << WideToUtf8(c.pos);
        EXPECT_EQ(frame.GetFixedHeight(), c.height) << WideToUtf8(c.pos);
    }
}

TEST(LayeredFrameText, HollowRectLines) {
    CLayeredWnd frame;
    frame.SetAttribute(L"HollowRect", L"[1,2,3,4]\n[10,20,30,40]\n");
    ASSERT_EQ(frame.GetHollowRects().size(), 2u);  // the trailing line feed adds nothing
    EXPECT_TRUE(SameRect(frame.GetHollowRects()[0], RECT{1, 2, 3, 4}));
    EXPECT_TRUE(SameRect(frame.GetHollowRects()[1], RECT{10, 20, 30, 40}));
    // A later value adds to the list; a line without a leading character loses its first digit.
    frame.SetAttribute(L"HollowRect", L"15,6,7,8\n\n(");
    ASSERT_EQ(frame.GetHollowRects().size(), 4u);
    EXPECT_TRUE(SameRect(frame.GetHollowRects()[2], RECT{5, 6, 7, 8}));
    EXPECT_TRUE(SameRect(frame.GetHollowRects()[3], RECT{0, 0, 0, 0}));
}

// A window of its own skin with a layered frame: an opaque red frame of 220 x 170 at -10, -10 over a
// blue window of 200 x 150, with two overlapping hollow rectangles and three buttons under the frame.
class LayeredOwner : public DuiLib::WindowImplBase {
public:
    std::wstring GetWndClassName() const override { return L"LayeredOwner"; }
    std::wstring GetSkinDirectory() const override { return L"skin\\layered-test\\"; }
    std::wstring GetLayoutFile() const override { return L"owner.xml"; }
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override {
        if (className != L"Layered")
            return nullptr;
        frame = new CLayeredWnd;
        return frame;
    }
    void Notify(DuiLib::TNotifyUI& msg) override {
        if (msg.sType == L"click" && msg.pSender)
            clicks.push_back(msg.pSender->GetName());
    }
    CLayeredWnd* frame = nullptr;
    std::vector<std::wstring> clicks;
};

class LayeredFrame : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = World().programFolder() + "/skin/layered-test";
        fs::create_directories(folder);
        WriteFile(folder + "/owner.xml", R"(<Window size="200,150">
  <Container name="root" bkcolor="#FF0000FF">
    <Button name="Covered" float="true" pos="0,0,40,40"/>
    <Button name="Through" float="true" pos="50,50,70,70"/>
    <Button name="Overlap" float="true" pos="92,92,108,108"/>
    <Layered name="Frame" pos="-10,-10,210,160" caption="0,0,0,30"
             HollowRect="[60,60,120,120]&#10;[100,100,160,140]&#10;" bkimage="red.png"/>
  </Container>
</Window>)");
        std::vector<std::uint8_t> red(220 * 170 * 4);
        for (std::size_t i = 0; i < red.size(); i += 4) {
            red[i + 2] = 0xFF;
            red[i + 3] = 0xFF;
        }
        ASSERT_TRUE(DuiLib::SavePng(folder + "/red.png", red.data(), 220, 170, 220 * 4));
        hwnd_ = owner_.Create(nullptr, L"LayeredOwner", WS_POPUP | WS_VISIBLE, 0);
        ASSERT_NE(hwnd_, nullptr);
        ASSERT_NE(owner_.frame, nullptr);
        popup_ = owner_.frame->GetHWND();
        ASSERT_NE(popup_, nullptr);
        driver_ = std::make_unique<DuiLib::CHeadlessDriver>(owner_);
    }
    void TearDown() override {
        driver_.reset();
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    }
    static RECT RectOf(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    LRESULT HitTest(int popupX, int popupY) {
        const RECT p = RectOf(popup_);
        return SendMessageW(popup_, WM_NCHITTEST, 0,
                            MAKELPARAM(static_cast<int>(p.left) + popupX, static_cast<int>(p.top) + popupY));
    }

    LayeredOwner owner_;
    HWND hwnd_ = nullptr;
    HWND popup_ = nullptr;
    std::unique_ptr<DuiLib::CHeadlessDriver> driver_;
};

TEST_F(LayeredFrame, PopupOfTheOwnerPlacedAtTheFirstPaint) {
    EXPECT_EQ(GetClassNameW(popup_), L"Layered");
    EXPECT_EQ(owner_.frame->GetClass(), L"Layered");
    EXPECT_EQ(GetParent(popup_), hwnd_);
    EXPECT_EQ(GetWindowStyle(popup_), 0x86000000u);
    EXPECT_EQ(GetWindowExStyle(popup_), 0x00080080u);
    RECT client{};
    GetClientRect(popup_, &client);
    EXPECT_EQ(client.right - client.left, 220);
    EXPECT_EQ(client.bottom - client.top, 170);
    EXPECT_FALSE(owner_.frame->IsMouseEnabled());
    EXPECT_FALSE(IsWindowVisible(popup_));

    SetWindowPos(hwnd_, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    driver_->PaintNow();
    EXPECT_TRUE(IsWindowVisible(popup_));
    const RECT p = RectOf(popup_);
    EXPECT_EQ(p.left, 290);
    EXPECT_EQ(p.top, 190);
    EXPECT_EQ(GetFocus(), hwnd_);
}

TEST_F(LayeredFrame, OverlappingHollowRectanglesKeepTheirOverlap) {
    driver_->PaintNow();
    const struct {
        int x, y;  // owner client coordinates; the popup's are 10 more
        DuiLib::ARGB expect;
    } cases[] = {
        {5, 5, 0xFFFF0000},      // frame
        {55, 55, 0xFF0000FF},    // first hollow rectangle only: the owner shows
        {95, 95, 0xFFFF0000},    // both: exclusive-or gives the overlap back to the frame
        {120, 115, 0xFF0000FF},  // second only
        {190, 140, 0xFFFF0000},  // frame
    };
    for (const auto& c : cases)
        EXPECT_EQ(driver_->GetPixel(c.x, c.y), c.expect) << c.x << "," << c.y;
}

TEST_F(LayeredFrame, PressesOnTheFrameAreTheFramesOnly) {
    driver_->PaintNow();
    SetFocus(popup_);
    EXPECT_TRUE(driver_->ClickAt(POINT{20, 20}));
    EXPECT_TRUE(driver_->ClickAt(POINT{100, 100}));
    EXPECT_TRUE(owner_.clicks.empty());
    EXPECT_EQ(GetFocus(), hwnd_);  // a press on the frame gives the keyboard to the main window
    EXPECT_TRUE(driver_->ClickAt(POINT{60, 60}));
    ASSERT_EQ(owner_.clicks.size(), 1u);
    EXPECT_EQ(owner_.clicks[0], L"Through");
}

TEST_F(LayeredFrame, CaptionHitTest) {
    const struct {
        const wchar_t* caption;
        int x, y;  // popup client coordinates
        LRESULT expect;
    } cases[] = {
        {L"0,0,0,30", 0, 0, HTCAPTION},      {L"0,0,0,30", 219, 29, HTCAPTION},
        {L"0,0,0,30", 100, 30, HTCLIENT},    {L"0,0,0,30", 100, 100, HTCLIENT},
        {L"10,5,20,30", 9, 10, HTCLIENT},    {L"10,5,20,30", 10, 10, HTCAPTION},
        {L"10,5,20,30", 199, 10, HTCAPTION}, {L"10,5,20,30", 200, 10, HTCLIENT},
        {L"10,5,20,30", 50, 4, HTCLIENT},    {L"0,0,0,0", 0, 0, HTCLIENT},
        {L"0,0,0,0", 100, 0, HTCLIENT},
    };
    for (const auto& c : cases) {
        owner_.frame->SetAttribute(L"caption", c.caption);
        SetFocus(popup_);
        const LRESULT got = HitTest(c.x, c.y);
        EXPECT_EQ(got, c.expect) << WideToUtf8(c.caption) << " at " << c.x << "," << c.y;
        if (got == HTCLIENT) {
            EXPECT_EQ(GetFocus(), hwnd_) << WideToUtf8(c.caption) << " at " << c.x << "," << c.y;
        }
    }
}

TEST_F(LayeredFrame, DraggingThePopupMovesTheOwnerByTheSameAmount) {
    driver_->PaintNow();
    const RECT ownerBefore = RectOf(hwnd_);
    const RECT popupBefore = RectOf(popup_);
    ASSERT_EQ(HitTest(100, 10), HTCAPTION);
    // What the desktop does with a caption press that moves: the popup follows the pointer.
    SetWindowPos(popup_, nullptr, popupBefore.left + 37, popupBefore.top - 12, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    RECT owner = RectOf(hwnd_);
    EXPECT_EQ(owner.left, ownerBefore.left + 37);
    EXPECT_EQ(owner.top, ownerBefore.top - 12);
    EXPECT_EQ(owner.right - owner.left, 200);
    // The owner dragged by its own caption takes the popup along, so the frame stays in place on it.
    SetWindowPos(hwnd_, nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const RECT popup = RectOf(popup_);
    EXPECT_EQ(popup.left, 390);
    EXPECT_EQ(popup.top, 290);
    EXPECT_EQ(driver_->GetPixel(5, 5), 0xFFFF0000u);
}

TEST_F(LayeredFrame, PopupEndsWithItsOwner) {
    ASSERT_TRUE(IsWindow(popup_));
    DestroyWindow(hwnd_);
    EXPECT_FALSE(IsWindow(popup_));
}

// The main window's own frame from "OstrelPlayUI.xml".
using MainWindowLayered = MainWindowTest;

TEST_F(MainWindowLayered, FrameOfTheMainSkin) {
    DuiLib::CLayeredWnd* frame = frame_->GetLayeredFrame();
    ASSERT_NE(frame, nullptr);
    HWND popup = frame->GetHWND();
    ASSERT_TRUE(IsWindow(popup));
    EXPECT_EQ(GetParent(popup), hwnd_);
    driver_->PaintNow();
    EXPECT_TRUE(IsWindowVisible(popup));
    RECT main{};
    RECT around{};
    GetWindowRect(hwnd_, &main);
    GetWindowRect(popup, &around);
    EXPECT_EQ(around.left, main.left + frame->GetFixedXY().cx);
    EXPECT_EQ(around.top, main.top + frame->GetFixedXY().cy);
    // The frame's border lies over the window's left edge; inside, the window shows through.
    const DuiLib::ARGB edge = driver_->GetPixel(1, 300);
    const DuiLib::ARGB inside = driver_->GetPixel(20, 300);
    EXPECT_NE(edge, inside);
    EXPECT_GT(edge & 0xFF, (edge >> 16) & 0xFF);  // blue over red: the frame's colour
    ShowWindow(popup, SW_HIDE);
    driver_->PaintNow();
    EXPECT_EQ(driver_->GetPixel(1, 300), inside);
}

TEST_F(MainWindowLayered, ClosingTheWindowClosesTheFrame) {
    ASSERT_NE(frame_->GetLayeredFrame(), nullptr);
    HWND popup = frame_->GetLayeredFrame()->GetHWND();
    ASSERT_TRUE(driver_->Click(L"closebtn"));
    driver_->Pump();
    EXPECT_FALSE(IsWindow(hwnd_));
    EXPECT_FALSE(IsWindow(popup));
}

}  // namespace
}  // namespace ui_test
