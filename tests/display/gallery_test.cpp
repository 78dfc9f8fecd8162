// A skin window of the toolkit on a real X server: its picture on the screen, a real click on a button
// reaching it as a notification, and its caption dragging it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolkit/ComboUI.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/ToolkitMessageBox.h"
#include "platform/toolkit/WindowImplBase.h"
#include "tests/display/DisplayTestSupport.h"

namespace displaytest {
namespace {

class GalleryWindow : public DuiLib::WindowImplBase {
public:
    std::wstring GetWndClassName() const override { return L"DisplayGallery"; }
    std::wstring GetLayoutFile() const override { return L"Gallery.xml"; }
    void Notify(DuiLib::TNotifyUI& msg) override {
        notices.emplace_back(msg.sType, msg.pSender ? msg.pSender->GetName() : L"");
    }
    bool Noticed(const std::wstring& type, const std::wstring& sender) const {
        for (const auto& n : notices) {
            if (n.first == type && n.second == sender) {
                return true;
            }
        }
        return false;
    }
    // The centre of a control on the screen.
    POINT ScreenCentre(const std::wstring& name) {
        RECT window{};
        GetWindowRect(GetHWND(), &window);
        DuiLib::CControlUI* control = GetPaintManager().FindControl(name);
        if (!control) {
            return {-1, -1};
        }
        const RECT& r = control->GetPos();
        return {window.left + (r.left + r.right) / 2, window.top + (r.top + r.bottom) / 2};
    }

    std::vector<std::pair<std::wstring, std::wstring>> notices;
};

// A skin window of type Window from a skin folder, shown on the private X server.
template <class Window>
class SkinOnXvfb : public DisplayOnXvfb {
protected:
    // Call from SetUp after DisplayOnXvfb::SetUp; check HasFatalFailure afterwards.
    void Show(const std::string& folder, const wchar_t* title) {
        DuiLib::CPaintManagerUI::SetResourcePath(std::wstring(folder.begin(), folder.end()));
        ASSERT_TRUE(window_.Create(nullptr, title, WS_POPUP | WS_VISIBLE, 0));
        window_.CenterWindow();
    }
    void TearDown() override {
        if (IsWindow(window_.GetHWND())) {
            DestroyWindow(window_.GetHWND());
        }
        DisplayOnXvfb::TearDown();
    }

    Window window_;
};

class GalleryOnXvfb : public SkinOnXvfb<GalleryWindow> {
protected:
    void SetUp() override {
        DisplayOnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const char* source = std::getenv("OSTREL_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        Show(std::string(source) + "/skin/gallery/", L"display-gallery");
    }
    // Once the gallery is on the screen: its edit emptied and focused by a real click.
    void FocusEmptiedEdit(DuiLib::CControlUI*& edit) {
        testx::WindowGeometry g;
        ASSERT_TRUE(WaitShown("display-gallery", g));
        edit = window_.GetPaintManager().FindControl(L"Edit_Name");
        ASSERT_NE(edit, nullptr);
        edit->SetText(L"");
        POINT at = window_.ScreenCentre(L"Edit_Name");
        ASSERT_TRUE(WhilePumping([&] { return x_.Click(at.x, at.y); }));
        ASSERT_TRUE(PumpUntil([&] { return window_.Noticed(L"setfocus", L"Edit_Name"); }));
    }
};

TEST_F(GalleryOnXvfb, SkinIsOnTheScreenAndAButtonTakesARealClick) {
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-gallery", g));
    // The skin's size, centred on the 1600 x 900 screen.
    EXPECT_EQ(g.width, 800);
    EXPECT_EQ(g.height, 640);
    EXPECT_EQ(g.x, 400);
    EXPECT_EQ(g.y, 130);

    // The page background and the caption bar's colour, read back from the X server.
    std::string png = OutputPath("display-gallery.png");
    EXPECT_TRUE(WaitForScreen(png,
                              [&](const testx::ScreenImage& s) {
                                  return s.Pixel(g.x + 4, g.y + 320) == 0xF4F6F8 &&
                                         s.Pixel(g.x + 500, g.y + 12) == 0x2F3E4E &&
                                         s.Pixel(g.x - 2, g.y + 320) != 0xF4F6F8;
                              }))
        << "screenshot: " << png;

    POINT ok = window_.ScreenCentre(L"Button_OK");
    ASSERT_TRUE(WhilePumping([&] { return x_.Click(ok.x, ok.y); }));
    EXPECT_TRUE(PumpUntil([&] { return window_.Noticed(L"click", L"Button_OK"); }));
    EXPECT_FALSE(window_.Noticed(L"click", L"Button_Disabled"));
}

TEST_F(GalleryOnXvfb, KeyboardTextReachesTheClickedEdit) {
    DuiLib::CControlUI* edit = nullptr;
    ASSERT_NO_FATAL_FAILURE(FocusEmptiedEdit(edit));
    // Text goes through the text input of the keyboard (WM_CHAR), editing keys as key messages.
    ASSERT_TRUE(WhilePumping([&] { return x_.Type("Ab1x") && x_.Key("BackSpace"); }));
    EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"Ab1"; })) << edit->GetText().size();
    EXPECT_TRUE(window_.Noticed(L"textchanged", L"Edit_Name"));
    ASSERT_TRUE(WhilePumping([&] { return x_.Key("Return"); }));
    EXPECT_TRUE(PumpUntil([&] { return window_.Noticed(L"return", L"Edit_Name"); }));
}

