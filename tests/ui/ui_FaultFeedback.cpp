// The fault page against the simulated service: the numbered report list, the detail view, and the
// report form with its checks, its texts in UTF-8 and its choices of device and fault type.
#include "AccountTestSupport.h"
#include "testbed/FormCoding.h"
#include "ui/FaultFeedbackPageUI.h"

namespace ui_test {
namespace {

// Builds one report in the simulated service's JSON shape; the content text embeds the id, so the
// last row can be matched to the number of records.
Json::Value FaultRecord(int id) {
    Json::Value f;
    f["faultId"] = id;
    f["labelName"] = "黑屏";
    f["padName"] = "我的云手机一号";
    f["feedbackContent"] = "第" + std::to_string(id) + "条";
    f["feedbackStatus"] = "0";
    f["feedbackStatusTxt"] = "处理中";
    f["handleContent"] = "";
    return f;
}

class FaultPage : public AccountPageTest {
protected:
    void Open() {
        Command(PAGE_CMD_FAULT_FEEDBACK);
        ASSERT_EQ(ServiceTab(), SERVICE_TAB_FAULT);
    }
    DuiLib::CListUI* List() const { return driver_->FindAs<DuiLib::CListUI>(L"FaultList"); }
    std::wstring RowText(int row, const wchar_t* label) const {
        DuiLib::CControlUI* item = List()->GetItemAt(row);
        DuiLib::CControlUI* found =
            item ? frame_->GetPaintManager().FindSubControlByName(item, label) : nullptr;
        return found ? found->GetText() : L"<none>";
    }
    // Opens the form and fills it: the device item (-1 none), the contact and the description.
    void FillForm(int deviceItem, const std::wstring& contact, const std::wstring& description) {
        ASSERT_TRUE(driver_->Click(L"Option_Fault_Apply"));
        ASSERT_EQ(driver_->GetCurSel(L"Fault_Switch"), 2);
        if (deviceItem >= 0) {
            ASSERT_TRUE(driver_->ChooseComboItem(L"FaultApply_Combo_Device_Name", deviceItem));
        }
        driver_->FindAs<DuiLib::CEditUI>(L"FaultApply_Edit_Contact_Info")->SetText(contact);
        driver_->FindAs<DuiLib::CEditUI>(L"FaultApply_Fault_info")->SetText(description);
    }
    int DeviceItems() const {
        return driver_->FindAs<DuiLib::CComboUI>(L"FaultApply_Combo_Device_Name")->GetCount();
    }
};

TEST_F(FaultPage, ListNumbersTheReportsAndScrollsFromSixRows) {
    SignInWithBalance(0);
    const struct {
        int reports;
        const wchar_t* last;
        bool scrollBar;
    } cases[] = {{0, nullptr, false}, {5, L"05", false}, {6, L"06", true}, {12, L"12", true}};
    // Each case replaces the service's report list and opens the page again; rows are numbered
    // with two digits, and the scroll bar is present for 6 and 12 rows but absent for 0 and 5.
    for (const auto& c : cases) {
        EditData([&](testbed::SimulatedService::Data& d) {
            d.faults = Json::Value(Json::arrayValue);
            for (int i = 0; i < c.reports; ++i)
                d.faults.append(FaultRecord(i + 1));
        });
        Open();
        ASSERT_EQ(List()->GetCount(), c.reports);
        EXPECT_EQ(List()->GetVerticalScrollBar() != nullptr, c.scrollBar) << c.reports;
        if (c.last) {
            EXPECT_EQ(RowText(0, L"Label_num"), L"01");
            EXPECT_EQ(RowText(c.reports - 1, L"Label_num"), c.last);
            EXPECT_EQ(RowText(c.reports - 1, L"Label_FaultContent"),
                      L"第" + std::to_wstring(c.reports) + L"条");
        }
    }
    // "09" is followed by "10".
    EXPECT_EQ(RowText(8, L"Label_num"), L"09");
    // After the loop the list still holds the 12 rows of the last case, so rows 8 and 9 show the
    // step from "09" to "10".
    EXPECT_EQ(RowText(9, L"Label_num"), L"10");
}

// The columns stand apart under their heads and the table stands in the middle of the page.
TEST_F(FaultPage, ColumnsStandApartUnderTheirHeads) {
    SignInWithBalance(0);
    EditData([&](testbed::SimulatedService::Data& d) {
        d.faults = Json::Value(Json::arrayValue);
        d.faults.append(FaultRecord(1));
    });
    Open();
    ASSERT_EQ(List()->GetCount(), 1);
    // Each pair names a column head and the label under it in the first row that must line up with
    // it.
    ExpectReadableTable(L"FaultFeedbackWindow", List()->GetItemAt(0),
                        {{L"FaultHead_Num", L"Label_num"},
                         {L"FaultHead_FaultType", L"Label_FaultType"},
                         {L"FaultHead_PadName", L"Label_PadName"},
                         {L"FaultHead_FaultStatus", L"Label_FaultStatus"},
                         {L"FaultHead_FaultContent", L"Label_FaultContent"}});
    Shot("faults");
}

TEST_F(FaultPage, RowsShowTheHandlingStatesAndTheDetailGoesBack) {
    SignInWithBalance(0);
    Open();
    // The default service data holds three reports, one in each of the three handling states
    // checked below.
    ASSERT_EQ(List()->GetCount(), 3);
    const auto listed = Requests(kFaultListPath);
    ASSERT_EQ(listed.size(), 1u);
    // One list request per opening, with the first page and a page size of 15.
    EXPECT_EQ(listed[0].form.at("pageNo"), "1");  // always the first page of 15
    EXPECT_EQ(listed[0].form.at("pageSize"), "15");
    EXPECT_EQ(RowText(0, L"Label_FaultStatus"), L"已处理");
    EXPECT_EQ(RowText(1, L"Label_FaultStatus"), L"处理中");
    EXPECT_EQ(RowText(2, L"Label_FaultStatus"), L"已关闭");
    EXPECT_TRUE(driver_->IsSelected(L"Option_Fault_Info"));
    Shot("fault-list");

    // Choosing row 0 switches Fault_Switch to item 1, the detail view, filled from the first
    // report; the two options are hidden and Button_Tab_Fault takes their place.
    ASSERT_TRUE(driver_->ChooseListRow(L"FaultList", 0, true));
    EXPECT_EQ(driver_->GetCurSel(L"Fault_Switch"), 1);
    EXPECT_EQ(driver_->GetText(L"FaultInfo_FaultType"), L"黑屏");
    EXPECT_EQ(driver_->GetText(L"FaultInfo_PadName"), L"我的云手机一号");
    EXPECT_EQ(driver_->GetText(L"FaultInfo_FaultStatus"), L"已处理");
    EXPECT_EQ(driver_->GetText(L"FaultInfo_Content"), L"进入游戏后黑屏");
    EXPECT_EQ(driver_->GetText(L"FaultInfo_HandleContent"), L"已重启设备，请重试");
    EXPECT_FALSE(driver_->IsVisible(L"Option_Fault_Info"));
    EXPECT_FALSE(driver_->IsVisible(L"Option_Fault_Apply"));
    EXPECT_TRUE(driver_->IsVisible(L"Button_Tab_Fault"));
    Shot("fault-detail");

    // Going back through Button_Tab_Fault reloads the list, which is one more request than before.
    const std::size_t before = Requests(kFaultListPath).size();
    ASSERT_TRUE(driver_->Click(L"Button_Tab_Fault"));
    EXPECT_EQ(driver_->GetCurSel(L"Fault_Switch"), 0);
    EXPECT_EQ(Requests(kFaultListPath).size(), before + 1);
    EXPECT_TRUE(driver_->IsVisible(L"Option_Fault_Info"));
    EXPECT_FALSE(driver_->IsVisible(L"Button_Tab_Fault"));
}

TEST_F(FaultPage, FormListsThePadsAndTheFaultTypes) {
    SignInWithBalance(0);
    Open();
    FillForm(-1, L"", L"");
    const std::size_t pads = GetSessionStore().GetPads().size();
    // The device combo holds one item per pad plus a trailing no-device item, with nothing
    // selected; the fault-type combo holds 6 entries with the first one preselected.
    ASSERT_EQ(DeviceItems(), static_cast<int>(pads) + 1);
    auto* devices = driver_->FindAs<DuiLib::CComboUI>(L"FaultApply_Combo_Device_Name");
    EXPECT_EQ(devices->GetItemAt(static_cast<int>(pads))->GetText(), L"非设备故障");
    EXPECT_EQ(devices->GetCurSel(), -1);
    auto* types = driver_->FindAs<DuiLib::CComboUI>(L"FaultApply_Combo_Fault_Type");
    EXPECT_EQ(types->GetCount(), 6);
    EXPECT_EQ(types->GetCurSel(), 0);
    EXPECT_EQ(types->GetText(), L"画面问题");
    EXPECT_TRUE(driver_->IsSelected(L"Option_Fault_Apply"));
    Shot("fault-form");
}

// One device item per pad of the list, a pad without a code included; that pad's report goes out
// without a pad code, as one that names no pad.
TEST_F(FaultPage, EveryPadIsAnItemAlsoOneWithoutACode) {
    // Inserts a copy of the second pad, with an empty code and its own name, directly after the
    // first, so combo item 1 is the pad without a code.
    EditData([](testbed::SimulatedService::Data& data) {
        Json::Value pad = data.padList[1u];
        pad["padCode"] = "";
        pad["padName"] = "未编号的设备";
        Json::Value list(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < data.padList.size(); ++i) {
            list.append(data.padList[i]);
            if (i == 0)
                list.append(pad);
        }
        data.padList = list;
    });
    SignInWithBalance(0);
    Open();
    FillForm(1, L"qq:10001", L"画面卡住");
    const std::vector<PadInfo> pads = GetSessionStore().GetPads();
    ASSERT_GE(pads.size(), 3u);
    ASSERT_EQ(pads[1].padCode, "");
    auto* devices = driver_->FindAs<DuiLib::CComboUI>(L"FaultApply_Combo_Device_Name");
    ASSERT_EQ(devices->GetCount(), static_cast<int>(pads.size()) + 1);
    for (std::size_t i = 0; i < pads.size(); ++i) {
        EXPECT_EQ(devices->GetItemAt(static_cast<int>(i))->GetText(), AnsiToWide(pads[i].padName)) << i;
    }
    EXPECT_EQ(devices->GetText(), L"未编号的设备");
    boxes_.Expect(L"故障反馈成功", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));
    const auto sent = Requests(kSaveFaultPath);
    ASSERT_EQ(sent.size(), 1u);
    // The form has no padCode key at all, which is the same form the no-device item produces in
    // the next test.
    EXPECT_EQ(sent[0].form.count("padCode"), 0u);
}

TEST_F(FaultPage, ReportWithoutDeviceArrivesInUtf8AndTheListShowsIt) {
    SignInWithBalance(0);
    // The code page is set to GBK, so the check on the content below shows that the text is sent
    // as UTF-8 and not in the code page's bytes.
    SetAnsiCodePage("GBK");  // the page's texts travel through a code page that is not UTF-8
    Open();
    ASSERT_TRUE(driver_->Click(L"Option_Fault_Apply"));
    // The last combo item is the no-device item; fault-type item 2 is sent as labelId "3" and
    // shown in the list under its type name.
    ASSERT_TRUE(driver_->ChooseComboItem(L"FaultApply_Combo_Device_Name", DeviceItems() - 1));
    ASSERT_TRUE(driver_->ChooseComboItem(L"FaultApply_Combo_Fault_Type", 2));
    ASSERT_TRUE(driver_->TypeText(L"FaultApply_Edit_Contact_Info", L"13800000001"));
    ASSERT_TRUE(driver_->TypeText(L"FaultApply_Fault_info", L"签到后晶贝没有到账"));
    boxes_.Expect(L"故障反馈成功", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));

