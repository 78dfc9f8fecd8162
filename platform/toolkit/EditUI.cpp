/*
 * Implements a text edit on top of the label control. The text is kept as wide characters and the
 * selection as two indices into it, with start never after end; SetSel, GetSelStart and GetSelEnd
 * convert to and from UTF-16 positions. Keyboard and mouse events arrive in DoEvent, which moves
 * the selection itself and routes typing through InsertTyped and DeleteTyped. Those two apply
 * read-only, digits-only and the length limit, and send "textchanged". PaintStatusImage picks the
 * frame image by state, and PaintText draws the selection, text and caret from the same character
 * boundaries that CaretFromPoint uses for clicks.
 */
#include "platform/toolkit/EditUI.h"

#include <algorithm>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/StateImages.h"
#include "platform/win/CodePage.h"

namespace DuiLib {

namespace {

// Code-point index of a UTF-16 position (positions inside a pair round up).
size_t IndexFromUtf16(const std::wstring& text, long pos) {
    // A negative position, as SetSelAll passes, maps to the end of the text.
    if (pos < 0)
        return text.size();
    long units = 0;
    // Each character above 0xFFFF counts as two units. For "a", one such character, then "b",
    // position 2 falls inside the pair and returns index 2, after it.
    for (size_t i = 0; i < text.size(); ++i) {
        if (units >= pos)
            return i;
        units += (unsigned)text[i] > 0xFFFF ? 2 : 1;
    }
    return text.size();
}

long Utf16FromIndex(const std::wstring& text, size_t index) {
    // An index past the end is clamped first; the result is the UTF-16 length of the prefix before
    // it.
    return (long)Utf16Length(text.substr(0, std::min(index, text.size())));
}

}  // namespace

CEditUI::CEditUI() {
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
    m_rcTextPadding = RECT{4, 2, 4, 2};
    m_dwBackColor = 0xFFFFFFFF;
}

std::wstring CEditUI::GetClass() const {
    return L"Edit";
}

void* CEditUI::GetInterface(const std::wstring& name) {
    if (name == L"Edit")
        return this;
    return CLabelUI::GetInterface(name);
}

UINT CEditUI::GetControlFlags() const {
    // A disabled edit asks for neither the cursor nor a tab stop.
    return IsEnabled() ? (UIFLAG_SETCURSOR | UIFLAG_TABSTOP) : 0;
}

void CEditUI::SetText(const std::wstring& text) {
    m_sText = text;
    // The caret moves to the end and the limit is not checked, so text longer than m_uMaxChar
    // stays until enough is deleted to type again.
    m_nSelStart = m_nSelEnd = m_sText.size();
    Invalidate();
}

void CEditUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
    // Clearing the hover state keeps the hot image from showing after re-enabling until the mouse
    // enters again.
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CEditUI::SetMaxChar(UINT uMax) {
    m_uMaxChar = uMax;
}
UINT CEditUI::GetMaxChar() const {
    return m_uMaxChar;
}
void CEditUI::SetReadOnly(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    Invalidate();
}
bool CEditUI::IsReadOnly() const {
    return m_bReadOnly;
}
void CEditUI::SetPasswordMode(bool bPasswordMode) {
    m_bPasswordMode = bPasswordMode;
    Invalidate();
}
bool CEditUI::IsPasswordMode() const {
    return m_bPasswordMode;
}
void CEditUI::SetPasswordChar(wchar_t c) {
    m_cPasswordChar = c;
    Invalidate();
}
wchar_t CEditUI::GetPasswordChar() const {
    return m_cPasswordChar;
}

void CEditUI::SetMultiLine(bool bMultiLine) {
    m_bMultiLine = bMultiLine;
    if (bMultiLine) {
        // These flags drive layout: single-line keeps the text on one vertically centred line,
        // while word-break without single-line makes LayoutText wrap.
        m_uTextStyle &= ~(DT_SINGLELINE | DT_VCENTER);
        m_uTextStyle |= DT_WORDBREAK;
    } else {
        m_uTextStyle &= ~DT_WORDBREAK;
        m_uTextStyle |= DT_SINGLELINE | DT_VCENTER;
    }
    Invalidate();
}
bool CEditUI::IsMultiLine() const {
    return m_bMultiLine;
}
void CEditUI::SetNumberOnly(bool bNumberOnly) {
    m_bNumberOnly = bNumberOnly;
}
bool CEditUI::IsNumberOnly() const {
    return m_bNumberOnly;
}

void CEditUI::SetSel(long nStartChar, long nEndChar) {
    m_nSelStart = IndexFromUtf16(m_sText, nStartChar);
    m_nSelEnd = IndexFromUtf16(m_sText, nEndChar);
    // Keeps start no later than end, which the substr arithmetic in InsertTyped, DeleteTyped and
    // SetReplaceSel relies on.
    if (m_nSelStart > m_nSelEnd)
        std::swap(m_nSelStart, m_nSelEnd);
    Invalidate();
}

void CEditUI::SetSelAll() {
    SetSel(0, -1);
}

void CEditUI::SetReplaceSel(const std::wstring& text) {
    // Unlike typing, this ignores read-only and the limit; the caret lands after the inserted
    // text.
    size_t a = std::min(m_nSelStart, m_sText.size()), b = std::min(m_nSelEnd, m_sText.size());
    m_sText = m_sText.substr(0, a) + text + m_sText.substr(b);
    m_nSelStart = m_nSelEnd = a + text.size();
    Invalidate();
}

long CEditUI::GetSelStart() const {
    return Utf16FromIndex(m_sText, m_nSelStart);
}
long CEditUI::GetSelEnd() const {
    return Utf16FromIndex(m_sText, m_nSelEnd);
}

void CEditUI::SetNormalImage(const std::wstring& image) {
    SetStateImage(*this, m_sNormalImage, image);
}
void CEditUI::SetHotImage(const std::wstring& image) {
    SetStateImage(*this, m_sHotImage, image);
}
void CEditUI::SetFocusedImage(const std::wstring& image) {
    SetStateImage(*this, m_sFocusedImage, image);
}
void CEditUI::SetDisabledImage(const std::wstring& image) {
    SetStateImage(*this, m_sDisabledImage, image);
}

std::wstring CEditUI::DisplayText() const {
    // One mask character per stored character, so indices into the shown text match indices into
    // m_sText.
    if (m_bPasswordMode)
        return std::wstring(m_sText.size(), m_cPasswordChar);
    return m_sText;
}

void CEditUI::InsertTyped(const std::wstring& typed) {
    if (m_bReadOnly || !IsEnabled())
        return;
    std::wstring text = typed;
    if (m_bNumberOnly) {
        // Non-digits are removed rather than rejecting the whole string. Typing "a" over a
        // selection then leaves nothing to insert, but the selection is still deleted below and
        // "textchanged" is sent.
        text.erase(std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c < L'0' || c > L'9'; }),
                   text.end());
    }
    size_t a = std::min(m_nSelStart, m_sText.size()), b = std::min(m_nSelEnd, m_sText.size());
    std::wstring rest = m_sText.substr(0, a) + m_sText.substr(b);
    if (m_uMaxChar > 0) {
        // Only as much as fits under the limit, counted in UTF-16 units.
        size_t room = Utf16Length(rest) >= m_uMaxChar ? 0 : m_uMaxChar - Utf16Length(rest);
        std::wstring fitted;
        size_t used = 0;
        for (wchar_t c : text) {
            size_t units = (unsigned)c > 0xFFFF ? 2 : 1;
            if (used + units > room)
                break;
            fitted += c;
            used += units;
        }
        text = fitted;
    }
    // Nothing typed and nothing selected: no change and no notification.
    if (text.empty() && a == b)
        return;
    std::wstring next = m_sText.substr(0, a) + text + m_sText.substr(b);
    // Replacing a selection with identical text changes nothing and sends no "textchanged".
    if (next == m_sText)
        return;
    m_sText = next;
    m_nSelStart = m_nSelEnd = a + text.size();
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, L"textchanged");
}

