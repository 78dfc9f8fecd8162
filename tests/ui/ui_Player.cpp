// The player view in the main window: the advertisement for free pads on the virtual clock, pictures
// copied and painted 1:1 at the video control's top-left, and the mouse over the picture reaching the
// control node as pointer commands.
#include <vector>

#include "UiTestSupport.h"
#include "platform/win/WindowHost.h"
#include "session/ControlLink.h"
#include "session/StreamPlayer.h"
#include "testbed/ControlNode.h"
#include "ui/HorizontalLayoutTarget.h"
#include "ui/ShowPlayerUI.h"

namespace ui_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPad = "PAD-PLAY-1";

// A picture whose every pixel tells where it is: blue the column, green the row, red their high bits.
struct TestPicture {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;  // BGRA, bottom row first

    TestPicture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {
        for (int row = 0; row < h; ++row) {
            const int y = h - 1 - row;  // the picture's line held in this row
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * w + x) * 4];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(((x >> 8) & 0xF) | ((y >> 8) << 4));
                p[3] = 0xFF;
            }
        }
    }
    DuiLib::ARGB At(int x, int y) const {
        const std::uint8_t* p = &pixels[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
        return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    }
    VideoFrame* Record() {
        return new VideoFrame{pixels.data(), static_cast<std::int32_t>(pixels.size()), 0};
    }
};

class PlayerView : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_NE(View(), nullptr);
    }
    CShowPlayerUI* View() const { return frame_->GetPlayerView(); }
    // One pad in the store, the current one.
    void StorePad(const std::string& grade, int adSeconds, const ControlNode& node = ControlNode()) {
        PadInfo pad;
        pad.padCode = kPad;
        pad.controlCode = node.controlCode;
        pad.padGrade = grade;
        pad.adPlayTime = adSeconds;
        pad.videoUrl = "rtmp://127.0.0.1:9/live/";
        GetSessionStore().SetControlNodesAndPads({node}, {pad});
        GetSessionStore().SetCurrentPadCode(kPad);
    }
    int PlayerTab() const { return driver_->GetCurSel(L"Player_switch"); }
    std::wstring Countdown() const {
        CChildPage* popup = View()->GetAdPopup();
        if (popup == nullptr)
            return L"<none>";
        DuiLib::CControlUI* label = popup->GetPaintManager().FindControl(L"Label_playadTime");
        return label ? label->GetText() : L"<no label>";
    }
    void Tick() { Advance(1000); }
    RECT VideoRect() {
        driver_->Layout();
        return driver_->Find(L"PadPlayingVedioShow")->GetPos();
    }
    void Picture(TestPicture& picture) {
        Send(WM_VIDEO_SIZE, static_cast<WPARAM>(picture.width), picture.height);
        Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(picture.Record()));
    }
};

