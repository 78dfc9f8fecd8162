/*
 * Drives the fault page, a tab layout with three views: the list of the user's reports, the detail
 * of one report, and the form for a new report. The constructor looks up every control by name
 * once; any of them may be null, and each use checks for that. LoadFaultList fetches the reports
 * into the session store and rebuilds the rows from that store. ShowFaultDetail indexes the same
 * store list with the list's selection. ShowReportForm fills both combos with items tagged by
 * store index, and SubmitFault maps those tags back to ids and pad codes before sending.
 */
#include "ui/FaultFeedbackPageUI.h"

#include <vector>

#include "api/ApiClient.h"
#include "api/SessionStore.h"
#include "platform/win/CodePage.h"
#include "ui/PageControls.h"
#include "ui/ServicePage.h"
#include "ui/ServicePageParts.h"

namespace {

// Item indexes inside the Fault_Switch tab layout.
constexpr int kListView = 0;
constexpr int kDetailView = 1;
constexpr int kFormView = 2;
// Counted in UTF-16 units through Utf16Length, so one character outside the basic plane uses two
// of the 500.
constexpr std::size_t kMaxDescriptionUnits = 500;
constexpr DWORD kActiveText = 0xFFFFFFFF;
constexpr DWORD kIdleText = 0xFF707070;

// The selected item of a combo, or null.
DuiLib::CControlUI* SelectedItem(DuiLib::CComboUI* combo) {
    if (combo == nullptr || combo->GetCurSel() < 0)
        return nullptr;
    return combo->GetItemAt(combo->GetCurSel());
}

void SetLabel(DuiLib::CControlUI* label, const std::string& ansiText) {
    if (label != nullptr)
        label->SetText(AnsiToWide(ansiText));
}

}  // namespace

CFaultFeedbackPageUI::CFaultFeedbackPageUI(const std::wstring& pageName, const std::wstring& skinFile,
                                           DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent) {
    m_switch = Find<DuiLib::CTabLayoutUI>(L"Fault_Switch");
    m_list = Find<DuiLib::CListUI>(L"FaultList");
    m_detailType = Find<DuiLib::CControlUI>(L"FaultInfo_FaultType");
    m_detailPad = Find<DuiLib::CControlUI>(L"FaultInfo_PadName");
    m_detailStatus = Find<DuiLib::CControlUI>(L"FaultInfo_FaultStatus");
    m_detailContent = Find<DuiLib::CControlUI>(L"FaultInfo_Content");
    m_detailHandle = Find<DuiLib::CControlUI>(L"FaultInfo_HandleContent");
    m_optionApply = Find<DuiLib::COptionUI>(L"Option_Fault_Apply");
    m_optionInfo = Find<DuiLib::COptionUI>(L"Option_Fault_Info");
    m_backButton = Find<DuiLib::CControlUI>(L"Button_Tab_Fault");
    m_typeCombo = Find<DuiLib::CComboUI>(L"FaultApply_Combo_Fault_Type");
    m_deviceCombo = Find<DuiLib::CComboUI>(L"FaultApply_Combo_Device_Name");
    m_contactEdit = Find<DuiLib::CEditUI>(L"FaultApply_Edit_Contact_Info");
    m_descriptionEdit = Find<DuiLib::CEditUI>(L"FaultApply_Fault_info");
}

void CFaultFeedbackPageUI::Show() {
    LoadFaultList();
}

// Detail mode shows only the back button; list and form modes show only the two option tabs.
void CFaultFeedbackPageUI::SetDetailMode(bool detail) {
    if (m_backButton != nullptr)
        m_backButton->SetVisible(detail);
    if (m_optionInfo != nullptr)
        m_optionInfo->SetVisible(!detail);
    if (m_optionApply != nullptr)
        m_optionApply->SetVisible(!detail);
}

void CFaultFeedbackPageUI::ColourOptions() {
    if (m_optionInfo == nullptr || m_optionApply == nullptr)
        return;
    // When neither option is selected, the colours are left as they were.
    if (m_optionInfo->IsSelected()) {
        m_optionInfo->SetTextColor(kActiveText);
        m_optionApply->SetTextColor(kIdleText);
    } else if (m_optionApply->IsSelected()) {
        m_optionApply->SetTextColor(kActiveText);
        m_optionInfo->SetTextColor(kIdleText);
    }
}

