// The charge page against the testbed: goods, orders for purchase and renewal, pay types, and the
// payment through the plain-HTTP gateway with its QR code or payment page, failures included.
#include <cstdio>

#include "UiTestSupport.h"
#include "api/QrPicture.h"
#include "ui/ChargePageUI.h"
#include "ui/PageThreads.h"

namespace ui_test {
namespace {

constexpr const char* kGoodsPath = "/marloauth/goods/getVipGoods.html";
constexpr const char* kBuyPath = "/marloauth/order/buy.html";
constexpr const char* kRechargePath = "/marloauth/order/recharge.html";
constexpr const char* kPayModesPath = "/marloauth/order/getPayModes.html";
constexpr const char* kGatewayPath = "/gateway.html";

// Pay-type rows in store order: the testbed's modes merge into the types 0, 1 and 2.
constexpr int kRowAlipay = 0;
constexpr int kRowBank = 1;
constexpr int kRowQr = 2;

// The texts zbarimg reads in a picture, one a line.
std::string ReadQrCodes(const std::string& png) {
    const std::string command = "/usr/bin/zbarimg --raw -q '" + png + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    std::string out;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

class ChargePage : public MainWindowTest {
protected:
    void TearDown() override {
        SetPageThreadStarterForTests(nullptr);
        MainWindowTest::TearDown();
    }

    CChargePageUI* Page() const { return frame_->GetChargePage(); }

    // Brings row `row` of a list into its visible part (the mouse wheel over the list, as a user
    // scrolls) and clicks the named control there; fails when the row cannot be brought into view.
    void ClickReachableRow(const wchar_t* list, int row, const wchar_t* name) {
        DuiLib::CControlUI* control = RowControl(list, row, name);
        ASSERT_NE(control, nullptr);
        auto* container = driver_->FindAs<DuiLib::CContainerUI>(list);
        const auto shown = [&] {
            driver_->Layout();
            driver_->PaintNow();
            const RECT view = container->GetPos();
            const RECT& r = control->GetPos();
            return r.top >= view.top && r.bottom <= view.bottom && r.left >= view.left &&
                   r.right <= view.right;
        };
        const RECT view = container->GetPos();
        const POINT inList{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
        for (int turn = 0; turn < 40 && !shown(); ++turn)
            driver_->Wheel(inList, control->GetPos().top < view.top ? 120 : -120);
        ASSERT_TRUE(shown()) << "the row lies outside the list's " << view.bottom - view.top << " pixels";
        const RECT& r = control->GetPos();
        ASSERT_TRUE(driver_->ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    }

    // Signs in, opens the charge page (renewing padCode when given), chooses goods and orders it.
    void OrderGoods(const char* padCode, int goods) {
        SignIn();
        Command(PAGE_CMD_CHARGE, reinterpret_cast<LPARAM>(padCode));
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
        ASSERT_EQ(Page()->CurrentItem(), 0);
        ClickInRow(L"List_Goods", goods, L"GoodList_GoodsName");
        ASSERT_TRUE(driver_->Click(L"Button_Apply_Order"));
        ASSERT_EQ(Page()->CurrentItem(), 1);
        ASSERT_FALSE(Page()->GetOrderId().empty());
    }

    // Chooses a pay-type row and starts the payment; waits until its result was handled.
    void Pay(int row) {
        ClickInRow(L"ChargeType_List", row, L"Option_ChargeType_Choose");
        const std::size_t before = World().server().RequestsTo(kGatewayPath).size();
        ASSERT_TRUE(driver_->Click(L"Button_Charge_Apply"));
        ASSERT_TRUE(WaitFor([&] { return World().server().RequestsTo(kGatewayPath).size() > before; }));
        ASSERT_TRUE(WaitFor([&] { return !Page()->HasPayments(); }));
        driver_->Pump();
    }

    // A QR payment whose gateway answers only after 300 ms.
    void StartSlowQrPayment() {
        OrderGoods(nullptr, 0);
        testbed::ScriptedReply slow;
        slow.body = R"({"resultCode":0,"resultInfo":"weixin://late"})";
        slow.delay = std::chrono::milliseconds(300);
        World().server().SetReply(kGatewayPath, slow);
        ClickInRow(L"ChargeType_List", kRowQr, L"Option_ChargeType_Choose");
        ASSERT_TRUE(driver_->Click(L"Button_Charge_Apply"));
    }

    void ScriptGateway(const std::string& body) {
        testbed::ScriptedReply reply;
        reply.body = body;
        World().server().SetReply(kGatewayPath, reply);
    }

    std::vector<std::string> opened_;
    void RecordOpened() {
        SetUrlOpener([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
    }
};

// A goods row's card is drawn in nine parts: however wide the row, its side borders are as thin as
// the picture's (not stretched into bars) and its rounded corners keep their size, in every state.
TEST_F(ChargePage, GoodsCardsKeepTheirBordersAndCorners) {
    SignIn();
    Command(PAGE_CMD_CHARGE, 0);
    auto* list = driver_->FindAs<DuiLib::CContainerUI>(L"List_Goods");
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->GetCount(), 2);
    ClickInRow(L"List_Goods", 1, L"GoodList_GoodsName");  // one row selected, the others normal
    driver_->Layout();
    driver_->PaintNow();
    for (int row = 0; row < 2; ++row) {
        DuiLib::CControlUI* card =
            frame_->GetPaintManager().FindSubControlByName(list->GetItemAt(row), L"GoodList_GoodsName");
        ASSERT_NE(card, nullptr);
        const RECT r = card->GetPos();
        ASSERT_GT(r.right - r.left, 200);
        const long middle = (r.top + r.bottom) / 2;
        const std::uint32_t fill = driver_->GetPixel(int(r.right - 30), int(middle)) & 0xFFFFFF;
        auto inked = [&](long x, long y) { return (driver_->GetPixel(int(x), int(y)) & 0xFFFFFF) != fill; };
        int left = 0, right = 0;
        for (long d = 0; d < 16; ++d) {
            left += inked(r.left + d, middle);
            right += inked(r.right - 1 - d, middle);
        }
        EXPECT_LE(left, 3) << "row " << row << ": the left border is " << left << " px thick";
        EXPECT_LE(right, 3) << "row " << row << ": the right border is " << right << " px thick";
        EXPECT_GE(left, 1) << "row " << row;
        // The rounded corner: its outermost pixel is the page's, three pixels in along the top it is
        // the border's.
        EXPECT_NE(driver_->GetPixel(int(r.left), int(r.top)) & 0xFFFFFF,
                  driver_->GetPixel(int(r.left) + 8, int(r.top) + 1) & 0xFFFFFF)
            << "row " << row;
        EXPECT_TRUE(inked(r.left + 8, r.top + 1) || inked(r.left + 8, r.top)) << "row " << row;
    }
}

TEST_F(ChargePage, GoodsListShowsEachGoodsWithItsPicturesAndGift) {
    SignIn();
    Command(PAGE_CMD_CHARGE, 0);
    ASSERT_NE(Page(), nullptr);
    EXPECT_FALSE(Page()->IsRenewMode());
    auto* list = driver_->FindAs<DuiLib::CContainerUI>(L"List_Goods");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 3);
    auto option = [&](int row) {
        return dynamic_cast<DuiLib::COptionUI*>(
            frame_->GetPaintManager().FindSubControlByName(list->GetItemAt(row), L"GoodList_GoodsName"));
    };
    EXPECT_EQ(option(0)->GetText(), L"普通设备月卡");
    EXPECT_EQ(option(1)->GetTag(), 1u);
    EXPECT_EQ(option(1)->GetNormalImage(), L"\\ServicePage\\right\\ChargePage\\ExpGoods_label_normal.png");
    EXPECT_EQ(option(2)->GetSelectedImage(), L"\\ServicePage\\right\\ChargePage\\Goods_label_pushed.png");
    EXPECT_EQ(driver_->GetText(L"Label_Money"), L"");
    // The order button keeps its place whether the gift line shows or not: a click aimed at it before
    // the line came still lands on it.
    auto orderButton = [&] {
        driver_->Layout();
        DuiLib::CControlUI* button = driver_->Find(L"Button_Apply_Order");
        return button ? button->GetPos() : RECT{};
    };
    const RECT orderAtFirst = orderButton();
    ASSERT_GT(orderAtFirst.right, orderAtFirst.left);

    const struct {
        int row;
        const wchar_t* money;
        const wchar_t* gift;  // null: hidden
    } cases[] = {{1, L"￥60.00", L"另赠100晶贝"}, {2, L"￥10.00", nullptr}, {0, L"￥30.00", L"另赠30晶贝"}};
    for (const auto& c : cases) {
        ClickInRow(L"List_Goods", c.row, L"GoodList_GoodsName");
        EXPECT_EQ(Page()->GetSelectedGoods(), c.row);
        EXPECT_EQ(driver_->GetText(L"Label_Money"), c.money);
        EXPECT_EQ(driver_->IsVisible(L"Label_Desc"), c.gift != nullptr);
        if (c.gift) {
            EXPECT_EQ(driver_->GetText(L"Label_Desc"), c.gift);
        }
        const RECT order = orderButton();
        EXPECT_EQ(order.top, orderAtFirst.top) << "row " << c.row;
        EXPECT_EQ(order.left, orderAtFirst.left) << "row " << c.row;
    }
}

// The scroll bar of each list comes on at its row count, and every row a list holds can be seen
// and chosen: with 12 goods and 6 pay types all rows fit, from 13 and 7 the scroll bar brings them in.
TEST_F(ChargePage, EveryRowOfTheListsCanBeSeenAndChosen) {
    for (int count : {12, 13}) {
        SCOPED_TRACE(count);
        {
            auto lock = World().service().Lock();
            Json::Value& goods = World().service().data().goods;
            for (Json::ArrayIndex i = 0; goods.size() < static_cast<Json::ArrayIndex>(count); ++i) {
                Json::Value more = goods[i % 3];
                more["goodsId"] = static_cast<int>(goods.size()) + 1;
                more["goodsPriceShow"] = "￥" + std::to_string(goods.size() + 1) + ".00";
                goods.append(more);
            }
        }
        SignIn();
        Command(PAGE_CMD_CHARGE, 0);
        auto* list = driver_->FindAs<DuiLib::CContainerUI>(L"List_Goods");
        ASSERT_EQ(list->GetCount(), count);
        EXPECT_EQ(list->GetVerticalScrollBar() != nullptr, count >= 13);
        for (int row = 0; row < count; ++row) {
            SCOPED_TRACE(row);
            ClickReachableRow(L"List_Goods", row, L"GoodList_GoodsName");
            EXPECT_EQ(Page()->GetSelectedGoods(), row);
        }
        Shot("charge-goods-" + std::to_string(count));
        Command(PAGE_CMD_LOGOUT, 0);
        World().RestoreData();
    }

    OrderGoods(nullptr, 0);
    for (int count : {6, 7}) {
        SCOPED_TRACE(count);
        Json::Value reply;
        reply["resultCode"] = 0;
        for (int type = 0; type < count; ++type) {
            Json::Value mode;
            mode["payType"] = std::to_string(type);
            mode["payTypeName"] = "t";
            mode["payModeCode"] = "CODE" + std::to_string(type);
            mode["payModePhoto"] = "";
            reply["resultInfo"].append(mode);
        }
        World().Reply(kPayModesPath, reply.toStyledString());
        Page()->ShowOrderInfo();
        auto* list = driver_->FindAs<DuiLib::CContainerUI>(L"ChargeType_List");
        ASSERT_EQ(list->GetCount(), count);
        EXPECT_EQ(list->GetVerticalScrollBar() != nullptr, count >= 7);
        for (int row = 0; row < count; ++row) {
            SCOPED_TRACE(row);
            ClickReachableRow(L"ChargeType_List", row, L"Option_ChargeType_Choose");
            EXPECT_EQ(Page()->GetSelectedPayType(), GetSessionStore().GetPayTypes()[row].payType);
        }
        Shot("charge-pay-types-" + std::to_string(count));
    }
}

TEST_F(ChargePage, OrderWithoutChosenGoodsSendsNothing) {
    SignIn();
    Command(PAGE_CMD_CHARGE, 0);
    boxes_.Expect(L"读取商品列表失败！", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_Apply_Order"));
    EXPECT_EQ(World().RequestCount(kBuyPath), 0u);
    EXPECT_EQ(World().RequestCount(kRechargePath), 0u);
    EXPECT_EQ(Page()->CurrentItem(), 0);
}

// A renewal orders with the pad's code and steps back to the device list; a purchase uses the buy
// request and steps back to the apply page.
TEST_F(ChargePage, RenewalAndPurchaseOrderAndStepBack) {
    const struct {
        const char* padCode;
        const char* path;
        const char* other;
        int back;
    } cases[] = {
        {"PAD0042", kRechargePath, kBuyPath, SERVICE_TAB_DEVICES},
        {nullptr, kBuyPath, kRechargePath, SERVICE_TAB_APPLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        World().server().ClearRequests();
        OrderGoods(c.padCode, 1);
        const auto orders = World().server().RequestsTo(c.path);
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(orders[0].form.at("goodsId"), "2");
        EXPECT_EQ(orders[0].form.count("padCode"), c.padCode ? 1u : 0u);
        if (c.padCode) {
            EXPECT_EQ(orders[0].form.at("padCode"), c.padCode);
        }
        EXPECT_EQ(World().RequestCount(c.other), 0u);
        EXPECT_EQ(driver_->GetText(L"Label_OrderId"), L"订单编号：" + Utf8ToWide(Page()->GetOrderId()));
        EXPECT_EQ(driver_->GetText(L"Label_OrderMeal"), L"套餐：VIP设备月卡");
        EXPECT_EQ(driver_->IsVisible(L"Label_DeviceName"), c.padCode != nullptr);
        auto* types = driver_->FindAs<DuiLib::CContainerUI>(L"ChargeType_List");
        ASSERT_EQ(types->GetCount(), 3);
        auto picture = [&](int row) {
            return frame_->GetPaintManager()
                .FindSubControlByName(types->GetItemAt(row), L"Label_ChargeType_Picture")
                ->GetBkImage();
        };
        // The service's own pictures are addresses, which the toolkit does not load: built-in pictures.
        EXPECT_EQ(picture(kRowAlipay), L"\\ServicePage\\right\\ChargePage\\Alipay_normal.png");
        EXPECT_EQ(picture(kRowBank), L"\\ServicePage\\right\\ChargePage\\bank_normal.png");
        // Back from the order view to the goods list, then out of the page.
        ASSERT_TRUE(driver_->Click(L"Button_Charge_back"));
        EXPECT_EQ(Page()->CurrentItem(), 0);
        ASSERT_TRUE(driver_->Click(L"Button_Charge_back"));
        EXPECT_EQ(ServiceTab(), c.back);
        Command(PAGE_CMD_LOGOUT, 0);
    }
}

TEST_F(ChargePage, RefusedOrderShowsTheServerText) {
    SignIn();
    World().Reply(kBuyPath, R"({"resultCode":5,"resultInfo":"商品已下架"})");
    Command(PAGE_CMD_CHARGE, 0);
    ClickInRow(L"List_Goods", 0, L"GoodList_GoodsName");
    boxes_.Expect(L"提交订单失败!商品已下架", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_Apply_Order"));
    EXPECT_EQ(Page()->CurrentItem(), 0);
}

// A pay type's picture is the server's when the toolkit can load it; one it cannot load (a name the
// skin lacks, an address) falls back to the built-in picture as an empty one does.
TEST_F(ChargePage, PayTypePictureFallsBackWhenItCannotBeLoaded) {
    OrderGoods(nullptr, 0);
    const struct {
        const char* type;
        const char* photo;
        const wchar_t* picture;
    } cases[] = {
        {"0", "alipay.png", L"\\ServicePage\\right\\ChargePage\\Alipay_normal.png"},
        {"0", "http://127.0.0.1:8680/images/alipay.png",
         L"\\ServicePage\\right\\ChargePage\\Alipay_normal.png"},
        {"0", "", L"\\ServicePage\\right\\ChargePage\\Alipay_normal.png"},
        {"2", "wxpay.png", L"\\ServicePage\\right\\ChargePage\\weixin_normal.png"},
        {"2", "..\\..\\etc\\passwd", L"\\ServicePage\\right\\ChargePage\\weixin_normal.png"},
        {"0", "\\ServicePage\\right\\ChargePage\\weixin_normal.png",
         L"\\ServicePage\\right\\ChargePage\\weixin_normal.png"},
        {"2", "ServicePage/right/ChargePage/Alipay_normal.png",
         L"ServicePage/right/ChargePage/Alipay_normal.png"},
        {"1", "icbc.png", L"\\ServicePage\\right\\ChargePage\\bank_normal.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.photo);
        Json::Value mode;
        mode["payType"] = c.type;
        mode["payTypeName"] = "t";
        mode["payModeCode"] = "CODE";
        mode["payModePhoto"] = c.photo;
        Json::Value reply;
        reply["resultCode"] = 0;
        reply["resultInfo"].append(mode);
        World().Reply(kPayModesPath, reply.toStyledString());
        Page()->ShowOrderInfo();
        auto* types = driver_->FindAs<DuiLib::CContainerUI>(L"ChargeType_List");
        ASSERT_EQ(types->GetCount(), 1);
        EXPECT_EQ(frame_->GetPaintManager()
                      .FindSubControlByName(types->GetItemAt(0), L"Label_ChargeType_Picture")
                      ->GetBkImage(),
                  c.picture);
    }
}

// A pay type without modes keeps its built-in picture and leaves nothing to pay with.
TEST_F(ChargePage, PayTypeWithoutModesAsksForAChoice) {
    World().Reply(kPayModesPath, R"({"resultCode":0,"resultInfo":[{"payType":"2","payTypeName":"扫码"}]})");
    OrderGoods(nullptr, 0);
    auto* types = driver_->FindAs<DuiLib::CContainerUI>(L"ChargeType_List");
    ASSERT_EQ(types->GetCount(), 1);
    EXPECT_EQ(frame_->GetPaintManager()
                  .FindSubControlByName(types->GetItemAt(0), L"Label_ChargeType_Picture")
                  ->GetBkImage(),
              L"\\ServicePage\\right\\ChargePage\\weixin_normal.png");
    ClickInRow(L"ChargeType_List", 0, L"Option_ChargeType_Choose");
    boxes_.Expect(L"请选择支付方式!", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_Charge_Apply"));
    EXPECT_EQ(World().RequestCount(kGatewayPath), 0u);
}

// The QR code drawn at "Draw_QRCode" is exactly the picture of the gateway's text, on every repaint.
TEST_F(ChargePage, QrPaymentDrawsTheGatewaysText) {
    OrderGoods("PAD0042", 0);
    Pay(kRowQr);
    ASSERT_EQ(Page()->CurrentItem(), 2);
    ASSERT_GT(Page()->GetQrModuleCount(), 0);
    const std::string text = "weixin://wxpay/bizpayurl?pr=" + Page()->GetOrderId();
    int n = 0;
    auto expected = MakeQrBitmap(text, n);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(n, Page()->GetQrModuleCount());
    // The code stands in the middle of its frame with a white margin of at least four modules (the
    // quiet zone readers need) between it and the frame's border.
    const RECT r = driver_->Find(L"Draw_QRCode")->GetPos();
    const int side = 4 * n;
    const long left = r.left + (r.right - r.left - side) / 2;
    const long top = r.top + (r.bottom - r.top - side) / 2;
    ASSERT_GE(left - r.left, 16 + 1);
    ASSERT_GE(top - r.top, 16 + 1);
    for (int paint = 0; paint < 2; ++paint) {
        driver_->PaintNow();
        int mismatches = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const unsigned char* px = expected.get() + (static_cast<std::size_t>(y) * 12 * n) + 3 * x;
                const std::uint32_t want = (px[2] << 16) | (px[1] << 8) | px[0];
                mismatches += (driver_->GetPixel(int(left) + x, int(top) + y) & 0xFFFFFF) != want ? 1 : 0;
            }
        }
        EXPECT_EQ(mismatches, 0);
        int marginInk = 0;
        for (long y = r.top + 1; y < r.bottom - 1; ++y) {
            for (long x = r.left + 1; x < r.right - 1; ++x) {
                const bool inCode = x >= left && x < left + side && y >= top && y < top + side;
                marginInk += !inCode && (driver_->GetPixel(int(x), int(y)) & 0xFFFFFF) != 0xFFFFFF;
            }
        }
        EXPECT_EQ(marginInk, 0);
    }
    if (const char* shot = std::getenv("OSTREL_CHARGE_SCREENSHOT"))
        driver_->SavePng(shot);
    // A QR reader nobody here wrote reads the drawn page back to the gateway's text.
    const std::string png = World().root() + "/charge-qr.png";
    ASSERT_TRUE(driver_->SavePng(png));
    ASSERT_EQ(::access("/usr/bin/zbarimg", X_OK), 0) << "zbarimg is missing: run scripts/bootstrap";
    EXPECT_EQ(ReadQrCodes(png), text + "\n");
    // The gateway request carried the order and the mode, and nothing of the HTTPS session.
    const auto sent = World().server().RequestsTo(kGatewayPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form.at("orderId"), Page()->GetOrderId());
    EXPECT_EQ(sent[0].form.at("payModeCode"), "WXQR");
    EXPECT_EQ(sent[0].form.count("sessionId"), 0u);
    ASSERT_TRUE(driver_->Click(L"Button_Charge_back"));
    EXPECT_EQ(Page()->CurrentItem(), 1);
}

// The HTTPS API's cookies stay with the API: the gateway request carries none.
TEST_F(ChargePage, GatewayRequestCarriesNoCookie) {
    testbed::ScriptedReply goods;
    {
        auto lock = World().service().Lock();
        Json::Value reply;
        reply["resultCode"] = 0;
        reply["resultInfo"] = World().service().data().goods;
        goods.body = reply.toStyledString();
    }
    goods.headers = {{"Set-Cookie", "api_sid=secret-cookie; Path=/"}};
    World().server().SetReply(kGoodsPath, goods);
    OrderGoods(nullptr, 0);
    Pay(kRowQr);
    const auto api = World().server().RequestsTo(kPayModesPath);
    ASSERT_FALSE(api.empty());
    EXPECT_EQ(api.back().cookies.count("api_sid"), 1u);  // the API's own handle keeps it
    const auto sent = World().server().RequestsTo(kGatewayPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].cookies.empty());
    EXPECT_EQ(sent[0].headers.count("Cookie"), 0u);
}

// Pay types 0 and 1 open exactly the gateway's address with the order's values, then the orders page.
TEST_F(ChargePage, PaymentPageOpensTheGatewaysAddress) {
    const struct {
        int row;
        const char* modeCode;
        const wchar_t* box;
    } cases[] = {{kRowAlipay, "ALIPAY", L"请前往支付宝进行支付！"},
                 {kRowBank, "ICBC", L"请进入网银进行支付"}};
    RecordOpened();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modeCode);
        opened_.clear();
        OrderGoods(nullptr, 0);
        boxes_.Expect(c.box, L"提示", IDOK);
        Pay(c.row);
        ASSERT_EQ(opened_.size(), 1u);
        EXPECT_EQ(opened_[0], World().server().PayOrigin() + "/pay.html?orderId=" + Page()->GetOrderId() +
                                  "&payModeCode=" + c.modeCode + "&os=pc");
        EXPECT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
        Command(PAGE_CMD_LOGOUT, 0);
    }
}

// Without a browser the link's own error box comes first; the road then goes on as with one: the
// payment box and the orders page. No wait popup is left over either box.
TEST_F(ChargePage, WithoutABrowserTheBankRoadGoesOnWithNoWaitPopupLeft) {
    SetUrlOpener([](const std::string&) { return false; });
    OrderGoods(nullptr, 0);
    auto noWaitPopup = [this] {
        EXPECT_EQ(frame_->GetWaitPopup(), nullptr);
        EXPECT_FALSE(frame_->IsWaitPopupShown());
    };
    boxes_
        .Expect(L"There is no application associated\nwith the given filename extension.", AppCaption(), IDOK)
        .OnOpen(noWaitPopup);
    boxes_.Expect(L"请进入网银进行支付", L"提示", IDOK).OnOpen(noWaitPopup);
    Pay(kRowBank);
    EXPECT_EQ(boxes_.Remaining(), 0u);
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
    SetUrlOpener(nullptr);
}

// Values appended to the address are percent-encoded; a non-ASCII address arrives as UTF-8.
TEST_F(ChargePage, PaymentAddressIsBuiltSafely) {
    const struct {
        const char* text;
        const wchar_t* address;  // empty: nothing may be opened
    } cases[] = {
        {"http://127.0.0.1:8680/pay.html",
         L"http://127.0.0.1:8680/pay.html?orderId=A%26B%3D1&payModeCode=X%20Y&os=pc"},
        {"HTTPS://pay.example/支付", L"HTTPS://pay.example/支付?orderId=A%26B%3D1&payModeCode=X%20Y&os=pc"},
        {"/bin/sh", L""},
        {"file:///etc/passwd", L""},
        {"javascript:alert(1)", L""},
        {"http://", L""},
        {"http:///etc/passwd", L""},
        {"http://host/a b", L""},
        {"www.example.com", L""},
        {"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CChargePageUI::PaymentPageAddress(c.text, "A&B=1", "X Y"), c.address) << c.text;
    }
}

// No failure of the gateway reads as a paid order: a failure box, nothing opened, no QR code.
TEST_F(ChargePage, GatewayFailuresShowTheFailure) {
    const std::string tooLong(8000, 'q');
    const struct {
        const char* label;
        int row;
        std::string body;  // empty: the connection is dropped
        const wchar_t* box;
        int tab;  // the service item afterwards
    } cases[] = {
        {"refusal", kRowQr, R"({"resultCode":7,"resultInfo":"订单已关闭"})", L"支付失败！订单已关闭",
         SERVICE_TAB_CHARGE},
        {"empty text", kRowQr, R"({"resultCode":0,"resultInfo":""})", L"支付失败！", SERVICE_TAB_CHARGE},
        {"empty text, page", kRowAlipay, R"({"resultCode":0,"resultInfo":""})", L"支付失败！",
         SERVICE_TAB_CHARGE},
        {"dropped connection", kRowAlipay, "", L"支付失败！", SERVICE_TAB_CHARGE},
        {"not JSON", kRowBank, "<html>busy</html>", L"支付失败！", SERVICE_TAB_CHARGE},
        {"shell path", kRowAlipay, R"({"resultCode":0,"resultInfo":"/bin/sh"})", L"支付失败！",
         SERVICE_TAB_CHARGE},
        {"local file", kRowBank, R"({"resultCode":0,"resultInfo":"file:///etc/passwd"})", L"支付失败！",
         SERVICE_TAB_CHARGE},
        {"QR text too long", kRowQr, R"({"resultCode":0,"resultInfo":")" + tooLong + R"("})",
         L"二维码生成失败！", SERVICE_TAB_DEVICES},
    };
    RecordOpened();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        OrderGoods(nullptr, 0);
        if (c.body.empty()) {
            World().ReplyClosed(kGatewayPath);
        } else {
            ScriptGateway(c.body);
        }
        boxes_.Expect(c.box, L"提示", IDOK);
        Pay(c.row);
        EXPECT_TRUE(opened_.empty());
        EXPECT_EQ(Page()->GetQrModuleCount(), 0);
        EXPECT_EQ(ServiceTab(), c.tab);
        EXPECT_FALSE(frame_->IsWaitPopupShown());
        World().server().ClearReplies();
        Command(PAGE_CMD_LOGOUT, 0);
    }
}

TEST_F(ChargePage, ExpiredSessionAtTheGatewayShowsNoBoxOfThePage) {
    OrderGoods(nullptr, 0);
    ScriptGateway(kExpired);
    // Only the main window's own box of the ended session.
    boxes_.Expect(CMainFramePage::GetErrorText(WM_SESSION_TIMEOUT), AppCaption(), IDOK);
    Pay(kRowQr);
    ASSERT_TRUE(WaitFor([&] { return boxes_.Remaining() == 0; }));
    EXPECT_EQ(Page()->GetQrModuleCount(), 0);
}

TEST_F(ChargePage, PayThreadThatCannotStartShowsTheFailure) {
    OrderGoods(nullptr, 0);
    SetPageThreadStarterForTests([](std::function<UINT()>) { return std::unique_ptr<CWorkerThread>(); });
    ClickInRow(L"ChargeType_List", kRowQr, L"Option_ChargeType_Choose");
    boxes_.Expect(L"支付失败！", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_Charge_Apply"));
    EXPECT_FALSE(frame_->IsWaitPopupShown());
    EXPECT_FALSE(Page()->HasPayments());
    EXPECT_EQ(World().RequestCount(kGatewayPath), 0u);
}

// A result that arrives after logout is dropped; the thread still ends and its record is freed.
TEST_F(ChargePage, ResultAfterLogoutIsDropped) {
    StartSlowQrPayment();
    Command(PAGE_CMD_LOGOUT, 0);
    EXPECT_FALSE(Page()->HasPayments());
    ASSERT_TRUE(WaitFor([&] { return Page()->RunningPayThreads() == 0; }));
    driver_->Pump();
    EXPECT_EQ(Page()->GetQrModuleCount(), 0);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
}

// The window goes while the gateway is still answering: the payment is given up and the pay thread
// joined while the window still takes and frees its record (the sanitizer build sees a leak or a late
// use otherwise).
TEST_F(ChargePage, ClosingTheWindowJoinsThePayThread) {
    StartSlowQrPayment();
    CloseWindow();
    EXPECT_LE(World().RequestCount(kGatewayPath), 1u);
}

// An order of the orders page opens at the order view: the last order with the id wins.
TEST_F(ChargePage, PayOrderOpensTheOrderView) {
    SignIn();
    GetSessionStore().SetOrders({
        OrderInfo(2, "ORD-9", "1", "PAD0001", 1, "普通设备月卡", 3000, "0", "2026-12-01"),
        OrderInfo(2, "ORD-9", "1", "PAD0002", 2, "VIP设备月卡", 6000, "0", "2026-12-02"),
    });
    const std::string id = "ORD-9";
    Command(PAGE_CMD_PAY_ORDER, reinterpret_cast<LPARAM>(id.c_str()));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
    EXPECT_EQ(Page()->CurrentItem(), 1);
    EXPECT_EQ(Page()->GetOrderId(), "ORD-9");
    EXPECT_EQ(driver_->GetText(L"Label_DeviceName"), L"设备名称：PAD0002");
    EXPECT_EQ(driver_->GetText(L"Label_OrderMeal"), L"套餐：VIP设备月卡");
    // An order without a goods name goes back to the goods list.
    GetSessionStore().SetOrders({OrderInfo(1, "ORD-10", "0", "", 1, "", 3000, "0", "2026-12-03")});
    const std::string other = "ORD-10";
    boxes_.Expect(L"获取商品信息失败！", L"提示", IDOK);
    Command(PAGE_CMD_PAY_ORDER, reinterpret_cast<LPARAM>(other.c_str()));
    EXPECT_EQ(Page()->CurrentItem(), 0);
}

}  // namespace
}  // namespace ui_test
