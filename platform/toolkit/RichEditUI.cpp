/*
 * A rich-text edit control that keeps its own text with one Format per character. Every edit and
 * setter changes m_text and m_formats together and clears m_bLayoutValid. Relayout then rebuilds
 * m_glyphs, m_lines and m_lineStarts on demand before hit tests, caret queries, scrolling and
 * painting. Positions cross the public interface as UTF-16 counts and are converted to wchar_t
 * indices by ToIndex and ToUtf16. Rich-edit messages, including those sent through the
 * ITextServices object, go through SendEditMessage to the same methods.
 */
#include "platform/toolkit/RichEditUI.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

namespace {

// DetectUrls looks for these prefixes; the earliest match of any of them starts a link.
constexpr const wchar_t* kUrlPrefixes[] = {L"http:", L"https:", L"www.",   L"file:",
                                           L"ftp:",  L"nntp:",  L"telnet:"};

// Converts COLORREF to ARGB with full alpha. ColorRefFromArgb drops the alpha byte, so a round
// trip always comes back with alpha 0xFF.
DWORD ArgbFromColorRef(COLORREF c) {
    return 0xFF000000u | ((DWORD)GetRValue(c) << 16) | ((DWORD)GetGValue(c) << 8) | (DWORD)GetBValue(c);
}

COLORREF ColorRefFromArgb(DWORD argb) {
    return RGB((int)((argb >> 16) & 0xFF), (int)((argb >> 8) & 0xFF), (int)(argb & 0xFF));
}

}  // namespace

// Forwards TxSendMessage to the owning control's SendEditMessage and always reports S_OK. The
// reference count is only counted: the control creates this object and deletes it in its
// destructor whatever the count is.
class CRichEditUI::TextServices : public ITextServices {
public:
    explicit TextServices(CRichEditUI* owner) : owner_(owner) {}
    HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* plresult) override {
        LRESULT r = owner_->SendEditMessage(msg, wparam, lparam);
        if (plresult)
            *plresult = r;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return refs_ > 0 ? --refs_ : 0; }

private:
    CRichEditUI* owner_;
    ULONG refs_ = 0;
};

CRichEditUI::CRichEditUI() : m_pServices(new TextServices(this)) {
    m_default.face = L"微软雅黑";
    m_default.twips = 200;
    m_default.color = RGB(0, 0, 0);
    m_default.effects = CFE_AUTOCOLOR;
    m_dwBackColor = 0xFFFFFFFF;
}

CRichEditUI::~CRichEditUI() {
    delete m_pServices;
}

std::wstring CRichEditUI::GetClass() const {
    return L"RichEdit";
}

void* CRichEditUI::GetInterface(const std::wstring& name) {
    if (name == L"RichEdit")
        return this;
    return CControlUI::GetInterface(name);
}

UINT CRichEditUI::GetControlFlags() const {
    // A disabled control takes no tab focus and sets no cursor.
    return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0;
}

std::wstring CRichEditUI::GetText() const {
    return m_text;
}

void CRichEditUI::SetText(const std::wstring& text) {
    m_text = text;
    // Every character starts with the default format, and the selection and scroll go back to the
    // top. Links are detected only here, not on later edits.
    m_formats.assign(m_text.size(), m_default);
    m_nSelStart = m_nSelEnd = 0;
    m_nScrollY = 0;
    if (m_bAutoURLDetect)
        DetectUrls();
    m_bLayoutValid = false;
    Invalidate();
}

void CRichEditUI::SetWordWrap(bool bWordWrap) {
    m_bWordWrap = bWordWrap;
    m_bLayoutValid = false;
    Invalidate();
}

DWORD CRichEditUI::SetEventMask(DWORD dwEventMask) {
    DWORD old = m_dwEventMask;
    m_dwEventMask = dwEventMask;
    return old;
}

bool CRichEditUI::SetAutoURLDetect(bool bAutoDetect) {
    // Takes effect on the next SetText; text already set keeps its formats.
    m_bAutoURLDetect = bAutoDetect;
    return true;
}

long CRichEditUI::GetTextLength() const {
    return ToUtf16(m_text.size());
}

