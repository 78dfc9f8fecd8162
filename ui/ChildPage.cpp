/*
 * The popup window's message handling and the work of its wait-animation, mobile-binding and
 * fault-report layouts. Open creates and places the window; Close sends WM_CLOSE and then hands
 * the object to Release, which deletes it at once or, when HandleMessage's depth counter shows a
 * handler of this popup still on the stack, leaves the delete to OnFinalMessage. HandleMessage
 * routes the two timers to the tick of the layout they belong to and keeps the closed flag, while
 * Notify dispatches by layout name and sender control name. Server calls go through the API client
 * synchronously, and a session-expired reply ends the step without a box.
 */
#include "ui/ChildPage.h"

#include <memory>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/SessionStore.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "ui/PageControls.h"

namespace {

// The SMS countdown timer's period. Each tick takes one from m_smsCountdown, so a countdown of
// kSmsCountdownSeconds (60) re-enables the button on the 60th tick.
constexpr UINT kSmsCountdownMs = 1000;
constexpr int kAnimationFrames = 12;

// Frames shown by OnWaitAnimationTick, one per kWaitAnimationMs tick; the array must hold
// kAnimationFrames entries because the index wraps at that count.
const wchar_t* const kWaitFrames[kAnimationFrames] = {
    L"Login_Gif\\01.png", L"Login_Gif\\02.png", L"Login_Gif\\03.png", L"Login_Gif\\04.png",
    L"Login_Gif\\05.png", L"Login_Gif\\06.png", L"Login_Gif\\07.png", L"Login_Gif\\08.png",
    L"Login_Gif\\09.png", L"Login_Gif\\10.png", L"Login_Gif\\11.png", L"Login_Gif\\12.png",
};

// Replaces the combo's items with one per text, in the given order, and selects index 0, so the
// first text is the one shown.
void FillCombo(DuiLib::CComboUI* combo, const std::vector<std::wstring>& texts) {
    combo->RemoveAll();
    for (const std::wstring& text : texts)
        combo->Add(NewComboItem(text));
    combo->SelectItem(0);
}

}  // namespace

CChildPage::CChildPage(HWND parent) : m_parent(parent) {}

CChildPage::~CChildPage() = default;

void CChildPage::Release(CChildPage* popup) {
    if (popup == nullptr)
        return;
    // m_handlerDepth counts this popup's HandleMessage calls now running; a positive count means
    // deleting here would free the object under a running handler.
    if (popup->m_handlerDepth > 0) {
        // Deleted from OnFinalMessage, which runs once the popup's handlers have returned.
        popup->m_deletePending = true;
        if (IsWindow(popup->m_hWnd))
            DestroyWindow(popup->m_hWnd);
        return;
    }
    // Destroyed while the object is whole, so the window's last messages reach all of it.
    if (IsWindow(popup->m_hWnd))
        DestroyWindow(popup->m_hWnd);
    // No handler of this popup is running, so the object can go right after its window.
    delete popup;
}

// The window is created with zero size, and SetWindowPos then applies rc: for example, rc
// {10,20,110,70} gives a 100 by 50 window at (10,20). When Create fails, Release frees the object
// and the caller gets null.
CChildPage* CChildPage::Open(HWND parent, const wchar_t* layout, const wchar_t* windowName, const RECT& rc) {
    constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    auto* popup = new CChildPage(parent);
    popup->SetLayoutFile(layout);
    HWND window = popup->Create(parent, windowName, kStyle, 0, 0, 0, 0, 0);
    if (window == nullptr) {
        Release(popup);
        return nullptr;
    }
    // A null insert-after window puts it on top of its siblings.
    ::SetWindowPos(window, nullptr, static_cast<int>(rc.left), static_cast<int>(rc.top),
                   static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top), 0);
    return popup;
}

// The caller's pointer is cleared before anything else, so it never refers to an object Release
// may delete. WM_CLOSE is sent only to a popup not yet marked closed, so one already closed
// through ClosePopup is not closed a second time.
void CChildPage::Close(CChildPage*& popup) {
    CChildPage* closing = popup;
    popup = nullptr;
    if (closing == nullptr)
        return;
    if (!closing->IsClosed() && IsWindow(closing->GetHWND()))
        ::SendMessageW(closing->GetHWND(), WM_CLOSE, 0, 0);
    Release(closing);
}

std::wstring CChildPage::GetWndClassName() const {
    return L"Ostrel_Child";
}
std::wstring CChildPage::GetSkinDirectory() const {
    return m_skinFolder;
}
std::wstring CChildPage::GetLayoutFile() const {
    return m_layoutFile;
}
int CChildPage::GetResourceKind() const {
    return DuiLib::UILIB_FILE;
}
std::wstring CChildPage::GetResourceArchive() const {
    return L"resource.zip";
}
std::wstring CChildPage::GetWndName() const {
    // Every popup reports this same window name, whatever its layout.
    return L"WaitingLogin";
}
UINT CChildPage::GetWndClassStyle() const {
    return DuiLib::CWindowWnd::GetClassStyle();
}

