/*
 * Shows the user's pads in four option slots per page. RefreshDevices asks the API client for the
 * pad list, FillSlots copies one page of the session store's pads into m_slots, and the Update
 * functions restyle the slots, arrows and quality options from that state. m_selectedSlot ties one
 * slot to the detail tab, and FollowSelection keeps it on an occupied slot after paging or a
 * refresh. OnNotify routes clicks and double-clicks by control name, and StartSession runs the
 * login task and the connection for the selected pad.
 */
#include "ui/ServiceStatusUI.h"

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/SessionStore.h"
#include "api/TextHelpers.h"
#include "platform/win/CodePage.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "session/ControlLink.h"
#include "ui/MainWindowState.h"
#include "ui/PageCommands.h"

namespace {

// Image joins this folder and a file name: Image(L"offline.png") gives
// "\ServicePage\right\ServiceInfo\offline.png".
constexpr const wchar_t* kImageFolder = L"\\ServicePage\\right\\ServiceInfo\\";

std::wstring Image(const wchar_t* name) {
    return std::wstring(kImageFolder) + name;
}

// Numbered(L"Option_Service", 3) gives "Option_Service3".
std::wstring Numbered(const wchar_t* prefix, int n) {
    return prefix + std::to_wstring(n);
}

// The slot number 1 to 4 a control name ends in after prefix, or 0.
int SlotOf(const std::wstring& name, const wchar_t* prefix) {
    // The whole name is compared, so "Option_ServiceStatus2" gives 0 for the prefix
    // Option_Service, and "Option_Service5" or "Option_Service01" give 0 as well.
    for (int n = 1; n <= CServiceStatusUI::kSlots; ++n) {
        if (name == Numbered(prefix, n))
            return n;
    }
    return 0;
}

}  // namespace

CServiceStatusUI::CServiceStatusUI(const std::wstring& pageName, const std::wstring& skinPath,
                                   DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinPath, manager, parent) {
    // Control names count from 1 and m_slots from 0. A control missing from the skin stays null,
    // which UpdateSlotLooks and SelectSlot check.
    for (int n = 1; n <= kSlots; ++n) {
        DeviceSlot& slot = m_slots[static_cast<std::size_t>(n - 1)];
        slot.occupied = 0;
        slot.slotOption = Find<DuiLib::COptionUI>(Numbered(L"Option_Service", n));
        slot.statusOption = Find<DuiLib::COptionUI>(Numbered(L"Option_ServiceStatus", n));
        slot.statusLabel = Find(Numbered(L"Label_ServiceStatusColor", n));
    }
    m_detail = Find<DuiLib::CTabLayoutUI>(L"switch_List");
    m_serviceId = Find(L"Label_ServiceId");
    m_onlineTime = Find(L"Label_OnLine_Time");
    m_controlTime = Find(L"Label_Contrl_Time");
    m_status = Find(L"Label_Status");
    m_leftPage = Find<DuiLib::CButtonUI>(L"Button_LeftPage");
    m_rightPage = Find<DuiLib::CButtonUI>(L"Button_RightPage");
    m_listClose = Find(L"Button_List_Close");
    m_refresh = Find(L"Button_RefreshService");
    // Option_Quality1 to 4 fill m_quality[0] to [3], so index k stands for VideoSpeedMode k.
    for (int k = 0; k < 4; ++k)
        m_quality[static_cast<std::size_t>(k)] = Find<DuiLib::COptionUI>(Numbered(L"Option_Quality", k + 1));
}

std::wstring CServiceStatusUI::StatusImage(const PadInfo& pad) {
    switch (pad.padStatus) {
        // Status 1 shows online only when recoveryStatus is not "0" and control time remains;
        // leftControlTime 0 gives nomoney.png.
        case 1:
            return (pad.recoveryStatus != "0" && pad.leftControlTime > 0) ? L"online.png" : L"nomoney.png";
        case 2:
            return L"online.png";
        case 0:
            return L"offline.png";
        case 3:
            return L"nomoney.png";
        // An unknown status gives an empty name, which UpdateSlotLooks turns into no background
        // image.
        default:
            return std::wstring();
    }
}

std::wstring CServiceStatusUI::StatusText(const PadInfo& pad) {
    // Statuses 1 and 2 share the text rules, and recoveryStatus "0" wins over control time. Status
    // 3 gives empty text here, though StatusImage shows a picture for it.
    switch (pad.padStatus) {
        case 1:
        case 2:
            if (pad.recoveryStatus == "0")
                return L"设备已到期";
            return pad.leftControlTime > 0 ? L"在线" : L"控制时间不足";
        case 0:
            return L"离线";
        default:
            return std::wstring();
    }
}

