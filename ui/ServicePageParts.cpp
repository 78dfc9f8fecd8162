/*
 * Helpers for the numbered rows of service-page lists. A row is built from its own layout, tagged
 * with its record index and sized; labels below it are then filled and its number written.
 */
#include "ui/ServicePageParts.h"

#include "ui/PageSkin.h"

namespace service_page {

namespace {

constexpr int kRowWidth = 504;
constexpr int kRowHeight = 53;

}  // namespace

std::wstring RowNumberText(std::size_t index) {
    const std::size_t number = index + 1;
    // Index 0 gives number 1 and "01"; index 9 gives 10 and "10", with no leading zero.
    return (number < 10 ? L"0" : L"") + std::to_wstring(number);
}

DuiLib::CControlUI* AddListRow(DuiLib::CListUI& list, const std::wstring& layout,
                               DuiLib::CPaintManagerUI* manager, std::size_t index) {
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* row = builder.Create(layout, nullptr, nullptr, manager, nullptr);
    if (row == nullptr)
        return nullptr;
    // The tag keeps the record index on the row itself.
    row->SetTag(index);
    list.Add(row);
    row->SetFixedWidth(kRowWidth);
    row->SetFixedHeight(kRowHeight);
    return row;
}

DuiLib::CControlUI* SetRowText(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* row, const wchar_t* name,
                               const std::wstring& text) {
    auto* label = FindPageControl<DuiLib::CControlUI>(manager, row, name);
    if (label != nullptr)
        label->SetText(text);
    return label;
}

void SetRowNumber(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* row, const wchar_t* name,
                  std::size_t index) {
    // Only a label is centred; any other control that is found still gets the text.
    if (auto* label = dynamic_cast<DuiLib::CLabelUI*>(SetRowText(manager, row, name, RowNumberText(index))))
        label->SetTextStyle(DuiLib::DT_CENTER | DuiLib::DT_VCENTER);
}

void ShowScrollBarFrom(DuiLib::CListUI& list, int minRows) {
    // With minRows 5, four rows leave the bar off and five turn it on.
    list.EnableScrollBar(list.GetCount() >= minRows, false);
    list.NeedUpdate();
}

}  // namespace service_page
