/*
 * Implements the list and its two row kinds. The list lets the layout base do each insert or
 * removal, then hands row numbering and the selection index to the shared row helpers; it also
 * moves the selection with the arrow keys. Both row kinds send presses, double-clicks and hover
 * through one shared handler. That handler asks the owner to select the row and sends the row
 * notifications. Each row paints the owner's selected or hot colour over its own background.
 */
#include "platform/toolkit/ListUI.h"

#include "platform/toolkit/ListRows.h"
#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

CListUI::CListUI() {
    EnableScrollBar(true, false);
}

std::wstring CListUI::GetClass() const {
    return L"List";
}

void* CListUI::GetInterface(const std::wstring& name) {
    if (name == L"List")
        return this;
    if (name == L"IListOwner")
        return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(name);
}

UINT CListUI::GetControlFlags() const {
    return UIFLAG_TABSTOP;
}

bool CListUI::Add(CControlUI* pControl) {
    // Appending goes through AddAt, so the selection and row numbers are kept in one place.
    return AddAt(pControl, GetCount());
}

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CVerticalLayoutUI::AddAt(pControl, iIndex))
        return false;
    // Runs only after the base insert succeeded, so a failed insert leaves the selection and row
    // numbers untouched.
    ListRowAdded(*this, m_iCurSel, pControl, iIndex);
    return true;
}

bool CListUI::Remove(CControlUI* pControl) {
    return CVerticalLayoutUI::Remove(pControl);  // RemoveAt keeps the selection and row numbers
}

bool CListUI::RemoveAt(int iIndex) {
    if (!CVerticalLayoutUI::RemoveAt(iIndex))
        return false;
    ListRowRemoved(*this, m_iCurSel, iIndex);
    return true;
}

void CListUI::RemoveAll() {
    // Cleared before the children go, so no index is left pointing into rows that no longer exist.
    m_iCurSel = -1;
    CVerticalLayoutUI::RemoveAll();
}

int CListUI::GetCurSel() const {
    return m_iCurSel;
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
    // The lambda runs inside SelectListRow after the row states changed and before "itemselect" is
    // sent. A handler of that notification therefore sees the new row already scrolled into view
    // and, when asked, focused.
    return SelectListRow(*this, m_iCurSel, iIndex, [&] {
        // Clearing the selection (-1) neither scrolls nor moves the focus.
        if (iIndex < 0)
            return;
        EnsureVisible(iIndex);
        if (bTakeFocus && m_pManager)
            GetItemAt(iIndex)->SetFocus();
    });
}

void CListUI::ItemEvent(IListItemUI* /*item*/, TEventUI& /*event*/) {}

void CListUI::EnsureVisible(int iIndex) {
    CControlUI* c = GetItemAt(iIndex);
    // Without a visible vertical scroll bar the scroll position is left as it is.
    if (!c || !m_pVerticalScrollBar || !m_pVerticalScrollBar->IsVisible())
        return;
    RECT area = GetClientArea();
    RECT item = c->GetPos();
    SIZE pos = GetScrollPos();
    // Scrolls by exactly the part that is hidden. A row whose top is 10 pixels above the client
    // area scrolls up by 10, and one whose bottom is 15 below it scrolls down by 15.
    if (item.top < area.top) {
        pos.cy -= area.top - item.top;
    } else if (item.bottom > area.bottom) {
        pos.cy += item.bottom - area.bottom;
    } else {
        return;
    }
    SetScrollPos(pos);
}

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_KEYDOWN) {
        // Up stops at the first row and Down at the last. Other keys, and the arrows at either
        // end, go on to the layout base.
        if (event.chKey == VK_UP && m_iCurSel > 0) {
            SelectItem(m_iCurSel - 1, true);
            return;
        }
        if (event.chKey == VK_DOWN && m_iCurSel + 1 < GetCount()) {
            SelectItem(m_iCurSel + 1, true);
            return;
        }
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"itemselectedbkcolor") {
        m_dwSelectedBkColor = ParseColor(value);
    } else if (name == L"itemhotbkcolor") {
        m_dwHotBkColor = ParseColor(value);
    } else {
        CVerticalLayoutUI::SetAttribute(name, value);
    }
}