// Only "ButtonGif" elements of the layout get a control from here; any other class name gets null.
DuiLib::CControlUI* CChildPage::CreateCustomControl(const std::wstring& className) {
    if (className == L"ButtonGif")
        return new DuiLib::CButtonGifUI;
    return nullptr;
}

LRESULT CChildPage::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    return DuiLib::WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

// The depth is raised for the whole call, including the base handler where notifications and
// message boxes run, so Release can tell the object is in use. Timer ids are checked against the
// layout as well, so a timer id arriving under another layout does nothing.
LRESULT CChildPage::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    ++m_handlerDepth;
    switch (uMsg) {
        case WM_TIMER:
            if (wParam == TIMER_WAIT_ANIMATION && IsLayout(kWaitingLayout))
                OnWaitAnimationTick();
            if (wParam == TIMER_POPUP_SMS_COUNTDOWN && IsLayout(kBindMobileLayout))
                OnSmsCountdownTick();
            break;
        case WM_CREATE:
            // m_closed is cleared on creation and set on WM_CLOSE before the base handler sees it,
            // so IsClosed is already true while the window is torn down.
            m_closed = 0;
            break;
        case WM_CLOSE:
            m_closed = 1;
            break;
        default:
            break;
    }
    const LRESULT result = DuiLib::WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    // The depth falls only after the base handler has returned.
    --m_handlerDepth;
    return result;
}

// The base handling runs first. When Release marked the popup while a handler ran, this is the
// deferred delete, and no member may be touched after it.
void CChildPage::OnFinalMessage(HWND hWnd) {
    DuiLib::WindowImplBase::OnFinalMessage(hWnd);
    if (m_deletePending)
        delete this;
}

// The const_cast is there because FindControl is not const; the result is null when the layout has
// no control of that name.
DuiLib::CControlUI* CChildPage::Find(const wchar_t* name) const {
    return const_cast<DuiLib::CPaintManagerUI&>(m_PaintManager).FindControl(name);
}

// A control missing from the layout gives empty text, so it counts as unfilled in the
// required-field checks.
std::wstring CChildPage::TextOf(const wchar_t* name) const {
    DuiLib::CControlUI* control = Find(name);
    return control ? control->GetText() : std::wstring();
}

// The box is owned by this window. Its modal loop dispatches messages, including ones that may
// close or release this popup.
void CChildPage::Box(const std::wstring& text) {
    MessageBoxW(m_hWnd, text, L"提示", MB_OK);
}

void CChildPage::FocusOn(const wchar_t* name) {
    if (DuiLib::CControlUI* control = Find(name))
        control->SetFocus();
}

// m_frame is the next frame to show, wrapped to 0 once it reaches kAnimationFrames. For example,
// at 11 it shows the twelfth image and becomes 12, and the next tick shows the first image again.
void CChildPage::OnWaitAnimationTick() {
    DuiLib::CControlUI* label = Find(L"Label_gif");
    if (label == nullptr)
        return;
    if (m_frame >= kAnimationFrames)
        m_frame = 0;
    label->SetBkImage(kWaitFrames[m_frame]);
    ++m_frame;
}

// The count drops before the button lookup. At zero or below, the button is re-enabled with its
// first caption and the timer stops; otherwise the caption shows the seconds left, so the first
// tick after 60 shows 59.
void CChildPage::OnSmsCountdownTick() {
    --m_smsCountdown;
    DuiLib::CControlUI* button = Find(L"Button_BindMobile_code");
    if (button == nullptr)
        return;
    if (m_smsCountdown <= 0) {
        button->SetEnabled(true);
        button->SetText(L"获取验证码");
        ::KillTimer(m_hWnd, TIMER_POPUP_SMS_COUNTDOWN);
    } else {
        button->SetText(RetryText(m_smsCountdown));
    }
}

// For the bind layout, the email field is prefilled only when the session knows a user name. The
// notice layout does nothing without a notice index of zero or more and the tab switch; mode 0
// shows single notices, and any other mode shows the list.
void CChildPage::InitForLayout() {
    if (IsLayout(kBindMobileLayout)) {
        // The password is never shown, whatever the skin says.
        if (auto* password = dynamic_cast<DuiLib::CEditUI*>(Find(L"Edit_BindMobile_psw")))
            password->SetPasswordMode(true);
        const std::string userName = GetSessionStore().GetUserInfo().userName;
        if (!userName.empty()) {
            if (DuiLib::CControlUI* edit = Find(L"Edit_BindMobile_email"))
                edit->SetText(AnsiToWide(userName));
        }
    } else if (IsLayout(kFaultLayout)) {
        InitFaultForm();
    } else if (IsLayout(kNoticeLayout)) {
        if (m_noticeIndex < 0 || Find(L"switch_ShowNotice") == nullptr)
            return;
        if (m_mode == 0)
            ShowNotice();
        else
            FillNoticeList();
    }
}