TEST_F(PlayerView, FreePadShowsTheAdvertisementWithItsCountdown) {
    StorePad("0", 5);
    Command(PAGE_CMD_START_PLAY);
    EXPECT_EQ(MainTab(), MAIN_TAB_PLAYER);
    EXPECT_EQ(PlayerTab(), 0);
    DuiLib::CWebBrowserUI* browser = View()->GetBrowser();
    ASSERT_NE(browser, nullptr);
    const std::vector<std::wstring> urls = {L"about:blank",
                                            L"http://" + Utf8ToWide(World().address()) + L"/ad/index.html"};
    EXPECT_EQ(browser->GetNavigatedUrls(), urls);
    // The page's host answers: 100 % zoom, no help menu, borders or scroll bars.
    EXPECT_EQ(browser->GetWebBrowserEventHandler(), View()->GetBrowserHandler());
    EXPECT_EQ(browser->GetHostCss(), L"BODY{Zoom:100%;}");
    EXPECT_EQ(browser->GetHostFlags() & 0x20000Eu, 0x20000Eu);
    EXPECT_EQ(Countdown(), L"5");
    ASSERT_NE(View()->GetAdPopup(), nullptr);
    EXPECT_EQ(::GetParent(View()->GetAdPopup()->GetHWND()), browser->GetHostWindow());

    // The countdown lies over none of the address the page shows: no pixel of the address text (drawn
    // with the popup hidden) is where the popup shows (where the pictures with and without it differ).
    HWND popup = View()->GetAdPopup()->GetHWND();
    driver_->Layout();
    const RECT area = browser->GetPos();
    auto picture = [&] {
        driver_->Layout();
        driver_->PaintNow();
        std::vector<DuiLib::ARGB> pixels;
        for (long y = area.top; y < area.bottom; ++y) {
            for (long x = area.left; x < area.right; ++x)
                pixels.push_back(driver_->GetPixel(int(x), int(y)) & 0xFFFFFF);
        }
        return pixels;
    };
    const std::vector<DuiLib::ARGB> shown = picture();
    ::ShowWindow(popup, SW_HIDE);
    const std::vector<DuiLib::ARGB> alone = picture();
    ::ShowWindow(popup, SW_SHOW);
    int countdown = 0;
    int text = 0;
    int covered = 0;
    for (std::size_t i = 0; i < alone.size(); ++i) {
        const bool underPopup = shown[i] != alone[i];
        const bool ink = alone[i] < 0x808080;
        countdown += underPopup;
        text += ink;
        covered += underPopup && ink;
    }
    EXPECT_GT(countdown, 150 * 20);
    EXPECT_GT(text, 50);
    EXPECT_EQ(covered, 0);
}

// A picture before the end: the fifth tick ends the advertisement. None: it stays at 0 until the
// first picture, which shows the video at once; the next tick closes the popup.
TEST_F(PlayerView, CountdownRunsFiveToZeroAndEndsOnceAPictureIsIn) {
    for (const bool pictureFirst : {true, false}) {
        SCOPED_TRACE(pictureFirst ? "picture before the end" : "picture after the end");
        StorePad("0", 5);
        Command(PAGE_CMD_START_PLAY);
        TestPicture picture(64, 48);
        if (pictureFirst)
            Picture(picture);
        EXPECT_EQ(PlayerTab(), 0);  // pictures during the advertisement leave it shown
        for (const wchar_t* left : {L"4", L"3", L"2", L"1"}) {
            Tick();
            EXPECT_EQ(Countdown(), left);
            EXPECT_EQ(PlayerTab(), 0);
        }
        Tick();
        if (pictureFirst) {
            EXPECT_EQ(View()->GetAdPopup(), nullptr);
            EXPECT_EQ(PlayerTab(), 1);
        } else {
            EXPECT_EQ(Countdown(), L"0");
            Tick();
            EXPECT_EQ(Countdown(), L"0");  // stays at 0 without a picture
            EXPECT_EQ(PlayerTab(), 0);
            Picture(picture);
            EXPECT_EQ(PlayerTab(), 1);
            EXPECT_NE(View()->GetAdPopup(), nullptr);
            Tick();
            EXPECT_EQ(View()->GetAdPopup(), nullptr);
        }
        // The timer is gone: more time changes nothing.
        const int elapsed = View()->GetAdElapsed();
        Advance(3000);
        EXPECT_EQ(View()->GetAdElapsed(), elapsed);
        frame_->ResetPlayState(false);
    }
}

TEST_F(PlayerView, PaidPadOrNoAdvertisementTimeGoesStraightToTheVideo) {
    const struct {
        const char* grade;
        int seconds;
    } cases[] = {{"1", 5}, {"0", 0}, {"0", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.grade) + " / " + std::to_string(c.seconds));
        StorePad(c.grade, c.seconds);
        Command(PAGE_CMD_START_PLAY);
        EXPECT_EQ(PlayerTab(), 1);
        EXPECT_EQ(View()->GetAdPopup(), nullptr);
        EXPECT_TRUE(View()->GetBrowser()->GetNavigatedUrls().empty());
        Advance(3000);
        EXPECT_EQ(View()->GetAdElapsed(), 0);  // no countdown timer runs
    }
}

