/*
 * A progress bar built on the label. Each setter keeps minimum ≤ value ≤ maximum and repaints.
 * PaintStatusImage turns the value into a filled slice of the item rectangle, then draws the fore
 * image clipped to that slice, or a fill in the fore colour when the image cannot be drawn. Markup
 * attributes reach the same setters through SetAttribute.
 */
#include "platform/toolkit/ProgressUI.h"

#include <algorithm>

namespace DuiLib {

CProgressUI::CProgressUI() {
    // Centres the label text on a single line so it sits in the middle of the bar.
    m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
}

std::wstring CProgressUI::GetClass() const {
    return L"Progress";
}

void* CProgressUI::GetInterface(const std::wstring& name) {
    if (name == L"Progress")
        return this;
    return CLabelUI::GetInterface(name);
}

void CProgressUI::SetHorizontal(bool horizontal) {
    m_bHorizontal = horizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int value) {
    m_nMin = value;
    // Raising the minimum above the maximum drags the maximum up with it, and the value is then
    // pulled into the new range; min 50 with max 30 and value 10 gives max 50 and value 50.
    if (m_nMax < m_nMin)
        m_nMax = m_nMin;
    m_nValue = std::max(m_nMin, std::min(m_nValue, m_nMax));
    Invalidate();
}

void CProgressUI::SetMaxValue(int value) {
    m_nMax = value;
    if (m_nMin > m_nMax)
        m_nMin = m_nMax;
    m_nValue = std::max(m_nMin, std::min(m_nValue, m_nMax));
    Invalidate();
}

void CProgressUI::SetValue(int value) {
    int v = std::max(m_nMin, std::min(value, m_nMax));
    // The value is clamped before the comparison, so setting the same out-of-range value twice
    // repaints only once.
    if (v == m_nValue)
        return;
    m_nValue = v;
    Invalidate();
}

void CProgressUI::SetForeImage(const std::wstring& image) {
    m_sForeImage = image;
    Invalidate();
}

void CProgressUI::SetForeColor(DWORD color) {
    m_dwForeColor = color;
    Invalidate();
}

void CProgressUI::PaintStatusImage(HDC hDC) {
    // An empty or inverted range has nothing to fill, and the division below would divide by zero.
    if (m_nMax <= m_nMin)
        return;
    RECT fill = m_rcItem;
    long span = m_bHorizontal ? fill.right - fill.left : fill.bottom - fill.top;
    // The product is widened to 64 bits so a large span times a large value range cannot overflow.
    // For example, span 200, range 0..100 and value 25 give 200*25/100 = 50 pixels.
    long part = (long)((long long)span * (m_nValue - m_nMin) / (m_nMax - m_nMin));
    if (m_bHorizontal) {
        fill.right = fill.left + part;
    } else {
        // A vertical bar fills upward from its bottom edge.
        fill.top = fill.bottom - part;
    }
    if (IsRectEmpty(fill))
        return;
    if (!m_sForeImage.empty()) {
        // The fore picture spans the whole bar; only the filled part of it shows.
        CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
        RECT shown;
        if (canvas && IntersectRect(&shown, fill, m_rcPaint)) {
            canvas->PushClip(shown);
            bool drawn = DrawImage(hDC, m_sForeImage);
            canvas->PopClip();
            // When the picture could not be drawn, the bar falls back to the fore colour fill
            // below.
            if (drawn)
                return;
        }
    }
    RECT clip;
    if (IntersectRect(&clip, fill, m_rcPaint))
        CRenderEngine::DrawColor(hDC, clip, m_dwForeColor);
}

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"foreimage") {
        SetForeImage(value);
    } else if (name == L"forecolor") {
        SetForeColor(ParseColor(value));
    } else if (name == L"hor") {
        SetHorizontal(ParseBool(value));
    } else if (name == L"min") {
        SetMinValue(ParseInt(value));
    } else if (name == L"max") {
        SetMaxValue(ParseInt(value));
    } else if (name == L"value") {
        SetValue(ParseInt(value));
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