// Maps a UTF-16 position to an index in m_text, counting any wchar_t above 0xFFFF as two units.
// With text a, one character above 0xFFFF, then b, position 3 gives index 2. Position 2 falls
// inside the pair and also rounds up to 2. A negative or too large position gives the text length.
size_t CRichEditUI::ToIndex(long pos) const {
    if (pos < 0)
        return m_text.size();
    long units = 0;
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (units >= pos)
            return i;
        units += (unsigned)m_text[i] > 0xFFFF ? 2 : 1;
    }
    return m_text.size();
}

// The reverse of ToIndex: counts the UTF-16 units before index, with index capped at the text
// length.
long CRichEditUI::ToUtf16(size_t index) const {
    long units = 0;
    for (size_t i = 0; i < index && i < m_text.size(); ++i)
        units += (unsigned)m_text[i] > 0xFFFF ? 2 : 1;
    return units;
}

void CRichEditUI::GetSel(CHARRANGE& cr) const {
    cr.cpMin = ToUtf16(m_nSelStart);
    cr.cpMax = ToUtf16(m_nSelEnd);
}

void CRichEditUI::GetSel(long& nStartChar, long& nEndChar) const {
    nStartChar = ToUtf16(m_nSelStart);
    nEndChar = ToUtf16(m_nSelEnd);
}

int CRichEditUI::SetSel(CHARRANGE& cr) {
    return SetSel(cr.cpMin, cr.cpMax);
}

int CRichEditUI::SetSel(long nStartChar, long nEndChar) {
    // A negative start puts the caret at the end, and (0, -1) selects everything because
    // ToIndex(-1) is the length. Reversed ends are swapped, and the end is returned in UTF-16
    // units.
    size_t a = nStartChar < 0 ? m_text.size() : ToIndex(nStartChar);
    size_t b = ToIndex(nEndChar);
    if (nStartChar == 0 && nEndChar == -1)
        a = 0;
    if (a > b)
        std::swap(a, b);
    m_nSelStart = a;
    m_nSelEnd = b;
    Invalidate();
    return (int)ToUtf16(m_nSelEnd);
}

void CRichEditUI::ReplaceSel(const std::wstring& text, bool /*bCanUndo*/) {
    // Both ends are capped at the text length. The erase and insert below keep m_formats the same
    // length as m_text.
    size_t a = std::min(m_nSelStart, m_text.size()), b = std::min(m_nSelEnd, m_text.size());
    // The new text takes the format of the character before the insertion point.
    Format f = a > 0 ? m_formats[a - 1] : (a < m_formats.size() ? m_formats[a] : m_default);
    if (a == 0 && m_formats.empty())
        f = m_default;
    m_text.replace(a, b - a, text);
    m_formats.erase(m_formats.begin() + (long)a, m_formats.begin() + (long)b);
    m_formats.insert(m_formats.begin() + (long)a, text.size(), f);
    // The caret lands just after the inserted text, with nothing selected.
    m_nSelStart = m_nSelEnd = a + text.size();
    m_bLayoutValid = false;
    Invalidate();
}

// Marks every attribute the control keeps as valid. The face name is copied up to 31 characters.
CHARFORMATW CRichEditUI::CharFormatOf(const Format& f) {
    CHARFORMATW cf;
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_LINK | CFM_FACE | CFM_COLOR | CFM_SIZE;
    cf.dwEffects = f.effects;
    cf.yHeight = f.twips;
    cf.crTextColor = f.color;
    std::wcsncpy(cf.szFaceName, f.face.c_str(), 31);
    return cf;
}

CHARFORMATW CRichEditUI::GetCharFormat(bool bSelection) const {
    // Returns the format at the selection start. The default is returned when the default is asked
    // for or when the caret is at the end of the text.
    bool inText = bSelection && m_nSelStart < m_formats.size();
    return CharFormatOf(inText ? m_formats[m_nSelStart] : m_default);
}

CHARFORMATW CRichEditUI::GetCharFormatAt(long pos) const {
    size_t i = ToIndex(pos);
    return CharFormatOf(i < m_formats.size() ? m_formats[i] : m_default);
}