// A message box is a window of its own on the screen. Once it is answered with a real click, the keys
// typed next reach the edit that had the focus before it, also with no window manager to hand the
// keyboard back.
TEST_F(GalleryOnXvfb, TypingAfterAMessageBoxReachesTheEditAgain) {
    DuiLib::CControlUI* edit = nullptr;
    ASSERT_NO_FATAL_FAILURE(FocusEmptiedEdit(edit));
    ASSERT_TRUE(WhilePumping([&] { return x_.Type("ab"); }));
    ASSERT_TRUE(PumpUntil([&] { return edit->GetText() == L"ab"; }));

    struct RestorePresenter {
        ~RestorePresenter() { SetMessageBoxPresenter(previous); }
        IMessageBoxPresenter* previous;
    } restore{GetMessageBoxPresenter()};
    DuiLib::InstallToolkitMessageBoxPresenter();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The box's nested loop runs on this thread; the user answers it from another.
        auto user = std::async(std::launch::async, [&] {
            testx::WindowGeometry box;
            const unsigned long id = x_.WaitForWindow("display-box");
            if (id == 0 || !x_.Geometry(id, box))
                return false;
            // The OK button (80 pixels wide) sits in the box's bottom-right corner; the second box is
            // clicked at the button's other end, so the two clicks make no double click.
            return x_.Click(box.x + box.width - (round == 1 ? 22 : 90), box.y + box.height - 29);
        });
        EXPECT_EQ(MessageBoxW(window_.GetHWND(), L"已保存", L"display-box", MB_OK), IDOK);
        ASSERT_TRUE(user.get());
        ASSERT_TRUE(WhilePumping([&] { return x_.WaitForWindowGone("display-box"); }));
        ASSERT_TRUE(WhilePumping([&] { return x_.Type("c"); }));
        EXPECT_TRUE(PumpUntil([&] { return edit->GetText().size() == 2u + round; }, 5000))
            << "typed text went nowhere: " << edit->GetText().size();
    }
    EXPECT_EQ(edit->GetText(), L"abcc");
}

// A box takes real keys as the platform's boxes do: Return answers with the default (first) button,
// Escape with the cancel button or the only one, and leaves a Yes/No box (which has none) open.
TEST_F(GalleryOnXvfb, ReturnAndEscapeAnswerAMessageBox) {
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-gallery", g));
    struct RestorePresenter {
        ~RestorePresenter() { SetMessageBoxPresenter(previous); }
        IMessageBoxPresenter* previous;
    } restore{GetMessageBoxPresenter()};
    DuiLib::InstallToolkitMessageBoxPresenter();
    const struct {
        UINT type;
        std::vector<std::string> keys;
        int answer;
    } cases[] = {
        {MB_OKCANCEL, {"Return"}, IDOK},
        {MB_OKCANCEL, {"Escape"}, IDCANCEL},
        {MB_OK, {"Return"}, IDOK},
        // Escape first: had it answered, the answer would be IDNO.
        {MB_YESNO, {"Escape", "Return"}, IDYES},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", first key " << c.keys.front());
        const std::string png = OutputPath("display-box-keys-" + std::to_string(++round) + ".png");
        // The box's nested loop runs on this thread; the user answers it from another.
        auto user = std::async(std::launch::async, [&] {
            if (x_.WaitForWindow("display-box") == 0)
                return false;
            testx::ScreenImage shot;
            x_.Screenshot(png, shot);
            for (const std::string& key : c.keys) {
                if (!x_.Key(key))
                    return false;
            }
            return true;
        });
        EXPECT_EQ(MessageBoxW(window_.GetHWND(), L"确定退出吗？", L"display-box", c.type), c.answer);
        ASSERT_TRUE(user.get());
        std::cout << "screenshot: " << png << "\n";
        ASSERT_TRUE(WhilePumping([&] { return x_.WaitForWindowGone("display-box"); }));
    }
}

TEST_F(GalleryOnXvfb, CaptionDragsTheWindowAndItsButtonStillClicks) {
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-gallery", g));

    // An empty place of the caption bar, dragged by (-100, +60).
    ASSERT_TRUE(WhilePumping([&] {
        return x_.Press(g.x + 500, g.y + 20) && x_.MoveTo(g.x + 450, g.y + 50) &&
               x_.Release(g.x + 400, g.y + 80);
    }));
    RECT rect{};
    EXPECT_TRUE(PumpUntil([&] {
        return GetWindowRect(window_.GetHWND(), &rect) && rect.left == g.x - 100 && rect.top == g.y + 60;
    })) << rect.left
        << "," << rect.top;

    testx::WindowGeometry moved;
    ASSERT_TRUE(WaitShown("display-gallery", moved));
    EXPECT_EQ(moved.x, g.x - 100);
    EXPECT_EQ(moved.y, g.y + 60);

    // The close button lies in the caption: a click there is a click, not a drag.
    POINT close = window_.ScreenCentre(L"Button_Close");
    ASSERT_TRUE(WhilePumping([&] { return x_.Click(close.x, close.y); }));
    EXPECT_TRUE(PumpUntil([&] { return window_.Noticed(L"click", L"Button_Close"); }));
    ASSERT_TRUE(GetWindowRect(window_.GetHWND(), &rect));
    EXPECT_EQ(rect.left, g.x - 100);
}

