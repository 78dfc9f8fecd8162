/*
 * Implements a clickable label whose look follows a set of press and pointer state bits. DoEvent
 * turns mouse and key events into UISTATE_ bits in m_uButtonState and repaints. A release inside
 * the button after a press calls Activate, which sends "click" through the manager.
 * PaintStatusImage and CurrentTextColor read the same bits, and SetEnabled clears them so a
 * disabled button shows no hot or pushed look.
 */
#include "platform/toolkit/ButtonUI.h"

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/StateImages.h"

namespace DuiLib {

CButtonUI::CButtonUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

std::wstring CButtonUI::GetClass() const {
    return L"Button";
}

void* CButtonUI::GetInterface(const std::wstring& name) {
    if (name == L"Button")
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CButtonUI::GetControlFlags() const {
    // A tab stop only when keyboard use is enabled; the hand cursor is asked for only when the
    // button is enabled.
    return (IsKeyboardEnabled() ? (UINT)UIFLAG_TABSTOP : 0u) | (IsEnabled() ? (UINT)UIFLAG_SETCURSOR : 0u);
}

bool CButtonUI::Activate() {
    // Nothing is sent when the base class refuses activation; without a manager nothing is sent
    // but true is still returned.
    if (!CControlUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, L"click");
    return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Clearing every bit also drops a capture in progress, so a later release does not click.
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            CLabelUI::DoEvent(event);
            return;
        case UIEVENT_BUTTONDOWN:
            if (PtInRect(m_rcItem, event.ptMouse) && IsEnabled()) {
                // CAPTURED marks that this button took the press; later moves and the release are
                // handled only while it is set.
                m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
                Invalidate();
            }
            return;
        case UIEVENT_DBLCLICK:
            if (PtInRect(m_rcItem, event.ptMouse) && IsEnabled() && m_pManager) {
                m_pManager->SendNotify(this, L"dbclick");
            }
            return;
        case UIEVENT_MOUSEMOVE:
            // Dragging out of the button clears PUSHED and dragging back sets it, so the pushed
            // look follows the pointer.
            if (m_uButtonState & UISTATE_CAPTURED) {
                if (PtInRect(m_rcItem, event.ptMouse)) {
                    m_uButtonState |= UISTATE_PUSHED;
                } else {
                    m_uButtonState &= ~UISTATE_PUSHED;
                }
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            if (m_uButtonState & UISTATE_CAPTURED) {
                bool inside = PtInRect(m_rcItem, event.ptMouse);
                // Both bits are cleared before Activate, so a notify handler sees the button
                // released; a press dragged off and released outside sends no click.
                m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
                Invalidate();
                if (inside)
                    Activate();
            }
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_uButtonState |= UISTATE_HOT;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSELEAVE:
            // Cleared even when disabled, so no hot look is left behind.
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_KEYDOWN:
            // Only the space key activates; other keys fall through to the label.
            if (IsKeyboardEnabled() && IsEnabled() && event.chKey == VK_SPACE) {
                Activate();
                return;
            }
            break;
        case UIEVENT_SETCURSOR:
            SetCursor(LoadCursor(nullptr, IsEnabled() ? IDC_HAND : IDC_ARROW));
            return;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(const std::wstring& image) {
    SetStateImage(*this, m_sNormalImage, image);
}
void CButtonUI::SetHotImage(const std::wstring& image) {
    SetStateImage(*this, m_sHotImage, image);
}
void CButtonUI::SetPushedImage(const std::wstring& image) {
    SetStateImage(*this, m_sPushedImage, image);
}
void CButtonUI::SetFocusedImage(const std::wstring& image) {
    SetStateImage(*this, m_sFocusedImage, image);
}
void CButtonUI::SetDisabledImage(const std::wstring& image) {
    SetStateImage(*this, m_sDisabledImage, image);
}
void CButtonUI::SetHotTextColor(DWORD color) {
    m_dwHotTextColor = color;
}
void CButtonUI::SetPushedTextColor(DWORD color) {
    m_dwPushedTextColor = color;
}

DWORD CButtonUI::CurrentTextColor() const {
    if (IsEnabled()) {
        // Pushed wins over hot. A colour of 0 counts as unset and the label's colour is used
        // instead, which a disabled button always uses.
        if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor)
            return m_dwPushedTextColor;
        if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor)
            return m_dwHotTextColor;
    }
    return CLabelUI::CurrentTextColor();
}

void CButtonUI::PaintStatusImage(HDC hDC) {
    // The image of the strongest state, else the normal image.
    const std::wstring* state = nullptr;
    // Disabled outranks pushed, then hot, then focused: a hot button that has focus draws its hot
    // image.
    if (!IsEnabled()) {
        state = &m_sDisabledImage;
    } else if (m_uButtonState & UISTATE_PUSHED) {
        state = &m_sPushedImage;
    } else if (m_uButtonState & UISTATE_HOT) {
        state = &m_sHotImage;
    } else if (IsFocused()) {
        state = &m_sFocusedImage;
    }
    DrawFirstImage(*this, hDC, {state, &m_sNormalImage});
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"normalimage") {
        SetNormalImage(value);
    } else if (name == L"hotimage") {
        SetHotImage(value);
    } else if (name == L"pushedimage") {
        SetPushedImage(value);
    } else if (name == L"focusedimage") {
        SetFocusedImage(value);
    } else if (name == L"disabledimage") {
        SetDisabledImage(value);
    } else if (name == L"hottextcolor") {
        // Colours go through ParseColor; names not listed here fall to CLabelUI.
        SetHotTextColor(ParseColor(value));
    } else if (name == L"pushedtextcolor") {
        SetPushedTextColor(ParseColor(value));
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
