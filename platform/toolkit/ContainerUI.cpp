/*
 * A control that keeps an ordered list of child pointers in m_items, optionally owns them, and can
 * carry its own vertical and horizontal scroll bars. Children are added and removed by index; with
 * m_bAutoDestroy set, each removed child is deleted or handed to the paint manager for cleanup.
 * Layout calls ProcessScrollBar before GetClientArea, because the client area is the rectangle
 * less the insets and less any visible bar. SetPos puts every child on the whole client area,
 * while LayOutLine places the children one after another along one axis. FindControl searches and
 * hit-tests the tree, and DoPaint paints the children in list order, starting at the topmost child
 * that covers the area with opaque pixels.
 */
#include "platform/toolkit/ContainerUI.h"

#include <algorithm>

#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

CContainerUI::CContainerUI() = default;

// The swap empties m_items before any child is deleted. The scroll bars are deleted whatever
// m_bAutoDestroy says.
CContainerUI::~CContainerUI() {
    std::vector<CControlUI*> items;
    items.swap(m_items);
    if (m_bAutoDestroy) {
        for (CControlUI* c : items)
            delete c;
    }
    delete m_pVerticalScrollBar;
    delete m_pHorizontalScrollBar;
}

std::wstring CContainerUI::GetClass() const {
    return L"Container";
}

void* CContainerUI::GetInterface(const std::wstring& name) {
    if (name == L"Container")
        return this;
    if (name == L"IContainer")
        return static_cast<IContainerUI*>(this);
    return CControlUI::GetInterface(name);
}

// Any index outside [0, count), including -1, gives null.
CControlUI* CContainerUI::GetItemAt(int iIndex) const {
    if (iIndex < 0 || iIndex >= (int)m_items.size())
        return nullptr;
    return m_items[(size_t)iIndex];
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
    auto it = std::find(m_items.begin(), m_items.end(), pControl);
    return it == m_items.end() ? -1 : (int)(it - m_items.begin());
}

// The target must be an existing position. After the erase, the insert puts the control exactly at
// iIndex, so moving the first of [a, b, c] to 2 gives [b, c, a]. An index equal to the count is
// rejected.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
    int from = GetItemIndex(pControl);
    if (from < 0 || iIndex < 0 || iIndex >= (int)m_items.size())
        return false;
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const {
    return (int)m_items.size();
}

bool CContainerUI::Add(CControlUI* pControl) {
    return AddAt(pControl, (int)m_items.size());
}

// Null, an index past the end and a control already in the list are rejected, so no child appears
// twice. An index equal to the count appends.
bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!pControl || iIndex < 0 || iIndex > (int)m_items.size())
        return false;
    if (std::find(m_items.begin(), m_items.end(), pControl) != m_items.end())
        return false;
    m_items.insert(m_items.begin() + iIndex, pControl);
    // In an initialised tree with a manager, the manager initialises the new child at once.
    if (m_pManager && m_bInited) {
        m_pManager->InitControls(pControl, this);
    } else {
        // Not in a live tree yet: the control keeps its manager until the tree is initialised.
        pControl->SetManager(m_pManager ? m_pManager : pControl->GetManager(), this, false);
    }
    // The child takes on the container's visibility, so a child added to a hidden container is
    // hidden too.
    pControl->SetInternVisible(IsVisible());
    NeedUpdate();
    return true;
}

// Without m_bAutoDestroy the caller keeps ownership and nothing is freed. With a manager, the
// child goes through AddDelayedCleanup instead of being deleted here.
void CContainerUI::ReleaseItem(CControlUI* pControl) {
    if (!m_bAutoDestroy)
        return;
    if (m_pManager) {
        m_pManager->AddDelayedCleanup(pControl);
    } else {
        delete pControl;
    }
}

// This goes through the virtual RemoveAt, so a subclass's RemoveAt still runs when a child is
// removed by pointer.
bool CContainerUI::Remove(CControlUI* pControl) {
    int i = GetItemIndex(pControl);
    if (i < 0)
        return false;
    return RemoveAt(i);
}

bool CContainerUI::RemoveAt(int iIndex) {
    if (iIndex < 0 || iIndex >= (int)m_items.size())
        return false;
    CControlUI* c = m_items[(size_t)iIndex];
    m_items.erase(m_items.begin() + iIndex);
    ReleaseItem(c);
    NeedUpdate();
    return true;
}

