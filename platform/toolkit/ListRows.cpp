/*
 * Keeps a container's row numbers and its selection index in step as children are inserted,
 * removed or selected, for any owner that passes its own selection field by reference. A child
 * counts as a row when it answers the "ListItem" interface. Children that are no row still take up
 * a position, so row numbers are child positions.
 */
#include "platform/toolkit/ListRows.h"

#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

IListItemUI* AsListItem(CControlUI* pControl) {
    return pControl ? static_cast<IListItemUI*>(pControl->GetInterface(L"ListItem")) : nullptr;
}

void ReindexListRows(CContainerUI& rows) {
    for (int i = 0; i < rows.GetCount(); ++i) {
        if (IListItemUI* item = AsListItem(rows.GetItemAt(i)))
            item->SetIndex(i);
    }
}

// Example: with the selection on row 3, an insert at 2 moves it to 4, and an insert at 5 leaves it
// at 3. An insert at 3 also moves it to 4, because the old row was pushed down.
void ListRowAdded(CContainerUI& rows, int& iCurSel, CControlUI* pControl, int iIndex) {
    if (iCurSel >= iIndex)
        ++iCurSel;
    ReindexListRows(rows);
    if (IListItemUI* item = AsListItem(pControl)) {
        item->SetOwner(&rows);
        if (item->IsSelected() && iCurSel != iIndex) {
            if (IListItemUI* prev = AsListItem(rows.GetItemAt(iCurSel)))
                prev->Select(false);
            iCurSel = iIndex;
        }
    }
}

void ListRowRemoved(CContainerUI& rows, int& iCurSel, int iIndex) {
    if (iIndex == iCurSel) {
        iCurSel = -1;
    } else if (iIndex < iCurSel) {
        --iCurSel;
    }
    ReindexListRows(rows);
}

bool SelectListRow(CContainerUI& rows, int& iCurSel, int iIndex, const std::function<void()>& onMoved) {
    // -1 is accepted and clears the selection; anything below that or past the last child fails
    // before any state changes.
    if (iIndex < -1 || iIndex >= rows.GetCount())
        return false;
    if (iIndex == iCurSel)
        return true;
    IListItemUI* next = AsListItem(rows.GetItemAt(iIndex));
    if (iIndex >= 0 && !next)
        return false;
    int old = iCurSel;
    if (IListItemUI* prev = AsListItem(rows.GetItemAt(old)))
        prev->Select(false);
    iCurSel = iIndex;
    if (next)
        next->Select(true);
    if (onMoved)
        onMoved();
    if (CPaintManagerUI* manager = rows.GetManager())
        manager->SendNotify(&rows, L"itemselect", (WPARAM)iCurSel, (LPARAM)old);
    return true;
}

}  // namespace DuiLib