TEST_F(PlayerView, UnknownCurrentPadShowsTheBoxAndChangesNothing) {
    StorePad("0", 5);
    GetSessionStore().SetCurrentPadCode("PAD-NOBODY");
    boxes_.Expect(L"未找到你要控制的设备信息，请重新连接!", L"提示", IDOK);
    Command(PAGE_CMD_START_PLAY);
    EXPECT_EQ(View()->GetAdPopup(), nullptr);
    Advance(2000);
    EXPECT_EQ(View()->GetAdElapsed(), 0);
}

// A picture larger than the control fills its top-left; a smaller one leaves the rest of the
// control to what was there before.
TEST_F(PlayerView, PictureIsPaintedOneToOneAtTheControlsTopLeftClippedToIt) {
    // The control becomes 600 x 1000: the window's size less the view's margins and the caption bar.
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 606, 1043, 0);
    StorePad("1", 0);
    Command(PAGE_CMD_START_PLAY);
    TestPicture tall(720, 1280);
    Picture(tall);
    driver_->PaintNow();
    const RECT video = VideoRect();
    ASSERT_EQ(video.right - video.left, 600);
    ASSERT_EQ(video.bottom - video.top, 1000);
    for (const POINT p : {POINT{0, 0}, POINT{599, 0}, POINT{0, 999}, POINT{599, 999}, POINT{300, 517}}) {
        EXPECT_EQ(driver_->GetPixel(video.left + p.x, video.top + p.y), tall.At(p.x, p.y))
            << p.x << "," << p.y;
    }
    // Beside the control (the view's margin) the picture does not reach.
    EXPECT_NE(driver_->GetPixel(video.right + 1, video.top + 10), tall.At(601, 10));

    TestPicture small(200, 100);
    Picture(small);
    driver_->PaintNow();
    EXPECT_EQ(driver_->GetPixel(video.left + 199, video.top + 99), small.At(199, 99));
    EXPECT_NE(driver_->GetPixel(video.left + 250, video.top + 50) & 0xFFFFFF, 0u + ((50 << 8) | 250));
    EXPECT_NE(driver_->GetPixel(video.left + 50, video.top + 150) & 0xFFFFFF, 0u + ((150 << 8) | 50));
}

// Stands where the display would: what each present of the main window covered.
class PresentRecorder : public IWindowHost {
public:
    struct Present {
        bool whole;
        RECT part;
    };
    std::vector<Present> presents;
    HWND window = nullptr;

    PresentRecorder() { SetWindowHost(this); }
    ~PresentRecorder() override { SetWindowHost(nullptr); }
    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowChanged(HWND) override {}
    void Present(HWND hwnd, const std::uint8_t*, int width, int height, int) override {
        if (hwnd == window)
            presents.push_back({true, RECT{0, 0, width, height}});
    }
    void PresentPart(HWND hwnd, const std::uint8_t*, int, int, int, const RECT& changed) override {
        if (hwnd == window)
            presents.push_back({false, changed});
    }
};

// While the picture is on show, a new one repaints and presents only where it lies; a minimised
// window paints nothing until it is restored, and then all of it.
TEST_F(PlayerView, NewPictureRepaintsOnlyItsPlaceAndAMinimisedWindowNothing) {
    PresentRecorder host;
    host.window = hwnd_;
    StorePad("1", 0);
    Command(PAGE_CMD_START_PLAY);
    TestPicture first(320, 240);
    Picture(first);
    driver_->Pump();
    const RECT video = VideoRect();
    ASSERT_FALSE(host.presents.empty());
    EXPECT_TRUE(host.presents.back().whole);  // the first picture shows the video tab

    host.presents.clear();
    TestPicture second(320, 240);
    second.pixels[0] = 0x5A;  // the bottom-left pixel differs
    Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(second.Record()));
    driver_->Pump();
    ASSERT_EQ(host.presents.size(), 1u);
    EXPECT_FALSE(host.presents[0].whole);
    const RECT part = host.presents[0].part;
    EXPECT_EQ(part.left, video.left);
    EXPECT_EQ(part.top, video.top);
    EXPECT_EQ(part.right, video.left + 320);
    EXPECT_EQ(part.bottom, video.top + 240);
    EXPECT_EQ(driver_->GetPixel(video.left, video.top + 239) & 0xFF, 0x5Au);

    ::ShowWindow(hwnd_, SW_MINIMIZE);
    driver_->Pump();
    host.presents.clear();
    Send(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(first.Record()));
    driver_->Pump();
    EXPECT_TRUE(host.presents.empty());
    ::ShowWindow(hwnd_, SW_RESTORE);
    driver_->Pump();
    ASSERT_FALSE(host.presents.empty());
    EXPECT_TRUE(host.presents.back().whole);
    EXPECT_EQ(driver_->GetPixel(video.left, video.top + 239), first.At(0, 239));
}

