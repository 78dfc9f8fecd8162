// The orders page against the simulated service: one row per order of the first reply page, the
// state buttons, paying an unpaid order and the failure box.
#include "AccountTestSupport.h"
#include "ui/OrderInfoPageUI.h"

namespace ui_test {
namespace {

// Builds one order the way the simulated service sends it. n only changes the id ("ORDT" + (1000 +
// n), so n = 2 gives "ORDT1002"). status is the raw orderStatus string, so a caller can pick a
// known, unknown or empty state. The create time is a millisecond count held in a string.
Json::Value OrderRecord(int n, const char* status) {
    Json::Value o;
    o["orderId"] = "ORDT" + std::to_string(1000 + n);
    o["orderType"] = "0";
    o["padName"] = "我的云手机一号";
    o["goodsId"] = 1;
    o["goodsName"] = "普通设备月卡";
    o["orderPrice"] = 3000;
    o["orderStatus"] = status;
    o["orderCreateTime"] = "1481846400000";
    return o;
}

// Fixture for the orders page. Open switches to the page and lays it out, List finds the table,
// and InRow looks for a control inside one list item. Each row reuses the same control names, so a
// search limited to the item is what picks that row's control.
class OrdersPage : public AccountPageTest {
protected:
    // The assertion stops the test if the command did not select the orders tab. The layout gives
    // the rows positions before anything reads them or clicks on them.
    void Open() {
        Command(PAGE_CMD_ORDER_LIST);
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
        driver_->Layout();
    }
    DuiLib::CListUI* List() const { return driver_->FindAs<DuiLib::CListUI>(L"OrderList"); }
    // Returns null for a row past the end of the list. The tests assert the row count before they
    // dereference a result.
    DuiLib::CControlUI* InRow(int row, const wchar_t* name) const {
        DuiLib::CControlUI* item = List()->GetItemAt(row);
        return item ? frame_->GetPaintManager().FindSubControlByName(item, name) : nullptr;
    }
    // Clicks the state button of a row where it is drawn.
    bool ClickState(int row) {
        // The row is scrolled into view and laid out again, so the button has a position before
        // its centre is clicked. The click goes through the window, so a disabled button simply
        // takes it. A true result only means the click was delivered; the tests check the tab
        // afterwards.
        List()->EnsureVisible(row);
        driver_->Layout();
        DuiLib::CControlUI* button = InRow(row, L"Button_OrderStatus");
        if (button == nullptr)
            return false;
        const RECT& r = button->GetPos();
        return driver_->ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
};

TEST_F(OrdersPage, OneRowPerOrderWithItsState) {
    SignInWithBalance(0);
    Open();
    // States of the seven orders in the simulated service's default data, in list order. Only the
    // unpaid order has an enabled button.
    const struct {
        const char* orderId;
        const wchar_t* state;
        bool enabled;
    } rows[] = {
        {"ORD201612160001", L"支付完成", false},     {"ORD201612160002", L"待付款", true},
        {"ORD201612160003", L"订单已取消", false},   {"ORD201612160004", L"设备分配成功", false},
        {"ORD201612160005", L"设备分配失败", false}, {"ORD201612160006", L"设备处理成功", false},
        {"ORD201612160007", L"设备处理失败", false},
    };
    ASSERT_EQ(List()->GetCount(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Row numbers are zero-padded to two digits and start at 01. Each state button's tag
        // equals its row index. With the store cut to one order, clicking row 1 shows the
        // not-found box.
        EXPECT_EQ(InRow(i, L"Label_Order_Num")->GetText(), L"0" + std::to_wstring(i + 1));
        EXPECT_EQ(InRow(i, L"Label_OrderId")->GetText(), Utf8ToWide(rows[i].orderId));
        EXPECT_EQ(InRow(i, L"Button_OrderStatus")->GetText(), rows[i].state);
        EXPECT_EQ(InRow(i, L"Button_OrderStatus")->IsEnabled(), rows[i].enabled);
        EXPECT_EQ(InRow(i, L"Button_OrderStatus")->GetTag(), static_cast<UINT_PTR>(i));
    }
    EXPECT_EQ(InRow(0, L"Label_Order_Meal")->GetText(), L"普通设备月卡");
    EXPECT_EQ(InRow(0, L"Label_Order_PadName")->GetText(), L"我的云手机一号");
    // The millisecond time string is shown as year-month-day hours:minutes:seconds.
    EXPECT_EQ(InRow(0, L"Label_Order_CreateTime")->GetText(), L"2016-12-16 08:00:00");
    Shot("orders");
}

// The columns stand apart under their heads ("ORD201612160001普通设备月卡" or "序号订单号" ran together),
// with the longest state text, and the table stands in the middle of the page.
TEST_F(OrdersPage, ColumnsStandApartUnderTheirHeads) {
    SignInWithBalance(0);
    Open();
    // At least four rows are needed so that row 3, which holds the longest state text, can be
    // checked next to row 0.
    ASSERT_GE(List()->GetCount(), 4);
    EXPECT_EQ(InRow(3, L"Button_OrderStatus")->GetText(), L"设备分配成功");
    for (int row : {0, 3}) {
        ExpectReadableTable(L"OrderInfoWindow", List()->GetItemAt(row),
                            {{L"OrderHead_Num", L"Label_Order_Num"},
                             {L"OrderHead_OrderId", L"Label_OrderId"},
                             {L"OrderHead_Meal", L"Label_Order_Meal"},
                             {L"OrderHead_CreateTime", L"Label_Order_CreateTime"},
                             {L"OrderHead_PadName", L"Label_Order_PadName"},
                             {L"OrderHead_Status", L"Button_OrderStatus"}});
    }
    Shot("orders");
}

TEST_F(OrdersPage, RowsOfTheFirstReplyPage) {
    SignInWithBalance(0);
    const struct {
        int orders;
        int rows;
        // The request asks for 15 orders per page, so 20 orders still give 15 rows. Six rows fit
        // without a scroll bar; seven need one.
        bool scrollBar;
    } cases[] = {{0, 0, false}, {6, 6, false}, {7, 7, true}, {12, 12, true}, {20, 15, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orders);
        EditData([&](testbed::SimulatedService::Data& d) {
            // The order array is replaced for each case so counts do not add up across cases. Open
            // fetches the list again after every edit.
            d.orders = Json::Value(Json::arrayValue);
            for (int i = 0; i < c.orders; ++i)
                d.orders.append(OrderRecord(i, "1"));
        });
        Open();
        ASSERT_EQ(List()->GetCount(), c.rows);
        EXPECT_EQ(List()->GetVerticalScrollBar() != nullptr, c.scrollBar);
        if (c.rows >= 10) {
            // From row ten on, the number is no longer padded. For 12 orders the last row shows
            // "12", and for 15 rows it shows "15".
            EXPECT_EQ(InRow(8, L"Label_Order_Num")->GetText(), L"09");
            EXPECT_EQ(InRow(c.rows - 1, L"Label_Order_Num")->GetText(), std::to_wstring(c.rows));
        }
    }
    // Only the last request is checked. Every Open asks for page 1 with 15 orders per page.
    const auto sent = Requests(kOrdersPath);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().form.at("pageNo"), "1");
    EXPECT_EQ(sent.back().form.at("pageSize"), "15");
}

TEST_F(OrdersPage, OnlyTheUnpaidOrderOpensTheOrderView) {
    SignInWithBalance(0);
    Open();
    // Row 0 is paid, so its disabled button takes the click and the orders tab stays. Row 1 is
    // unpaid and opens the charge tab.
    ASSERT_TRUE(ClickState(0));  // paid: the button is disabled
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
    ASSERT_TRUE(ClickState(1));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_CHARGE);
}

TEST_F(OrdersPage, RefreshLoadsTheListAgain) {
    SignInWithBalance(0);
    Open();
    // An appended order with status "0" (the unpaid state) becomes row 7 after refresh, with an
    // enabled button. This shows the refresh fetches the list again rather than reusing the old
    // one.
    EditData([](testbed::SimulatedService::Data& d) { d.orders.append(OrderRecord(1, "0")); });
    ASSERT_TRUE(driver_->Click(L"Button_RefreshOrder"));
    EXPECT_EQ(List()->GetCount(), 8);
    EXPECT_TRUE(InRow(7, L"Button_OrderStatus")->IsEnabled());
}

TEST_F(OrdersPage, ButtonOfAnOrderNoLongerListedIsNotFound) {
    SignInWithBalance(0);
    Open();
    // The store's list was refilled shorter after the rows were built.
    std::vector<OrderInfo> orders = GetSessionStore().GetOrders();
    orders.resize(1);
    GetSessionStore().SetOrders(orders);
    // The box's text is the one shown when the tag's index is past the store's list. The tab stays
    // on orders.
    boxes_.Expect(L"找不到订单信息", L"提示", IDOK);
    ASSERT_TRUE(ClickState(1));
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
}

TEST_F(OrdersPage, FailureShowsOneBoxAndAnEmptyList) {
    SignInWithBalance(0);
    Open();
    ASSERT_EQ(List()->GetCount(), 7);
    // The next orders reply fails with resultCode 2. The box text is a fixed prefix followed by
    // resultInfo. The list is emptied rather than keeping the earlier seven rows, and only one box
    // appears.
    World().Reply(kOrdersPath, R"({"resultCode":2,"resultInfo":"服务繁忙"})");
    boxes_.Expect(L"获取订单列表失败!服务繁忙", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"Button_RefreshOrder"));
    EXPECT_EQ(List()->GetCount(), 0);
    EXPECT_EQ(boxes_.Shown().size(), 1u);
}

TEST_F(OrdersPage, OddServerValuesAreShownSafely) {
    SignInWithBalance(0);
    EditData([](testbed::SimulatedService::Data& d) {
        d.orders = Json::Value(Json::arrayValue);
        Json::Value odd = OrderRecord(1, "9");
        // A time far out of range and a negative time both give empty text. Status "9" is shown as
        // sent and disabled, an empty status is shown empty, and a 4000-character name is kept
        // whole. PaintNow checks that painting copes with these values.
        odd["orderCreateTime"] = "99999999999999999999999999";
        d.orders.append(odd);
        odd = OrderRecord(2, "");
        odd["orderCreateTime"] = "-86400000";
        odd["goodsName"] = std::string(4000, 'g');
        d.orders.append(odd);
    });
    Open();
    ASSERT_EQ(List()->GetCount(), 2);
    EXPECT_EQ(InRow(0, L"Button_OrderStatus")->GetText(), L"9");
    EXPECT_FALSE(InRow(0, L"Button_OrderStatus")->IsEnabled());
    EXPECT_EQ(InRow(0, L"Label_Order_CreateTime")->GetText(), L"");  // beyond the year 3000
    EXPECT_EQ(InRow(1, L"Label_Order_CreateTime")->GetText(), L"");  // before 1970
    EXPECT_EQ(InRow(1, L"Button_OrderStatus")->GetText(), L"");
    EXPECT_EQ(InRow(1, L"Label_Order_Meal")->GetText().size(), 4000u);
    driver_->PaintNow();
}

TEST(OrderStatusText, KnownStatesByNameOthersAsSent) {
    const struct {
        const char* status;
        const wchar_t* text;
    } cases[] = {
        {"0", L"待付款"},
        {"1", L"支付完成"},
        {"2", L"订单已取消"},
        {"3", L"设备分配成功"},
        {"4", L"设备分配失败"},
        {"5", L"设备处理成功"},
        {"6", L"设备处理失败"},
        {"9", L"9"},
        {"", L""},
        {"00", L"00"},
    };
    // Statuses "0" to "6" get names. Any other string is passed through unchanged, including ""
    // and "00", so matching is on the exact string, not its numeric value. The result is ANSI text
    // and is widened for the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(AnsiToWide(COrderInfoPageUI::GetOrderStatusText(c.status)), c.text) << c.status;
}

}  // namespace
}  // namespace ui_test