    const auto sent = Requests(kSaveFaultPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form.count("padCode"), 0u);
    EXPECT_EQ(sent[0].form.at("labelId"), "3");
    EXPECT_EQ(sent[0].form.at("contact"), "13800000001");
    EXPECT_EQ(sent[0].form.at("userId"), std::to_string(testbed::SimulatedService::kDefaultUserId));
    // The decoded bytes of the content are UTF-8, not the code page's.
    EXPECT_EQ(sent[0].form.at("content"), "签到后晶贝没有到账");

    // After a successful report the page returns to the list view, empties both edits and reloads,
    // so the new report is the fourth row.
    EXPECT_EQ(driver_->GetCurSel(L"Fault_Switch"), 0);
    EXPECT_TRUE(driver_->IsSelected(L"Option_Fault_Info"));
    EXPECT_EQ(driver_->GetText(L"FaultApply_Edit_Contact_Info"), L"");
    EXPECT_EQ(driver_->GetText(L"FaultApply_Fault_info"), L"");
    ASSERT_EQ(List()->GetCount(), 4);
    EXPECT_EQ(RowText(3, L"Label_FaultType"), L"卡顿");
    EXPECT_EQ(RowText(3, L"Label_FaultContent"), L"签到后晶贝没有到账");
}

TEST_F(FaultPage, ReportNamesTheChosenPad) {
    SignInWithBalance(0);
    Open();
    FillForm(1, L"qq:10001", L"画面卡住");
    boxes_.Expect(L"故障反馈成功", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));
    const auto sent = Requests(kSaveFaultPath);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].form.at("padCode"), GetSessionStore().GetPads()[1].padCode);
    // With the fault-type combo left at its preselected item 0, labelId "1" is sent.
    EXPECT_EQ(sent[0].form.at("labelId"), "1");
}