TEST_F(PlayerView, NewPictureSizeShowsBlackUntilTheNextPicture) {
    StorePad("1", 0);
    Command(PAGE_CMD_START_PLAY);
    driver_->PaintNow();
    const RECT video = VideoRect();
    // Before the first picture of a session the view paints itself: black.
    EXPECT_EQ(driver_->GetPixel(video.left + 5, video.top + 5) & 0xFFFFFF, 0u);
    TestPicture picture(320, 240);
    Picture(picture);
    driver_->PaintNow();
    EXPECT_EQ(driver_->GetPixel(video.left + 100, video.top + 7), picture.At(100, 7));
    // A new size (the stream restarted at another quality): black until its first picture.
    Send(WM_VIDEO_SIZE, 640, 360);
    driver_->PaintNow();
    for (const POINT p : {POINT{5, 5}, POINT{100, 7}, POINT{319, 239}})
        EXPECT_EQ(driver_->GetPixel(video.left + p.x, video.top + p.y) & 0xFFFFFF, 0u) << p.x << "," << p.y;
}

// Pictures whose size differs from the buffer are copied only as far as both reach; sizes no picture
// can have leave no buffer; painting never reads past the buffer (the sanitizer build checks).
TEST_F(PlayerView, MismatchedAndImpossibleSizesAreSafe) {
    StorePad("1", 0);
    Command(PAGE_CMD_START_PLAY);
    CShowPlayerUI* view = View();
    std::vector<std::uint8_t> big(4000, 0x7F);
    view->SetVideoSize(4, 4);
    view->TakeFrame(new VideoFrame{big.data(), static_cast<std::int32_t>(big.size()), 0});
    ASSERT_EQ(view->GetFrameBuffer().size(), 64u);
    EXPECT_EQ(view->GetFrameBuffer().back(), 0x7F);
    std::vector<std::uint8_t> part(8, 0x11);
    view->TakeFrame(new VideoFrame{part.data(), static_cast<std::int32_t>(part.size()), 0});
    EXPECT_EQ(view->GetFrameBuffer()[7], 0x11);
    EXPECT_EQ(view->GetFrameBuffer()[8], 0x7F);
    driver_->PaintNow();

    const struct {
        int width, height;
    } impossible[] = {{0, 720}, {1280, 0}, {-4, 4}, {70000, 70000}, {CShowPlayerUI::kMaxSide + 1, 2}};
    for (const auto& size : impossible) {
        view->SetVideoSize(size.width, size.height);
        EXPECT_TRUE(view->GetFrameBuffer().empty()) << size.width << "x" << size.height;
        view->TakeFrame(new VideoFrame{big.data(), static_cast<std::int32_t>(big.size()), 0});
        view->TakeFrame(new VideoFrame{nullptr, 0, 0});
        driver_->PaintNow();
    }
    view->TakeFrame(nullptr);
}

