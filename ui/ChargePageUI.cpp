/*
 * Runs the VIP purchase and renewal flow over the switch_charge tabs: goods, order with pay types,
 * QR code and bank. Goods and pay types are read from the session store after their requests, and
 * option tags carry indexes into those lists. Ordering is a blocking request. The gateway request
 * runs on a worker thread, which sends its heap record to the main window as WM_PAY_RESULT.
 * TakePayRecord tells whether this page still claims a record, and OnPayGatewayResult opens a
 * payment page or shows a QR code, which DoPaint draws. ForgetPayments and EndPayments abort,
 * disown and join the threads.
 */
#include "ui/ChargePageUI.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/QrPicture.h"
#include "api/SessionStore.h"
#include "platform/toolkit/Gdi.h"
#include "platform/win/CodePage.h"
#include "platform/win/Window.h"
#include "ui/PageCommands.h"
#include "ui/PageThreads.h"

namespace {

// These are the indexes of the switch_charge tabs; the back button steps through them in this
// order.
constexpr int kItemGoods = 0;
constexpr int kItemOrder = 1;
constexpr int kItemQrCode = 2;
constexpr int kItemBank = 3;

template <class List>
bool InRange(int index, const List& list) {
    // A negative index becomes a value far above any size through the unsigned cast, so -1 (no
    // selection) is out of range too.
    return static_cast<std::size_t>(static_cast<unsigned>(index)) < list.size();
}

const wchar_t* GoodsPicture(bool expGoods, int state) {
    static const wchar_t* const kExp[] = {L"\\ServicePage\\right\\ChargePage\\ExpGoods_label_normal.png",
                                          L"\\ServicePage\\right\\ChargePage\\ExpGoods_label_actived.png",
                                          L"\\ServicePage\\right\\ChargePage\\ExpGoods_label_pushed.png"};
    static const wchar_t* const kPlain[] = {L"\\ServicePage\\right\\ChargePage\\Goods_label_normal.png",
                                            L"\\ServicePage\\right\\ChargePage\\Goods_label_actived.png",
                                            L"\\ServicePage\\right\\ChargePage\\Goods_label_pushed.png"};
    // state is 0 for normal, 1 for hot and 2 for pushed and selected; no other value is valid.
    return expGoods ? kExp[state] : kPlain[state];
}

// The server's picture of a pay type, as the toolkit would draw it; empty when there is none or the
// toolkit cannot load it (a name the skin lacks, an address), since the row would then show no
// picture at all.
std::wstring ServerPicture(const PayType& type, const DuiLib::CPaintManagerUI* manager) {
    // Only the first mode's picture is tried. The returned string keeps the server's full image
    // text, while only its file part is checked for loading.
    if (type.modes.empty() || type.modes.front().payModePhoto.empty())
        return std::wstring();
    const std::wstring photo = AnsiToWide(type.modes.front().payModePhoto);
    const std::wstring file = DuiLib::CRenderEngine::ParseImageString(photo).file;
    return DuiLib::CRenderEngine::LoadImage(file, manager) ? photo : std::wstring();
}

std::wstring PayTypePicture(const PayType& type, const DuiLib::CPaintManagerUI* manager) {
    std::wstring photo;
    // Types 0 and 2 prefer the server's picture and fall back to a bundled one. Type 1 always uses
    // the bundled bank picture, and other types get no picture.
    switch (type.payType) {
        case 0:
            photo = ServerPicture(type, manager);
            return photo.empty() ? L"\\ServicePage\\right\\ChargePage\\Alipay_normal.png" : photo;
        case 1:
            return L"\\ServicePage\\right\\ChargePage\\bank_normal.png";
        case 2:
            photo = ServerPicture(type, manager);
            return photo.empty() ? L"\\ServicePage\\right\\ChargePage\\weixin_normal.png" : photo;
        default:
            return std::wstring();
    }
}

}  // namespace

