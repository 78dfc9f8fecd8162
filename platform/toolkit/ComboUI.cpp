/*
 * A drop-down list built on the container: its children are the rows, but they are never laid out
 * or painted inside the combo, since SetPos and DoPaint stop at CControlUI and hit tests stop at
 * the combo. The rows are positioned and painted only while the box is open, in DoPostPaint, at
 * the rectangles GetItemRectInDropBox computes by stacking row heights down from the box top,
 * shifted up by m_iDropScroll. DropDown registers post-painting and mouse capture with the paint
 * manager, and CloseUp removes both. While the box is open, HandleDropBoxMouse handles hovering,
 * picking a row, wheel scrolling and the scroll bar, sharing m_iHotDropItem, m_iDropScroll and
 * m_iThumbGrab.
 */
#include "platform/toolkit/ComboUI.h"

#include <algorithm>

#include "platform/toolkit/ListRows.h"
#include "platform/toolkit/PaintManagerUI.h"
#include "platform/toolkit/StateImages.h"

namespace DuiLib {

namespace {

// A row's height is its estimate with no available size. A row estimating 0 or less counts as 24,
// so the box height, the scroll range and the row rectangles all use the same heights.
int ItemHeight(CControlUI* c) {
    SIZE s = c->EstimateSize(SIZE{0, 0});
    return s.cy > 0 ? (int)s.cy : 24;
}

}  // namespace

CComboUI::CComboUI() {
    m_dwBackColor = 0xFFFFFFFF;
    m_dwBorderColor = 0xFFA0A0A0;
    m_nBorderSize = 1;
}

// This runs whether or not the box is open, unlike CloseUp, which returns early when the box is
// closed. The capture is released only if this combo still holds it.
CComboUI::~CComboUI() {
    if (m_pManager) {
        m_pManager->RemovePostPaint(this);
        if (m_pManager->GetMouseCapture() == this)
            m_pManager->SetMouseCapture(nullptr);
    }
}

std::wstring CComboUI::GetClass() const {
    return L"Combo";
}

// The static_cast yields the IListOwnerUI base subobject, whose address under multiple inheritance
// can differ from this.
void* CComboUI::GetInterface(const std::wstring& name) {
    if (name == L"Combo")
        return this;
    if (name == L"IListOwner")
        return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(name);
}

UINT CComboUI::GetControlFlags() const {
    return UIFLAG_TABSTOP;
}

// With no selection m_iCurSel is -1, GetItemAt returns null for it, and the text is empty.
std::wstring CComboUI::GetText() const {
    CControlUI* c = GetItemAt(m_iCurSel);
    return c ? c->GetText() : std::wstring();
}

// Disabling clears the hot and pushed flags and closes an open box, so a disabled combo neither
// looks pressed nor keeps the capture.
void CComboUI::SetEnabled(bool bEnable) {
    CContainerUI::SetEnabled(bEnable);
    if (!IsEnabled()) {
        m_uButtonState = 0;
        CloseUp();
    }
}

bool CComboUI::Add(CControlUI* pControl) {
    return AddAt(pControl, GetCount());
}

// The base insertion runs first and rejects null, duplicate and out-of-range controls.
// ListRowAdded is given the selection and the new index only when the insertion succeeded.
bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex))
        return false;
    ListRowAdded(*this, m_iCurSel, pControl, iIndex);
    return true;
}

bool CComboUI::Remove(CControlUI* pControl) {
    return CContainerUI::Remove(pControl);  // RemoveAt keeps the selection and row numbers
}

// As in AddAt, ListRowRemoved is reached only for a row that was really removed.
bool CComboUI::RemoveAt(int iIndex) {
    if (!CContainerUI::RemoveAt(iIndex))
        return false;
    ListRowRemoved(*this, m_iCurSel, iIndex);
    Invalidate();
    return true;
}

// The selection, hot row and scroll offset are reset before the rows go, since none of them can
// refer to anything in an empty list.
void CComboUI::RemoveAll() {
    m_iCurSel = -1;
    m_iHotDropItem = -1;
    m_iDropScroll = 0;
    CContainerUI::RemoveAll();
    Invalidate();
}