// The stream's own buffer is taken in place of a copy when it fits the view's; the view's last buffer
// goes back to the stream. Any other record is copied, and its buffer left as it was.
TEST_F(PlayerView, APictureInABufferOfTheSameSizeIsTakenWithoutACopy) {
    StorePad("1", 0);
    Command(PAGE_CMD_START_PLAY);
    CShowPlayerUI* view = View();
    view->SetVideoSize(4, 4);
    std::vector<std::uint8_t> stream(64, 0x22);
    const std::uint8_t* streamPixels = stream.data();
    view->TakeFrame(new VideoFrame{stream.data(), 64, 0, &stream});
    EXPECT_EQ(view->GetFrameBuffer().data(), streamPixels);
    EXPECT_EQ(view->GetFrameBuffer(), std::vector<std::uint8_t>(64, 0x22));
    EXPECT_EQ(stream, std::vector<std::uint8_t>(64, 0)) << "the view's buffer of the size's black";

    const struct {
        const char* name;
        std::size_t bufferSize;
        std::size_t offset;  // where the record's pixels lie in the buffer
        std::int32_t size;
    } copied[] = {
        {"a smaller buffer", 32, 0, 32},
        {"a larger buffer", 128, 0, 128},
        {"pixels not at the buffer's start", 128, 64, 64},
        {"a record smaller than its buffer", 64, 0, 16},
    };
    std::uint8_t fill = 0x30;
    for (const auto& c : copied) {
        SCOPED_TRACE(c.name);
        ++fill;
        std::vector<std::uint8_t> buffer(c.bufferSize, fill);
        const std::vector<std::uint8_t> before = buffer;
        const std::uint8_t* viewPixels = view->GetFrameBuffer().data();
        view->TakeFrame(new VideoFrame{buffer.data() + c.offset, c.size, 0, &buffer});
        EXPECT_EQ(view->GetFrameBuffer().data(), viewPixels);
        EXPECT_EQ(buffer, before);
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(c.size), 64);
        EXPECT_EQ(view->GetFrameBuffer()[count - 1], fill);
    }
}

// The view and the control node: a link that logs in and selects the pad, as the device list does.
class PlayerPointer : public PlayerView {
protected:
    void SetUp() override {
        PlayerView::SetUp();
        ASSERT_TRUE(node_.Start("127.0.0.1"));
    }
    void TearDown() override {
        GetControlLink().Close();
        PlayerView::TearDown();
        node_.Stop();
    }
    void Connect(const std::string& grade, int adSeconds) {
        StorePad(grade, adSeconds, ControlNode("ui-node", node_.Address(), node_.Port()));
        ASSERT_EQ(GetControlLink().Connect(kPad), 0u);
        ASSERT_TRUE(
            node_.WaitUntil([&] { return !node_.FramesOfType(testbed::kNodeSelectPad).empty(); }, 10s));
        Command(PAGE_CMD_START_PLAY);
        driver_->PaintNow();
    }
    // A marker behind what was sent: once it is in, everything sent before it is in too.
    void Flush() {
        GetControlLink().SendKey(3, 1, 0);
        const std::size_t want = ++markers_;
        ASSERT_TRUE(
            node_.WaitUntil([&] { return node_.FramesOfType(testbed::kNodeKeyUp).size() == want; }, 10s));
    }
    std::size_t PointerFrames() const {
        return node_.FramesOfType(testbed::kNodePointerDown).size() +
               node_.FramesOfType(testbed::kNodePointerUp).size() +
               node_.FramesOfType(testbed::kNodePointerMove).size();
    }

    testbed::ControlNode node_;
    std::size_t markers_ = 0;
};

