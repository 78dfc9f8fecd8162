// The pages on a private X server as a user meets them: the main window of this process is shown by
// the display, real X clicks choose rows, slots and pages, and X screenshots (kept beside the test
// program) show what the screen holds. The simulated service runs in this process, as in tests/ui.
#include <cstdlib>
#include <string>

#include "platform/display/Display.h"
#include "tests/display/DisplayTestSupport.h"
#include "tests/ui/DeviceListSupport.h"
#include "ui/ChargePageUI.h"
#include "ui/ChildPage.h"

namespace ui_test {

UiWorld* const g_world = static_cast<UiWorld*>(::testing::AddGlobalTestEnvironment(new UiWorld));
UiWorld& World() {
    return *g_world;
}

namespace {

using displaytest::PumpUntil;
using displaytest::WhilePumping;

bool IsWhite(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) > 0xF0 && ((rgb >> 8) & 0xFF) > 0xF0 && (rgb & 0xFF) > 0xF0;
}

class PagesOnScreen : public SignedInTest {
protected:
    void SetUp() override {
        if (!testx::XvfbSession::Available())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
        ASSERT_TRUE(x_.Start());
        ASSERT_TRUE(StartDisplay());
        shown_ = true;
        SignedInTest::SetUp();
        const unsigned long id = WhilePumping([&] { return x_.WaitForWindow("OstrelPlayer"); });
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(x_.Geometry(id, g_));
    }
    void TearDown() override {
        if (!shown_)
            return;
        SignedInTest::TearDown();
        StopDisplay();
    }

    // A real click at the centre of the control; then this thread handles what it brought until
    // done() holds.
    bool ClickOnScreen(DuiLib::CControlUI* control, const std::function<bool()>& done) {
        if (control == nullptr)
            return false;
        driver_->Layout();
        const RECT& r = control->GetPos();
        const int x = g_.x + static_cast<int>(r.left + r.right) / 2;
        const int y = g_.y + static_cast<int>(r.top + r.bottom) / 2;
        return WhilePumping([&] { return x_.Click(x, y); }) && PumpUntil(done);
    }
    bool ClickOnScreen(const wchar_t* name, const std::function<bool()>& done) {
        return ClickOnScreen(driver_->Find(name), done);
    }
    DuiLib::CControlUI* InRow(const wchar_t* list, int row, const wchar_t* name) {
        auto* container = driver_->FindAs<DuiLib::CContainerUI>(list);
        if (container == nullptr || row >= container->GetCount())
            return nullptr;
        return frame_->GetPaintManager().FindSubControlByName(container->GetItemAt(row), name);
    }

    // Screenshots until the window's area shows what the window painted (the share of equal pixels
    // in area), then keeps the last one beside the test program as name.png.
    bool ScreenShows(const std::string& name, RECT area, testx::ScreenImage& shot) {
        const std::string png = std::string(OSTREL_SCREENS_OUTPUT_DIR) + "/" + name + ".png";
        for (int attempt = 0; attempt < 100; ++attempt) {
            driver_->Layout();
            driver_->PaintNow();
            if (!WhilePumping([&] { return x_.Screenshot(png, shot); }))
                return false;
            int compared = 0;
            int equal = 0;
            for (long y = area.top; y < area.bottom; y += 2) {
                for (long x = area.left; x < area.right; x += 2) {
                    ++compared;
                    equal += shot.Pixel(g_.x + int(x), g_.y + int(y)) ==
                             (driver_->GetPixel(int(x), int(y)) & 0xFFFFFF);
                }
            }
            if (compared > 0 && equal * 100 >= compared * 99) {
                std::cout << "screenshot: " << png << "\n";
                return true;
            }
            PumpUntil([] { return false; }, 100);
        }
        return false;
    }
    // The share of a rectangle's screen pixels that are not white, in percent.
    int PercentInked(const testx::ScreenImage& shot, const RECT& r) const {
        int all = 0;
        int inked = 0;
        for (long y = r.top; y < r.bottom; ++y) {
            for (long x = r.left; x < r.right; ++x) {
                ++all;
                inked += IsWhite(shot.Pixel(g_.x + int(x), g_.y + int(y))) ? 0 : 1;
            }
        }
        return all == 0 ? 0 : inked * 100 / all;
    }
    RECT PageArea() const {
        DuiLib::CControlUI* page = driver_->Find(L"switch");
        return page != nullptr ? page->GetPos() : RECT{};
    }

