// Pieces the right-hand service pages share: the numbered rows of their lists. (Building a page from
// its skin and finding its controls: ui/PageSkin.h; the pages' box: PageBox of ui/ServicePage.h.)
#pragma once

#include <cstddef>
#include <string>

#include "platform/toolkit/DuiLib.h"

namespace service_page {

// A row's number for the record at index: "01" to "09", then "10", "11", ...
std::wstring RowNumberText(std::size_t index);

// Builds a row from the row layout (no callback, the page's manager, no parent), gives it tag index,
// appends it to the list and fixes its size to 504 x 53. Null when the layout does not build.
DuiLib::CControlUI* AddListRow(DuiLib::CListUI& list, const std::wstring& layout,
                               DuiLib::CPaintManagerUI* manager, std::size_t index);

// Sets the text of a label below the row; a label the row lacks is left out. Returns the label.
DuiLib::CControlUI* SetRowText(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* row, const wchar_t* name,
                               const std::wstring& text);

// The row's number label: the number, centred both ways.
void SetRowNumber(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* row, const wchar_t* name,
                  std::size_t index);

// The vertical bar is on from minRows rows (never a horizontal one); the list is laid out again.
void ShowScrollBarFrom(DuiLib::CListUI& list, int minRows);

}  // namespace service_page
