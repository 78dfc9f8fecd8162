/*
 * Draws a scroll bar as a track with a proportional thumb and turns mouse input into scrolling of
 * its owning container. Range and position stay clamped so that 0 <= position <= range, and the
 * thumb's length and offset come from both. A press on the thumb starts a drag measured from the
 * press point and the position at that moment. Presses beside the thumb page the owner, wheel
 * events go to the owner, and without an owner all input is ignored.
 */
#include "platform/toolkit/ScrollBarUI.h"

#include <algorithm>

#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

CScrollBarUI::CScrollBarUI() {
    m_bVisible = false;
}

std::wstring CScrollBarUI::GetClass() const {
    return L"ScrollBar";
}

void* CScrollBarUI::GetInterface(const std::wstring& name) {
    if (name == L"ScrollBar")
        return this;
    return CControlUI::GetInterface(name);
}

void CScrollBarUI::SetScrollRange(int range) {
    m_nRange = std::max(0, range);
    // Clamped again so that a shrinking range never leaves the position past its end.
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nRange);
    Invalidate();
}

void CScrollBarUI::SetScrollPos(int pos) {
    m_nScrollPos = std::clamp(pos, 0, m_nRange);
    Invalidate();
}

RECT CScrollBarUI::ThumbRect() const {
    RECT rc = m_rcItem;
    // With nothing to scroll, the thumb is the whole bar.
    if (m_nRange <= 0)
        return rc;
    if (m_bHorizontal) {
        int track = (int)(rc.right - rc.left);
        // The thumb length scales with the visible share, with a minimum of 16. For example, track
        // 200 and range 600 give 40000/800 = 50, and position 300 puts the thumb (200-50)*300/600
        // = 75 along the track.
        int thumb = std::max(16, track * track / (track + m_nRange));
        int x = (int)rc.left + (track - thumb) * m_nScrollPos / m_nRange;
        return RECT{x, rc.top, x + thumb, rc.bottom};
    }
    int track = (int)(rc.bottom - rc.top);
    int thumb = std::max(16, track * track / (track + m_nRange));
    int y = (int)rc.top + (track - thumb) * m_nScrollPos / m_nRange;
    return RECT{rc.left, y, rc.right, y + thumb};
}

void CScrollBarUI::DoEvent(TEventUI& event) {
    if (!m_pOwner)
        return;
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK: {
            RECT thumb = ThumbRect();
            if (PtInRect(thumb, event.ptMouse)) {
                m_bDragging = true;
                m_ptDrag = event.ptMouse;
                m_nDragPos = m_nScrollPos;
            } else {
                bool before = m_bHorizontal ? event.ptMouse.x < thumb.left : event.ptMouse.y < thumb.top;
                if (before) {
                    m_pOwner->PageUp();
                } else {
                    m_pOwner->PageDown();
                }
            }
            return;
        }
        case UIEVENT_MOUSEMOVE:
            if (m_bDragging && m_nRange > 0) {
                RECT thumb = ThumbRect();
                // This is the thumb's free travel, and mouse distance maps onto the range in that
                // proportion. For example, travel 150, range 600 and 30 pixels moved add 120 to
                // the position at drag start.
                int track = m_bHorizontal ? GetWidth() - (int)(thumb.right - thumb.left)
                                          : GetHeight() - (int)(thumb.bottom - thumb.top);
                int moved =
                    m_bHorizontal ? (int)(event.ptMouse.x - m_ptDrag.x) : (int)(event.ptMouse.y - m_ptDrag.y);
                int pos = track > 0 ? m_nDragPos + moved * m_nRange / track : m_nDragPos;
                // Only the bar's own axis changes, and the other axis keeps the owner's current
                // value.
                SIZE s = m_pOwner->GetScrollPos();
                if (m_bHorizontal) {
                    s.cx = pos;
                } else {
                    s.cy = pos;
                }
                m_pOwner->SetScrollPos(s);
            }
            return;
        case UIEVENT_BUTTONUP:
            m_bDragging = false;
            return;
        case UIEVENT_SCROLLWHEEL:
            m_pOwner->DoEvent(event);
            return;
        default:
            return;
    }
}

void CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (!IntersectRect(&m_rcPaint, rcPaint, m_rcItem))
        return;
    CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwTrackColor);
    // The thumb is drawn only when there is something to scroll.
    if (m_nRange > 0) {
        RECT thumb = ThumbRect();
        RECT clip;
        if (IntersectRect(&clip, thumb, m_rcPaint))
            CRenderEngine::DrawColor(hDC, clip, m_dwThumbColor);
    }
}

void CScrollBarUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"linesize") {
        m_nLineSize = ParseInt(value);
    } else if (name == L"thumbcolor") {
        m_dwThumbColor = ParseColor(value);
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