void CFaultFeedbackPageUI::LoadFaultList() {
    // The view switches to the list and the info option is selected before the request, so this
    // happens even when the session has expired and the rows are not rebuilt.
    SetDetailMode(false);
    if (m_switch != nullptr)
        m_switch->SelectItem(kListView);
    if (m_optionInfo != nullptr)
        m_optionInfo->Selected(true);

    ApiRequest request;
    request.type = REQ_GET_FAULTS_BY_USER_ID;
    GetApiClient().SendRequest(&request);
    if (request.reply.sessionExpired)
        return;
    if (m_list == nullptr)
        return;
    // A failed request has emptied the store's list: the rows then show what it holds.
    m_list->RemoveAll();
    const std::vector<FaultInfo> faults = GetSessionStore().GetFaults();
    // Each row is built with its store index i, which ShowFaultDetail later relies on to find the
    // report from the list's selection.
    for (std::size_t i = 0; i < faults.size(); ++i) {
        DuiLib::CControlUI* row = service_page::AddListRow(*m_list, L"fault_list_label.xml", m_manager, i);
        if (row == nullptr)
            continue;
        service_page::SetRowNumber(m_manager, row, L"Label_num", i);
        service_page::SetRowText(m_manager, row, L"Label_FaultType", AnsiToWide(faults[i].labelName));
        service_page::SetRowText(m_manager, row, L"Label_PadName", AnsiToWide(faults[i].padName));
        service_page::SetRowText(m_manager, row, L"Label_FaultStatus",
                                 AnsiToWide(faults[i].feedbackStatusTxt));
        service_page::SetRowText(m_manager, row, L"Label_FaultContent",
                                 AnsiToWide(faults[i].feedbackContent));
    }
    service_page::ShowScrollBarFrom(*m_list, 6);
    NeedUpdate();
}

void CFaultFeedbackPageUI::ShowFaultDetail() {
    SetDetailMode(true);
    if (m_switch != nullptr)
        m_switch->SelectItem(kDetailView);
    if (m_list == nullptr)
        return;
    const int selected = m_list->GetCurSel();
    const std::vector<FaultInfo> faults = GetSessionStore().GetFaults();
    // If the store has changed since the rows were built, the selection can run past the end; the
    // detail view then opens with its labels unchanged.
    if (selected < 0 || static_cast<std::size_t>(selected) >= faults.size())
        return;
    const FaultInfo& fault = faults[static_cast<std::size_t>(selected)];
    SetLabel(m_detailType, fault.labelName);
    SetLabel(m_detailPad, fault.padName);
    SetLabel(m_detailStatus, fault.feedbackStatusTxt);
    SetLabel(m_detailContent, fault.feedbackContent);
    SetLabel(m_detailHandle, fault.handleContent);
}

void CFaultFeedbackPageUI::ShowReportForm() {
    if (m_switch != nullptr)
        m_switch->SelectItem(kFormView);
    if (m_optionApply != nullptr)
        m_optionApply->Selected(true);
    SetDetailMode(false);

    // Each pad item is tagged with its index in the store list; the last item, for a fault on no
    // device, carries kNoDeviceTag instead.
    if (m_deviceCombo != nullptr) {
        m_deviceCombo->RemoveAll();
        const std::vector<PadInfo> pads = GetSessionStore().GetPads();
        for (std::size_t i = 0; i < pads.size(); ++i)
            m_deviceCombo->Add(NewComboItem(AnsiToWide(pads[i].padName), i));
        m_deviceCombo->Add(NewComboItem(L"非设备故障", kNoDeviceTag));
        // No item is selected, so the user must choose a device before SubmitFault accepts the
        // form.
        m_deviceCombo->SelectItem(-1);
    }

    ApiRequest request;
    request.type = REQ_GET_FAULT_LABELS;
    const std::int32_t result = GetApiClient().SendRequest(&request);
    // On failure the type combo keeps whatever it held before, and SubmitFault checks those tags
    // against the store again.
    if (request.reply.sessionExpired || result != 0 || m_typeCombo == nullptr)
        return;
    m_typeCombo->RemoveAll();
    const std::vector<FaultLabel> labels = GetSessionStore().GetFaultLabels();
    for (std::size_t j = 0; j < labels.size(); ++j)
        m_typeCombo->Add(NewComboItem(AnsiToWide(labels[j].labelName), j));
    // The first label is preselected, so a type is chosen by default.
    m_typeCombo->SelectItem(0);
}

