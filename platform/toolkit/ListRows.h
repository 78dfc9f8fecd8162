// The row bookkeeping that lists and combos share: which child is a row, row numbers, the
// selection as rows come and go, and moving the selection.
#pragma once

#include <functional>

#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/ListUI.h"

namespace DuiLib {

// The row interface of a child, or null when it is no row.
IListItemUI* AsListItem(CControlUI* pControl);

// Gives every row its position among the children.
void ReindexListRows(CContainerUI& rows);

// After pControl was inserted at iIndex: keeps iCurSel on its row, renumbers the rows and makes
// `rows` the new row's owner. A row marked selected (in the skin) becomes the selection.
void ListRowAdded(CContainerUI& rows, int& iCurSel, CControlUI* pControl, int iIndex);

// After the child at iIndex was removed: the selection stays on its row, or is cleared with it.
void ListRowRemoved(CContainerUI& rows, int& iCurSel, int iIndex);

// Moves the selection to row iIndex (-1 clears it) and sends "itemselect" from `rows` with the new
// and the old index. False for an index out of range or a child that is no row; true, with nothing
// sent, when iIndex is already selected. onMoved runs after the rows' states changed and before the
// notification.
bool SelectListRow(CContainerUI& rows, int& iCurSel, int iIndex, const std::function<void()>& onMoved);

}  // namespace DuiLib