int CComboUI::GetCurSel() const {
    return m_iCurSel;
}

// bTakeFocus is ignored. SelectListRow gets the current selection, the target index and a callback
// that repaints the combo.
bool CComboUI::SelectItem(int iIndex, bool /*bTakeFocus*/) {
    return SelectListRow(*this, m_iCurSel, iIndex, [this] { Invalidate(); });
}

void CComboUI::ItemEvent(IListItemUI* /*item*/, TEventUI& /*event*/) {}

SIZE CComboUI::GetDropBoxSize() const {
    return m_szDropBox;
}

void CComboUI::SetDropBoxSize(SIZE szDropBox) {
    m_szDropBox = szDropBox;
}

// Example: ten rows of 24 give a total of 240. With m_szDropBox {0, 150} the box is as wide as the
// combo and h = min(150, 240) = 150, so the rows scroll. With no rows, h is still 1.
RECT CComboUI::GetDropBoxRect() const {
    int total = 0;
    for (CControlUI* c : m_items)
        total += ItemHeight(c);
    int w = m_szDropBox.cx > 0 ? (int)m_szDropBox.cx : GetWidth();
    int h = m_szDropBox.cy > 0 ? std::min((int)m_szDropBox.cy, std::max(total, 1)) : std::max(total, 1);
    RECT rc{m_rcItem.left, m_rcItem.bottom, m_rcItem.left + w, m_rcItem.bottom + h};
    // Open upwards when the box would leave the window.
    if (m_pManager) {
        SIZE client = m_pManager->GetClientSize();
        // The box flips above the combo only when the client height is known, the box would run
        // past it, and the space above is large enough. Otherwise it stays below.
        if (client.cy > 0 && rc.bottom > client.cy && m_rcItem.top - h >= 0) {
            rc.top = m_rcItem.top - h;
            rc.bottom = m_rcItem.top;
        }
    }
    return rc;
}

namespace {
constexpr int kDropBarWidth = 10;
constexpr int kMinThumb = 16;
}  // namespace

int CComboUI::DropContentHeight() const {
    int total = 0;
    for (CControlUI* c : m_items)
        total += ItemHeight(c);
    return total;
}

// Example: 240 px of rows in a 150 px box can scroll 90. The result is never below 0.
int CComboUI::DropScrollRange() const {
    RECT box = GetDropBoxRect();
    return std::max(0, DropContentHeight() - (int)(box.bottom - box.top));
}

RECT CComboUI::GetDropScrollBarRect() const {
    RECT box = GetDropBoxRect();
    // There is no bar when every row fits or when the box is no wider than the bar. Callers test
    // the returned RECT with right > left.
    if (DropContentHeight() <= box.bottom - box.top || box.right - box.left <= kDropBarWidth)
        return RECT{};
    return RECT{box.right - kDropBarWidth, box.top, box.right, box.bottom};
}

RECT CComboUI::GetDropScrollThumbRect() const {
    RECT bar = GetDropScrollBarRect();
    const int track = (int)(bar.bottom - bar.top);
    if (track <= 0)
        return RECT{};
    const int total = DropContentHeight();
    // The thumb is the track scaled by the visible fraction, at least kMinThumb and at most the
    // track. Example: track 150 and content 300 give 75; a range of 150 and a scroll of 75 put its
    // top at (150-75)*75/150 = 37. A non-empty bar needs content taller than the box, so total is
    // above 0 here.
    const int thumb = std::min(track, std::max(kMinThumb, (int)((long long)track * track / total)));
    const int range = DropScrollRange();
    const int top = range > 0 ? (int)((long long)(track - thumb) * m_iDropScroll / range) : 0;
    return RECT{bar.left + 1, bar.top + top, bar.right - 1, bar.top + top + thumb};
}

void CComboUI::ScrollDropTo(int pos) {
    // Example: with a range of 90, asking for 120 stores 90. The whole manager is invalidated
    // because the box lies outside m_rcItem.
    pos = std::max(0, std::min(DropScrollRange(), pos));
    if (pos != m_iDropScroll) {
        m_iDropScroll = pos;
        if (m_pManager)
            m_pManager->Invalidate();
    }
}