void CEditUI::DeleteTyped(bool forward) {
    if (m_bReadOnly || !IsEnabled())
        return;
    size_t a = std::min(m_nSelStart, m_sText.size()), b = std::min(m_nSelEnd, m_sText.size());
    // With no selection, Backspace widens the range one character left and Delete one right. At
    // the start or end respectively, nothing happens and nothing is sent.
    if (a == b) {
        if (forward) {
            if (b >= m_sText.size())
                return;
            ++b;
        } else {
            if (a == 0)
                return;
            --a;
        }
    }
    m_sText.erase(a, b - a);
    m_nSelStart = m_nSelEnd = a;
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, L"textchanged");
}

// Returns the gap nearest the click: a character lies right of the caret when the click is left of
// its midpoint. With boundaries {0, 8, 16}, x 3 gives 0, x 5 gives 1 and x 13 gives 2. Multi-line
// edits always get the end.
size_t CEditUI::CaretFromPoint(POINT pt) const {
    std::wstring shown = DisplayText();
    if (m_bMultiLine || shown.empty())
        return m_sText.size();
    std::vector<int> bounds = MeasureCharBoundaries(shown, GetFont());
    // x is measured from the same origin PaintText draws at: the item's left edge plus the left
    // padding.
    int x = (int)(pt.x - m_rcItem.left - m_rcTextPadding.left);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        if (x < (bounds[i] + bounds[i + 1]) / 2)
            return i;
    }
    return m_sText.size();
}

void CEditUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            CLabelUI::DoEvent(event);  // the focus state and a repaint
            if (m_pManager)
                m_pManager->SendNotify(this, event.Type == UIEVENT_SETFOCUS ? L"setfocus" : L"killfocus");
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            if (IsEnabled()) {
                if (event.Type == UIEVENT_DBLCLICK) {
                    // A double click selects all and a single press collapses the selection at the
                    // click. Dragging does not extend it, since mouse moves are ignored.
                    m_nSelStart = 0;
                    m_nSelEnd = m_sText.size();
                } else {
                    m_nSelStart = m_nSelEnd = CaretFromPoint(event.ptMouse);
                }
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
        case UIEVENT_SETCURSOR:
            SetCursor(LoadCursor(nullptr, IsEnabled() ? IDC_IBEAM : IDC_ARROW));
            return;
        case UIEVENT_MOUSEMOVE:
            return;
        case UIEVENT_MOUSEENTER:
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_MOUSELEAVE:
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
            return;
        case UIEVENT_CHAR:
            // Control characters and DEL are dropped, so Tab never inserts text, and Backspace
            // only acts through its key-down.
            if ((unsigned)event.chKey >= 0x20 && event.chKey != 0x7F)
                InsertTyped(std::wstring(1, event.chKey));
            return;
        case UIEVENT_KEYDOWN:
            // Ctrl+A selects everything; it is checked before the key switch so it is not taken as
            // a plain letter.
            if ((event.wKeyState & MK_CONTROL) && event.chKey == L'A') {
                m_nSelStart = 0;
                m_nSelEnd = m_sText.size();
                Invalidate();
                return;
            }
            switch (event.chKey) {
                case VK_LEFT:
                    // With a selection, Left collapses to its start and Right to its end, without
                    // moving further.
                    if (m_nSelStart != m_nSelEnd) {
                        m_nSelEnd = m_nSelStart;
                    } else if (m_nSelStart > 0) {
                        m_nSelStart = m_nSelEnd = m_nSelStart - 1;
                    }
                    Invalidate();
                    return;
                case VK_RIGHT:
                    if (m_nSelStart != m_nSelEnd) {
                        m_nSelStart = m_nSelEnd;
                    } else if (m_nSelEnd < m_sText.size()) {
                        m_nSelStart = m_nSelEnd = m_nSelEnd + 1;
                    }
                    Invalidate();
                    return;
                case VK_HOME:
                    m_nSelStart = m_nSelEnd = 0;
                    Invalidate();
                    return;
                case VK_END:
                    m_nSelStart = m_nSelEnd = m_sText.size();
                    Invalidate();
                    return;
                case VK_BACK:
                    DeleteTyped(false);
                    return;
                case VK_DELETE:
                    DeleteTyped(true);
                    return;
                case VK_RETURN:
                    if (m_bMultiLine) {
                        // The newline goes through InsertTyped, so the limit and read-only still
                        // apply to it.
                        InsertTyped(L"\n");
                    } else if (m_pManager) {
                        m_pManager->SendNotify(this, L"return");
                    }
                    return;
                // Unhandled keys return here and never reach the label's handler.
                default:
                    return;
            }
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::PaintStatusImage(HDC hDC) {
    // The image of the strongest state, else the normal image, else a plain frame.
    const std::wstring* state = nullptr;
    // Disabled beats focused, and focused beats hot.
    if (!IsEnabled()) {
        state = &m_sDisabledImage;
    } else if (IsFocused()) {
        state = &m_sFocusedImage;
    } else if (m_uButtonState & UISTATE_HOT) {
        state = &m_sHotImage;
    }
    if (DrawFirstImage(*this, hDC, {state}))
        return;
    if (!m_sNormalImage.empty()) {
        DrawImage(hDC, m_sNormalImage);
    } else if (m_nBorderSize == 0) {
        // The fallback frame is drawn only when the control has no border of its own, in a colour
        // that depends on focus.
        CRenderEngine::DrawRect(hDC, m_rcItem, 1, IsFocused() ? 0xFF3C8CDC : 0xFFA0A0A0);
    }
}

void CEditUI::PaintText(HDC hDC) {
    std::wstring shown = DisplayText();
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    FontSpec font = GetFont();
    // The highlight is drawn before the text, so the text lies over it; multi-line edits show no
    // highlight and no caret.
    if (!m_bMultiLine && IsFocused() && !shown.empty()) {
        std::vector<int> bounds = MeasureCharBoundaries(shown, font);
        size_t a = std::min(m_nSelStart, shown.size()), b = std::min(m_nSelEnd, shown.size());
        if (a != b && b < bounds.size()) {
            RECT sel{rc.left + bounds[a], rc.top, rc.left + bounds[b], rc.bottom};
            CRenderEngine::DrawColor(hDC, sel, 0x603C8CDC);
        }
    }
    if (!shown.empty()) {
        CRenderEngine::DrawText(hDC, m_pManager, rc, shown, CurrentTextColor(), font,
                                m_uTextStyle | DT_NOPREFIX);
    }
    if (IsFocused() && !m_bReadOnly && !m_bMultiLine) {
        int x = 0;
        if (!shown.empty()) {
            std::vector<int> bounds = MeasureCharBoundaries(shown, font);
            // Clamped so a selection index past the shown text still finds a boundary.
            size_t e = std::min(m_nSelEnd, bounds.size() - 1);
            x = bounds[e];
        }
        int lh = LineHeight(font);
        // Centres the caret vertically in the padded rect; for example, top 2, bottom 22 and line
        // height 16 give a top of 4.
        int top = (int)(rc.top + rc.bottom - lh) / 2;
        RECT caret{rc.left + x, top, rc.left + x + 1, top + lh};
        CRenderEngine::DrawColor(hDC, caret, 0xFF000000);
    }
}

void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"readonly") {
        SetReadOnly(ParseBool(value));
    } else if (name == L"password") {
        SetPasswordMode(ParseBool(value));
    } else if (name == L"passwordchar") {
        // Only the first character of the value is used; an empty value keeps the current mask.
        if (!value.empty())
            SetPasswordChar(value[0]);
    } else if (name == L"maxchar") {
        // Parsed as base 10; a value that is not a number gives 0, which means no limit.
        SetMaxChar((UINT)std::wcstoul(value.c_str(), nullptr, 10));
    } else if (name == L"multiline") {
        SetMultiLine(ParseBool(value));
    } else if (name == L"numberonly") {
        SetNumberOnly(ParseBool(value));
    } else if (name == L"normalimage") {
        SetNormalImage(value);
    } else if (name == L"hotimage") {
        SetHotImage(value);
    } else if (name == L"focusedimage") {
        SetFocusedImage(value);
    } else if (name == L"disabledimage") {
        SetDisabledImage(value);
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