// The list is swapped out first, so m_items is already empty while each child is released. Both
// scroll positions then go back to 0.
void CContainerUI::RemoveAll() {
    std::vector<CControlUI*> items;
    items.swap(m_items);
    for (CControlUI* c : items)
        ReleaseItem(c);
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetScrollPos(0);
    if (m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->SetScrollPos(0);
    NeedUpdate();
}

namespace {

CControlUI* FindByName(CControlUI* c, void* data) {
    const std::wstring& name = *static_cast<const std::wstring*>(data);
    return c->GetName() == name ? c : nullptr;
}

}  // namespace

// The container's own name is tried before those of its children.
CControlUI* CContainerUI::FindSubControl(const std::wstring& name) {
    std::wstring key = name;
    return FindControl(FindByName, &key, UIFIND_ALL | UIFIND_ME_FIRST);
}

RECT CContainerUI::GetInset() const {
    return m_rcInset;
}

void CContainerUI::SetInset(RECT rcInset) {
    m_rcInset = rcInset;
    NeedUpdate();
}

int CContainerUI::GetChildPadding() const {
    return m_iChildPadding;
}

void CContainerUI::SetChildPadding(int iPadding) {
    m_iChildPadding = iPadding;
    NeedUpdate();
}

bool CContainerUI::IsAutoDestroy() const {
    return m_bAutoDestroy;
}
void CContainerUI::SetAutoDestroy(bool bAuto) {
    m_bAutoDestroy = bAuto;
}
bool CContainerUI::IsMouseChildEnabled() const {
    return m_bMouseChildEnabled;
}
void CContainerUI::SetMouseChildEnabled(bool bEnable) {
    m_bMouseChildEnabled = bEnable;
}

// A new bar gets this container as its owner and the manager, but no parent. When there is a
// manager, a removed bar goes through ReapObjects before it is deleted.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
    if (bEnableVertical && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = new CScrollBarUI();
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
    } else if (!bEnableVertical && m_pVerticalScrollBar) {
        if (m_pManager)
            m_pManager->ReapObjects(m_pVerticalScrollBar);
        delete m_pVerticalScrollBar;
        m_pVerticalScrollBar = nullptr;
    }
    if (bEnableHorizontal && !m_pHorizontalScrollBar) {
        m_pHorizontalScrollBar = new CScrollBarUI();
        m_pHorizontalScrollBar->SetHorizontal(true);
        m_pHorizontalScrollBar->SetOwner(this);
        m_pHorizontalScrollBar->SetManager(m_pManager, nullptr, false);
    } else if (!bEnableHorizontal && m_pHorizontalScrollBar) {
        if (m_pManager)
            m_pManager->ReapObjects(m_pHorizontalScrollBar);
        delete m_pHorizontalScrollBar;
        m_pHorizontalScrollBar = nullptr;
    }
    NeedUpdate();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const {
    return m_pVerticalScrollBar;
}
CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const {
    return m_pHorizontalScrollBar;
}

namespace {

// One value of each bar there is: cx from the horizontal bar, cy from the vertical one, else 0.
SIZE BarValues(const CScrollBarUI* horizontal, const CScrollBarUI* vertical,
               int (CScrollBarUI::*value)() const) {
    SIZE s;
    if (horizontal)
        s.cx = (horizontal->*value)();
    if (vertical)
        s.cy = (vertical->*value)();
    return s;
}

}  // namespace

SIZE CContainerUI::GetScrollPos() const {
    return BarValues(m_pHorizontalScrollBar, m_pVerticalScrollBar, &CScrollBarUI::GetScrollPos);
}

SIZE CContainerUI::GetScrollRange() const {
    return BarValues(m_pHorizontalScrollBar, m_pVerticalScrollBar, &CScrollBarUI::GetScrollRange);
}

// Only a bar whose position really differs is set, and the layout is redone through SetPos only
// when something changed. A coordinate whose bar does not exist is ignored.
void CContainerUI::SetScrollPos(SIZE szPos) {
    bool changed = false;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->GetScrollPos() != szPos.cy) {
        m_pVerticalScrollBar->SetScrollPos((int)szPos.cy);
        changed = true;
    }
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->GetScrollPos() != szPos.cx) {
        m_pHorizontalScrollBar->SetScrollPos((int)szPos.cx);
        changed = true;
    }
    if (changed)
        SetPos(m_rcItem, true);
}

