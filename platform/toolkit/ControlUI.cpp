/*
 * Holds the base state of every control, which is its name, text, looks, size limits, visibility,
 * enabled and focus flags. Each change becomes either a repaint of the control's own rectangle
 * through Invalidate, or a layout request on the parent through NeedParentUpdate. Layout hands the
 * control a rectangle through SetPos. Painting then clips to the part of that rectangle being
 * repainted and draws the background colour, background image, status image, text and border, in
 * that order. Events the control does not handle pass to its parent, and attributes arrive as
 * name/value pairs, one at a time or parsed from a quoted list.
 */
#include "platform/toolkit/ControlUI.h"

#include <algorithm>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/MessageQueue.h"

namespace DuiLib {

CControlUI::CControlUI() = default;

// Lets the manager drop this control before it is destroyed; a control that never received a
// manager skips the call.
CControlUI::~CControlUI() {
    if (m_pManager)
        m_pManager->ForgetControl(this);
}

std::wstring CControlUI::GetName() const {
    return m_sName;
}
void CControlUI::SetName(const std::wstring& name) {
    m_sName = name;
}
std::wstring CControlUI::GetClass() const {
    return L"Control";
}

void* CControlUI::GetInterface(const std::wstring& name) {
    if (name == L"Control")
        return this;
    return nullptr;
}

UINT CControlUI::GetControlFlags() const {
    return 0;
}

bool CControlUI::Activate() {
    // Inert input (a release that a busy window lets go of) activates nothing: no click, no selection.
    return IsVisible() && IsEnabled() && !IsInertInput();
}

CPaintManagerUI* CControlUI::GetManager() const {
    return m_pManager;
}

// Init runs only when bInit is set and a manager is present. Init's own m_bInited guard keeps
// DoInit to a single run even if the control is later given another manager.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    if (bInit && m_pManager)
        Init();
}

CControlUI* CControlUI::GetParent() const {
    return m_pParent;
}

std::wstring CControlUI::GetText() const {
    return m_sText;
}

// Equal text returns early, so assigning the same string causes no repaint.
void CControlUI::SetText(const std::wstring& text) {
    if (m_sText == text)
        return;
    m_sText = text;
    Invalidate();
}

void CControlUI::SetBkColor(DWORD color) {
    m_dwBackColor = color;
    Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
    if (m_sBkImage == image)
        return;
    m_sBkImage = image;
    Invalidate();
}

// Unlike text and image, colour and border size are not compared first, so setting the same value
// still invalidates.
void CControlUI::SetBorderColor(DWORD color) {
    m_dwBorderColor = color;
    Invalidate();
}

void CControlUI::SetBorderSize(int size) {
    m_nBorderSize = size;
    Invalidate();
}

const RECT& CControlUI::GetPos() const {
    return m_rcItem;
}

// Inverted rectangles collapse to zero size: {10,0,5,20} becomes {10,0,10,20}. Invalidating before
// and after the assignment repaints both the old area and the new one. Clearing m_bUpdateNeeded
// records that layout has now placed this control.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    if (bNeedInvalidate)
        Invalidate();
    m_rcItem = rc;
    m_bUpdateNeeded = false;
    m_bSetPos = true;
    if (bNeedInvalidate)
        Invalidate();
}

int CControlUI::GetWidth() const {
    return (int)(m_rcItem.right - m_rcItem.left);
}
int CControlUI::GetHeight() const {
    return (int)(m_rcItem.bottom - m_rcItem.top);
}
int CControlUI::GetX() const {
    return (int)m_rcItem.left;
}
int CControlUI::GetY() const {
    return (int)m_rcItem.top;
}
RECT CControlUI::GetPadding() const {
    return m_rcPadding;
}

// Padding, fixed offset and size limits change how the parent lays out its children, so they ask
// for parent layout rather than a repaint.
void CControlUI::SetPadding(RECT rcPadding) {
    m_rcPadding = rcPadding;
    NeedParentUpdate();
}

SIZE CControlUI::GetFixedXY() const {
    return m_cXY;
}

void CControlUI::SetFixedXY(SIZE szXY) {
    m_cXY = szXY;
    NeedParentUpdate();
}

int CControlUI::GetFixedWidth() const {
    return (int)m_cxyFixed.cx;
}

// A negative width is ignored and the previous value stays; zero is accepted.
void CControlUI::SetFixedWidth(int cx) {
    if (cx < 0)
        return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetFixedHeight() const {
    return (int)m_cxyFixed.cy;
}

void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0)
        return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

// Each limit is checked only for being negative; nothing keeps the minimum at or below the
// maximum.
void CControlUI::SetMinWidth(int cx) {
    if (cx < 0)
        return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}
void CControlUI::SetMaxWidth(int cx) {
    if (cx < 0)
        return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}
void CControlUI::SetMinHeight(int cy) {
    if (cy < 0)
        return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}
