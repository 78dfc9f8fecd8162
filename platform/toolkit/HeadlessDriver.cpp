/*
 * Turns test actions into window messages. Each action finds its control by name through the paint
 * manager, lays the window out so positions are current, and sends mouse or key messages at the
 * control's centre through Send. Send uses the window procedure when a live window exists, and
 * otherwise calls the manager's handlers directly. Reads go straight to the controls, while the
 * painting, pixel and PNG calls work on the manager's composed canvas.
 */
#include "platform/toolkit/HeadlessDriver.h"

#include "platform/toolkit/ComboUI.h"
#include "platform/toolkit/ListUI.h"
#include "platform/toolkit/OptionUI.h"
#include "platform/toolkit/TabLayoutUI.h"
#include "platform/toolkit/WindowImplBase.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace DuiLib {

CHeadlessDriver::CHeadlessDriver(CPaintManagerUI& manager) : m_pManager(&manager) {}
CHeadlessDriver::CHeadlessDriver(WindowImplBase& window) : m_pManager(&window.GetPaintManager()) {}

CControlUI* CHeadlessDriver::Find(const std::wstring& name) const {
    return m_pManager->FindControl(name);
}

// Without a live window, MessageHandler runs only when PreMessageHandler does not claim the
// message. lRes stays 0 unless a handler sets it.
LRESULT CHeadlessDriver::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = m_pManager->GetPaintWindow();
    if (hwnd && IsWindow(hwnd))
        return ::SendMessageW(hwnd, msg, wParam, lParam);
    LRESULT lRes = 0;
    if (m_pManager->PreMessageHandler(msg, wParam, lParam, lRes))
        return lRes;
    m_pManager->MessageHandler(msg, wParam, lParam, lRes);
    return lRes;
}

void CHeadlessDriver::Layout() {
    m_pManager->UpdateLayout();
}

// Lays out first so the rectangle is current. A missing control gives (-1, -1). Example: a
// rectangle from (10, 20) to (110, 60) gives (60, 40).
POINT CHeadlessDriver::CentreOf(const std::wstring& name) {
    Layout();
    CControlUI* c = Find(name);
    if (!c)
        return POINT{-1, -1};
    const RECT& r = c->GetPos();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

namespace {

// False for a control with zero or negative width or height, such as one that was never laid out.
bool HasPlace(CControlUI* c) {
    const RECT& r = c->GetPos();
    return r.right > r.left && r.bottom > r.top;
}

}  // namespace

void CHeadlessDriver::MoveMouse(POINT pt, bool leftDown) {
    Send(WM_MOUSEMOVE, leftDown ? (WPARAM)MK_LBUTTON : 0, MAKELPARAM((int)pt.x, (int)pt.y));
}

void CHeadlessDriver::PressMouse(POINT pt) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((int)pt.x, (int)pt.y));
}

void CHeadlessDriver::ReleaseMouse(POINT pt) {
    Send(WM_LBUTTONUP, 0, MAKELPARAM((int)pt.x, (int)pt.y));
}

void CHeadlessDriver::Wheel(POINT pt, int delta) {
    // The delta goes into the high word of wParam as 16 bits, so -120 becomes 0xFF88, which reads
    // back as -120 when taken as a signed short.
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (unsigned)(delta & 0xFFFF)), MAKELPARAM((int)pt.x, (int)pt.y));
}

bool CHeadlessDriver::ClickAt(POINT pt) {
    // A move comes before the press, as with real input. The result is always true, whatever the
    // messages did.
    MoveMouse(pt);
    PressMouse(pt);
    ReleaseMouse(pt);
    return true;
}

bool CHeadlessDriver::DoubleClickAt(POINT pt) {
    // As the system reports a double-click: press, release, double-click press, release.
    MoveMouse(pt);
    PressMouse(pt);
    ReleaseMouse(pt);
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM((int)pt.x, (int)pt.y));
    ReleaseMouse(pt);
    return true;
}

bool CHeadlessDriver::Click(const std::wstring& name) {
    Layout();
    CControlUI* c = Find(name);
    // Here the found control is only checked. CentreOf lays out and looks it up again to get the
    // point.
    if (!c || !HasPlace(c))
        return false;
    return ClickAt(CentreOf(name));
}

bool CHeadlessDriver::DoubleClick(const std::wstring& name) {
    Layout();
    CControlUI* c = Find(name);
    if (!c || !HasPlace(c))
        return false;
    return DoubleClickAt(CentreOf(name));
}

void CHeadlessDriver::TypeChars(const std::wstring& text) {
    // Each wchar_t goes as its own WM_CHAR, with a repeat count of 1 in lParam.
    for (wchar_t ch : text)
        Send(WM_CHAR, (WPARAM)(unsigned)ch, 1);
}

bool CHeadlessDriver::TypeText(const std::wstring& name, const std::wstring& text) {
    if (!Click(name))
        return false;
    // As a user does: the caret to the end, then the text.
    PressKey(VK_END);
    TypeChars(text);
    return true;
}