void CContainerUI::LineUp() {
    SIZE s = GetScrollPos();
    s.cy -= m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 0;
    SetScrollPos(s);
}
void CContainerUI::LineDown() {
    SIZE s = GetScrollPos();
    s.cy += m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 0;
    SetScrollPos(s);
}
// A page is the height less the top and bottom insets, and at least 1. Example: a 200 px container
// with insets of 10 and 10 pages by 180.
void CContainerUI::PageUp() {
    SIZE s = GetScrollPos();
    s.cy -= std::max(1, GetHeight() - (int)(m_rcInset.top + m_rcInset.bottom));
    SetScrollPos(s);
}
void CContainerUI::PageDown() {
    SIZE s = GetScrollPos();
    s.cy += std::max(1, GetHeight() - (int)(m_rcInset.top + m_rcInset.bottom));
    SetScrollPos(s);
}
void CContainerUI::HomeUp() {
    SIZE s = GetScrollPos();
    s.cy = 0;
    SetScrollPos(s);
}
void CContainerUI::EndDown() {
    SIZE s = GetScrollPos();
    s.cy = GetScrollRange().cy;
    SetScrollPos(s);
}

// Nothing happens when the visibility is unchanged. Otherwise each child is given the container's
// resulting visibility.
void CContainerUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible)
        return;
    CControlUI::SetVisible(bVisible);
    for (CControlUI* c : m_items)
        c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    for (CControlUI* c : m_items)
        c->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool bEnable) {
    CControlUI::SetEnabled(bEnable);
}

void CContainerUI::SetMouseEnabled(bool bEnable) {
    CControlUI::SetMouseEnabled(bEnable);
}

// Children move to the new manager with this container as their parent, the bars with none, and
// the container itself moves last.
void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    for (CControlUI* c : m_items)
        c->SetManager(pManager, this, bInit);
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetManager(pManager, nullptr, false);
    if (m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->SetManager(pManager, nullptr, false);
    CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    // In a hit test, pData points at the POINT. A point outside m_rcItem finds nothing, and with
    // mouse input to children turned off the container answers for its whole area, but only if it
    // takes the mouse itself.
    bool hit = (uFlags & UIFIND_HITTEST) != 0;
    if (hit) {
        POINT pt = *static_cast<POINT*>(pData);
        if (!PtInRect(m_rcItem, pt))
            return nullptr;
        if (!m_bMouseChildEnabled)
            return m_bMouseEnabled ? Proc(this, pData) : nullptr;
        // Visible scroll bars are tested before the children, so a point on a bar does not reach a
        // child beneath it.
        for (CScrollBarUI* bar : {m_pVerticalScrollBar, m_pHorizontalScrollBar}) {
            if (bar && bar->IsVisible() && PtInRect(bar->GetPos(), pt))
                return bar->FindControl(Proc, pData, uFlags);
        }
    }
    if (uFlags & UIFIND_ME_FIRST) {
        if (!hit || m_bMouseEnabled) {
            if (CControlUI* c = Proc(this, pData))
                return c;
        }
    }
    RECT client = GetClientArea();
    auto visit = [&](CControlUI* item) -> CControlUI* {
        // In a hit test, a non-floating child is searched only when the point is in the client
        // area, so the inset and bar strips do not reach children. Floating children are searched
        // anywhere.
        if (hit && !item->IsFloat() && !PtInRect(client, *static_cast<POINT*>(pData)))
            return nullptr;
        return item->FindControl(Proc, pData, uFlags);
    };
    // UIFIND_TOP_FIRST starts from the last child, the one DoPaint draws last and so on top.
    if (uFlags & UIFIND_TOP_FIRST) {
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            if (CControlUI* c = visit(*it))
                return c;
        }
    } else {
        for (CControlUI* item : m_items) {
            if (CControlUI* c = visit(item))
                return c;
        }
    }
    // With UIFIND_ME_FIRST the container was already tried before its children, so it is not tried
    // again.
    if (uFlags & UIFIND_ME_FIRST)
        return nullptr;
    if (hit && !m_bMouseEnabled)
        return nullptr;
    return Proc(this, pData);
}

// Example: a 200x100 rectangle with insets of 5 on every side and a visible vertical bar gives a
// width of 190 - kThickness and a height of 90. Insets larger than the rectangle leave zero width
// or height instead of crossed edges.
RECT CContainerUI::GetClientArea() const {
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        rc.right -= CScrollBarUI::kThickness;
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        rc.bottom -= CScrollBarUI::kThickness;
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    return rc;
}