TEST_F(FaultPage, FormChecksRefuseAndSendNothing) {
    SignInWithBalance(0);
    Open();
    // 498 characters of one unit and one of two units: 500 UTF-16 units.
    const std::wstring five_hundred = std::wstring(498, L'测') + L"\U0001F600";
    const struct {
        const char* label;
        int device;
        std::wstring contact;
        std::wstring description;
        const wchar_t* box;
        const wchar_t* focus;
    } cases[] = {
        {"both empty", 0, L"", L"", L"联系方式不能为空", L"FaultApply_Edit_Contact_Info"},
        {"no description", 0, L"qq", L"", L"故障描述不能为空！请输入", L"FaultApply_Fault_info"},
        {"501 units", 0, L"qq", five_hundred + L"a", L"故障描述输入字数过多，请重新输入",
         L"FaultApply_Fault_info"},
        {"percent", 0, L"qq", L"掉线率50%", L"请不要在故障描述中输入字符%&， 请重新输入！", nullptr},
        {"ampersand", 0, L"qq", L"a&b", L"请不要在故障描述中输入字符%&， 请重新输入！", nullptr},
        {"no device, contact not screened", -1, L"q%q&", L"黑屏", L"请选择故障设备！", nullptr},
    };
    // The checks run in order: contact, description, length, the % and & characters, then the
    // device; the last case puts % and & in the contact yet gets only the device box, so only the
    // description is screened for them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FillForm(c.device, c.contact, c.description);
        boxes_.Expect(c.box, L"提示", IDOK);
        ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));
        EXPECT_EQ(driver_->GetText(L"FaultApply_Fault_info"), c.description);  // the form stays as it was
        if (c.focus != nullptr) {
            EXPECT_TRUE(driver_->Find(c.focus)->IsFocused());
        }
    }
    EXPECT_TRUE(Requests(kSaveFaultPath).empty());

    FillForm(0, L"qq", five_hundred);
    boxes_.Expect(L"故障反馈成功", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));
    EXPECT_EQ(Requests(kSaveFaultPath).size(), 1u);
}

