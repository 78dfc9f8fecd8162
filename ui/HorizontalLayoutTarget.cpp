/*
 * Implements the drag feedback. A button press inside the layout captures the mouse and registers
 * the control for post-paint. Each mouse move shifts a ghost rectangle by the pointer's movement,
 * and DoPostPaint fills that rectangle after normal painting. Releasing the button ends the drag
 * and asks the parent to lay out again. The captured bit in m_uButtonState is the only drag state,
 * and it is read through IsDragging.
 */
#include "ui/HorizontalLayoutTarget.h"

CHorizontalLayout_Target::~CHorizontalLayout_Target() {
    // A layout removed mid-drag must not stay on the paint manager's post-paint list.
    if (IsDragging() && m_pManager != nullptr)
        m_pManager->RemovePostPaint(this);
}

std::wstring CHorizontalLayout_Target::GetClass() const {
    return L"HorizontalLayout_Target";
}

void* CHorizontalLayout_Target::GetInterface(const std::wstring& name) {
    if (name == L"HorizontalLayout_Target")
        return this;
    return DuiLib::CControlUI::GetInterface(name);
}

void CHorizontalLayout_Target::DoEvent(DuiLib::TEventUI& event) {
    using namespace DuiLib;
    // The press must land inside the item's own rectangle; the ghost then starts exactly over the
    // layout, and the event is not passed to the base class.
    if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled() && PtInRect(m_rcItem, event.ptMouse)) {
        m_uButtonState |= UISTATE_CAPTURED;
        m_ptLastMouse = event.ptMouse;
        m_rcNewPos = m_rcItem;
        if (m_pManager != nullptr)
            m_pManager->AddPostPaint(this);
        return;
    }
    if (event.Type == UIEVENT_BUTTONUP && IsDragging()) {
        m_uButtonState &= ~UISTATE_CAPTURED;
        if (m_pManager != nullptr) {
            m_pManager->RemovePostPaint(this);
            // Invalidating the last ghost position erases it, now that post-paint no longer draws
            // it.
            m_pManager->Invalidate(m_rcNewPos);
        }
        NeedParentUpdate();
        return;
    }
    if (event.Type == UIEVENT_MOUSEMOVE && IsDragging()) {
        const RECT old = m_rcNewPos;
        // Example: with the last point at (10,10) and the new point at (15,12), the ghost moves 5
        // right and 2 down; storing the new point makes the next move relative to it.
        const LONG dx = event.ptMouse.x - m_ptLastMouse.x;
        const LONG dy = event.ptMouse.y - m_ptLastMouse.y;
        m_rcNewPos.left += dx;
        m_rcNewPos.right += dx;
        m_rcNewPos.top += dy;
        m_rcNewPos.bottom += dy;
        m_ptLastMouse = event.ptMouse;
        if (m_pManager != nullptr)
            m_pManager->Invalidate(UnionRect(old, m_rcNewPos));
        return;
    }
    if (event.Type == UIEVENT_SETCURSOR && IsEnabled()) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return;
    }
    CHorizontalLayoutUI::DoEvent(event);
}

void CHorizontalLayout_Target::DoPostPaint(DuiLib::HDC hDC, const RECT& /*rcPaint*/) {
    if (!IsDragging())
        return;
    RECT shown = m_rcNewPos;
    // The ghost is clipped to the parent's area; if the two do not overlap, nothing is drawn.
    if (m_pParent != nullptr && !DuiLib::IntersectRect(&shown, m_rcNewPos, m_pParent->GetPos()))
        return;
    DuiLib::CRenderEngine::DrawColor(hDC, shown, kDragColor);
}
