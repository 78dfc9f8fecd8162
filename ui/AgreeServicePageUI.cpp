/*
 * Shows the terms for the device kind set by SetDeviceKind and acts on the agreement. The OK
 * button stays hidden until the tick is set. OK then either requests a free device at once or, for
 * kind "1", moves on to the charge page. SetDeviceKind must be called before each showing, because
 * it writes the terms and clears the previous agreement. Results reach the user as message boxes
 * and page commands to the main window.
 */
#include "ui/AgreeServicePageUI.h"

#include "api/ApiClient.h"
#include "platform/win/CodePage.h"
#include "ui/PageCommands.h"

namespace {

const wchar_t* const kFreeTerms =
    L"普通设备使用说明 \n"
    L"\t1、普通设备免费使用。\n"
    L"\t2、每个账号只能申请一台普通设备。\n"
    L"\t3、申请成功后会有设备使用时间限制。\n"
    L"\t4、可使用晶贝转换成设备使用时间。\n"
    L"\t5、晶贝可以通过每日任务获取。\n"
    L"\t6、进入设备控制时，需要看广告后才能继续使用。\n"
    L"\t7、控制时间有时间限制。\n"
    L"\t8、设备达到高峰时会需要排队进入。\n"
    L"\t9、到期后会有3天的赎回期，超过赎回期则回收设备。\n";

const wchar_t* const kVipTerms =
    L"VIP设备使用说明\n"
    L"\t1、VIP设备需要付费使用。\n"
    L"\t2、每个账号可以申请多个VIP设备，无须绑定手机。\n"
    L"\t3、到期后会有3天的赎回期，超过赎回期则回收设备。\n"
    L"\t4、VIP设备无广告、无排队。\n"
    L"\t5、可使用晶贝转换成设备使用时间。\n"
    L"\t6、使用过程中可享受更多的VIP服务。\n";

}  // namespace

CAgreeServicePageUI::CAgreeServicePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                                         DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent) {}

void CAgreeServicePageUI::SetDeviceKind(std::string kind) {
    m_deviceKind = std::move(kind);
    // Any kind other than "0" gets the VIP terms. The OK button and the tick are reset so that
    // each showing starts unagreed.
    if (auto* terms = Find<DuiLib::CControlUI>(L"Edit_Agree_Service"))
        terms->SetText(m_deviceKind == "0" ? kFreeTerms : kVipTerms);
    if (auto* ok = Find<DuiLib::CControlUI>(L"Button_Agree_OK"))
        ok->SetVisible(false);
    if (auto* agree = Find<DuiLib::COptionUI>(L"Option_Agree"))
        agree->Selected(false);
}

void CAgreeServicePageUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    auto* agree = Find<DuiLib::COptionUI>(L"Option_Agree");
    auto* ok = Find<DuiLib::CControlUI>(L"Button_Agree_OK");
    const std::wstring name = msg.pSender->GetName();
    if (name == L"Option_Agree") {
        // The click comes before the option flips: the state read here is the one before it.
        if (agree != nullptr && ok != nullptr)
            ok->SetVisible(!agree->IsSelected());
    } else if (name == L"Button_Agree_OK") {
        // OK acts only with the tick set, so a skin without the option always refuses here.
        if (agree == nullptr || !agree->IsSelected()) {
            PageBox(mainWnd, L"请先同意服务条款！");
            return;
        }
        // Kind "0" binds with no parameters. A reply flagged as an expired session ends here with
        // no message, and a failure returns to the apply page. Kind "1" only moves on, and any
        // other kind does nothing.
        if (m_deviceKind == "0") {
            ApiRequest request;
            request.type = REQ_BIND_PAD;
            const std::int32_t result = GetApiClient().SendRequest(&request);
            if (request.reply.sessionExpired)
                return;
            if (result == 0) {
                PageBox(mainWnd, L"申请成功");
                SendPageCommand(mainWnd, PAGE_CMD_DEVICE_LIST, 0);
            } else {
                PageBox(mainWnd, L"申请失败!" + AnsiToWide(request.reply.resultInfo));
                SendPageCommand(mainWnd, PAGE_CMD_APPLY_DEVICE, 0);
            }
        } else if (m_deviceKind == "1") {
            SendPageCommand(mainWnd, PAGE_CMD_CHARGE, 0);
        }
    } else if (name == L"Button_Agren_Back") {
        SendPageCommand(mainWnd, PAGE_CMD_APPLY_DEVICE, 0);
    }
}