void CServiceStatusUI::Reset() {
    // The page is reset before the refetch, so SelectSlot(-1) clears the detail tab and the
    // options, and RefreshDevices then fills page 0.
    m_currentPage = 0;
    SelectSlot(-1);
    RefreshDevices();
}

void CServiceStatusUI::RefreshDevices() {
    ApiRequest request;
    request.type = REQ_GET_PAD;
    // The return value is not read: any reply except an expired session refills the slots from
    // what the store holds.
    GetApiClient().SendRequest(&request);
    // An ended session leaves the page as it is: the main window is already signing out.
    if (request.reply.sessionExpired)
        return;
    // FillSlots runs first because the later steps read m_slots and m_pageCount. FollowSelection
    // runs last because it depends on the new occupancy.
    FillSlots();
    UpdateSlotLooks();
    UpdatePageArrows();
    UpdateQualityOptions();
    FollowSelection();
}

void CServiceStatusUI::FillSlots() {
    const std::vector<PadInfo> pads = GetSessionStore().GetPads();
    const int count = static_cast<int>(pads.size());
    // Rounds up: 5 pads give 1 + 1 = 2 pages, 8 give 2, 0 give 0.
    m_pageCount = count / kSlots + (count % kSlots != 0 ? 1 : 0);
    for (DeviceSlot& slot : m_slots)
        slot.occupied = 0;
    // A page past the end, after the list shrank, goes back to 0. With no pads, 0 >= 0 also resets
    // it to 0.
    if (m_currentPage * kSlots >= count)
        m_currentPage = 0;
    // Entries without a code are skipped, so a page can take pads from beyond its own four.
    std::size_t next = 0;
    // Slots that are not reached stay unoccupied but keep their old pad data, so only occupied
    // says whether pad is current.
    for (std::size_t i = static_cast<std::size_t>(m_currentPage) * kSlots;
         i < pads.size() && next < m_slots.size(); ++i) {
        if (pads[i].padCode.empty())
            continue;
        m_slots[next].pad = pads[i];
        m_slots[next].occupied = 1;
        ++next;
    }
}

void CServiceStatusUI::UpdateSlotLooks() {
    for (int n = 1; n <= kSlots; ++n) {
        DeviceSlot& slot = m_slots[static_cast<std::size_t>(n - 1)];
        // A slot missing a control stops the loop, so that slot and every later one keep their old
        // looks.
        if (slot.slotOption == nullptr || slot.statusOption == nullptr || slot.statusLabel == nullptr)
            return;
        if (slot.occupied) {
            // padGrade "0" picks the plain pictures and any other grade the vip ones. The caption
            // numbers the slot 1 to 4 on every page.
            const bool free = slot.pad.padGrade == "0";
            slot.slotOption->SetToolTip(L"双击可控制设备");
            slot.slotOption->SetNormalImage(
                Image(free ? L"service_nochoose.png" : L"vipdevice_nochoose.png"));
            slot.slotOption->SetSelectedImage(
                Image(free ? L"service_choosed.png" : L"vipdevice_choosed.png"));
            slot.slotOption->SetHotImage(Image(free ? L"service_focused.png" : L"vipdevice_focused.png"));
            slot.slotOption->SetText(L"设备" + std::to_wstring(n));
            const std::wstring status = StatusImage(slot.pad);
            slot.statusLabel->SetBkImage(status.empty() ? std::wstring() : Image(status.c_str()));
            // The status option is clickable only for a slot that holds a pad.
            slot.statusOption->SetEnabled(true);
        } else {
            slot.slotOption->SetToolTip(L"点击申请设备");
            slot.slotOption->SetNormalImage(Image(L"emptyservice_nochoose.png"));
            slot.slotOption->SetSelectedImage(Image(L"emptyservice_choosed.png"));
            slot.slotOption->SetHotImage(Image(L"emptyservice_focused.png"));
            slot.slotOption->SetText(L"");
            slot.statusLabel->SetBkImage(Image(L"offline.png"));
            slot.statusOption->SetEnabled(false);
        }
    }
}

void CServiceStatusUI::SelectSlot(int slot) {
    // Out-of-range values are ignored and m_selectedSlot keeps its old value.
    if (slot < -1 || slot >= kSlots)
        return;
    // Set first, because ShowSlotInfo reads m_selectedSlot.
    m_selectedSlot = slot;
    if (slot == -1) {
        if (m_detail != nullptr) {
            m_detail->SelectItem(0);
            UpdateQualityOptions();
        }
        for (DeviceSlot& each : m_slots) {
            if (each.slotOption != nullptr)
                each.slotOption->Selected(false);
        }
        return;
    }
    DeviceSlot& chosen = m_slots[static_cast<std::size_t>(slot)];
    // An empty slot is marked selected but keeps whichever detail tab was showing.
    if (m_detail != nullptr && chosen.occupied) {
        m_detail->SelectItem(1);
        ShowSlotInfo();
    }
    if (chosen.slotOption != nullptr)
        chosen.slotOption->Selected(true);
}

