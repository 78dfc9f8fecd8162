/*
 * Fills the apply page with the server's answer for the VIP and the free device kinds. A click on
 * either kind's button goes on to the terms page, with argument 0 for the free kind and 1 for the
 * VIP kind. Each answer comes from one request. A result code of 0 gives green text, a green icon
 * and an enabled button; any other code gives the server's message in red and a disabled button.
 */
#include "ui/ApplyServiceUI.h"

#include "api/ApiClient.h"
#include "platform/win/CodePage.h"
#include "ui/PageCommands.h"

namespace {

constexpr DWORD kGreen = 0xFF00FF00;
constexpr DWORD kRed = 0xFFFF0000;

// One kind's row: the server's answer beside its button.
void ShowKindStatus(DuiLib::CLabelUI* description, DuiLib::CControlUI* icon, DuiLib::CControlUI* button,
                    std::int32_t result, const std::string& resultInfo) {
    // Only a result of 0 allows the kind; any other code shows the server's resultInfo as the
    // reason. Missing controls are skipped one by one.
    const bool allowed = result == 0;
    if (description != nullptr) {
        description->SetText(allowed ? std::wstring(L"可申请设备") : AnsiToWide(resultInfo));
        description->SetTextColor(allowed ? kGreen : kRed);
    }
    if (icon != nullptr) {
        icon->SetBkImage(allowed ? L"\\ServicePage\\right\\ApplyService\\devicestatus_green.png"
                                 : L"\\ServicePage\\right\\ApplyService\\devicestatus_red.png");
    }
    if (button != nullptr)
        button->SetEnabled(allowed);
}

}  // namespace

CApplyServiceUI::CApplyServiceUI(const std::wstring& pageName, const std::wstring& skinFile,
                                 DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent) {}

void CApplyServiceUI::RefreshDeviceStatus() {
    ApiRequest vip;
    vip.type = REQ_CHECK_VIP_PAD;
    const std::int32_t vipResult = GetApiClient().SendRequest(&vip);
    // An expired session stops here before any control changes. The VIP row is written before the
    // second request, so if that request reports an expired session the free row keeps its earlier
    // state.
    if (vip.reply.sessionExpired)
        return;
    auto* vipDesc = Find<DuiLib::CLabelUI>(L"Label_VIPDeviceStatus_Des");
    auto* vipIcon = Find<DuiLib::CControlUI>(L"Label_VIPDeviceStatusIcon");
    auto* normalDesc = Find<DuiLib::CLabelUI>(L"Label_NormalDeviceStatus_Des");
    auto* normalIcon = Find<DuiLib::CControlUI>(L"Label_NormalDeviceStatusIcon");
    auto* vipButton = Find<DuiLib::CControlUI>(L"Button_VIPDevice");
    auto* normalButton = Find<DuiLib::CControlUI>(L"Button_NormalDevice");
    ShowKindStatus(vipDesc, vipIcon, vipButton, vipResult, vip.reply.resultInfo);

    ApiRequest normal;
    normal.type = REQ_CHECK_PAD;
    const std::int32_t normalResult = GetApiClient().SendRequest(&normal);
    if (normal.reply.sessionExpired)
        return;
    ShowKindStatus(normalDesc, normalIcon, normalButton, normalResult, normal.reply.resultInfo);
}

void CApplyServiceUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    if (msg.sType != L"click" || msg.pSender == nullptr)
        return;
    const std::wstring name = msg.pSender->GetName();
    if (name == L"Button_NormalDevice")
        SendPageCommand(mainWnd, PAGE_CMD_AGREEMENT, 0);
    else if (name == L"Button_VIPDevice")
        SendPageCommand(mainWnd, PAGE_CMD_AGREEMENT, 1);
}