void CRichEditUI::ApplyFormat(const CHARFORMATW& cf, size_t from, size_t to) {
    auto apply = [&](Format& f) {
        // Each part applies only when its mask bit is set.
        if (cf.dwMask & CFM_FACE)
            f.face = std::wstring(cf.szFaceName, wcsnlen(cf.szFaceName, 32));
        if (cf.dwMask & CFM_SIZE)
            f.twips = cf.yHeight;
        // Setting the colour also copies CFE_AUTOCOLOR from dwEffects, so a colour sent with that
        // bit clear makes the text use crTextColor.
        if (cf.dwMask & CFM_COLOR) {
            f.color = cf.crTextColor;
            f.effects = (f.effects & ~CFE_AUTOCOLOR) | (cf.dwEffects & CFE_AUTOCOLOR);
        }
        const DWORD flags[][2] = {{CFM_BOLD, CFE_BOLD},
                                  {CFM_ITALIC, CFE_ITALIC},
                                  {CFM_UNDERLINE, CFE_UNDERLINE},
                                  {CFM_STRIKEOUT, CFE_STRIKEOUT},
                                  {CFM_LINK, CFE_LINK}};
        for (auto& fl : flags) {
            // For each masked flag, the effect bit is replaced by the caller's; unmasked bits stay
            // as they were.
            if (cf.dwMask & fl[0])
                f.effects = (f.effects & ~fl[1]) | (cf.dwEffects & fl[1]);
        }
    };
    // SIZE_MAX marks a change to the default format that SetText and some insertions use, instead
    // of a character range.
    if (from == SIZE_MAX) {
        apply(m_default);
        return;
    }
    // The range is cut at the text length.
    for (size_t i = from; i < to && i < m_formats.size(); ++i)
        apply(m_formats[i]);
}

bool CRichEditUI::SetCharFormat(const CHARFORMATW& cf, WPARAM scope) {
    if (cf.cbSize != sizeof(CHARFORMATW))
        return false;
    // SCF_ALL wins over SCF_SELECTION; with neither flag, only the default format changes.
    if (scope & SCF_ALL) {
        ApplyFormat(cf, 0, m_formats.size());
    } else if (scope & SCF_SELECTION) {
        ApplyFormat(cf, m_nSelStart, m_nSelEnd);
    } else {
        ApplyFormat(cf, SIZE_MAX, SIZE_MAX);
    }
    m_bLayoutValid = false;
    Invalidate();
    return true;
}

bool CRichEditUI::SetParaFormat(const PARAFORMAT2& pf) {
    if (pf.cbSize != sizeof(PARAFORMAT2))
        return false;
    // Only the start indent is kept. Other paragraph fields are ignored, yet the call still
    // succeeds.
    if (pf.dwMask & PFM_STARTINDENT)
        m_dxStartIndent = pf.dxStartIndent;
    m_bLayoutValid = false;
    Invalidate();
    return true;
}

void CRichEditUI::DetectUrls() {
    // Text set as a whole gets its addresses marked as links (up to the next blank).
    for (size_t i = 0; i < m_text.size();) {
        size_t best = std::wstring::npos;
        for (const wchar_t* p : kUrlPrefixes) {
            size_t at = m_text.find(p, i);
            if (at < best)
                best = at;
        }
        if (best == std::wstring::npos)
            break;
        size_t end = m_text.find_first_of(L" \t\r\n", best);
        if (end == std::wstring::npos)
            end = m_text.size();
        for (size_t k = best; k < end; ++k)
            m_formats[k].effects |= CFE_LINK;
        // Scanning resumes at the blank, so each address is marked once.
        i = end;
    }
}

bool CRichEditUI::CanBreakBetween(wchar_t before, wchar_t after) {
    // Wide (CJK) characters break anywhere but before closing punctuation.
    static const std::wstring kNoBreakBefore = L"，。、；：！？）》」』”’";
    // Characters from 0x2E80 up count as wide.
    auto wide = [](wchar_t ch) { return ch >= 0x2E80; };
    if (kNoBreakBefore.find(after) != std::wstring::npos)
        return false;
    // A break is allowed after a blank or tab, or on either side of a wide character, but never
    // before the listed closing punctuation.
    return before == L' ' || before == L'\t' || wide(before) || wide(after);
}

FontSpec CRichEditUI::FontFor(const Format& f) {
    FontSpec font;
    // Converts twips to pixels at 96 per inch, truncated, with a floor of 6: 200 twips gives
    // 200*96/1440 = 13.
    font.size = std::max(6, (int)(f.twips * 96 / 1440));
    font.bold = (f.effects & CFE_BOLD) != 0;
    font.underline = (f.effects & CFE_UNDERLINE) != 0;
    return font;
}