void CControlUI::SetMaxHeight(int cy) {
    if (cy < 0)
        return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

bool CControlUI::IsFloat() const {
    return m_bFloat;
}

void CControlUI::SetFloat(bool bFloat) {
    if (m_bFloat == bFloat)
        return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

std::wstring CControlUI::GetToolTip() const {
    return m_sToolTip;
}
void CControlUI::SetToolTip(const std::wstring& text) {
    m_sToolTip = text;
}
UINT_PTR CControlUI::GetTag() const {
    return m_pTag;
}
void CControlUI::SetTag(UINT_PTR tag) {
    m_pTag = tag;
}
std::wstring CControlUI::GetUserData() const {
    return m_sUserData;
}
void CControlUI::SetUserData(const std::wstring& text) {
    m_sUserData = text;
}

bool CControlUI::IsVisible() const {
    return m_bVisible && m_bInternVisible;
}

// Visibility is compared before and after as the combined flag. For example, hiding a control
// whose parent already cleared m_bInternVisible leaves IsVisible false both times, so no layout is
// requested. The local focus flag is cleared on hide, and the manager's focus is cleared whenever
// the control ends up invisible.
void CControlUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible)
        return;
    bool wasVisible = IsVisible();
    m_bVisible = bVisible;
    if (m_bFocused && !bVisible)
        m_bFocused = false;
    if (!IsVisible() && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
    if (wasVisible != IsVisible())
        NeedParentUpdate();
}

// Only the manager's focus is cleared here; m_bFocused, repaint and layout are left untouched.
void CControlUI::SetInternVisible(bool bVisible) {
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const {
    return m_bEnabled;
}

void CControlUI::SetEnabled(bool bEnable) {
    if (m_bEnabled == bEnable)
        return;
    m_bEnabled = bEnable;
    if (!bEnable && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
    Invalidate();
}

bool CControlUI::IsMouseEnabled() const {
    return m_bMouseEnabled;
}
// Mouse and keyboard flags are only stored, with no repaint; FindControl's hit test reads the
// mouse flag.
void CControlUI::SetMouseEnabled(bool bEnable) {
    m_bMouseEnabled = bEnable;
}
bool CControlUI::IsKeyboardEnabled() const {
    return m_bKeyboardEnabled;
}
void CControlUI::SetKeyboardEnabled(bool bEnable) {
    m_bKeyboardEnabled = bEnable;
}
bool CControlUI::IsFocused() const {
    return m_bFocused;
}

void CControlUI::SetFocus() {
    if (m_pManager)
        m_pManager->SetFocus(this);
}

// Filters are applied in flag order, and a control failing any one of them is skipped before Proc
// sees it. With UIFIND_HITTEST, pData must point to a POINT, and a control whose mouse flag is off
// is never hit. Proc decides the final result and may itself return null.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    if ((uFlags & UIFIND_HITTEST) && (!m_bMouseEnabled || !PtInRect(m_rcItem, *static_cast<POINT*>(pData)))) {
        return nullptr;
    }
    return Proc(this, pData);
}

// Hidden or unmanaged controls skip the call; otherwise the whole item rectangle is marked dirty.
void CControlUI::Invalidate() {
    if (!IsVisible() || !m_pManager)
        return;
    RECT rc = m_rcItem;
    m_pManager->Invalidate(rc);
}

bool CControlUI::IsUpdateNeeded() const {
    return m_bUpdateNeeded;
}

void CControlUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    if (m_pManager)
        m_pManager->NeedUpdate();
}

// A control with no parent is the root, so it asks for its own layout instead.
void CControlUI::NeedParentUpdate() {
    if (m_pParent) {
        m_pParent->NeedUpdate();
    } else {
        NeedUpdate();
    }
}

void CControlUI::Init() {
    if (m_bInited)
        return;
    m_bInited = true;
    DoInit();
}

void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) {
    DoEvent(event);
}