TEST_F(PlayerPointer, MouseOverTheViewBecomesPointerCommandsRelativeToThePicture) {
    Connect("1", 0);
    // A margin beside the picture, inside the view (the skin's view is the picture's size, its edges
    // under the window's frame).
    auto* root = driver_->FindAs<DuiLib::CContainerUI>(L"ShowPlayerRoot");
    ASSERT_NE(root, nullptr);
    root->SetInset(RECT{20, 0, 20, 3});
    // Before the first picture nothing is sent.
    const RECT video = VideoRect();
    driver_->MoveMouse(POINT{video.left + 30, video.top + 30});
    Flush();
    EXPECT_EQ(PointerFrames(), 0u);

    TestPicture picture(64, 48);
    Picture(picture);
    driver_->MoveMouse(POINT{video.left + 40, video.top + 50});   // no button held: sent too
    driver_->PressMouse(POINT{video.left - 10, video.top + 20});  // 10 pixels left of the picture
    driver_->MoveMouse(POINT{video.left + 5, video.top + 25}, true);
    driver_->ReleaseMouse(POINT{video.left + 6, video.top + 26});
    Flush();
    const auto moves = node_.FramesOfType(testbed::kNodePointerMove);
    const auto downs = node_.FramesOfType(testbed::kNodePointerDown);
    const auto ups = node_.FramesOfType(testbed::kNodePointerUp);
    ASSERT_GE(moves.size(), 2u);
    ASSERT_EQ(downs.size(), 1u);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(moves.front().First(), 40);
    EXPECT_EQ(moves.front().Second(), 50);
    EXPECT_EQ(downs[0].First(), -10);
    EXPECT_EQ(downs[0].Second(), 20);
    EXPECT_EQ(moves.back().First(), 5);
    EXPECT_EQ(moves.back().Second(), 25);
    EXPECT_EQ(ups[0].First(), 6);
    EXPECT_EQ(ups[0].Second(), 26);
}

TEST_F(PlayerPointer, NothingIsSentWhileTheAdvertisementShows) {
    Connect("0", 2);
    TestPicture picture(64, 48);
    Picture(picture);
    ASSERT_EQ(PlayerTab(), 0);
    const RECT area = driver_->Find(L"ShowPlayerWindow")->GetPos();
    const POINT inside{area.left + 100, area.top + 100};
    driver_->MoveMouse(inside);
    driver_->PressMouse(inside);
    driver_->ReleaseMouse(inside);
    Flush();
    EXPECT_EQ(PointerFrames(), 0u);
    Tick();
    Tick();
    ASSERT_EQ(PlayerTab(), 1);
    driver_->PressMouse(inside);
    Flush();
    EXPECT_EQ(node_.FramesOfType(testbed::kNodePointerDown).size(), 1u);
}

}  // namespace
}  // namespace ui_test

namespace ui_test {
namespace {

// The drag layer: the dark rectangle follows the mouse while held, the layout itself stays.
TEST_F(PlayerView, DragLayerShowsWhereTheLayoutWouldGo) {
    EXPECT_EQ(View()->CreateCustomControl(L"HorizontalLayout"), nullptr);
    auto* target =
        dynamic_cast<CHorizontalLayout_Target*>(View()->CreateCustomControl(L"HorizontalLayout_Target"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetInterface(L"HorizontalLayout_Target"), target);
    EXPECT_EQ(target->GetInterface(L"Control"), target);
    EXPECT_EQ(target->GetInterface(L"HorizontalLayout"), nullptr);
    target->SetName(L"DragTarget");
    target->SetFloat(true);
    target->SetFixedXY(SIZE{100, 100});
    target->SetFixedWidth(200);
    target->SetFixedHeight(50);
    target->SetBkColor(0xFFFFFFFF);
    auto* root = driver_->FindAs<DuiLib::CContainerUI>(L"MainRoot");
    ASSERT_NE(root, nullptr);
    root->Add(target);
    driver_->Layout();
    const RECT home = target->GetPos();

    driver_->PressMouse(POINT{150, 120});
    ASSERT_TRUE(target->IsDragging());
    driver_->MoveMouse(POINT{190, 150}, true);
    driver_->PaintNow();
    const RECT moved = target->GetDragRect();
    EXPECT_EQ(moved.left, home.left + 40);
    EXPECT_EQ(moved.top, home.top + 30);
    // Black at alpha 0xAA over the layout's white.
    const DuiLib::ARGB shown = driver_->GetPixel(moved.left + 5, moved.top + 5);
    EXPECT_LT(shown & 0xFF, 0x60u);
    driver_->ReleaseMouse(POINT{190, 150});
    EXPECT_FALSE(target->IsDragging());
    driver_->PaintNow();
    EXPECT_EQ(target->GetPos().left, home.left);
    EXPECT_EQ(driver_->GetPixel(home.left + 5, home.top + 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(driver_->Manager().GetPostPaintCount(), 0);
}

}  // namespace
}  // namespace ui_test