UINT PayGatewayThreadProc(ApiRequest* record, const std::atomic<bool>* abort) {
    // Runs on a worker thread. abort lets the transfer stop once the page forgets its payments.
    if (record == nullptr)
        return 0;
    record->type = REQ_PAY_GATEWAY;
    // The call's own result decides: a failed transfer or an unreadable reply leaves the reply's code
    // untouched, so it travels in the record as the result.
    const std::int32_t result = GetApiClient().SendRequest(record, abort);
    record->reply.resultCode = result;
    // When delivery fails, the record is freed here, since no receiver has it.
    bool delivered = false;
    GetMainWndMessenger().SendToMainWnd(WM_PAY_RESULT, reinterpret_cast<WPARAM>(record), 0, &delivered);
    if (!delivered)
        delete record;
    return 0;
}

CChargePageUI::CChargePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                             DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent) {}

CChargePageUI::~CChargePageUI() {
    EndPayments();
}

void CChargePageUI::ForgetPayments() {
    // Clearing the set makes TakePayRecord refuse records that arrive later, while every thread is
    // told to abort. WakeTransfers is called only when at least one thread has not finished.
    m_payRecords.clear();
    bool running = false;
    for (PayThread& t : m_payThreads) {
        t.abort->store(true);
        running = running || !t.done->load();
    }
    if (running)
        GetApiClient().WakeTransfers();
}

void CChargePageUI::EndPayments() {
    ForgetPayments();
    // A thread blocked sending WM_PAY_RESULT is answered (or released when the window is gone) while
    // it is joined; a record the window did not take is freed by the thread.
    for (PayThread& t : m_payThreads) {
        if (t.thread)
            t.thread->JoinServicingSends();
    }
    m_payThreads.clear();
}

int CChargePageUI::CurrentItem() const {
    auto* tabs = Find<DuiLib::CTabLayoutUI>(L"switch_charge");
    return tabs ? tabs->GetCurSel() : -1;
}

void CChargePageUI::ShowItem(int item) {
    if (auto* tabs = Find<DuiLib::CTabLayoutUI>(L"switch_charge"))
        tabs->SelectItem(item);
}

void CChargePageUI::Box(const std::wstring& text) {
    PageBox(m_manager ? m_manager->GetPaintWindow() : nullptr, text);
}

void CChargePageUI::SendPageCommand(WPARAM command, LPARAM argument) {
    if (m_manager != nullptr)
        ::SendPageCommand(m_manager->GetPaintWindow(), command, argument);
}

void CChargePageUI::ResetOrder() {
    m_orderId.clear();
    m_selectedGoods = -1;
    LoadGoodsList();
}

void CChargePageUI::LoadGoodsList() {
    // The goods tab is shown before the request, so an expired session leaves that tab up with the
    // old list and price.
    m_orderId.clear();
    ShowItem(kItemGoods);
    ApiRequest request;
    request.type = REQ_GET_VIP_GOODS;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    SelectGoods(-1);
    if (result != 0) {
        Box(L"获取商品列表失败!" + AnsiToWide(request.reply.resultInfo));
        return;
    }
    auto* list = Find<DuiLib::CContainerUI>(L"List_Goods");
    if (list == nullptr)
        return;
    list->RemoveAll();
    const std::vector<GoodsInfo> goods = GetSessionStore().GetGoods();
    for (std::size_t i = 0; i < goods.size(); ++i) {
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* row = builder.Create(L"Goods_List_Label.xml", nullptr, nullptr, m_manager);
        if (row != nullptr) {
            // Both the row and its option are tagged with the goods index, which OnNotify passes
            // to SelectGoods.
            row->SetTag(i);
            list->Add(row);
            if (auto* option = dynamic_cast<DuiLib::COptionUI*>(
                    m_manager->FindSubControlByName(row, L"GoodList_GoodsName"))) {
                const bool exp = goods[i].goodsType == "1";
                option->SetText(AnsiToWide(goods[i].goodsName));
                option->SetTag(i);
                option->Selected(false, false);
                option->SetNormalImage(GoodsPicture(exp, 0));
                option->SetHotImage(GoodsPicture(exp, 1));
                option->SetPushedImage(GoodsPicture(exp, 2));
                option->SetSelectedImage(GoodsPicture(exp, 2));
            }
        }
        list->EnableScrollBar(list->GetCount() >= 13, false);
    }
}