// A bar's range is the required size beyond the inner size, and the bar shows only when that range
// is above 0. Example: 500 px required in 300 px gives 200. The bars sit along the inner right and
// bottom edges, inside the insets.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) {
    RECT inner{rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right,
               rc.bottom - m_rcInset.bottom};
    if (m_pVerticalScrollBar) {
        int avail = (int)(inner.bottom - inner.top);
        int range = std::max(0, cyRequired - avail);
        m_pVerticalScrollBar->SetScrollRange(range);
        m_pVerticalScrollBar->SetVisible(range > 0);
        m_pVerticalScrollBar->SetPos(
            RECT{inner.right - CScrollBarUI::kThickness, inner.top, inner.right, inner.bottom}, false);
    }
    if (m_pHorizontalScrollBar) {
        int avail = (int)(inner.right - inner.left);
        int range = std::max(0, cxRequired - avail);
        m_pHorizontalScrollBar->SetScrollRange(range);
        m_pHorizontalScrollBar->SetVisible(range > 0);
        m_pHorizontalScrollBar->SetPos(
            RECT{inner.left, inner.bottom - CScrollBarUI::kThickness, inner.right, inner.bottom}, false);
    }
}

// The child is placed at its fixed offset from the top-left of m_rcItem, not of the client area. A
// fixed width or height of 0 is taken from EstimateSize against the container's size.
void CContainerUI::SetFloatPos(int iIndex) {
    CControlUI* c = GetItemAt(iIndex);
    if (!c || !c->IsVisible())
        return;
    SIZE xy = c->GetFixedXY();
    SIZE sz{c->GetFixedWidth(), c->GetFixedHeight()};
    if (sz.cx == 0 || sz.cy == 0) {
        SIZE est = c->EstimateSize(SIZE{GetWidth(), GetHeight()});
        if (sz.cx == 0)
            sz.cx = est.cx;
        if (sz.cy == 0)
            sz.cy = est.cy;
    }
    RECT rc{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + sz.cx,
            m_rcItem.top + xy.cy + sz.cy};
    c->SetPos(rc, false);
}

// With required sizes of 0, every bar gets range 0 and is hidden before the client area is read.
// Each child starts as the client area less its padding and is narrowed only by an estimate above
// 0. Example: a client width of 300 with an estimated width of 120 gives 120; an estimate of 400
// stays at 300.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    ProcessScrollBar(m_rcItem, 0, 0);
    RECT area = GetClientArea();
    PlaceChildren([&](CControlUI* c) {
        RECT pad = c->GetPadding();
        RECT r{area.left + pad.left, area.top + pad.top, area.right - pad.right, area.bottom - pad.bottom};
        SIZE est = c->EstimateSize(SIZE{r.right - r.left, r.bottom - r.top});
        if (est.cx > 0)
            r.right = std::min(r.right, r.left + est.cx);
        if (est.cy > 0)
            r.bottom = std::min(r.bottom, r.top + est.cy);
        c->SetPos(r, false);
    });
}

namespace {

// A 64-bit layout value brought into the range every coordinate keeps (well inside int).
int ToInt(long long v) {
    // Example: 1e12 becomes 2^28 = 268435456, while -5 stays -5.
    constexpr long long kLimit = 1LL << 28;
    return (int)std::clamp(v, -kLimit, kLimit);
}

// The lower bound wins when lo exceeds hi: Fit(5, 10, 8) gives 10.
int Fit(int v, int lo, int hi) {
    return std::max(lo, std::min(v, hi));
}

// Sizes and rectangles seen along a line of children: the main axis runs along the line (left to
// right or top to bottom), the cross axis across it.
struct LineAxes {
    // True for a line running left to right, where Main reads widths and Cross reads heights;
    // false swaps them.
    bool horizontal;

    int Main(SIZE s) const { return (int)(horizontal ? s.cx : s.cy); }
    int Cross(SIZE s) const { return (int)(horizontal ? s.cy : s.cx); }
    long MainLead(const RECT& r) const { return horizontal ? r.left : r.top; }
    long MainTrail(const RECT& r) const { return horizontal ? r.right : r.bottom; }
    long CrossLead(const RECT& r) const { return horizontal ? r.top : r.left; }
    long CrossTrail(const RECT& r) const { return horizontal ? r.bottom : r.right; }
    int MinMain(const CControlUI* c) const { return horizontal ? c->GetMinWidth() : c->GetMinHeight(); }
    int MaxMain(const CControlUI* c) const { return horizontal ? c->GetMaxWidth() : c->GetMaxHeight(); }
    int MinCross(const CControlUI* c) const { return horizontal ? c->GetMinHeight() : c->GetMinWidth(); }
    int MaxCross(const CControlUI* c) const { return horizontal ? c->GetMaxHeight() : c->GetMaxWidth(); }
    // Maps main-axis and cross-axis positions and lengths back to a RECT.
    RECT Rect(long main, long cross, int mainLen, int crossLen) const {
        return horizontal ? RECT{main, cross, main + mainLen, cross + crossLen}
                          : RECT{cross, main, cross + crossLen, main + mainLen};
    }
};

}  // namespace