void CFaultFeedbackPageUI::SubmitFault(HWND mainWnd) {
    const std::wstring contact = m_contactEdit ? m_contactEdit->GetText() : std::wstring();
    const std::wstring description = m_descriptionEdit ? m_descriptionEdit->GetText() : std::wstring();
    auto focus = [](DuiLib::CEditUI* edit) {
        if (edit != nullptr)
            edit->SetFocus();
    };
    // The checks run in a fixed order and stop at the first failure: contact, description present,
    // description length, forbidden characters, then type and device.
    if (contact.empty()) {
        PageBox(mainWnd, L"联系方式不能为空");
        focus(m_contactEdit);
        return;
    }
    if (description.empty()) {
        PageBox(mainWnd, L"故障描述不能为空！请输入");
        focus(m_descriptionEdit);
        return;
    }
    if (Utf16Length(description) > kMaxDescriptionUnits) {
        PageBox(mainWnd, L"故障描述输入字数过多，请重新输入");
        focus(m_descriptionEdit);
        return;
    }
    if (description.find_first_of(L"&%") != std::wstring::npos) {
        PageBox(mainWnd, L"请不要在故障描述中输入字符%&， 请重新输入！");
        return;
    }
    ApiRequest request;
    request.type = REQ_SAVE_FAULT;
    // Request slots: 0 is the label id, 1 the contact, 2 the description and 3 the pad code, which
    // stays unset for a fault on no device.
    request.params[1] = WideToAnsi(contact);
    request.params[2] = WideToAnsi(description);

    // Both choices are read from the chosen item's own tag and checked against the store's lists as
    // they are now: a selection left over from an earlier fill (the label request failed and emptied
    // the list) would send the report without its category, and the server could still accept it.
    const std::vector<FaultLabel> labels = GetSessionStore().GetFaultLabels();
    const DuiLib::CControlUI* type = SelectedItem(m_typeCombo);
    if (type == nullptr || type->GetTag() >= labels.size()) {
        PageBox(mainWnd, L"请选择故障类型");
        return;
    }
    request.params[0] = std::to_string(labels[type->GetTag()].labelId);

    const DuiLib::CControlUI* device = SelectedItem(m_deviceCombo);
    if (device == nullptr) {
        PageBox(mainWnd, L"请选择故障设备！");
        return;
    }
    // kNoDeviceTag is the largest UINT_PTR, so it has to be tested before the size check, which it
    // would always fail.
    if (device->GetTag() != kNoDeviceTag) {
        const std::vector<PadInfo> pads = GetSessionStore().GetPads();
        if (device->GetTag() >= pads.size()) {
            PageBox(mainWnd, L"请选择故障设备！");
            return;
        }
        request.params[3] = pads[device->GetTag()].padCode;
    }

    const std::int32_t result = GetApiClient().SendRequest(&request);
    // An expired session returns without a message, and the form text is kept.
    if (request.reply.sessionExpired)
        return;
    if (result != 0) {
        PageBox(mainWnd, L"故障反馈失败!" + AnsiToWide(request.reply.resultInfo));
        return;
    }
    PageBox(mainWnd, L"故障反馈成功");
    if (m_contactEdit != nullptr)
        m_contactEdit->SetText(L"");
    if (m_descriptionEdit != nullptr)
        m_descriptionEdit->SetText(L"");
    // Reloading switches back to the list view with the reports fetched again.
    LoadFaultList();
}

void CFaultFeedbackPageUI::OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) {
    const std::wstring sender = msg.pSender ? msg.pSender->GetName() : std::wstring();
    // A selectchanged from any control recolours the two options.
    if (msg.sType == L"selectchanged") {
        ColourOptions();
    } else if (msg.sType == L"click") {
        if (sender == L"Option_Fault_Apply")
            ShowReportForm();
        else if (sender == L"Option_Fault_Info" || sender == L"Button_Tab_Fault")
            LoadFaultList();
        else if (sender == L"FaultApply_Fault_Feedback")
            SubmitFault(mainWnd);
    } else if (msg.sType == L"itemactivate" && sender == L"Fault_List_Container") {
        // Activating a row opens the detail view for that row.
        ShowFaultDetail();
    }
}