// The flag makes a second call do nothing and is set before WM_CLOSE goes out. The notice index
// becomes -1 so later notice handling treats the window as closed.
void CChildPage::ClosePopup() {
    if (m_closed)
        return;
    m_closed = 1;
    if (IsLayout(kNoticeLayout)) {
        if (auto* list = dynamic_cast<DuiLib::IContainerUI*>(Find(L"List_Content")))
            list->RemoveAll();
        m_noticeIndex = -1;
    } else if (IsLayout(kFaultLayout)) {
        for (const wchar_t* name : {L"FaultApply_Combo_Device_Name", L"FaultApply_Combo_Fault_Type"}) {
            if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(Find(name)))
                combo->RemoveAll();
        }
    }
    // The message is sent synchronously, so the window may already be destroyed when this returns.
    if (IsWindow(m_hWnd))
        ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

// Only the ad-seconds layout has this label; under other layouts the call does nothing.
void CChildPage::SetAdSecondsText(const std::wstring& text) {
    if (!IsLayout(kAdTimeLayout))
        return;
    if (DuiLib::CControlUI* label = Find(L"Label_playadTime"))
        label->SetText(text);
}

// A notification without a sender gets an empty sender name. When OnNoticeNotify returns true,
// handling ends before the base Notify, because the window may already be gone.
void CChildPage::Notify(DuiLib::TNotifyUI& msg) {
    const std::wstring sender = msg.pSender ? msg.pSender->GetName() : std::wstring();
    if (IsLayout(kWaitingLayout) && msg.sType == L"windowinit") {
        ::SetTimer(m_hWnd, TIMER_WAIT_ANIMATION, kWaitAnimationMs);
    } else if (IsLayout(kBindMobileLayout) && msg.sType == L"click") {
        if (sender == L"Button_BindMobile_code") {
            RequestSmsCode();
        } else if (sender == L"Button_BindMobile_Close") {
            ::KillTimer(m_hWnd, TIMER_POPUP_SMS_COUNTDOWN);
            ClosePopup();
        } else if (sender == L"Button_BindMobile") {
            BindMobile();
        }
    } else if (IsLayout(kNoticeLayout)) {
        if (OnNoticeNotify(msg))
            return;
    } else if (IsLayout(kFaultLayout) && msg.sType == L"click") {
        if (sender == L"Button_Fault_Close") {
            ClosePopup();
        } else if (sender == L"FaultApply_Fault_Feedback") {
            SubmitFault();
        }
    }
    DuiLib::WindowImplBase::Notify(msg);
}

// An empty phone number gets a box and nothing is sent. After a reply that is not session-expired,
// the countdown starts whether sending succeeded or failed.
void CChildPage::RequestSmsCode() {
    const std::wstring phone = TextOf(L"Edit_BindMobile_telphone");
    if (phone.empty()) {
        Box(L"请填写手机号码!");
        return;
    }
    ApiRequest request;
    request.type = REQ_SEND_BY_BIND_USER_PHONE;
    request.params[0] = WideToAnsi(phone);
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (result == 0) {
        Box(L"发送短信成功！请填写验证码后继续！");
    } else {
        Box(L"发送短信失败!" + AnsiToWide(request.reply.resultInfo));
    }
    // The box ran a nested loop: the window may be gone by now, and a timer of no window would be a
    // thread timer nobody ends.
    if (!IsWindow(m_hWnd))
        return;
    // The button is disabled and captioned before the timer starts, so it cannot be pressed again
    // during the countdown.
    m_smsCountdown = kSmsCountdownSeconds;
    if (DuiLib::CControlUI* button = Find(L"Button_BindMobile_code")) {
        button->SetEnabled(false);
        button->SetText(RetryText(m_smsCountdown));
    }
    ::SetTimer(m_hWnd, TIMER_POPUP_SMS_COUNTDOWN, kSmsCountdownMs);
}