// A child whose main-axis estimate is nonzero keeps that length, held within its min and max when
// bLimits is set. The children estimating 0 share what is left equally. With bScroll, the line's
// bar is sized from the total length, and children are offset by its scroll position.
void CContainerUI::LayOutLine(bool bHorizontal, bool bScroll, bool bLimits) {
    const LineAxes ax{bHorizontal};
    auto lineBar = [&] { return bHorizontal ? m_pHorizontalScrollBar : m_pVerticalScrollBar; };
    auto limitMain = [&](const CControlUI* c, int v) {
        return bLimits ? Fit(v, ax.MinMain(c), ax.MaxMain(c)) : v;
    };
    // Measure with the scroll bar as it is first; measure again when it appears or goes.
    for (int pass = 0; pass < 2; ++pass) {
        // The area is read anew in each pass, as the first pass may have shown or hidden the bar.
        RECT area = GetClientArea();
        SIZE szArea{area.right - area.left, area.bottom - area.top};
        int avail = ax.Main(szArea);
        int cross = ax.Cross(szArea);
        // Sums and positions in 64 bits: many children with large (clamped) sizes and paddings add up
        // past the range of int; each placed value is brought back into it.
        int adjustables = 0, count = 0;
        long long fixed = 0;
        for (CControlUI* c : m_items) {
            if (!c->IsVisible() || c->IsFloat())
                continue;
            RECT pad = c->GetPadding();
            SIZE sz = c->EstimateSize(szArea);
            // An estimate of 0 marks a child that shares the leftover space. Its length is not
            // counted in fixed, but its paddings are.
            if (ax.Main(sz) == 0) {
                ++adjustables;
            } else {
                fixed += limitMain(c, ax.Main(sz));
            }
            fixed += (long long)ax.MainLead(pad) + ax.MainTrail(pad);
            ++count;
        }
        // Child padding is only added between children: three children with padding 4 add 8.
        if (count > 1)
            fixed += (long long)(count - 1) * m_iChildPadding;
        if (bScroll) {
            // When there are adjustable children, the line needs at least the available length, so
            // the bar appears only when the fixed parts overflow. Example: avail 300 and fixed 350
            // need 350, which gives a range of 50.
            long long needed = adjustables > 0 ? std::max<long long>(avail, fixed) : fixed;
            bool barWasVisible = lineBar() && lineBar()->IsVisible();
            ProcessScrollBar(m_rcItem, bHorizontal ? ToInt(needed) : 0, bHorizontal ? 0 : ToInt(needed));
            bool barVisible = lineBar() && lineBar()->IsVisible();
            // On the first pass, a bar that appeared or vanished has changed the client area, so
            // measuring starts over. The second pass always goes on to placing.
            if (pass == 0 && barVisible != barWasVisible)
                continue;  // the client area changed
            area = GetClientArea();
        }
        // The leftover is split equally and is never below 0. Example: avail 300, fixed 100 and
        // two adjustable children give 100 each; fixed 400 gives 0.
        int expand = adjustables > 0 ? ToInt(std::max<long long>(0, (avail - fixed) / adjustables)) : 0;
        // The first child starts at the area's leading edge, moved back by the scroll position.
        long long pos = (long long)ax.MainLead(area) - (bScroll && lineBar() ? lineBar()->GetScrollPos() : 0);
        PlaceChildren([&](CControlUI* c) {
            RECT pad = c->GetPadding();
            SIZE sz = c->EstimateSize(szArea);
            int len = limitMain(c, ax.Main(sz) == 0 ? expand : ax.Main(sz));
            // A cross estimate of 0 fills the cross size less both cross paddings. With bLimits,
            // the breadth is held within the child's cross min and max and to at most the cross
            // size less the leading padding.
            int breadth = ax.Cross(sz) == 0 ? ToInt((long long)cross - ax.CrossLead(pad) - ax.CrossTrail(pad))
                                            : ax.Cross(sz);
            if (bLimits) {
                breadth = Fit(breadth, ax.MinCross(c),
                              std::min(ax.MaxCross(c),
                                       ToInt(std::max<long long>(0, (long long)cross - ax.CrossLead(pad)))));
            }
            c->SetPos(ax.Rect(ToInt(pos + ax.MainLead(pad)),
                              ToInt((long long)ax.CrossLead(area) + ax.CrossLead(pad)), len, breadth),
                      false);
            // The next child starts after this child's length, both its paddings and the child
            // padding.
            pos += (long long)len + ax.MainLead(pad) + ax.MainTrail(pad) + m_iChildPadding;
        });
        // Reached once the children are placed, so at most two passes run.
        break;
    }
}

