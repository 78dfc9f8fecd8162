/*
 * Shows one child at a time. Adding, removing and selecting keep m_iCurSel on the shown child and
 * hide the rest. The first child added is shown. A "selectedid" set before its child exists is
 * applied by AddAt when a child arrives at that index. Each switch clears focus left on a hidden
 * control and sends "tabselect".
 */
#include "platform/toolkit/TabLayoutUI.h"

#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

std::wstring CTabLayoutUI::GetClass() const {
    return L"TabLayout";
}

void* CTabLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"TabLayout")
        return this;
    return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex))
        return false;
    if (m_iCurSel < 0) {
        m_iCurSel = iIndex;
        pControl->SetVisible(true);
    } else {
        // Inserting at or before the shown child shifts it one place right, so the index is bumped
        // to keep pointing at the same control.
        if (iIndex <= m_iCurSel)
            ++m_iCurSel;
        pControl->SetVisible(false);
    }
    if (m_iInitSel == iIndex)
        SelectItem(iIndex);
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl) {
    int index = GetItemIndex(pControl);
    if (index < 0)
        return false;
    if (!CContainerUI::RemoveAt(index))
        return false;
    if (index == m_iCurSel) {
        // Cleared first so that SelectItem does not return early when the next child slides into
        // the removed index. For example, removing index 2 of 4 selects the former index 3, which
        // is now 2.
        m_iCurSel = -1;
        if (GetCount() > 0)
            SelectItem(index < GetCount() ? index : GetCount() - 1);
    } else if (index < m_iCurSel) {
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll() {
    // Reset so that the next child added becomes the shown one.
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

int CTabLayoutUI::GetCurSel() const {
    return m_iCurSel;
}

bool CTabLayoutUI::SelectItem(int iIndex) {
    if (iIndex < 0 || iIndex >= GetCount())
        return false;
    if (iIndex == m_iCurSel)
        return true;
    int old = m_iCurSel;
    m_iCurSel = iIndex;
    for (int i = 0; i < GetCount(); ++i) {
        GetItemAt(i)->SetVisible(i == iIndex);
    }
    NeedParentUpdate();
    NeedUpdate();
    if (m_pManager) {
        // Focus does not stay on a control that is no longer shown.
        CControlUI* focus = m_pManager->GetFocus();
        if (focus && !focus->IsVisible())
            m_pManager->SetFocus(nullptr);
        // wParam carries the new index and lParam the old one, which is -1 when nothing was shown.
        m_pManager->SendNotify(this, L"tabselect", (WPARAM)m_iCurSel, (LPARAM)old);
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
    int index = GetItemIndex(pControl);
    if (index < 0)
        return false;
    return SelectItem(index);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // The shown child takes the whole area, as in a plain container.
    CContainerUI::SetPos(rc, bNeedInvalidate);
}

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"selectedid") {
        m_iInitSel = ParseInt(value);
        // This fails while the child is not yet added, and AddAt then applies m_iInitSel.
        SelectItem(m_iInitSel);
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
