/*
 * A text control. Its setters store style, colors, font and padding, and each one repaints.
 * PaintText draws the text inside the padded rectangle in a color chosen by enabled state, and
 * SetAttribute maps markup attributes onto the same setters. An unset color (0) or an unset font
 * falls back to the paint manager's defaults, or to fixed values when there is no manager. CTextUI
 * is the same control but starts with word-wrapping.
 */
#include "platform/toolkit/LabelUI.h"

#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

CLabelUI::CLabelUI() = default;

std::wstring CLabelUI::GetClass() const {
    return L"Label";
}

void* CLabelUI::GetInterface(const std::wstring& name) {
    if (name == L"Label")
        return this;
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
    m_uTextStyle = uStyle;
    Invalidate();
}
UINT CLabelUI::GetTextStyle() const {
    return m_uTextStyle;
}

void CLabelUI::SetTextColor(DWORD dwTextColor) {
    m_dwTextColor = dwTextColor;
    Invalidate();
}
DWORD CLabelUI::GetTextColor() const {
    return m_dwTextColor;
}

void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
    m_dwDisabledTextColor = dwTextColor;
    Invalidate();
}
DWORD CLabelUI::GetDisabledTextColor() const {
    return m_dwDisabledTextColor;
}

void CLabelUI::SetFont(const FontSpec& font) {
    m_font = font;
    m_bFontSet = true;
    Invalidate();
}

FontSpec CLabelUI::GetFont() const {
    // Once SetFont or any font attribute has run, the label keeps its own font and no longer
    // follows the manager's default.
    if (m_bFontSet || !m_pManager)
        return m_font;
    return m_pManager->GetDefaultFont();
}

void CLabelUI::SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    Invalidate();
}
RECT CLabelUI::GetTextPadding() const {
    return m_rcTextPadding;
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
    // Returns the fixed size unchanged; the available size plays no part.
    SIZE fixed = m_cxyFixed;
    if (fixed.cy == 0 && (m_uTextStyle & DT_SINGLELINE) && fixed.cx > 0) {
        (void)szAvailable;
    }
    return fixed;
}

DWORD CLabelUI::CurrentTextColor() const {
    // A color of 0 means unset, so a fully transparent black cannot be chosen. It falls back to
    // the manager's default, or to a fixed constant when there is no manager.
    if (!IsEnabled()) {
        if (m_dwDisabledTextColor)
            return m_dwDisabledTextColor;
        return m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
    }
    if (m_dwTextColor)
        return m_dwTextColor;
    return m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000;
}

std::wstring CLabelUI::DisplayText() const {
    return m_sText;
}

void CLabelUI::PaintText(HDC hDC) {
    std::wstring text = DisplayText();
    if (text.empty())
        return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.top += m_rcTextPadding.top;
    rc.right -= m_rcTextPadding.right;
    rc.bottom -= m_rcTextPadding.bottom;
    // DT_NOPREFIX makes '&' draw as itself instead of underlining the next character.
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, CurrentTextColor(), GetFont(),
                            m_uTextStyle | DT_NOPREFIX);
}

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"align") {
        // Each keyword is matched as a substring and later matches override earlier ones. So
        // "vcenter" also matches "center" and centres the text horizontally, and "left right" ends
        // up right-aligned.
        if (value.find(L"left") != std::wstring::npos) {
            m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
            m_uTextStyle |= DT_LEFT;
        }
        if (value.find(L"center") != std::wstring::npos) {
            m_uTextStyle &= ~(DT_LEFT | DT_RIGHT);
            m_uTextStyle |= DT_CENTER;
        }
        if (value.find(L"right") != std::wstring::npos) {
            m_uTextStyle &= ~(DT_LEFT | DT_CENTER);
            m_uTextStyle |= DT_RIGHT;
        }
        if (value.find(L"top") != std::wstring::npos)
            m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
        if (value.find(L"vcenter") != std::wstring::npos) {
            m_uTextStyle &= ~DT_BOTTOM;
            m_uTextStyle |= DT_VCENTER;
        }
        if (value.find(L"bottom") != std::wstring::npos) {
            m_uTextStyle &= ~DT_VCENTER;
            m_uTextStyle |= DT_BOTTOM;
        }
        Invalidate();
    } else if (name == L"valign") {
        // Any value other than vcenter, center or bottom leaves the text at the top.
        m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
        if (value == L"vcenter" || value == L"center")
            m_uTextStyle |= DT_VCENTER;
        if (value == L"bottom")
            m_uTextStyle |= DT_BOTTOM;
        Invalidate();
    } else if (name == L"endellipsis") {
        if (ParseBool(value)) {
            m_uTextStyle |= DT_END_ELLIPSIS;
        } else {
            m_uTextStyle &= ~DT_END_ELLIPSIS;
        }
    } else if (name == L"wordbreak" || name == L"multiline") {
        if (ParseBool(value)) {
            m_uTextStyle &= ~DT_SINGLELINE;
            m_uTextStyle |= DT_WORDBREAK;
        } else {
            m_uTextStyle &= ~DT_WORDBREAK;
            m_uTextStyle |= DT_SINGLELINE;
        }
    } else if (name == L"font") {
        FontSpec f = GetFont();
        // Starts from the current font, default included, so only the size changes. A size of 0 or
        // less gives 12.
        f.size = ParseInt(value);
        if (f.size <= 0)
            f.size = 12;
        SetFont(f);
    } else if (name == L"bold") {
        FontSpec f = GetFont();
        f.bold = ParseBool(value);
        SetFont(f);
    } else if (name == L"underline") {
        FontSpec f = GetFont();
        f.underline = ParseBool(value);
        SetFont(f);
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(value));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(ParseColor(value));
    } else if (name == L"textpadding") {
        SetTextPadding(ParseRect(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

CTextUI::CTextUI() {
    // Starts with DT_WORDBREAK alone, replacing whatever style the label gives itself.
    m_uTextStyle = DT_WORDBREAK;
}

std::wstring CTextUI::GetClass() const {
    return L"Text";
}

}  // namespace DuiLib