void CChargePageUI::SelectGoods(int index) {
    m_selectedGoods = index;
    const std::vector<GoodsInfo> goods = GetSessionStore().GetGoods();
    auto* money = Find<DuiLib::CControlUI>(L"Label_Money");
    auto* desc = Find<DuiLib::CControlUI>(L"Label_Desc");
    // An out-of-range index, including -1, clears the price and hides the bonus line.
    if (!InRange(index, goods)) {
        if (money)
            money->SetText(L"");
        if (desc)
            desc->SetVisible(false);
        return;
    }
    const GoodsInfo& g = goods[static_cast<std::size_t>(index)];
    if (money)
        money->SetText(AnsiToWide(g.goodsPriceShow));
    if (desc) {
        // A bonus of at least one is shown, so a kpcAmount of 50 puts 50 into the bonus text; a
        // value of 0 or less hides the line.
        if (g.kpcAmount >= 1) {
            desc->SetText(L"另赠" + std::to_wstring(g.kpcAmount) + L"晶贝");
            desc->SetVisible(true);
        } else {
            desc->SetVisible(false);
        }
    }
}

void CChargePageUI::ShowOrderInfo() {
    // The pay choice is cleared on each showing, so StartPayment asks for a choice until a pay
    // type is picked again.
    m_payModeCode.clear();
    m_selectedPayType = -1;
    ShowItem(kItemOrder);
    if (auto* label = Find<DuiLib::CControlUI>(L"Label_OrderId"))
        label->SetText(L"订单编号：" + AnsiToWide(m_orderId));
    if (m_goodsName.empty()) {
        Box(L"获取商品信息失败！");
        ShowItem(kItemGoods);
        return;
    }
    if (auto* label = Find<DuiLib::CControlUI>(L"Label_OrderMeal"))
        label->SetText(L"套餐：" + AnsiToWide(m_goodsName));
    if (auto* label = Find<DuiLib::CControlUI>(L"Label_DeviceName")) {
        label->SetVisible(!m_padCode.empty());
        if (!m_padCode.empty())
            label->SetText(L"设备名称：" + AnsiToWide(m_padCode));
    }
    ApiRequest request;
    request.type = REQ_GET_PAY_MODES;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (result != 0) {
        Box(L"获取支付方式失败！");
        return;
    }
    auto* list = Find<DuiLib::CContainerUI>(L"ChargeType_List");
    if (list == nullptr)
        return;
    list->RemoveAll();
    const std::vector<PayType> types = GetSessionStore().GetPayTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        DuiLib::CDialogBuilder builder;
        DuiLib::CControlUI* row = builder.Create(L"chargemode_list_label.xml", nullptr, nullptr, m_manager);
        // A row that fails to build stops the loop, so the pay types after it are left out.
        if (row == nullptr)
            break;
        if (DuiLib::CControlUI* picture = m_manager->FindSubControlByName(row, L"Label_ChargeType_Picture"))
            picture->SetBkImage(PayTypePicture(types[i], m_manager));
        // The option's tag is its index into the session store's pay types, and OnNotify turns
        // that index into a pay type value.
        if (DuiLib::CControlUI* option = m_manager->FindSubControlByName(row, L"Option_ChargeType_Choose"))
            option->SetTag(i);
        list->Add(row);
    }
    list->EnableScrollBar(list->GetCount() >= 7, false);
}