// Rows: shared event handling.
namespace {

// Returns true when the event was a row event and has been handled.
bool RowEvent(CControlUI* row, IListItemUI* item, IListOwnerUI* owner, bool& hot, TEventUI& event) {
    // Presses with either button act only on an enabled row but are swallowed either way, as are
    // button-ups and mouse moves. So none of these reach the row's base handler.
    CPaintManagerUI* manager = row->GetManager();
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_RBUTTONDOWN:
            if (row->IsEnabled()) {
                // The owner selects first, so its "itemselect" is sent before this row's
                // "itemclick".
                if (owner)
                    owner->SelectItem(item->GetIndex(), true);
                if (manager)
                    manager->SendNotify(row, L"itemclick");
                row->Invalidate();
            }
            return true;
        case UIEVENT_DBLCLICK:
            if (row->IsEnabled() && manager)
                manager->SendNotify(row, L"itemactivate");
            return true;
        case UIEVENT_MOUSEENTER:
            // Hover is tracked even on a disabled row; PaintRowState reads it for the hot colour.
            hot = true;
            row->Invalidate();
            return true;
        case UIEVENT_MOUSELEAVE:
            hot = false;
            row->Invalidate();
            return true;
        case UIEVENT_BUTTONUP:
        case UIEVENT_RBUTTONUP:
        case UIEVENT_MOUSEMOVE:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CListItemBaseUI::SetOwner(CControlUI* pOwner) {
    // The owner is found through its "IListOwner" interface. A control without that interface
    // leaves the row with no owner, and then PaintRowState draws nothing.
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(L"IListOwner")) : nullptr;
}

bool CListItemBaseUI::SetSelected(CControlUI& row, bool bSelect) {
    // Reports success in both cases; the row repaints only when the state actually changes.
    if (m_bSelected == bSelect)
        return true;
    m_bSelected = bSelect;
    row.Invalidate();
    return true;
}

void CListItemBaseUI::PaintRowState(HDC hDC, const RECT& rcPaint) const {
    if (!m_pOwner)
        return;
    // Selected takes precedence over hot. A zero colour from the owner means that state is not
    // painted.
    if (m_bSelected && m_pOwner->GetSelectedItemBkColor()) {
        CRenderEngine::DrawColor(hDC, rcPaint, m_pOwner->GetSelectedItemBkColor());
    } else if (m_bHot && m_pOwner->GetHotItemBkColor()) {
        CRenderEngine::DrawColor(hDC, rcPaint, m_pOwner->GetHotItemBkColor());
    }
}

CListElementUI::CListElementUI() {
    // Six pixels of text padding on the left and on the right.
    m_rcTextPadding = RECT{6, 0, 6, 0};
}

void* CListElementUI::GetInterface(const std::wstring& name) {
    if (name == L"ListItem")
        return static_cast<IListItemUI*>(this);
    if (name == L"ListElement")
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CListElementUI::GetControlFlags() const {
    return UIFLAG_WANTRETURN;
}

bool CListElementUI::Select(bool bSelect) {
    return SetSelected(*this, bSelect);
}

void CListElementUI::SetVisible(bool bVisible) {
    CLabelUI::SetVisible(bVisible);
}

void CListElementUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"selected") {
        // A row marked selected here is only marked; ListRowAdded makes it the owner's selection
        // when the row is added.
        Select(ParseBool(value));
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

std::wstring CListLabelElementUI::GetClass() const {
    return L"ListLabelElement";
}

void* CListLabelElementUI::GetInterface(const std::wstring& name) {
    if (name == L"ListLabelElement")
        return this;
    return CListElementUI::GetInterface(name);
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    if (RowEvent(this, this, m_pOwner, m_bHot, event))
        return;
    CListElementUI::DoEvent(event);
}

SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
    SIZE s = m_cxyFixed;
    // Without a fixed height the row is one text line plus 8 pixels, so a 16-pixel line gives 24.
    // The width is the fixed width, and the available size plays no part.
    if (s.cy == 0)
        s.cy = LineHeight(GetFont()) + 8;
    (void)szAvailable;
    return s;
}

void CListLabelElementUI::PaintBkColor(HDC hDC) {
    CListElementUI::PaintBkColor(hDC);
    // Drawn after the row's own background colour, so the state colour covers it.
    PaintRowState(hDC, m_rcPaint);
}

std::wstring CListContainerElementUI::GetClass() const {
    return L"ListContainerElement";
}

void* CListContainerElementUI::GetInterface(const std::wstring& name) {
    if (name == L"ListItem")
        return static_cast<IListItemUI*>(this);
    if (name == L"ListContainerElement")
        return this;
    return CContainerUI::GetInterface(name);
}

UINT CListContainerElementUI::GetControlFlags() const {
    return UIFLAG_WANTRETURN;
}

bool CListContainerElementUI::Select(bool bSelect) {
    return SetSelected(*this, bSelect);
}

void CListContainerElementUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // Children left to right, as in a horizontal layout, without scrolling or size limits.
    CControlUI::SetPos(rc, bNeedInvalidate);
    LayOutLine(true, false, false);
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    if (RowEvent(this, this, m_pOwner, m_bHot, event))
        return;
    CContainerUI::DoEvent(event);
}

void CListContainerElementUI::PaintBkColor(HDC hDC) {
    CContainerUI::PaintBkColor(hDC);
    PaintRowState(hDC, m_rcPaint);
}

}  // namespace DuiLib
