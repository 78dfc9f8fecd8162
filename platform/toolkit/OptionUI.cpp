/*
 * Implements options: buttons with a selected state that can belong to a named group kept by the
 * paint manager. An option is registered in its group when it gets a manager or a group name. It
 * is taken out when either changes or when it is destroyed. Selecting a grouped option clears the
 * other members. While selected, painting and text colour switch to the selected images and
 * colours.
 */
#include "platform/toolkit/OptionUI.h"

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/StateImages.h"

namespace DuiLib {

COptionUI::COptionUI() = default;

COptionUI::~COptionUI() {
    if (!m_sGroupName.empty() && m_pManager)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

std::wstring COptionUI::GetClass() const {
    return L"Option";
}

void* COptionUI::GetInterface(const std::wstring& name) {
    if (name == L"Option")
        return this;
    return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    // Leaves the group in the old manager before the base switches managers, then joins it in the
    // new one. When the manager stays the same nothing is left, and AddOptionGroup refuses the
    // duplicate.
    if (m_pManager && m_pManager != pManager && !m_sGroupName.empty()) {
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    }
    CButtonUI::SetManager(pManager, pParent, bInit);
    if (m_pManager && !m_sGroupName.empty())
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(const std::wstring& group) {
    if (group == m_sGroupName)
        return;
    if (m_pManager && !m_sGroupName.empty())
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = group;
    if (m_pManager && !m_sGroupName.empty())
        m_pManager->AddOptionGroup(m_sGroupName, this);
    Selected(m_bSelected, false);
}

bool COptionUI::IsSelected() const {
    return m_bSelected;
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
    // An unchanged state does nothing: no group update, no notification, no repaint.
    if (m_bSelected == bSelected)
        return;
    m_bSelected = bSelected;
    if (m_bSelected) {
        m_uButtonState |= UISTATE_SELECTED;
    } else {
        m_uButtonState &= ~UISTATE_SELECTED;
    }
    CPaintManagerUI* manager = m_pManager;
    if (manager && m_bSelected && !m_sGroupName.empty()) {
        // One selected option per group: the others are cleared (each tells its own change).
        if (auto* group = manager->GetOptionGroup(m_sGroupName)) {
            // Walks a copy, so handlers run by the members' notifications can change the group
            // without breaking the loop.
            std::vector<CControlUI*> members = *group;
            for (CControlUI* c : members) {
                auto* other = static_cast<COptionUI*>(c->GetInterface(L"Option"));
                // Clearing goes one level deep, since Selected(false) never enters this branch.
                if (other && other != this)
                    other->Selected(false, bTriggerEvent);
            }
        }
    }
    // When bTriggerEvent is set, the cleared members' "selectchanged" notifications come before
    // this option's own.
    if (manager && bTriggerEvent)
        manager->SendNotify(this, L"selectchanged");
    Invalidate();
}

bool COptionUI::Activate() {
    // "click" first; the state changes afterwards, so a click handler sees the state before it.
    if (!CButtonUI::Activate())
        return false;
    // A click never unselects a grouped option; clicking it again keeps it selected.
    if (!m_sGroupName.empty()) {
        Selected(true);
    } else {
        Selected(!m_bSelected);
    }
    return true;
}

void COptionUI::SetSelectedImage(const std::wstring& image) {
    SetStateImage(*this, m_sSelectedImage, image);
}
void COptionUI::SetSelectedHotImage(const std::wstring& image) {
    SetStateImage(*this, m_sSelectedHotImage, image);
}
void COptionUI::SetSelectedTextColor(DWORD color) {
    m_dwSelectedTextColor = color;
    Invalidate();
}
void COptionUI::SetSelectedBkColor(DWORD color) {
    m_dwSelectedBkColor = color;
    Invalidate();
}

DWORD COptionUI::CurrentTextColor() const {
    // The selected colour applies only to an enabled option and only when it is set (non-zero);
    // otherwise the button's state colour is used.
    if (IsEnabled() && m_bSelected && m_dwSelectedTextColor)
        return m_dwSelectedTextColor;
    return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintStatusImage(HDC hDC) {
    // First comes the selected background colour, then the first image that draws: selected-hot
    // (only when hot and enabled), then selected. If neither draws, the normal button images are
    // painted over the colour.
    if (m_bSelected) {
        if (m_dwSelectedBkColor)
            CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwSelectedBkColor);
        bool hot = (m_uButtonState & UISTATE_HOT) && IsEnabled();
        if (DrawFirstImage(*this, hDC, {hot ? &m_sSelectedHotImage : nullptr, &m_sSelectedImage}))
            return;
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"group") {
        SetGroup(value);
    } else if (name == L"selected") {
        // From the skin the state is set without "selectchanged", though selecting still clears
        // the other members of the group.
        Selected(ParseBool(value), false);
    } else if (name == L"selectedimage") {
        SetSelectedImage(value);
    } else if (name == L"selectedhotimage") {
        SetSelectedHotImage(value);
    } else if (name == L"selectedtextcolor") {
        SetSelectedTextColor(ParseColor(value));
    } else if (name == L"selectedbkcolor") {
        SetSelectedBkColor(ParseColor(value));
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

std::wstring CCheckBoxUI::GetClass() const {
    return L"CheckBox";
}

}  // namespace DuiLib