void CChargePageUI::UpdatePayModeCode() {
    // Only pay types 0 to 2 are handled. The loop has no break, so the first mode of the last
    // matching type with modes ends up in m_payModeCode.
    if (m_selectedPayType < 0 || m_selectedPayType > 2)
        return;
    for (const PayType& type : GetSessionStore().GetPayTypes()) {
        if (type.payType == m_selectedPayType && !type.modes.empty())
            m_payModeCode = type.modes.front().payModeCode;
    }
}

int CChargePageUI::RunningPayThreads() const {
    int running = 0;
    for (const PayThread& t : m_payThreads)
        running += t.done->load() ? 0 : 1;
    return running;
}

void CChargePageUI::ReapPayThreads() {
    for (auto it = m_payThreads.begin(); it != m_payThreads.end();) {
        if (it->done->load()) {
            it->thread->Join();
            it = m_payThreads.erase(it);
        } else {
            ++it;
        }
    }
}

bool CChargePageUI::StartPayment() {
    UpdatePayModeCode();
    if (m_payModeCode.empty()) {
        Box(L"请选择支付方式!");
        return false;
    }
    // The unique_ptr owns the record until the thread exists, so a failed start frees it. After
    // release, the thread holds it and then hands it to whoever takes the message.
    auto record = std::make_unique<ApiRequest>();
    record->type = REQ_PAY_GATEWAY;
    record->params[0] = m_orderId;
    record->params[1] = m_payModeCode;
    // Finished pay threads are joined here; those still running are joined when the page goes.
    ReapPayThreads();
    ApiRequest* raw = record.get();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto abort = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<CWorkerThread> thread = StartPageThread([raw, done, abort] {
        const UINT code = PayGatewayThreadProc(raw, abort.get());
        done->store(true);
        return code;
    });
    if (!thread) {
        Box(L"支付失败！");
        return false;
    }
    record.release();
    // Listing the record lets TakePayRecord recognise it when it comes back. The wait popup opened
    // here is closed by OnPayGatewayResult.
    m_payRecords.insert(raw);
    m_payThreads.push_back(PayThread{std::move(thread), std::move(done), std::move(abort)});
    SendPageCommand(PAGE_CMD_WAIT_POPUP, 1);
    return true;
}

bool CChargePageUI::TakePayRecord(const ApiRequest* record) {
    return m_payRecords.erase(record) != 0;
}

std::wstring CChargePageUI::PaymentPageAddress(const std::string& gatewayText, const std::string& orderId,
                                               const std::string& payModeCode) {
    // The text comes from a plain-HTTP peer: only an absolute web address with a host may be opened.
    const std::wstring text = Utf8ToWide(gatewayText);
    // The scheme is matched without regard to case. Because it is ASCII, its length is also the
    // host's byte offset in the UTF-8 text. A bare scheme, or a host starting with '/', '?' or
    // '#', is refused.
    const std::size_t hostAt = StartsWithNoCase(text, L"http://")    ? 7
                               : StartsWithNoCase(text, L"https://") ? 8
                                                                     : 0;
    if (hostAt == 0 || gatewayText.size() == hostAt)
        return std::wstring();
    const char first = gatewayText[hostAt];
    if (first == '/' || first == '?' || first == '#')
        return std::wstring();
    // Every byte is checked: spaces, control bytes, DEL, double quotes and backslashes refuse the
    // text, while bytes of 0x80 and above pass.
    for (unsigned char c : gatewayText) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\\')
            return std::wstring();
    }
    // The order id and pay mode code are form-encoded and appended as a query, and the whole
    // address must still pass CHyperLink::WebAddress.
    const std::wstring address = Utf8ToWide(gatewayText + "?orderId=" + FormEncode(orderId) +
                                            "&payModeCode=" + FormEncode(payModeCode) + "&os=pc");
    if (!CHyperLink::WebAddress(address))
        return std::wstring();
    return address;
}