// Example: with 24 px rows and a scroll of 30, row 2 starts 18 px below the box top. Rows scrolled
// out get rectangles outside the box, and an index out of range gives an empty RECT.
RECT CComboUI::GetItemRectInDropBox(int iIndex) const {
    RECT box = GetDropBoxRect();
    RECT bar = GetDropScrollBarRect();
    const long right = bar.right > bar.left ? bar.left : box.right;  // rows leave room for the bar
    int y = (int)box.top - m_iDropScroll;
    for (int i = 0; i < GetCount(); ++i) {
        int h = ItemHeight(GetItemAt(i));
        if (i == iIndex)
            return RECT{box.left, y, right, y + h};
        y += h;
    }
    return RECT{};
}

void CComboUI::DropDown() {
    if (m_bDropped || !IsEnabled())
        return;
    m_bDropped = true;
    m_iHotDropItem = -1;
    // Keep the selected row in view.
    RECT box = GetDropBoxRect();
    // The scroll is reset before the selected row's rectangle is asked for, because that rectangle
    // depends on the current scroll. Example: 24 px rows, a 150 px box and selection 8 put the row
    // bottom 216 px down, so the scroll becomes 66.
    m_iDropScroll = 0;
    if (m_iCurSel >= 0) {
        RECT r = GetItemRectInDropBox(m_iCurSel);
        if (r.bottom > box.bottom)
            m_iDropScroll = (int)(r.bottom - box.bottom);
    }
    if (m_pManager) {
        m_pManager->AddPostPaint(this);
        m_pManager->SetMouseCapture(this);
        m_pManager->Invalidate();
        m_pManager->SendNotify(this, L"dropdown");
    }
}

void CComboUI::CloseUp() {
    if (!m_bDropped)
        return;
    m_bDropped = false;
    // Any unfinished thumb drag is dropped, so the next open does not begin with the thumb
    // following the mouse.
    m_iThumbGrab = -1;
    if (m_pManager) {
        m_pManager->RemovePostPaint(this);
        if (m_pManager->GetMouseCapture() == this)
            m_pManager->SetMouseCapture(nullptr);
        m_pManager->Invalidate();
    }
}

void CComboUI::SetNormalImage(const std::wstring& image) {
    SetStateImage(*this, m_sNormalImage, image);
}
void CComboUI::SetHotImage(const std::wstring& image) {
    SetStateImage(*this, m_sHotImage, image);
}
void CComboUI::SetPushedImage(const std::wstring& image) {
    SetStateImage(*this, m_sPushedImage, image);
}
void CComboUI::SetDisabledImage(const std::wstring& image) {
    SetStateImage(*this, m_sDisabledImage, image);
}

// CContainerUI::SetPos is bypassed, so no scroll bars are processed and no children are placed in
// the combo's own rectangle.
void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // The rows are laid out in the drop box, not in the combo.
    CControlUI::SetPos(rc, bNeedInvalidate);
}

// A hit test ends at the combo and never returns a row. Other searches, such as by name, still
// reach the rows through the container.
CControlUI* CComboUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) {
    if (uFlags & UIFIND_HITTEST)
        return CControlUI::FindControl(Proc, pData, uFlags);
    return CContainerUI::FindControl(Proc, pData, uFlags);
}