// Handled events return at once. Anything else goes to the parent's DoEvent, which may pass it
// further, so unhandled events climb to the root. A timer event is turned into a "timer"
// notification carrying the event's wParam and lParam.
void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETCURSOR:
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
            return;
        case UIEVENT_SETFOCUS:
            m_bFocused = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_bFocused = false;
            Invalidate();
            return;
        case UIEVENT_TIMER:
            if (m_pManager)
                m_pManager->SendNotify(this, L"timer", event.wParam, event.lParam);
            return;
        default:
            break;
    }
    // Events a plain control does not use go to its parent (a row sees clicks on its labels).
    if (m_pParent)
        m_pParent->DoEvent(event);
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    // The parsed rectangle gives both offset and size: {10,20,110,50} sets the fixed offset to
    // (10,20) and the fixed size to 100x30. The members are written directly and negative extents
    // clamp to 0 via std::max, instead of being rejected as the setters do.
    if (name == L"pos") {
        RECT rc = ParseRect(value);
        m_cXY = SIZE{rc.left, rc.top};
        m_cxyFixed = SIZE{std::max(0L, rc.right - rc.left), std::max(0L, rc.bottom - rc.top)};
        NeedParentUpdate();
    } else if (name == L"padding") {
        SetPadding(ParseRect(value));
    } else if (name == L"bkcolor" || name == L"bkcolor1") {
        SetBkColor(ParseColor(value));
    } else if (name == L"bordercolor") {
        SetBorderColor(ParseColor(value));
    } else if (name == L"bordersize") {
        SetBorderSize(ParseInt(value));
    } else if (name == L"bkimage") {
        SetBkImage(value);
    } else if (name == L"width") {
        SetFixedWidth(ParseInt(value));
    } else if (name == L"height") {
        SetFixedHeight(ParseInt(value));
    } else if (name == L"minwidth") {
        SetMinWidth(ParseInt(value));
    } else if (name == L"minheight") {
        SetMinHeight(ParseInt(value));
    } else if (name == L"maxwidth") {
        SetMaxWidth(ParseInt(value));
    } else if (name == L"maxheight") {
        SetMaxHeight(ParseInt(value));
    } else if (name == L"name") {
        SetName(value);
    } else if (name == L"text") {
        SetText(value);
    } else if (name == L"tooltip") {
        SetToolTip(value);
    } else if (name == L"userdata") {
        SetUserData(value);
    } else if (name == L"tag") {
        // Parsed as decimal by wcstoul; a value that does not start with digits gives 0.
        SetTag((UINT_PTR)std::wcstoul(value.c_str(), nullptr, 10));
    } else if (name == L"enabled") {
        SetEnabled(ParseBool(value));
    } else if (name == L"mouse") {
        SetMouseEnabled(ParseBool(value));
    } else if (name == L"keyboard") {
        SetKeyboardEnabled(ParseBool(value));
    } else if (name == L"visible") {
        SetVisible(ParseBool(value));
    } else if (name == L"float") {
        // Names not listed here are ignored.
        SetFloat(ParseBool(value));
    }
}

// The list is read left to right. For example, L"name=\"ok\" text='Go'" calls
// SetAttribute("name","ok") and then SetAttribute("text","Go"). Parsing stops silently at the
// first pair with no '=', an unquoted value or an unclosed quote, and pairs before it stay
// applied. A value may contain the other kind of quote.
void CControlUI::ApplyAttributeList(const std::wstring& list) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() &&
               (list[i] == L' ' || list[i] == L'\t' || list[i] == L'\n' || list[i] == L'\r'))
            ++i;
        size_t eq = list.find(L'=', i);
        if (eq == std::wstring::npos || eq + 1 >= list.size())
            return;
        std::wstring name = list.substr(i, eq - i);
        // Only trailing spaces are trimmed from the name; leading whitespace was already skipped
        // above.
        while (!name.empty() && name.back() == L' ')
            name.pop_back();
        size_t q = eq + 1;
        while (q < list.size() && list[q] == L' ')
            ++q;
        if (q >= list.size())
            return;
        wchar_t quote = list[q];
        if (quote != L'"' && quote != L'\'')
            return;
        size_t close = list.find(quote, q + 1);
        if (close == std::wstring::npos)
            return;
        SetAttribute(name, list.substr(q + 1, close - q - 1));
        i = close + 1;
    }
}

// Returns the fixed size whatever space is offered, so zero in either dimension reports no
// preferred size there.
SIZE CControlUI::EstimateSize(SIZE /*szAvailable*/) {
    return m_cxyFixed;
}

// The base control never claims opacity, so whatever lies behind it is always painted.
bool CControlUI::PaintsOpaque(const RECT& /*rcPaint*/) const {
    return false;
}

// m_rcPaint keeps the overlap of the item and the dirty rectangle for PaintBkColor and DrawImage.
// With no overlap nothing is drawn. The clip push and pop are paired around every drawing step, so
// a later step draws over an earlier one.
void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (!IntersectRect(&m_rcPaint, rcPaint, m_rcItem))
        return;
    CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
    if (canvas)
        canvas->PushClip(m_rcPaint);
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
    if (canvas)
        canvas->PopClip();
}

// A colour of 0 means no background; only the overlap area is filled.
void CControlUI::PaintBkColor(HDC hDC) {
    if (m_dwBackColor != 0)
        CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC) {
    if (!m_sBkImage.empty())
        DrawImage(hDC, m_sBkImage);
}

void CControlUI::PaintStatusImage(HDC /*hDC*/) {}
void CControlUI::PaintText(HDC /*hDC*/) {}

// The border is drawn on the whole item rectangle and relies on DoPaint's clip to stay within the
// repainted part.
void CControlUI::PaintBorder(HDC hDC) {
    if (m_nBorderSize > 0 && m_dwBorderColor != 0)
        CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, m_dwBorderColor);
}

void CControlUI::DoPostPaint(HDC /*hDC*/, const RECT& /*rcPaint*/) {}

// When m_rcPaint is empty, as before any paint or after a paint with no overlap, the whole item
// rectangle is used as the paint area.
bool CControlUI::DrawImage(HDC hDC, const std::wstring& image, const std::wstring& modify) {
    RECT paint = m_rcPaint;
    if (IsRectEmpty(paint))
        paint = m_rcItem;
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, paint, image, modify);
}

}  // namespace DuiLib
