/*
 * Runs the service panel. Its constructor builds the skin with the panel as builder callback, so
 * the service pages inside come from the factory, and then finds its buttons. OnNotify maps button
 * names to page commands, the notice window, the chat link or the daily check-in. RefreshBalance
 * and FlickerNoticeButton update the panel's balance label and notices button.
 */
#include "ui/ServiceUI.h"

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "ui/ChildPage.h"
#include "ui/NoticeWindow.h"
#include "ui/PageCommands.h"
#include "ui/ServicePageFactory.h"
#include "ui/WebLinks.h"

namespace {

// FlickerNoticeButton cycles through these three pictures with its own modulus of 3.
const wchar_t* const kFlickerImages[] = {L"ShowNotice\\notice_flickered_1.png",
                                         L"ShowNotice\\notice_flickered_2.png",
                                         L"ShowNotice\\notice_flickered_3.png"};
constexpr const wchar_t* kNoticeNormalImage = L"ShowNotice\\notice_normal.png";

}  // namespace

CServiceUI::CServiceUI(const std::wstring& pageName, const std::wstring& skinFile,
                       DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent, DeferBuild{}) {
    // The skin holds the service pages, which this panel makes: it is built once the panel is whole.
    BuildSkin(this);
    // A skin that does not build leaves every button pointer null, and the chat link gets no
    // address.
    if (m_root == nullptr)
        return;
    m_addService = Find(L"Button_AddService");
    m_addMoney = Find(L"Button_AddMoney");
    m_contact = Find(L"Button_Contact");
    m_notice = Find(L"Button_Notice");
    m_chatLink.SetURL(ChatAddress());
}

CServiceUI::~CServiceUI() {
    // The notice window is closed while the panel's children still exist.
    CloseNoticeWindow();
    RemoveAll();
}

// Asked by the builder for element classes; anything outside the service pages gives null.
DuiLib::CControlUI* CServiceUI::CreateCustomControl(const std::wstring& className) {
    return CreateServicePage(className, m_manager);
}

void CServiceUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    // Each name test below runs in turn; none of them returns early.
    if (msg.sType != L"click")
        return;
    const std::wstring name = msg.pSender != nullptr ? msg.pSender->GetName() : std::wstring();
    if (name == L"Button_AddService") {
        // Toggles between the two pages. The state starts at kApplyShown, so the first click sends
        // the device-list command and records kDevicesShown.
        const bool devicesShown = m_deviceViewState == kDevicesShown;
        m_deviceViewState = devicesShown ? kApplyShown : kDevicesShown;
        SendPageCommand(mainWnd, devicesShown ? PAGE_CMD_APPLY_DEVICE : PAGE_CMD_DEVICE_LIST, 0);
    }
    if (name == L"Button_SwitchAccount")
        SendPageCommand(mainWnd, PAGE_CMD_LOGOUT, 1);
    if (name == L"Button_Notice") {
        GetNoticeService().CollectAllNotices();
        OpenNoticeWindow(mainWnd, 1);
    }
    if (name == L"Button_Contact")
        SendPageCommand(mainWnd, PAGE_CMD_FAULT_FEEDBACK, 0);
    if (name == L"Button_Service_QQ")
        m_chatLink.OnClicked();
    if (name == L"Button_OrderList")
        SendPageCommand(mainWnd, PAGE_CMD_ORDER_LIST, 0);
    if (name == L"Button_DailyAttendance")
        DailyAttendance(mainWnd);
}

void CServiceUI::DailyAttendance(HWND mainWnd) {
    ApiRequest request;
    request.type = REQ_GET_PC_TASKS;
    const std::int32_t listed = GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    // A nonzero result shows the server's resultInfo after the fixed text.
    if (listed != 0) {
        PageBox(mainWnd, L"获取签到任务信息失败！" + AnsiToWide(request.reply.resultInfo));
        return;
    }
    const std::vector<TaskInfo> tasks = GetSessionStore().GetTasks();
    // Without a task there is nothing to check in for.
    if (tasks.empty()) {
        PageBox(mainWnd, L"获取签到任务信息失败！");
        return;
    }
    // Only the first task counts; an awardStatus of "succeed" means the check-in is already done
    // today.
    const TaskInfo task = tasks.front();
    if (task.awardStatus == "succeed") {
        PageBox(mainWnd, L"你今天已签到！");
        return;
    }
    // The same request is reused, with the task id passed as text in params[0].
    request.type = REQ_TASK_ATTENDANCE;
    request.params[0] = std::to_string(task.taskId);
    // Shown also for an expired session.
    if (GetApiClient().SendRequest(&request) != 0) {
        PageBox(mainWnd, L"签到失败!" + AnsiToWide(request.reply.resultInfo));
        return;
    }
    // After the box, WM_BALANCE_CHANGED goes to the main window.
    PageBox(mainWnd, L"签到成功!赠送晶贝" + std::to_wstring(task.awardAmount) + L"个");
    ::SendMessageW(mainWnd, WM_BALANCE_CHANGED, 0, 0);
}

void CServiceUI::RefreshBalance() {
    // The button pointers are null only when the skin did not build, so such a panel does nothing
    // here.
    if (m_addService == nullptr || m_addMoney == nullptr || m_contact == nullptr)
        return;
    ApiRequest request;
    request.type = REQ_GET_USER_INFO;
    GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (DuiLib::CControlUI* label = Find(L"Label_KPC"))
        label->SetText(std::to_wstring(GetSessionStore().GetUserInfo().kpcAmount));
}

void CServiceUI::OpenNoticeWindow(HWND mainWnd, int mode) {
    CloseNoticeWindow();
    // Over the panel. Right after sign-in the panel's tab has only just been chosen: its place is laid
    // out first.
    if (DuiLib::CPaintManagerUI* manager = GetManager())
        manager->UpdateLayout();
    // Placed at the panel's position; the returned window is kept so CloseNoticeWindow can close
    // it.
    m_noticeWindow = ::OpenNoticeWindow(mainWnd, mode, GetPos());
}

void CServiceUI::CloseNoticeWindow() {
    // Close skips a popup that closed itself; either way it is let go.
    CChildPage::Close(m_noticeWindow);
}

void CServiceUI::FlickerNoticeButton(int flag) {
    if (m_notice == nullptr)
        return;
    if (flag != 0) {
        // The index advances before use, so from 0 the pictures run second, third, first, and so
        // on. The count is kept when the picture goes back to normal.
        m_flickerCount = (m_flickerCount + 1) % 3;
        m_notice->SetBkImage(kFlickerImages[m_flickerCount]);
    } else {
        m_notice->SetBkImage(kNoticeNormalImage);
    }
}