bool CComboUI::HandleDropBoxMouse(TEventUI& event) {
    if (!m_bDropped)
        return false;
    RECT box = GetDropBoxRect();
    bool inBox = PtInRect(box, event.ptMouse);
    // A point picks a row only when it lies both in that row and in the box, so a row scrolled
    // partly out answers only for its visible part. Rows stop at the bar's left edge.
    auto itemAt = [&](POINT pt) {
        for (int i = 0; i < GetCount(); ++i) {
            RECT r = GetItemRectInDropBox(i);
            if (PtInRect(r, pt) && PtInRect(box, pt))
                return i;
        }
        return -1;
    };
    const RECT bar = GetDropScrollBarRect();
    const bool onBar = bar.right > bar.left && PtInRect(bar, event.ptMouse);
    // While m_iThumbGrab is set, moves and the release drive the thumb wherever the pointer is,
    // even outside the box.
    if (m_iThumbGrab >= 0) {
        // The thumb follows the mouse until the button is released.
        if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_BUTTONUP) {
            RECT thumb = GetDropScrollThumbRect();
            const int track = (int)(bar.bottom - bar.top) - (int)(thumb.bottom - thumb.top);
            if (track > 0) {
                // at is where the thumb's top would be in the track, given the grab offset; it is
                // scaled from the free track length to the scroll range. Example: bar 150, thumb
                // 75, range 150 and at 30 give 30*150/75 = 60.
                const long long at = event.ptMouse.y - m_iThumbGrab - bar.top;
                ScrollDropTo((int)(at * DropScrollRange() / track));
            }
            if (event.Type == UIEVENT_BUTTONUP)
                m_iThumbGrab = -1;
            return true;
        }
    }
    // A press on the track above or below the thumb scrolls by one bar height. A press on the
    // thumb stores its distance from the thumb top and starts the drag.
    if (onBar && (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK)) {
        RECT thumb = GetDropScrollThumbRect();
        const int page = (int)(bar.bottom - bar.top);
        if (event.ptMouse.y < thumb.top)
            ScrollDropTo(m_iDropScroll - page);
        else if (event.ptMouse.y >= thumb.bottom)
            ScrollDropTo(m_iDropScroll + page);
        else
            m_iThumbGrab = (int)(event.ptMouse.y - thumb.top);
        return true;
    }
    if (onBar && event.Type == UIEVENT_BUTTONUP)
        return true;
    switch (event.Type) {
        case UIEVENT_MOUSEMOVE: {
            // Hovering over the bar or outside the box clears the hot row. The manager repaints
            // only when the hot row changes.
            int hot = inBox && !onBar ? itemAt(event.ptMouse) : -1;
            if (hot != m_iHotDropItem) {
                m_iHotDropItem = hot;
                if (m_pManager)
                    m_pManager->Invalidate();
            }
            return inBox;
        }
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            if (inBox)
                return true;
            // A press outside the box closes it; a press on the combo itself only closes it.
            CloseUp();
            // A press on the combo itself is reported as used, since DoEvent would otherwise find
            // the box closed and open it again. Other outside presses return false.
            return PtInRect(m_rcItem, event.ptMouse);
        case UIEVENT_BUTTONUP:
            if (inBox) {
                int i = itemAt(event.ptMouse);
                if (i >= 0) {
                    // The box is shut before the selection changes.
                    CloseUp();
                    SelectItem(i);
                }
                return true;
            }
            return false;
        case UIEVENT_SCROLLWHEEL:
            if (inBox) {
                // Only the wheel's sign matters: each event scrolls 24 px, up for a positive delta
                // and down otherwise.
                int delta = (short)HIWORD(event.wParam);
                ScrollDropTo(m_iDropScroll + (delta > 0 ? -24 : 24));
                return true;
            }
            return false;
        default:
            return false;
    }
}

void CComboUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            // A press inside the combo toggles the box. Outside m_rcItem, or when disabled, the
            // press is consumed without effect.
            if (IsEnabled() && PtInRect(m_rcItem, event.ptMouse)) {
                m_uButtonState |= UISTATE_PUSHED;
                if (m_bDropped) {
                    CloseUp();
                } else {
                    DropDown();
                }
                Invalidate();
            }
            return;
        case UIEVENT_BUTTONUP:
            m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
            return;
        case UIEVENT_SETCURSOR:
            SetCursor(LoadCursor(nullptr, IsEnabled() ? IDC_HAND : IDC_ARROW));
            return;
        // Mouse moves and wheel turns end here, so the container's wheel scrolling does not act on
        // the combo.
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
        // Losing focus closes the box, and the event then still goes on to the container.
        case UIEVENT_KILLFOCUS:
            CloseUp();
            break;
        case UIEVENT_KEYDOWN:
            // The arrow keys step the selection without opening the box. With no selection (-1),
            // Down picks row 0, while Up needs a selection above 0.
            if (event.chKey == VK_DOWN && m_iCurSel + 1 < GetCount()) {
                SelectItem(m_iCurSel + 1);
                return;
            }
            if (event.chKey == VK_UP && m_iCurSel > 0) {
                SelectItem(m_iCurSel - 1);
                return;
            }
            if (event.chKey == VK_ESCAPE || event.chKey == VK_RETURN) {
                CloseUp();
                return;
            }
            break;
        case UIEVENT_SCROLLWHEEL:
            return;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // The combo alone; its rows are painted in the drop box.
    CControlUI::DoPaint(hDC, rcPaint);
}

