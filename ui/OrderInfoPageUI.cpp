/*
 * Fills the orders list from the session store after asking the server for the orders, and turns a
 * click on an unpaid order's state button into a pay command to the main window. Each row's state
 * button carries the order's index as its tag. PayOrder reads that tag back as an index into a
 * fresh copy of the store's orders, so it names the right order only while the store keeps the
 * same order list.
 */
#include "ui/OrderInfoPageUI.h"

#include <vector>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/TextHelpers.h"
#include "platform/win/CodePage.h"
#include "ui/PageCommands.h"
#include "ui/PageSkin.h"
#include "ui/ServicePage.h"
#include "ui/ServicePageParts.h"

namespace {

// Only orders with this status keep the state button enabled, so only unpaid orders can be clicked
// to pay.
constexpr const char* kUnpaid = "0";

}  // namespace

COrderInfoPageUI::COrderInfoPageUI(const std::wstring& pageName, const std::wstring& skinFile,
                                   DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent) {}

// An unknown status, such as "9", is returned unchanged.
std::string COrderInfoPageUI::GetOrderStatusText(const std::string& orderStatus) {
    static const struct {
        const char* status;
        const wchar_t* text;
    } kStates[] = {
        {"0", L"待付款"},       {"1", L"支付完成"},     {"2", L"订单已取消"},   {"3", L"设备分配成功"},
        {"4", L"设备分配失败"}, {"5", L"设备处理成功"}, {"6", L"设备处理失败"},
    };
    for (const auto& state : kStates) {
        if (orderStatus == state.status)
            return WideToAnsi(state.text);
    }
    return orderStatus;
}

void COrderInfoPageUI::LoadOrderList(HWND mainWnd) {
    auto* list = Find<DuiLib::CListUI>(L"OrderList");
    if (list == nullptr)
        return;
    list->RemoveAll();

    ApiRequest request;
    request.type = REQ_GET_ORDERS;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    // An expired session ends the load quietly and leaves the list emptied.
    if (request.reply.sessionExpired)
        return;
    if (result != 0) {
        PageBox(mainWnd, L"获取订单列表失败!" + AnsiToWide(request.reply.resultInfo));
        return;
    }
    const std::vector<OrderInfo> orders = GetSessionStore().GetOrders();
    for (std::size_t i = 0; i < orders.size(); ++i) {
        // A row that fails to build is skipped, but i still advances, so the tags keep matching
        // the store's positions.
        DuiLib::CControlUI* row = service_page::AddListRow(*list, L"order_list_label.xml", m_manager, i);
        if (row == nullptr)
            continue;
        const OrderInfo& order = orders[i];
        service_page::SetRowNumber(m_manager, row, L"Label_Order_Num", i);
        service_page::SetRowText(m_manager, row, L"Label_OrderId", AnsiToWide(order.orderId));
        service_page::SetRowText(m_manager, row, L"Label_Order_Meal", AnsiToWide(order.goodsName));
        service_page::SetRowText(m_manager, row, L"Label_Order_CreateTime",
                                 AnsiToWide(FormatServerTime(order.orderCreateTime)));
        service_page::SetRowText(m_manager, row, L"Label_Order_PadName", AnsiToWide(order.padName));
        if (auto* button = FindPageControl<DuiLib::CControlUI>(m_manager, row, L"Button_OrderStatus")) {
            button->SetEnabled(order.orderStatus == kUnpaid);
            button->SetText(AnsiToWide(GetOrderStatusText(order.orderStatus)));
            button->SetTag(i);
        }
    }
    // More than six rows turn the bar on.
    service_page::ShowScrollBarFrom(*list, 7);
}

void COrderInfoPageUI::PayOrder(UINT_PTR index, HWND mainWnd) {
    const std::vector<OrderInfo> orders = GetSessionStore().GetOrders();
    // A store that holds fewer orders than when the rows were built ends here with a box.
    if (index >= orders.size()) {
        PageBox(mainWnd, L"找不到订单信息");
        return;
    }
    // The main window may refill the order list while it handles the command: the text it reads is
    // this copy, not an element of the list.
    const std::string orderId = orders[index].orderId;
    // SendMessageW returns only after the main window has handled the command, so this local
    // string outlives the handler's use of it.
    SendPageCommand(mainWnd, PAGE_CMD_PAY_ORDER, reinterpret_cast<LPARAM>(orderId.c_str()));
}

void COrderInfoPageUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    const std::wstring sender = msg.pSender->GetName();
    if (sender == L"Button_RefreshOrder")
        LoadOrderList(mainWnd);
    else if (sender == L"Button_OrderStatus")
        PayOrder(msg.pSender->GetTag(), mainWnd);
}