// Const so that hit tests and painting can rebuild the mutable layout caches. The flag is set
// first, and the whole layout is redone from the item rectangle whenever the flag was cleared.
void CRichEditUI::Relayout() const {
    if (m_bLayoutValid)
        return;
    m_bLayoutValid = true;
    m_glyphs.clear();
    m_lines.clear();
    m_lineStarts.clear();
    // The start indent is in twips and is converted to pixels. right is kept at least one pixel
    // past left, so an item that is too narrow still lays out.
    long left = m_rcItem.left + m_rcInset.left + m_dxStartIndent * 96 / 1440;
    long right = std::max(left + 1, m_rcItem.right - m_rcInset.right);
    long y = m_rcItem.top + m_rcInset.top;
    long x = left;
    long lineHeight = LineHeight(FontFor(m_default));
    size_t lineStart = 0;
    // Closes the line begun at lineStart. Every glyph on it gets the band of the tallest glyph, or
    // the default font's height for an empty line. The line rectangle and its first character
    // index are recorded, and y moves down. next is the index recorded when the line has no
    // glyphs.
    auto endLine = [&](size_t next) {
        // Glyphs of the finished line share its height.
        long h = 0;
        for (size_t k = lineStart; k < m_glyphs.size(); ++k)
            h = std::max(h, m_glyphs[k].rc.bottom - m_glyphs[k].rc.top);
        if (h == 0)
            h = lineHeight;
        for (size_t k = lineStart; k < m_glyphs.size(); ++k) {
            m_glyphs[k].rc.top = y;
            m_glyphs[k].rc.bottom = y + h;
        }
        m_lines.push_back(RECT{left, y, right, y + h});
        m_lineStarts.push_back(lineStart < m_glyphs.size() ? m_glyphs[lineStart].index : next);
        y += h;
        x = left;
        lineStart = m_glyphs.size();
    };
    for (size_t i = 0; i < m_text.size(); ++i) {
        wchar_t c = m_text[i];
        FontSpec font = FontFor(m_formats[i]);
        long h = LineHeight(font);
        if (c == L'\n' || c == L'\r') {
            // A line break gets a zero-width glyph, so the caret and hit tests can find it at the
            // end of its line.
            m_glyphs.push_back(Glyph{RECT{x, y, x, y + h}, i});
            endLine(i + 1);
            // For CR LF, the LF gets a zero-width glyph at the start of the new line but is left
            // out of that line. It therefore neither sets the line's height nor becomes its first
            // index.
            if (c == L'\r' && i + 1 < m_text.size() && m_text[i + 1] == L'\n') {
                ++i;
                m_glyphs.push_back(Glyph{RECT{x, y, x, y + h}, i});
                lineStart = m_glyphs.size();
            }
            continue;
        }
        long w = MeasureText(std::wstring(1, c), font).cx;
        // Wraps only when something already sits on the line. A blank never wraps, so trailing
        // blanks may hang past the right edge.
        if (m_bWordWrap && x > left && x + w > right && c != L' ') {
            // Wrap at the last break opportunity on the line (after a blank, around wide characters);
            // a word longer than the line is cut where it overflows.
            size_t cut = m_glyphs.size();
            // Searches back from the current character, but never looks at the gap after the
            // line's first glyph. In 'ab cd' with d overflowing, the break between the blank and c
            // gives cut 3, so c moves down and d follows it. When no break is found nothing moves,
            // and the current character starts the new line.
            for (size_t k = m_glyphs.size(); k > lineStart + 1; --k) {
                const wchar_t after = k < m_glyphs.size() ? m_text[m_glyphs[k].index] : c;
                if (CanBreakBetween(m_text[m_glyphs[k - 1].index], after)) {
                    cut = k;
                    break;
                }
            }
            std::vector<Glyph> moved(m_glyphs.begin() + (std::ptrdiff_t)cut, m_glyphs.end());
            m_glyphs.resize(cut);
            endLine(moved.empty() ? i : moved.front().index);
            // Moved glyphs keep their widths and are laid out again from the left. Their top and
            // bottom are set when this new line ends.
            for (Glyph& g : moved) {
                const long gw = g.rc.right - g.rc.left;
                g.rc.left = x;
                g.rc.right = x + gw;
                m_glyphs.push_back(g);
                x += gw;
            }
        }
        m_glyphs.push_back(Glyph{RECT{x, y, x + w, y + h}, i});
        x += w;
    }
    endLine(m_text.size());
}

