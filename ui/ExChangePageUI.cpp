/*
 * Runs the exchange page for the pad code given through SetPadCode. ShowExchangeInfo fills in the
 * pad name, day rate and balance. Each edit change calls UpdateHint to preview the balance that
 * would remain, and the apply button runs Exchange, which repeats the same checks and then sends
 * the request. Every step looks the pad up again in the session store and reads the user record
 * fresh, so no price is kept between calls.
 */
#include "ui/ExChangePageUI.h"

#include <limits>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "api/TextHelpers.h"
#include "platform/win/CodePage.h"
#include "ui/PageCommands.h"
#include "ui/ServicePage.h"

namespace {

constexpr const wchar_t* kPadNotFound = L"未找到平板信息";

// The price of one day: a normal pad's rate for grade "0", the VIP rate for any other grade.
std::int64_t DayRate(const PadInfo& pad, const UserInfo& user) {
    // Example: grade "0" with freeRate 10 costs 10 a day; grades "1" and "2" and an empty grade
    // all take vipRate.
    return pad.padGrade == "0" ? user.freeRate : user.vipRate;
}

std::wstring BalanceText(std::int64_t balance) {
    return L"剩余晶贝：" + std::to_wstring(balance);
}

}  // namespace

CExChangePageUI::CExChangePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                                 DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent) {}

void CExChangePageUI::SetPadCode(const std::string& padCode) {
    m_padCode = padCode;
}

std::optional<std::int64_t> CExChangePageUI::ParseCount(const std::string& text) {
    if (!IsAllDigits(text))
        return std::nullopt;
    // Example: "2147483648" reaches 2147483648 on its last digit, exceeds the cap and comes back
    // as 2147483647; because the loop stops at the first excess, count stays below about ten times
    // the cap and cannot overflow.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t count = 0;
    for (char c : text) {
        count = count * 10 + (c - '0');
        if (count > kMax)
            return kMax;  // any longer digit string is priced as the largest count
    }
    return count;
}

std::optional<PadInfo> CExChangePageUI::FindPad() const {
    // The match is returned as a copy held in the optional.
    for (const PadInfo& pad : GetSessionStore().GetPads()) {
        if (pad.padCode == m_padCode)
            return pad;
    }
    return std::nullopt;
}

std::wstring CExChangePageUI::EditText() const {
    auto* edit = Find(L"Edit_Count");
    return edit ? edit->GetText() : std::wstring();
}

void CExChangePageUI::SetTips(const std::wstring& text) {
    if (auto* tips = Find(L"Label_ExChange_Tips"))
        tips->SetText(text);
}

void CExChangePageUI::FocusEdit() {
    if (auto* edit = Find(L"Edit_Count"))
        edit->SetFocus();
}

void CExChangePageUI::ShowExchangeInfo(HWND mainWnd) {
    const std::optional<PadInfo> pad = FindPad();
    if (!pad) {
        PageBox(mainWnd, kPadNotFound);
        return;
    }
    const UserInfo user = GetSessionStore().GetUserInfo();
    if (auto* name = Find(L"Label_Show_PadName"))
        name->SetText(AnsiToWide(pad->padName));
    if (auto* rate = Find(L"Label_Show_Rate")) {
        // Only the two known grades name their rate; the exchange itself prices others as VIP.
        std::wstring text;
        if (pad->padGrade == "0" || pad->padGrade == "1")
            text = std::to_wstring(DayRate(*pad, user)) + L"个晶贝/1天剩余时间";
        rate->SetText(text);
    }
    // Emptying the count makes the tips below show the full, untouched balance.
    if (auto* edit = Find(L"Edit_Count"))
        edit->SetText(L"");
    SetTips(BalanceText(user.kpcAmount));
}

void CExChangePageUI::UpdateHint() {
    const std::string text = WideToAnsi(EditText());
    const UserInfo user = GetSessionStore().GetUserInfo();
    // An empty edit is not an error here; it shows the plain balance.
    if (text.empty()) {
        SetTips(BalanceText(user.kpcAmount));
        return;
    }
    const std::optional<std::int64_t> count = ParseCount(text);
    if (!count) {
        SetTips(L"请输入一个整数");
        return;
    }
    const std::optional<PadInfo> pad = FindPad();
    if (!pad) {
        SetTips(kPadNotFound);
        return;
    }
    // Both factors fit 32 bits, so the 64-bit product cannot overflow.
    const std::int64_t amount = *count * DayRate(*pad, user);
    // Example: 3 days at rate 10 cost 30; with a balance of 100 the tips read 70, and with a
    // balance of 20 they report too little currency.
    if (amount > user.kpcAmount) {
        SetTips(L"晶贝不足");
        return;
    }
    SetTips(BalanceText(user.kpcAmount - amount));
}

void CExChangePageUI::Exchange(HWND mainWnd) {
    const std::optional<PadInfo> pad = FindPad();
    if (!pad) {
        PageBox(mainWnd, kPadNotFound);
        return;
    }
    const std::optional<std::int64_t> count = ParseCount(WideToAnsi(EditText()));
    if (!count) {
        PageBox(mainWnd, L"请输入一个整数\n");
        FocusEdit();
        return;
    }
    // Zero passes ParseCount, since it is all digits, but buys nothing, so it is rejected here;
    // UpdateHint lets zero through and shows the full balance.
    if (*count < 1) {
        PageBox(mainWnd, L"请输入一个大于0的数");
        return;
    }
    const UserInfo user = GetSessionStore().GetUserInfo();
    const std::int64_t amount = *count * DayRate(*pad, user);
    if (amount > user.kpcAmount) {
        PageBox(mainWnd, L"你的晶贝不足，请重新输入！");
        FocusEdit();
        return;
    }
    ApiRequest request;
    request.type = REQ_EX_CHANGE_KPC;
    request.params[0] = m_padCode;
    // The second parameter carries the total price (days times rate), not the number of days.
    request.params[1] = std::to_string(amount);
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (result == 0) {
        PageBox(mainWnd, L"晶贝兑换成功！");
        // On success the main window is asked to show the device list, which leaves this page.
        SendPageCommand(mainWnd, PAGE_CMD_DEVICE_LIST, 0);
        return;
    }
    // Shown even for an expired session; the main window then ends the session.
    PageBox(mainWnd, L"兑换失败!" + AnsiToWide(request.reply.resultInfo));
}

void CExChangePageUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    // A message without a sender gets an empty name and so matches none of the controls below.
    const std::wstring sender = msg.pSender ? msg.pSender->GetName() : std::wstring();
    if (msg.sType == L"click") {
        if (sender == L"Button_ExChange_Apply")
            Exchange(mainWnd);
        else if (sender == L"Button_ExChange_back")
            SendPageCommand(mainWnd, PAGE_CMD_DEVICE_LIST, 0);
    } else if (msg.sType == L"textchanged" && sender == L"Edit_Count") {
        UpdateHint();
    }
}