void CHeadlessDriver::PressKey(UINT vk) {
    Send(WM_KEYDOWN, vk, 1);
    Send(WM_KEYUP, vk, 1);
}

void CHeadlessDriver::PressKeyWith(UINT modifier, UINT vk) {
    Send(WM_KEYDOWN, modifier, 1);
    PressKey(vk);
    Send(WM_KEYUP, modifier, 1);
}

bool CHeadlessDriver::PressKey(const std::wstring& name, UINT vk) {
    // An empty name skips the click, so the key goes to whichever control already has the focus.
    if (!name.empty() && !Click(name))
        return false;
    PressKey(vk);
    return true;
}

bool CHeadlessDriver::ChooseListRow(const std::wstring& listName, int index, bool activate) {
    Layout();
    auto* list = dynamic_cast<CListUI*>(Find(listName));
    if (!list)
        return false;
    CControlUI* row = list->GetItemAt(index);
    if (!row)
        return false;
    // Scrolling moves the rows, so the list is laid out again before the row's rectangle is read.
    // A row that still has no place fails.
    list->EnsureVisible(index);
    Layout();
    if (!HasPlace(row))
        return false;
    const RECT& r = row->GetPos();
    POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return activate ? DoubleClickAt(pt) : ClickAt(pt);
}

bool CHeadlessDriver::ChooseComboItem(const std::wstring& comboName, int index) {
    Layout();
    auto* combo = dynamic_cast<CComboUI*>(Find(comboName));
    if (!combo || index < 0 || index >= combo->GetCount() || !HasPlace(combo))
        return false;
    if (!combo->IsDropped() && !Click(comboName))
        return false;
    // Checked again because the click may not have opened the drop box.
    if (!combo->IsDropped())
        return false;
    RECT box = combo->GetDropBoxRect();
    POINT inBox{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    // Sends up to 200 wheel notches at the box centre until the row lies wholly inside: a positive
    // delta while the row is above the box, a negative one while it is below.
    for (int turns = 0; turns < 200; ++turns) {
        RECT r = combo->GetItemRectInDropBox(index);
        if (r.top >= box.top && r.bottom <= box.bottom)
            break;
        Wheel(inBox, r.top < box.top ? 120 : -120);
    }
    RECT r = combo->GetItemRectInDropBox(index);
    // The click lands in the middle of the part of the row inside the box, so it stays in the box
    // even if the loop ran out. Example: a box from 100 to 300 and a row from 290 to 310 give y
    // 295.
    POINT pt{(r.left + r.right) / 2, (std::max(r.top, box.top) + std::min(r.bottom, box.bottom)) / 2};
    return ClickAt(pt);
}

std::wstring CHeadlessDriver::GetText(const std::wstring& name) const {
    CControlUI* c = Find(name);
    return c ? c->GetText() : std::wstring();
}

bool CHeadlessDriver::IsVisible(const std::wstring& name) const {
    CControlUI* c = Find(name);
    return c && c->IsVisible();
}

bool CHeadlessDriver::IsEnabled(const std::wstring& name) const {
    CControlUI* c = Find(name);
    return c && c->IsEnabled();
}

bool CHeadlessDriver::IsSelected(const std::wstring& name) const {
    CControlUI* c = Find(name);
    if (!c)
        return false;
    // An option is checked before a list row. Any other kind of control reads as not selected.
    if (auto* o = static_cast<COptionUI*>(c->GetInterface(L"Option")))
        return o->IsSelected();
    if (auto* item = static_cast<IListItemUI*>(c->GetInterface(L"ListItem")))
        return item->IsSelected();
    return false;
}

int CHeadlessDriver::GetCurSel(const std::wstring& name) const {
    CControlUI* c = Find(name);
    // Gives -2 both for a missing control and for one of another kind, so callers cannot tell
    // these cases apart.
    if (!c)
        return -2;
    if (auto* t = static_cast<CTabLayoutUI*>(c->GetInterface(L"TabLayout")))
        return t->GetCurSel();
    if (auto* l = static_cast<CListUI*>(c->GetInterface(L"List")))
        return l->GetCurSel();
    if (auto* k = static_cast<CComboUI*>(c->GetInterface(L"Combo")))
        return k->GetCurSel();
    return -2;
}

void CHeadlessDriver::PaintNow() {
    m_pManager->PaintNow();
}

ARGB CHeadlessDriver::GetPixel(int x, int y) {
    // Reads the canvas as last painted, so call PaintNow first after changes.
    return m_pManager->GetComposedCanvas().GetPixel(x, y);
}

bool CHeadlessDriver::SavePng(const std::string& path) {
    PaintNow();
    CCanvas& c = m_pManager->GetComposedCanvas();
    if (c.Width() <= 0 || c.Height() <= 0)
        return false;
    return DuiLib::SavePng(path, c.Bits(), c.Width(), c.Height(), c.Stride());
}

void CHeadlessDriver::Pump() {
    MSG msg;
    // Runs at most 10000 messages, so a message that keeps re-posting itself cannot hold the pump.
    // WM_QUIT is posted again so an outer loop still sees it.
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage((int)msg.wParam);
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace DuiLib