long CRichEditUI::CharFromPos(POINT pt) const {
    Relayout();
    if (m_text.empty() || m_lines.empty())
        return 0;
    // Hit points are in view coordinates, so the scroll offset is added to reach layout y.
    POINT p{pt.x, pt.y + m_nScrollY};
    // The line: the one whose band holds y (above the first: the first; below the last: the last).
    size_t line = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (p.y >= m_lines[i].top)
            line = i;
    }
    size_t first = m_lineStarts[line];
    size_t last = line + 1 < m_lineStarts.size() ? m_lineStarts[line + 1] : m_text.size();
    for (const Glyph& g : m_glyphs) {
        if (g.index < first || g.index >= last)
            continue;
        // A click past a line's text, or on its break, lands on the break character.
        if (m_text[g.index] == L'\n' || m_text[g.index] == L'\r')
            return ToUtf16(g.index);
        // A point left of a glyph's middle picks that glyph; right of it, the loop moves on to the
        // next glyph.
        if (p.x < (g.rc.left + g.rc.right) / 2)
            return ToUtf16(g.index);
    }
    // A point right of a wrapped line's last glyph gives the first index of the next line; at the
    // end of the text it gives the length.
    return ToUtf16(last);
}

POINT CRichEditUI::PosFromChar(long pos) const {
    Relayout();
    size_t i = ToIndex(pos);
    for (const Glyph& g : m_glyphs) {
        // Returns the top-left of the glyph for that index in view coordinates. Past the last
        // glyph, it returns the right edge of the last one.
        if (g.index == i)
            return POINT{g.rc.left, g.rc.top - m_nScrollY};
    }
    if (!m_glyphs.empty()) {
        const Glyph& g = m_glyphs.back();
        return POINT{g.rc.right, g.rc.top - m_nScrollY};
    }
    return POINT{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top};
}

ITextServices* CRichEditUI::GetTextServices() {
    m_pServices->AddRef();
    return m_pServices;
}

void CRichEditUI::HomeUp() {
    m_nScrollY = 0;
    Invalidate();
}

void CRichEditUI::EndDown() {
    Relayout();
    // Scrolls so the last line's bottom meets the view's bottom: content 500 and view 200 give
    // 300, and content that fits gives 0.
    long content = m_lines.empty() ? 0 : m_lines.back().bottom - (m_rcItem.top + m_rcInset.top);
    long view = GetHeight() - m_rcInset.top - m_rcInset.bottom;
    m_nScrollY = (int)std::max(0L, content - view);
    Invalidate();
}

void CRichEditUI::SetScrollPos(int y) {
    // Negative positions become 0; no upper bound is applied here.
    m_nScrollY = std::max(0, y);
    Invalidate();
}

void CRichEditUI::SetTextColor(DWORD argb) {
    // Only the default format changes, so characters already in the text keep their colour.
    // Clearing CFE_AUTOCOLOR makes painting use this colour for text that takes the default.
    m_default.color = ColorRefFromArgb(argb);
    m_default.effects &= ~CFE_AUTOCOLOR;
    Invalidate();
}

void CRichEditUI::SetLinkColor(DWORD argb) {
    m_dwLinkColor = argb;
    Invalidate();
}

void CRichEditUI::SetFont(const FontSpec& font) {
    // Converts pixels to twips, the inverse of FontFor: 13 px gives 195 twips, which FontFor turns
    // back into 13. Bold and underline are replaced and other effects are kept; existing
    // characters keep their formats.
    m_default.twips = font.size * 1440 / 96;
    m_default.effects = (m_default.effects & ~(CFE_BOLD | CFE_UNDERLINE)) |
                        (font.bold ? (DWORD)CFE_BOLD : 0u) | (font.underline ? (DWORD)CFE_UNDERLINE : 0u);
    m_bLayoutValid = false;
    Invalidate();
}

void CRichEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    // A new size changes wrapping, so the layout is rebuilt on its next use.
    m_bLayoutValid = false;
}