TEST_F(FaultPage, StaleFaultTypeSendsNothing) {
    SignInWithBalance(0);
    Open();
    FillForm(0, L"qq", L"黑屏");
    // The labels fail on the next opening: the combo keeps its items, the store has none.
    World().Reply(kFaultLabelsPath, R"({"resultCode":0,"resultInfo":{"labels":[]}})");
    // The second FillForm opens the form again with the empty-label reply in place: the combo
    // still shows item 0, but the store has no label for it, so the report is refused.
    FillForm(0, L"qq", L"黑屏");
    ASSERT_EQ(driver_->FindAs<DuiLib::CComboUI>(L"FaultApply_Combo_Fault_Type")->GetCurSel(), 0);
    ASSERT_TRUE(GetSessionStore().GetFaultLabels().empty());
    boxes_.Expect(L"请选择故障类型", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));
    EXPECT_TRUE(Requests(kSaveFaultPath).empty());
}

TEST_F(FaultPage, DeviceItemNoLongerInThePadListSendsNothing) {
    SignInWithBalance(0);
    Open();
    const int last = static_cast<int>(GetSessionStore().GetPads().size()) - 1;
    // The last pad is chosen, then the stored pad list is shortened by one, so the chosen item no
    // longer matches any pad and the device box is shown.
    FillForm(last, L"qq", L"黑屏");
    // The pad list was refilled shorter meanwhile (the device list refreshed it).
    std::vector<PadInfo> pads = GetSessionStore().GetPads();
    pads.pop_back();
    GetSessionStore().SetPads(pads);
    boxes_.Expect(L"请选择故障设备！", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));
    EXPECT_TRUE(Requests(kSaveFaultPath).empty());
}

TEST_F(FaultPage, ServerRefusalShowsItsText) {
    SignInWithBalance(0);
    Open();
    World().Reply(kSaveFaultPath, R"({"resultCode":2,"resultInfo":"提交太频繁"})");
    FillForm(0, L"qq", L"黑屏");
    boxes_.Expect(L"故障反馈失败!提交太频繁", L"提示", IDOK);
    ASSERT_TRUE(driver_->Click(L"FaultApply_Fault_Feedback"));
    // After the server refuses, the form stays open on item 2 with the contact still filled in.
    EXPECT_EQ(driver_->GetCurSel(L"Fault_Switch"), 2);
    EXPECT_EQ(driver_->GetText(L"FaultApply_Edit_Contact_Info"), L"qq");
}

}  // namespace
}  // namespace ui_test