    testx::XvfbSession x_;
    testx::WindowGeometry g_;
    bool shown_ = false;
};

// Twelve goods: every row lies in the list and a click on the last one chooses it. The order's pay
// types each show a picture that names them, and a click on a row's mark chooses that type.
TEST_F(PagesOnScreen, ChargeRowsCanBeChosenAndPayTypesToldApart) {
    {
        auto lock = World().service().Lock();
        Json::Value& goods = World().service().data().goods;
        while (goods.size() < 12) {
            Json::Value more = goods[goods.size() % 3];
            more["goodsId"] = static_cast<int>(goods.size()) + 1;
            goods.append(more);
        }
    }
    SignIn();
    Command(PAGE_CMD_CHARGE, 0);
    CChargePageUI* page = frame_->GetChargePage();
    ASSERT_TRUE(ClickOnScreen(InRow(L"List_Goods", 11, L"GoodList_GoodsName"),
                              [&] { return page->GetSelectedGoods() == 11; }));
    testx::ScreenImage shot;
    ASSERT_TRUE(ScreenShows("charge-twelve-goods", PageArea(), shot));
    const RECT list = driver_->Find(L"List_Goods")->GetPos();
    const RECT last = InRow(L"List_Goods", 11, L"GoodList_GoodsName")->GetPos();
    EXPECT_LE(last.bottom, list.bottom);

    ASSERT_TRUE(ClickOnScreen(L"Button_Apply_Order", [&] { return page->CurrentItem() == 1; }));
    ASSERT_TRUE(ScreenShows("charge-pay-types", PageArea(), shot));
    auto* types = driver_->FindAs<DuiLib::CContainerUI>(L"ChargeType_List");
    ASSERT_EQ(types->GetCount(), 3);
    std::vector<std::uint32_t> firstInk;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const RECT picture = InRow(L"ChargeType_List", row, L"Label_ChargeType_Picture")->GetPos();
        EXPECT_GE(PercentInked(shot, picture), 10);
        // The badge's colour tells the rows apart.
        firstInk.push_back(shot.Pixel(g_.x + int(picture.left) + 26, g_.y + int(picture.top) + 12));
    }
    EXPECT_NE(firstInk[0], firstInk[1]);
    EXPECT_NE(firstInk[1], firstInk[2]);
    EXPECT_NE(firstInk[0], firstInk[2]);
    ASSERT_TRUE(ClickOnScreen(InRow(L"ChargeType_List", 2, L"Option_ChargeType_Choose"),
                              [&] { return page->GetSelectedPayType() == 2; }));
}

// The selected slot left empty by the next page: no pad is selected and the details give way to the
// panel's hint, on the screen too.
TEST_F(PagesOnScreen, DeviceDetailsBelongToTheShownPage) {
    std::vector<PadSpec> pads = NumberedPads(5);
    static const char* const kNames[] = {"一号", "二号", "三号", "四号", "五号"};
    for (std::size_t i = 0; i < pads.size(); ++i)
        pads[i].name = kNames[i];
    SignInWith(pads);
    ASSERT_TRUE(ClickOnScreen(Slot(4).c_str(), [&] { return Devices()->SelectedSlot() == 3; }));
    testx::ScreenImage shot;
    ASSERT_TRUE(ScreenShows("device-list-slot-4", PageArea(), shot));
    EXPECT_EQ(driver_->GetText(L"Label_ServiceId"), L"四号");
    ASSERT_TRUE(ClickOnScreen(L"Button_RightPage", [&] { return Devices()->CurrentPage() == 1; }));
    EXPECT_EQ(Devices()->SelectedSlot(), -1);
    EXPECT_EQ(driver_->GetCurSel(L"switch_List"), 0);
    ASSERT_TRUE(ScreenShows("device-list-second-page", PageArea(), shot));
}

// The notice window the first poll opens lies over the service panel (the signed-in area below the
// caption bar) and nowhere else.
TEST_F(PagesOnScreen, NoticeWindowLiesOverThePanel) {
    {
        auto lock = World().service().Lock();
        Json::Value& list = World().service().data().notices;
        list = Json::Value(Json::arrayValue);
        list.append(testbed::SimulatedService::MakeNotice(1, "UN-1", "维护通知",
                                                          "今晚维护 http://127.0.0.1/m", "1", "0"));
    }
    SignIn(nullptr);
    CServiceUI* panel = Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        driver_->Pump();
        return panel->GetNoticeWindow() != nullptr;
    }));
    const HWND notice = panel->GetNoticeWindow()->GetHWND();
    RECT rc{};
    GetWindowRect(notice, &rc);
    const RECT area = panel->GetPos();
    EXPECT_EQ(rc.left, area.left);
    EXPECT_EQ(rc.top, area.top);
    EXPECT_EQ(rc.right, area.right);
    EXPECT_EQ(rc.bottom, area.bottom);
    testx::ScreenImage shot;
    RECT whole{4, 4, g_.width - 4, g_.height - 4};
    ASSERT_TRUE(ScreenShows("notice-window-over-the-panel", whole, shot));
    // The caption bar above the panel stays the window's own.
    EXPECT_GT(area.top, 30);
    EXPECT_EQ(shot.Pixel(g_.x + 500, g_.y + 20), driver_->GetPixel(500, 20) & 0xFFFFFF);
}

}  // namespace
}  // namespace ui_test
