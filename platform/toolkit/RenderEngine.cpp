/*
 * Rectangle arithmetic with right and bottom edges exclusive, plus the paint helpers that controls
 * use. Image descriptions are parsed from name='value' text into TImageDescription and merged with
 * an optional modifier. The picture is then resolved through the paint manager and drawn clipped
 * to the paint rectangle. Colour, border and text calls go straight to the canvas behind the
 * device context.
 */
#include "platform/toolkit/RenderEngine.h"

#include <algorithm>
#include <cwchar>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/CodePage.h"

namespace DuiLib {

bool ContainsRect(const RECT& outer, const RECT& inner) {
    return !IsRectEmpty(inner) && inner.left >= outer.left && inner.top >= outer.top &&
           inner.right <= outer.right && inner.bottom <= outer.bottom;
}

bool IntersectRect(RECT* out, const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Touching edges do not overlap: {0,0,10,10} and {10,0,20,10} give left 10 and right 10. On a
    // miss, out is zeroed rather than left holding old values.
    if (r.left >= r.right || r.top >= r.bottom) {
        if (out)
            *out = RECT{};
        return false;
    }
    if (out)
        *out = r;
    return true;
}

bool IsRectEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

bool PtInRect(const RECT& r, POINT pt) {
    // Half-open test: a point on the right or bottom edge is outside.
    return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

RECT UnionRect(const RECT& a, const RECT& b) {
    // An empty rectangle adds nothing, so a union that starts from RECT{} accumulates only real
    // areas.
    if (IsRectEmpty(a))
        return b;
    if (IsRectEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

namespace {

// Reads name='value' pairs; returns false when the text is not in that form.
bool ForEachPair(const std::wstring& text, TImageDescription& d) {
    size_t i = 0;
    bool any = false;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
            ++i;
        if (i >= text.size())
            break;
        size_t eq = text.find(L'=', i);
        // Text after the last pair that has no '=' ends the scan without failing it, as long as
        // one pair was read.
        if (eq == std::wstring::npos || eq + 1 >= text.size())
            return any;
        std::wstring name = text.substr(i, eq - i);
        while (!name.empty() && name.back() == L' ')
            name.pop_back();
        wchar_t quote = text[eq + 1];
        // A value must be quoted with ' or " and ends at the next matching quote; there is no
        // escaping.
        if (quote != L'\'' && quote != L'"')
            return false;
        size_t close = text.find(quote, eq + 2);
        if (close == std::wstring::npos)
            return false;
        std::wstring value = text.substr(eq + 2, close - eq - 2);
        if (name == L"file") {
            d.file = value;
        } else if (name == L"source") {
            d.source = ParseRect(value);
            d.hasSource = true;
        } else if (name == L"dest") {
            d.dest = ParseRect(value);
            d.hasDest = true;
        } else if (name == L"corner") {
            d.corner = ParseRect(value);
            d.hasCorner = true;
        } else if (name == L"fade") {
            // An empty fade gives 255, the same as no fade. Any other value is read as decimal and
            // clamped to 0..255.
            d.fade =
                (BYTE)std::clamp<long>(value.empty() ? 255 : std::wcstol(value.c_str(), nullptr, 10), 0, 255);
        }
        // Unknown names are skipped but still count as a pair that was read.
        any = true;
        i = close + 1;
    }
    return any;
}

}  // namespace

TImageDescription CRenderEngine::ParseImageString(const std::wstring& image) {
    TImageDescription d;
    // Pair syntax is tried only when both '=' and a quote appear. Otherwise, or when parsing
    // fails, the whole string is the file name, so a=b.png is a file.
    if (image.find(L'=') != std::wstring::npos &&
        (image.find(L'\'') != std::wstring::npos || image.find(L'"') != std::wstring::npos)) {
        if (ForEachPair(image, d))
            return d;
        d = TImageDescription{};
    }
    d.file = image;
    return d;
}

std::shared_ptr<const Image> CRenderEngine::LoadImage(const std::wstring& file,
                                                      const CPaintManagerUI* pManager) {
    if (file.empty())
        return nullptr;
    std::string path = pManager ? pManager->ResolvePicture(file) : CPaintManagerUI::ResolveImagePath(file);
    if (path.empty())
        return nullptr;
    return LoadImageFile(path);
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem,
                                    const RECT& rcPaint, const std::wstring& image,
                                    const std::wstring& modify) {
    if (!hDC || image.empty())
        return false;
    CCanvas* canvas = hDC->Canvas();
    if (!canvas)
        return false;
    TImageDescription d = ParseImageString(image);
    if (!modify.empty()) {
        TImageDescription m;
        if (ForEachPair(modify, m)) {
            if (!m.file.empty())
                d.file = m.file;
            if (m.hasSource)
                d.source = m.source, d.hasSource = true;
            if (m.hasDest)
                d.dest = m.dest, d.hasDest = true;
            if (m.hasCorner)
                d.corner = m.corner, d.hasCorner = true;
            // A fade overrides only when it is not 255, so a modifier cannot bring a faded image
            // back to 255.
            if (m.fade != 255)
                d.fade = m.fade;
        }
    }
    auto picture = LoadImage(d.file, pManager);
    if (!picture)
        return false;
    // A corner set in neither string falls back to whatever the manager's FindImageCorner returns
    // for the file.
    if (!d.hasCorner && pManager) {
        if (const RECT* corner = pManager->FindImageCorner(d.file))
            d.corner = *corner, d.hasCorner = true;
    }
    RECT dest = rcItem;
    if (d.hasDest) {
        // dest is an offset inside rcItem: rcItem {100,50,300,80} with dest '10,5,40,25' draws
        // into {110,55,140,75}. Only the right and bottom edges are then held inside rcItem.
        dest = RECT{rcItem.left + d.dest.left, rcItem.top + d.dest.top, rcItem.left + d.dest.right,
                    rcItem.top + d.dest.bottom};
        if (dest.right > rcItem.right)
            dest.right = rcItem.right;
        if (dest.bottom > rcItem.bottom)
            dest.bottom = rcItem.bottom;
    }
    RECT clip;
    if (!IntersectRect(&clip, dest, rcPaint))
        return true;
    RECT src = d.source;
    if (d.hasSource) {
        // The source is cut so its right and bottom stay within the picture's width and height.
        src.right = std::min<long>(src.right, picture->width);
        src.bottom = std::min<long>(src.bottom, picture->height);
    }
    canvas->PushClip(clip);
    canvas->DrawImage(*picture, dest, d.hasSource ? &src : nullptr, d.hasCorner ? &d.corner : nullptr,
                      d.fade);
    canvas->PopClip();
    return true;
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
    // A colour whose top (alpha) byte is zero draws nothing.
    if (!hDC || !hDC->Canvas() || (color >> 24) == 0)
        return;
    hDC->Canvas()->FillRect(rc, color);
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int size, DWORD color) {
    if (!hDC || !hDC->Canvas() || size <= 0 || (color >> 24) == 0)
        return;
    hDC->Canvas()->DrawBorder(rc, size, color);
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* /*pManager*/, const RECT& rc, const std::wstring& text,
                             DWORD color, const FontSpec& font, UINT style) {
    if (!hDC || !hDC->Canvas() || text.empty())
        return;
    hDC->Canvas()->DrawText(text, rc, color, font, style);
}

SIZE CRenderEngine::GetTextSize(const std::wstring& text, const FontSpec& font) {
    return MeasureText(text, font);
}

}  // namespace DuiLib