// What the toolkit shows over its controls, on the real screen: a tooltip after the pointer rests on a
// button, the system cursor the control under the pointer chooses, a scroll bar in an overflowing
// combo's drop box.
class OverlayWindow : public GalleryWindow {
public:
    std::wstring GetWndClassName() const override { return L"DisplayOverlays"; }
    std::wstring GetLayoutFile() const override { return L"Overlays.xml"; }
};

class OverlaysOnXvfb : public SkinOnXvfb<OverlayWindow> {
protected:
    void SetUp() override {
        DisplayOnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        folder_ = ::testing::TempDir() + "overlays-skin-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ + "Overlays.xml") << R"(<Window size="360,300">
            <VerticalLayout bkcolor="#FFF4F6F8" childpadding="10" padding="20,20,20,20">
            <Button name="Button_Tip" text="保存" height="36" width="120" bkcolor="#FF3C78B4"
                    textcolor="#FFFFFFFF" tooltip="保存当前设置"/>
            <Edit name="Edit_Text" height="30" width="200" bkcolor="#FFFFFFFF"/>
            <Combo name="Combo_Rows" height="30" width="200" bkcolor="#FFFFFFFF" dropboxsize="0,110">
              <ListLabelElement text="第一行" height="26"/><ListLabelElement text="第二行" height="26"/>
              <ListLabelElement text="第三行" height="26"/><ListLabelElement text="第四行" height="26"/>
              <ListLabelElement text="第五行" height="26"/><ListLabelElement text="第六行" height="26"/>
              <ListLabelElement text="第七行" height="26"/>
            </Combo></VerticalLayout></Window>)";
        Show(folder_, L"display-overlays");
    }
    void TearDown() override {
        SkinOnXvfb::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    std::string folder_;
};

TEST_F(OverlaysOnXvfb, TooltipAndCursorFollowThePointer) {
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-overlays", g));
    POINT button = window_.ScreenCentre(L"Button_Tip");
    ASSERT_TRUE(WhilePumping([&] { return x_.MoveTo(button.x, button.y); }));
    EXPECT_TRUE(PumpUntil([] { return GetShownCursor() == DuiLib::IDC_HAND; })) << GetShownCursor();
    ASSERT_TRUE(PumpUntil([&] { return !window_.GetPaintManager().GetShownToolTip().empty(); }));
    const RECT tip = window_.GetPaintManager().GetToolTipRect();
    const std::string png = OutputPath("display-tooltip.png");
    EXPECT_TRUE(WaitForScreen(png,
                              [&](const testx::ScreenImage& s) {
                                  return s.Pixel(g.x + tip.left + 2, g.y + tip.top + 2) == 0xFFFFE1 &&
                                         s.Pixel(g.x + tip.left, g.y + tip.top + 2) == 0x767676;
                              }))
        << "screenshot: " << png;
    std::cout << "screenshot: " << png << "\n";

    POINT edit = window_.ScreenCentre(L"Edit_Text");
    ASSERT_TRUE(WhilePumping([&] { return x_.MoveTo(edit.x, edit.y); }));
    EXPECT_TRUE(PumpUntil([] { return GetShownCursor() == DuiLib::IDC_IBEAM; })) << GetShownCursor();
    EXPECT_TRUE(PumpUntil([&] { return window_.GetPaintManager().GetShownToolTip().empty(); }));
}

TEST_F(OverlaysOnXvfb, OverflowingComboShowsItsScrollBar) {
    testx::WindowGeometry g;
    ASSERT_TRUE(WaitShown("display-overlays", g));
    POINT combo = window_.ScreenCentre(L"Combo_Rows");
    ASSERT_TRUE(WhilePumping([&] { return x_.Click(combo.x, combo.y); }));
    auto* box = dynamic_cast<DuiLib::CComboUI*>(window_.GetPaintManager().FindControl(L"Combo_Rows"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return box->GetDropScrollBarRect().right > 0; }));
    const RECT bar = box->GetDropScrollBarRect();
    const RECT thumb = box->GetDropScrollThumbRect();
    const std::string png = OutputPath("display-combo-scrollbar.png");
    EXPECT_TRUE(WaitForScreen(png,
                              [&](const testx::ScreenImage& s) {
                                  return s.Pixel(g.x + bar.left + 1, g.y + bar.bottom - 3) == 0xEEEEEE &&
                                         s.Pixel(g.x + (thumb.left + thumb.right) / 2, g.y + thumb.top + 3) ==
                                             0xA0A0A0;
                              }))
        << "screenshot: " << png;
    std::cout << "screenshot: " << png << "\n";
}

}  // namespace
}  // namespace displaytest