// The fields are checked in the order code, password, email; the first empty one gets its box and
// focus, and nothing is sent. The request lives on the heap because on success it may pass to the
// parent with WM_MOBILE_BOUND.
void CChildPage::BindMobile() {
    const struct {
        const wchar_t* edit;
        const wchar_t* box;
    } required[] = {
        {L"Edit_BindMobile_code", L"请输入手机验证码！"},
        {L"Edit_BindMobile_psw", L"请输入登录密码！"},
        {L"Edit_BindMobile_email", L"请输入你的邮箱!"},
    };
    for (const auto& field : required) {
        if (TextOf(field.edit).empty()) {
            Box(field.box);
            FocusOn(field.edit);
            return;
        }
    }
    auto request = std::make_unique<ApiRequest>();
    request->type = REQ_BIND_PHONE;
    request->params[0] = WideToAnsi(TextOf(L"Edit_BindMobile_code"));
    request->params[1] = WideToAnsi(TextOf(L"Edit_BindMobile_psw"));
    request->params[2] = WideToAnsi(TextOf(L"Edit_BindMobile_email"));
    const std::int32_t result = GetApiClient().SendRequest(request.get());
    if (request->reply.sessionExpired)
        return;
    if (result != 0) {
        Box(L"绑定手机失败!" + AnsiToWide(request->reply.resultInfo));
        return;
    }
    Box(L"绑定成功！");
    // The message call fills delivered to show whether the parent took the record.
    bool delivered = false;
    ::SendMessageW(m_parent, WM_MOBILE_BOUND, reinterpret_cast<WPARAM>(request.get()), 0, &delivered);
    // Handed over only when the parent took it; otherwise it is still ours to free.
    if (delivered)
        request.release();
    // The popup closes after a successful binding whether or not the parent took the record.
    ClosePopup();
}

// The device combo gets an empty first entry and then one entry per pad in session order, so a
// combo index i above 0 means pad i-1. When the label request fails or the session has expired,
// the type combo is left as it was.
void CChildPage::InitFaultForm() {
    if (auto* devices = dynamic_cast<DuiLib::CComboUI*>(Find(L"FaultApply_Combo_Device_Name"))) {
        std::vector<std::wstring> names{std::wstring()};
        for (const PadInfo& pad : GetSessionStore().GetPads())
            names.push_back(AnsiToWide(pad.padName));
        FillCombo(devices, names);
    }
    ApiRequest request;
    request.type = REQ_GET_FAULT_LABELS;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired || result != 0)
        return;
    if (auto* types = dynamic_cast<DuiLib::CComboUI*>(Find(L"FaultApply_Combo_Fault_Type"))) {
        std::vector<std::wstring> names;
        for (const FaultLabel& label : GetSessionStore().GetFaultLabels())
            names.push_back(AnsiToWide(label.labelName));
        FillCombo(types, names);
    }
}

// The contact is required, and the description may be at most kMaxFaultDescription UTF-16 units:
// 500 is accepted and 501 rejected. A type selection that indexes no label returns without a box.
void CChildPage::SubmitFault() {
    const std::wstring contact = TextOf(L"FaultApply_Edit_Contact_Info");
    if (contact.empty()) {
        Box(L"联系方式不能为空");
        FocusOn(L"FaultApply_Edit_Contact_Info");
        return;
    }
    const std::wstring description = TextOf(L"FaultApply_Fault_info");
    if (Utf16Length(description) > kMaxFaultDescription) {
        Box(L"故障描述输入字数过多，请重新输入");
        FocusOn(L"FaultApply_Fault_info");
        return;
    }
    auto* types = dynamic_cast<DuiLib::CComboUI*>(Find(L"FaultApply_Combo_Fault_Type"));
    const std::vector<FaultLabel> labels = GetSessionStore().GetFaultLabels();
    const int typeIndex = types ? types->GetCurSel() : -1;
    if (typeIndex < 0 || static_cast<std::size_t>(typeIndex) >= labels.size())
        return;
    std::string padCode;
    if (auto* devices = dynamic_cast<DuiLib::CComboUI*>(Find(L"FaultApply_Combo_Device_Name"))) {
        const std::vector<PadInfo> pads = GetSessionStore().GetPads();
        const int device = devices->GetCurSel();
        // Index 0, the empty entry, or an index out of range gives an empty pad code; selection 2
        // gives pads[1].
        if (device > 0 && static_cast<std::size_t>(device) <= pads.size())
            padCode = pads[static_cast<std::size_t>(device - 1)].padCode;
    }
    ApiRequest request;
    request.type = REQ_SAVE_FAULT;
    // The label id is sent as decimal text, followed by the contact, the description and the pad
    // code.
    request.params[0] = std::to_string(labels[static_cast<std::size_t>(typeIndex)].labelId);
    request.params[1] = WideToAnsi(contact);
    request.params[2] = WideToAnsi(description);
    request.params[3] = padCode;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (result != 0) {
        Box(L"故障反馈失败!" + AnsiToWide(request.reply.resultInfo));
        return;
    }
    Box(L"故障反馈成功");
    // After success only the two text fields are cleared; both combos keep their selections.
    for (const wchar_t* name : {L"FaultApply_Fault_info", L"FaultApply_Edit_Contact_Info"}) {
        if (DuiLib::CControlUI* edit = Find(name))
            edit->SetText(std::wstring());
    }
}