void CChargePageUI::OnPayGatewayResult(ApiRequest request) {
    // The wait popup is closed before any check, so it goes on every outcome, including an expired
    // session that returns with no message.
    SendPageCommand(PAGE_CMD_WAIT_POPUP, 0);
    const std::int32_t result = request.reply.resultCode;
    if (result == ERR_SESSION_EXPIRED)
        return;
    if (result != 0) {
        Box(L"支付失败！" + AnsiToWide(request.reply.resultInfo));
        return;
    }
    if (m_selectedPayType < 0) {
        Box(L"获取支付信息失败！");
        return;
    }
    const std::string& text = request.reply.values[0];
    if (text.empty()) {
        Box(L"支付失败！");
        return;
    }
    // Type 2 shows the reply text as a QR code and stays on the page; if the code cannot be made,
    // the page goes to the device list.
    if (m_selectedPayType == 2) {
        if (!ShowQrCode(text)) {
            Box(L"二维码生成失败！");
            SendPageCommand(PAGE_CMD_DEVICE_LIST, 0);
        }
        return;
    }
    if (m_selectedPayType == 0 || m_selectedPayType == 1) {
        // The request's params hold the order id and mode code it was sent with, so the address
        // uses those rather than the page's current fields.
        const std::wstring address = PaymentPageAddress(text, request.params[0], request.params[1]);
        if (address.empty()) {
            Box(L"支付失败！");
            return;
        }
        m_link.SetURL(address);
        m_link.OnClicked();
        Box(m_selectedPayType == 1 ? L"请进入网银进行支付" : L"请前往支付宝进行支付！");
        SendPageCommand(PAGE_CMD_ORDER_LIST, 0);
    }
}

bool CChargePageUI::ShowQrCode(const std::string& text) {
    ShowItem(kItemQrCode);
    // The old picture is dropped first, so a failed build leaves no stale code and a zero module
    // count, which DoPaint skips.
    m_qr.reset();
    m_qrModules = 0;
    int modules = 0;
    m_qr = MakeQrBitmap(text, modules);
    m_qrModules = m_qr ? modules : 0;
    Invalidate();
    return m_qr != nullptr;
}