void CServiceStatusUI::ShowSlotInfo() {
    if (!IsOccupied(m_selectedSlot))
        return;
    if (m_serviceId == nullptr || m_onlineTime == nullptr || m_controlTime == nullptr)
        return;
    const PadInfo& pad = SlotPad(m_selectedSlot);
    // recoveryStatus "0" switches the title and the day count to the recovery values;
    // leftRecoveryDays 3 shows 3 followed by the day suffix.
    const bool expired = pad.recoveryStatus == "0";
    if (DuiLib::CControlUI* title = Find(L"Time_Day"))
        title->SetText(expired ? L"剩余赎回时间" : L"剩余在线时间");
    m_onlineTime->SetText(std::to_wstring(expired ? pad.leftRecoveryDays : pad.leftOnlineTime) + L"天");
    if (DuiLib::CControlUI* vip = Find(L"Label_VipIcon"))
        vip->SetVisible(pad.padGrade != "0");
    // padName and the formatted minutes are ANSI strings, converted for display.
    m_serviceId->SetText(AnsiToWide(pad.padName));
    m_controlTime->SetText(AnsiToWide(FormatMinutesText(pad.leftControlTime)));
    // m_status is optional, unlike the three labels checked above.
    if (m_status != nullptr)
        m_status->SetText(StatusText(pad));
}

void CServiceStatusUI::FollowSelection() {
    if (m_selectedSlot < 0)
        return;
    // The details always belong to a pad the slots show: a slot left empty by paging or a refresh
    // drops the selection, else the details are those of the pad now in the slot.
    if (IsOccupied(m_selectedSlot))
        ShowSlotInfo();
    else
        SelectSlot(-1);
}

void CServiceStatusUI::UpdatePageArrows() {
    if (m_leftPage == nullptr || m_rightPage == nullptr)
        return;
    // Left is enabled past page 0, right while a later page exists: with 2 pages, page 1 enables
    // only left. m_pageCount 0 disables both.
    if (m_currentPage > 0) {
        m_leftPage->SetNormalImage(Image(L"Arrow-left.png"));
        m_leftPage->SetPushedImage(Image(L"Arrow-left-active.png"));
        m_leftPage->SetEnabled(true);
    } else {
        m_leftPage->SetNormalImage(Image(L"Arrow-left-grey.png"));
        m_leftPage->SetEnabled(false);
    }
    if (m_currentPage + 1 < m_pageCount) {
        m_rightPage->SetNormalImage(Image(L"Arrow-Right.png"));
        m_rightPage->SetPushedImage(Image(L"Arrow-Right-active.png"));
        m_rightPage->SetEnabled(true);
    } else {
        m_rightPage->SetNormalImage(Image(L"Arrow-Right-grey.png"));
        m_rightPage->SetEnabled(false);
    }
}

void CServiceStatusUI::UpdateQualityOptions() {
    const VideoSettings settings = GetSessionStore().GetVideoSettings();
    // Only a stored mode from 0 to 3 selects an option; other values leave the options as they
    // are.
    if (settings.VideoSpeedMode >= 0 && settings.VideoSpeedMode < 4) {
        if (DuiLib::COptionUI* option = m_quality[static_cast<std::size_t>(settings.VideoSpeedMode)])
            option->Selected(true);
    }
    // The auto option follows the stored flag both ways.
    if (auto* automatic = Find<DuiLib::COptionUI>(L"Option_AutoQuality"))
        automatic->Selected(settings.VideoSpeedAutoChange);
}

void CServiceStatusUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    // A notify with no sender gets an empty name, which matches none of the names below.
    const std::wstring name = msg.pSender != nullptr ? msg.pSender->GetName() : std::wstring();
    if (msg.sType == L"click") {
        // Both the slot picture and its status option select the slot. Clicking an empty slot also
        // asks the main window for the apply page.
        int n = SlotOf(name, L"Option_Service");
        if (n == 0)
            n = SlotOf(name, L"Option_ServiceStatus");
        if (n != 0) {
            SelectSlot(n - 1);
            if (!IsOccupied(n - 1))
                SendPageCommand(mainWnd, PAGE_CMD_APPLY_DEVICE, 0);
            return;
        }
        // Option_Quality n stores mode n - 1 and saves at once.
        if (const int level = SlotOf(name, L"Option_Quality"); level != 0) {
            GetSessionStore().EditVideoSettings([level](VideoSettings& v) { v.VideoSpeedMode = level - 1; });
            GetSessionStore().SaveVideoSettings();
            return;
        }
        if (name == L"Option_AutoQuality") {
            // Toggles the stored flag rather than reading the option's state, then saves.
            GetSessionStore().EditVideoSettings(
                [](VideoSettings& v) { v.VideoSpeedAutoChange = !v.VideoSpeedAutoChange; });
            GetSessionStore().SaveVideoSettings();
            return;
        }
        if (name == L"Button_LeftPage" || name == L"Button_RightPage") {
            const bool back = name == L"Button_LeftPage";
            // A move happens only within 0 to m_pageCount - 1, and the arrows are restyled either
            // way. Paging fetches nothing; it reuses the store's pads.
            if (back ? m_currentPage > 0 : m_currentPage + 1 < m_pageCount) {
                m_currentPage += back ? -1 : 1;
                FillSlots();
                UpdateSlotLooks();
                FollowSelection();
            }
            UpdatePageArrows();
            return;
        }
        if (name == L"Button_List_Close") {
            SelectSlot(-1);
            return;
        }
        if (name == L"Button_RefreshService") {
            RefreshDevices();
            return;
        }
        if (name == L"Button_Charge" || name == L"Button_ExChange") {
            // Needs an occupied selection; the pad code goes to the main window as the LPARAM
            // pointer.
            if (!IsOccupied(m_selectedSlot))
                return;
            // The code stays valid during the synchronous call.
            const std::string code = SlotPad(m_selectedSlot).padCode;
            SendPageCommand(mainWnd, name == L"Button_Charge" ? PAGE_CMD_CHARGE : PAGE_CMD_EXCHANGE,
                            reinterpret_cast<LPARAM>(code.c_str()));
        }
        return;
    }
    if (msg.sType == L"dbclick") {
        // Double-clicking a slot picture runs the login task first. Double-clicking a list item
        // uses the current selection and skips the login task.
        if (const int n = SlotOf(name, L"Option_Service"); n != 0) {
            SelectSlot(n - 1);
            if (IsOccupied(n - 1))
                StartSession(mainWnd, true);
            return;
        }
        if (name == L"Button_ListItem" && IsOccupied(m_selectedSlot))
            StartSession(mainWnd, false);
    }
}

void CServiceStatusUI::StartSession(HWND mainWnd, bool withLoginTask) {
    // A copy: the boxes below run nested loops in which the page may refill its slots.
    const PadInfo pad = SlotPad(m_selectedSlot);
    // Recorded in the store even when a later step returns early.
    GetSessionStore().SetCurrentPadCode(pad.padCode);
    if (withLoginTask) {
        ApiRequest request;
        request.type = REQ_DO_PAD_LOGIN_TASK;
        request.params[0] = pad.padCode;
        // The return value is read as a code: 0 shows the bonus box, and any other value goes
        // straight on.
        const std::int32_t bonus = GetApiClient().SendRequest(&request);
        // The main window is ending an expired session: no session is started for it.
        if (request.reply.sessionExpired)
            return;
        if (bonus == 0) {
            PageBox(mainWnd, L"第一次控制设备，晶贝赠送成功！");
            // The box runs a nested loop in which the user may sign out; if that happens, nothing
            // more is done.
            if (!IsSignedIn(mainWnd))
                return;
        }
        // Only the login-task path checks recovery, so a list-item double-click connects even when
        // recoveryStatus is "0".
        if (pad.recoveryStatus == "0") {
            PageBox(mainWnd, L"你的设备可用时间不够，请充值！");
            return;
        }
    }
    // The start-play command goes to the main window before Connect, which returns its result to
    // this call.
    SendPageCommand(mainWnd, PAGE_CMD_START_PLAY, 0);
    const uint32_t result = GetControlLink().Connect(pad.padCode);
    // The window's close gave the lookup up: it goes on, with nothing to report and no page to show.
    if (result == 0 || result == CControlLink::ERR_LINK_GIVEN_UP)
        return;
    // Any other result gets a box with the link's error text appended.
    PageBox(mainWnd, L"连接服务器失败!" + GetControlLinkErrorText(result));
    // A logout inside the box already took the window back to the login page.
    if (IsSignedIn(mainWnd))
        SendPageCommand(mainWnd, PAGE_CMD_DEVICE_LIST, 0);
}