void CContainerUI::DoEvent(TEventUI& event) {
    // The wheel scrolls only while a vertical bar is visible, one line per event whatever the size
    // of the delta. A delta of 0 is consumed without scrolling.
    if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
        int delta = (short)HIWORD(event.wParam);
        if (delta > 0) {
            LineUp();
        } else if (delta < 0) {
            LineDown();
        }
        return;
    }
    CControlUI::DoEvent(event);
}

// Returns the index of the topmost visible child that paints rcPaint fully opaque, or the child
// count when there is none. Nothing is reported unless rcPaint lies wholly inside m_rcItem.
std::size_t CContainerUI::OpaqueChildOver(const RECT& rcPaint) const {
    if (!ContainsRect(m_rcItem, rcPaint))
        return m_items.size();
    const RECT client = GetClientArea();
    for (std::size_t i = m_items.size(); i-- > 0;) {
        const CControlUI* c = m_items[i];
        // A child that is not floating is painted only inside the client area.
        if (c->IsVisible() && (c->IsFloat() || ContainsRect(client, rcPaint)) && c->PaintsOpaque(rcPaint))
            return i;
    }
    return m_items.size();
}

// The container counts as opaque over a rectangle exactly when one of its children does.
bool CContainerUI::PaintsOpaque(const RECT& rcPaint) const {
    return OpaqueChildOver(rcPaint) < m_items.size();
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT paint;
    if (!IntersectRect(&paint, rcPaint, m_rcItem))
        return;
    // Under a child that covers the whole part with opaque pixels, neither this container's own
    // painting nor the children before that one would show (a live picture over its page).
    const std::size_t first = OpaqueChildOver(paint);
    if (first == m_items.size())
        CControlUI::DoPaint(hDC, rcPaint);
    CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
    if (!m_items.empty()) {
        RECT client = GetClientArea();
        RECT clip;
        if (canvas)
            canvas->PushClip(paint);
        // Children paint in list order from the opaque one onward, so later children draw over
        // earlier ones. Floating children get the whole paint rectangle; the others get only the
        // part inside the client area.
        for (std::size_t i = first == m_items.size() ? 0 : first; i < m_items.size(); ++i) {
            CControlUI* c = m_items[i];
            if (!c->IsVisible())
                continue;
            RECT childPaint;
            if (c->IsFloat()) {
                if (!IntersectRect(&childPaint, paint, c->GetPos()))
                    continue;
                c->DoPaint(hDC, paint);
            } else {
                if (!IntersectRect(&clip, paint, client))
                    continue;
                if (!IntersectRect(&childPaint, clip, c->GetPos()))
                    continue;
                c->DoPaint(hDC, clip);
            }
        }
        if (canvas)
            canvas->PopClip();
    }
    // The bars are painted after the clip is popped and after every child, so children do not
    // cover them.
    for (CScrollBarUI* bar : {m_pVerticalScrollBar, m_pHorizontalScrollBar}) {
        if (bar && bar->IsVisible())
            bar->DoPaint(hDC, paint);
    }
}

void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"inset") {
        SetInset(ParseRect(value));
    } else if (name == L"childpadding") {
        SetChildPadding(ParseInt(value));
    } else if (name == L"mousechild") {
        SetMouseChildEnabled(ParseBool(value));
    } else if (name == L"vscrollbar") {
        // Each of these attributes changes only its own bar and passes the other bar's current
        // existence, so that bar stays as it is.
        EnableScrollBar(ParseBool(value), m_pHorizontalScrollBar != nullptr);
    } else if (name == L"hscrollbar") {
        EnableScrollBar(m_pVerticalScrollBar != nullptr, ParseBool(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

}  // namespace DuiLib