void CChargePageUI::DoPaint(DuiLib::HDC hDC, const RECT& rcPaint) {
    RECT overlap{};
    if (!DuiLib::IntersectRect(&overlap, rcPaint, m_rcItem))
        return;
    // The container paints first, so the code is drawn over the Draw_QRCode control.
    DuiLib::CContainerUI::DoPaint(hDC, rcPaint);
    if (CurrentItem() != kItemQrCode || !m_qr || m_qrModules <= 0)
        return;
    DuiLib::CControlUI* target = Find<DuiLib::CControlUI>(L"Draw_QRCode");
    if (target == nullptr)
        return;
    // The buffer is read as a square of 4 * m_qrModules pixels at 3 bytes each. For example, 25
    // modules give a 100-pixel side and 300-byte rows.
    const int side = 4 * m_qrModules;
    DuiLib::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(DuiLib::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = DuiLib::BI_RGB;
    void* bits = nullptr;
    DuiLib::HBITMAP bitmap = DuiLib::CreateDIBSection(hDC, &info, DuiLib::DIB_RGB_COLORS, &bits);
    if (bitmap == nullptr || bits == nullptr) {
        DuiLib::DeleteObject(bitmap);
        return;
    }
    const int rowBytes = 3 * side;
    // DIB rows start on 4-byte boundaries. Here rowBytes is 12 times the module count, so it is
    // already a multiple of 4 and the stride equals it.
    const int stride = (rowBytes + 3) & ~3;
    for (int y = 0; y < side; ++y) {
        std::memcpy(static_cast<unsigned char*>(bits) + static_cast<std::size_t>(y) * stride,
                    m_qr.get() + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    DuiLib::HDC memory = DuiLib::CreateCompatibleDC(hDC);
    DuiLib::HGDIOBJ old = DuiLib::SelectObject(memory, bitmap);
    // In the middle of its frame, so that the white around it is the code's quiet zone and the
    // frame's border stays clear of it.
    const RECT& pos = target->GetPos();
    // When the frame is smaller than the code, the offsets clamp to 0 and the blit is cut to the
    // frame's size, so the right and bottom edges are lost.
    const int left = std::max(0, (target->GetWidth() - side) / 2);
    const int top = std::max(0, (target->GetHeight() - side) / 2);
    DuiLib::BitBlt(hDC, pos.left + left, pos.top + top, std::min(side, target->GetWidth()),
                   std::min(side, target->GetHeight()), memory, 0, 0, DuiLib::SRCCOPY);
    // The old object is selected back before the bitmap is deleted, since GDI does not delete a
    // bitmap that is still selected into a device context.
    DuiLib::SelectObject(memory, old);
    DuiLib::DeleteDC(memory);
    DuiLib::DeleteObject(bitmap);
}

void CChargePageUI::OnNotify(DuiLib::TNotifyUI& msg, HWND /*mainWnd*/) {
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    const std::wstring name = msg.pSender->GetName();
    const int tag = static_cast<int>(msg.pSender->GetTag());
    if (name == L"GoodList_GoodsName") {
        SelectGoods(tag);
    } else if (name == L"Button_Apply_Order") {
        const std::vector<GoodsInfo> goods = GetSessionStore().GetGoods();
        ApiRequest request;
        // A renewal orders the goods for m_padCode. The selection is checked against the goods
        // list as it is now in the session store.
        request.type = m_renew ? REQ_ORDER_RECHARGE : REQ_ORDER_BUY;
        if (!InRange(m_selectedGoods, goods)) {
            Box(L"读取商品列表失败！");
            return;
        }
        const GoodsInfo& g = goods[static_cast<std::size_t>(m_selectedGoods)];
        request.params[0] = std::to_string(g.goodsId);
        // The goods name is kept before the request so that ShowOrderInfo can show it; the order
        // id comes back as the reply's first value.
        m_goodsName = g.goodsName;
        if (m_renew)
            request.params[1] = m_padCode;
        const std::int32_t result = GetApiClient().SendRequest(&request);
        if (request.reply.sessionExpired)
            return;
        if (result != 0) {
            Box(L"提交订单失败!" + AnsiToWide(request.reply.resultInfo));
            return;
        }
        m_orderId = request.reply.values[0];
        ShowOrderInfo();
    } else if (name == L"Option_ChargeType_Choose") {
        const std::vector<PayType> types = GetSessionStore().GetPayTypes();
        // The pay type itself is stored, not the row index, because UpdatePayModeCode and
        // OnPayGatewayResult compare pay types.
        if (InRange(tag, types))
            m_selectedPayType = types[static_cast<std::size_t>(tag)].payType;
    } else if (name == L"Option_Bank_Choose") {
        for (const PayType& type : GetSessionStore().GetPayTypes()) {
            // The tag indexes the modes of the pay type chosen before, so a bank pick with no
            // chosen type changes nothing.
            if (type.payType == m_selectedPayType && InRange(tag, type.modes)) {
                m_payModeCode = type.modes[static_cast<std::size_t>(tag)].payModeCode;
                break;
            }
        }
    } else if (name == L"Button_Charge_Apply" || name == L"Button_Bank_Charge") {
        StartPayment();
    } else if (name == L"Button_Charge_End") {
        SendPageCommand(PAGE_CMD_ORDER_LIST, 0);
    } else if (name == L"Button_Charge_back") {
        // From the goods tab, back leaves the charge page: to the device list when renewing,
        // otherwise to the apply page. The bank tab goes to the order tab, and the order and QR
        // tabs each step back one.
        switch (CurrentItem()) {
            case kItemGoods:
                SendPageCommand(m_renew ? PAGE_CMD_DEVICE_LIST : PAGE_CMD_APPLY_DEVICE, 0);
                break;
            case kItemBank:
                ShowItem(kItemOrder);
                break;
            case kItemOrder:
            case kItemQrCode:
                ShowItem(CurrentItem() - 1);
                break;
            default:
                break;
        }
    }
}