// Dispatches rich-edit messages to the methods above. For structure messages, a null pointer gives
// 0 with no effect; for text messages, a null pointer means empty text. Unknown messages return 0.
LRESULT CRichEditUI::SendEditMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SETTEXT:
            SetText(lParam ? std::wstring(reinterpret_cast<const wchar_t*>(lParam)) : std::wstring());
            return TRUE;
        case WM_GETTEXTLENGTH:
            return GetTextLength();
        case EM_EXGETSEL:
            if (lParam)
                GetSel(*reinterpret_cast<CHARRANGE*>(lParam));
            return 0;
        case EM_EXSETSEL:
            if (!lParam)
                return 0;
            return SetSel(*reinterpret_cast<CHARRANGE*>(lParam));
        case EM_REPLACESEL:
            ReplaceSel(lParam ? std::wstring(reinterpret_cast<const wchar_t*>(lParam)) : std::wstring(),
                       wParam != 0);
            return 0;
        case EM_GETCHARFORMAT: {
            auto* cf = reinterpret_cast<CHARFORMATW*>(lParam);
            // The caller's cbSize must equal sizeof(CHARFORMATW); anything else is rejected.
            if (!cf || cf->cbSize != sizeof(CHARFORMATW))
                return 0;
            *cf = GetCharFormat(wParam == SCF_SELECTION);
            return (LRESULT)cf->dwMask;
        }
        case EM_SETCHARFORMAT: {
            auto* cf = reinterpret_cast<const CHARFORMATW*>(lParam);
            // Returns 1 on success, and 0 for a null pointer or a wrong cbSize.
            return cf && SetCharFormat(*cf, wParam) ? 1 : 0;
        }
        case EM_SETPARAFORMAT: {
            auto* pf = reinterpret_cast<const PARAFORMAT2*>(lParam);
            return pf && SetParaFormat(*pf) ? 1 : 0;
        }
        case EM_GETPARAFORMAT: {
            auto* pf = reinterpret_cast<PARAFORMAT2*>(lParam);
            if (!pf || pf->cbSize != sizeof(PARAFORMAT2))
                return 0;
            pf->dwMask = PFM_STARTINDENT;
            pf->dxStartIndent = m_dxStartIndent;
            return (LRESULT)pf->dwMask;
        }
        case EM_SETEVENTMASK:
            return (LRESULT)SetEventMask((DWORD)lParam);
        case EM_AUTOURLDETECT:
            SetAutoURLDetect(wParam != 0);
            return 0;
        case EM_CHARFROMPOS:
            if (!lParam)
                return 0;
            return CharFromPos(*reinterpret_cast<const POINT*>(lParam));
        default:
            return 0;
    }
}

void CRichEditUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
        case UIEVENT_KILLFOCUS:
            CControlUI::DoEvent(event);  // the focus state and a repaint
            if (m_pManager)
                m_pManager->SendNotify(this, event.Type == UIEVENT_SETFOCUS ? L"setfocus" : L"killfocus");
            return;
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            m_bPressed = true;
            // A press moves the caret to the hit character and drops the selection. CharFromPos
            // answers in UTF-16 units, so the result is turned back into an index.
            m_nSelStart = m_nSelEnd = ToIndex(CharFromPos(event.ptMouse));
            return;
        case UIEVENT_BUTTONUP:
            // Only a release that follows a press on this control counts, and it notifies a click
            // only when released inside the item.
            if (m_bPressed) {
                m_bPressed = false;
                // The click carries its point (window client coordinates: x low, y high 16 bits).
                if (PtInRect(m_rcItem, event.ptMouse) && m_pManager) {
                    m_pManager->SendNotify(this, L"click", 0,
                                           MAKELPARAM((int)event.ptMouse.x, (int)event.ptMouse.y));
                }
            }
            return;
        case UIEVENT_SCROLLWHEEL: {
            // The wheel delta is the signed high word of wParam. Each event moves 20 pixels,
            // upward for a positive delta.
            int delta = (short)HIWORD(event.wParam);
            SetScrollPos(m_nScrollY + (delta > 0 ? -20 : 20));
            return;
        }
        case UIEVENT_CHAR:
            // Characters below 0x20, such as Enter, Tab and Backspace, are not inserted; Backspace
            // is handled on key down.
            if (!m_bReadOnly && (unsigned)event.chKey >= 0x20) {
                ReplaceSel(std::wstring(1, event.chKey));
                if (m_pManager)
                    m_pManager->SendNotify(this, L"textchanged");
            }
            return;
        case UIEVENT_KEYDOWN:
            // With a collapsed caret, Backspace first widens the selection one character to the
            // left, so one whole wchar_t is removed. At position 0 with nothing selected, nothing
            // happens.
            if (!m_bReadOnly && event.chKey == VK_BACK && (m_nSelStart > 0 || m_nSelEnd > m_nSelStart)) {
                if (m_nSelStart == m_nSelEnd)
                    --m_nSelStart;
                ReplaceSel(L"");
                if (m_pManager)
                    m_pManager->SendNotify(this, L"textchanged");
            }
            return;
        case UIEVENT_SETCURSOR:
            SetCursor(LoadCursor(nullptr, IDC_IBEAM));
            return;
        case UIEVENT_MOUSEMOVE:
        case UIEVENT_MOUSEENTER:
        case UIEVENT_MOUSELEAVE:
            return;
        default:
            break;
    }
    CControlUI::DoEvent(event);
}

void CRichEditUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // The visible part of this control is kept in m_rcPaint for the paint calls below; a control
    // that is off the paint area draws nothing.
    if (!IntersectRect(&m_rcPaint, rcPaint, m_rcItem))
        return;
    CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
    if (!canvas)
        return;
    canvas->PushClip(m_rcPaint);
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    // Layout is rebuilt before drawing, so the glyph rectangles match the current text and size.
    Relayout();
    RECT inner{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
               m_rcItem.bottom - m_rcInset.bottom};
    RECT clip;
    if (IntersectRect(&clip, inner, m_rcPaint)) {
        canvas->PushClip(clip);
        // Draw runs of equal format on one line together.
        size_t k = 0;
        // Line-break glyphs are skipped. A run grows while the next glyph shares the line's top
        // and has the same size, colour and effects as the run's first character.
        while (k < m_glyphs.size()) {
            size_t i = m_glyphs[k].index;
            wchar_t c = m_text[i];
            if (c == L'\n' || c == L'\r') {
                ++k;
                continue;
            }
            size_t run = k + 1;
            while (run < m_glyphs.size()) {
                const Glyph& g = m_glyphs[run];
                if (g.rc.top != m_glyphs[k].rc.top || m_text[g.index] == L'\n' || m_text[g.index] == L'\r')
                    break;
                const Format& a = m_formats[i];
                const Format& b = m_formats[g.index];
                if (a.twips != b.twips || a.color != b.color || a.effects != b.effects)
                    break;
                ++run;
            }
            std::wstring text;
            for (size_t q = k; q < run; ++q)
                text += m_text[m_glyphs[q].index];
            const Format& f = m_formats[i];
            // The link colour wins over everything and automatic colour draws opaque black.
            // Otherwise the character's own colour is used with full alpha.
            DWORD color = (f.effects & CFE_LINK)        ? m_dwLinkColor
                          : (f.effects & CFE_AUTOCOLOR) ? 0xFF000000
                                                        : ArgbFromColorRef(f.color);
            FontSpec font = FontFor(f);
            if (f.effects & CFE_LINK)
                font.underline = true;
            // Glyph rectangles are in layout coordinates, so the scroll offset is subtracted; the
            // whole run is drawn as one single-line string.
            RECT r{m_glyphs[k].rc.left, m_glyphs[k].rc.top - m_nScrollY, m_glyphs[run - 1].rc.right + 2,
                   m_glyphs[k].rc.bottom - m_nScrollY};
            canvas->DrawText(text, r, color, font, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            k = run;
        }
        canvas->PopClip();
    }
    PaintBorder(hDC);
    canvas->PopClip();
}

void CRichEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"readonly") {
        SetReadOnly(ParseBool(value));
    } else if (name == L"wordwrap") {
        SetWordWrap(ParseBool(value));
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(value));
    } else if (name == L"linkcolor") {
        SetLinkColor(ParseColor(value));
    } else if (name == L"font") {
        FontSpec f;
        // Only a size is read from this attribute, with a floor of 6, so SetFont also clears bold
        // and underline.
        f.size = std::max(6, ParseInt(value));
        SetFont(f);
    } else if (name == L"inset") {
        m_rcInset = ParseRect(value);
        // The new inset takes effect on the next layout; no repaint is requested here.
        m_bLayoutValid = false;
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