void CComboUI::PaintStatusImage(HDC hDC) {
    // Every state that holds is tried, strongest first, before the normal image.
    DrawFirstImage(*this, hDC,
                   {!IsEnabled() ? &m_sDisabledImage : nullptr,
                    (m_uButtonState & UISTATE_PUSHED) ? &m_sPushedImage : nullptr,
                    (m_uButtonState & UISTATE_HOT) ? &m_sHotImage : nullptr, &m_sNormalImage});
}

void CComboUI::PaintText(HDC hDC) {
    // The selected row's text, and a small arrow.
    std::wstring text = GetText();
    // The text stops 20 px short of the right edge, leaving room for the arrow.
    RECT textRect{m_rcItem.left + 6, m_rcItem.top, m_rcItem.right - 20, m_rcItem.bottom};
    if (!text.empty()) {
        // The font comes from the selected row when that row is a CLabelUI, and from the manager's
        // default otherwise. A text color of 0 means none was set, and disabled text takes the
        // disabled color.
        FontSpec font = m_pManager ? m_pManager->GetDefaultFont() : FontSpec{};
        if (auto* label = dynamic_cast<CLabelUI*>(GetItemAt(m_iCurSel)))
            font = label->GetFont();
        DWORD color =
            m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
        if (!IsEnabled())
            color = m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA;
        CRenderEngine::DrawText(hDC, m_pManager, textRect, text, color, font,
                                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    // The arrow is four rows, each 1 px high, centered 11 px from the right edge. Their widths are
    // 8, 6, 4 and 2, so they form a triangle pointing down.
    int cx = (int)m_rcItem.right - 11, cy = (int)(m_rcItem.top + m_rcItem.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        RECT row{cx - 4 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i};
        CRenderEngine::DrawColor(hDC, row, 0xFF606060);
    }
}

void CComboUI::DoPostPaint(HDC hDC, const RECT& /*rcPaint*/) {
    if (!m_bDropped)
        return;
    RECT box = GetDropBoxRect();
    CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
    if (canvas)
        canvas->PushClip(box);
    CRenderEngine::DrawColor(hDC, box, 0xFFFFFFFF);
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* c = GetItemAt(i);
        RECT r = GetItemRectInDropBox(i);
        RECT vis;
        if (!IntersectRect(&vis, r, box))
            continue;
        // Each row is given its drop-box rectangle just before it is painted. The hot row's
        // background is drawn first, so the row paints over it.
        c->SetPos(r, false);
        if (i == m_iHotDropItem)
            CRenderEngine::DrawColor(hDC, vis, GetHotItemBkColor());
        c->DoPaint(hDC, box);
    }
    RECT bar = GetDropScrollBarRect();
    if (bar.right > bar.left) {
        CRenderEngine::DrawColor(hDC, bar, 0xFFEEEEEE);
        CRenderEngine::DrawColor(hDC, GetDropScrollThumbRect(), 0xFFA0A0A0);
    }
    CRenderEngine::DrawRect(hDC, box, 1, 0xFF808080);
    if (canvas)
        canvas->PopClip();
}

// Unknown names go on to the container, so its attributes also apply to the combo.
void CComboUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"dropboxsize") {
        SetDropBoxSize(ParseSize(value));
    } else if (name == L"normalimage") {
        SetNormalImage(value);
    } else if (name == L"hotimage") {
        SetHotImage(value);
    } else if (name == L"pushedimage") {
        SetPushedImage(value);
    } else if (name == L"disabledimage") {
        SetDisabledImage(value);
    } else if (name == L"textcolor") {
        SetTextColor(ParseColor(value));
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
