/*
 * Keeps a layered popup window attached to the main window as a decoration. DoInit creates the
 * popup with the paint window as its owner, sized from the "pos" attribute, paints the background
 * image into it and registers the element as a message filter. Moves are mirrored both ways
 * through MoveFollower: the popup's WM_MOVE drags the owner, the owner's WM_MOVE drags the popup,
 * and each side stops once the positions agree. Presses on the owner that land on an opaque,
 * non-hollow popup pixel are passed to the popup as a hit test. SetAttribute supplies the caption
 * rectangle, the hollow rectangles and the offset.
 */
#include "ui/LayeredWnd.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/toolkit/WindowRegistry.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace DuiLib {

namespace {

constexpr DWORD kPopupStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x86000000
// The layered style is what lets UpdateLayered give the popup a picture with per-pixel alpha.
constexpr DWORD kPopupExStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW;            // 0x00080080

// Matches only the six ASCII blanks; other Unicode spaces end the skip.
bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// One decimal number at pos as the C library reads one (blanks, a sign, digits), held to the 32-bit
// range. Without digits nothing is consumed and the number is 0.
long ReadNumber(const std::wstring& text, std::size_t& pos) {
    std::size_t i = pos;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // With no digit after the optional sign, pos stays where it was; for example, " -x" returns 0
    // and consumes nothing.
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9')
        return 0;
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - L'0'), static_cast<long long>(INT_MAX) + 1);
    // pos lands on the first non-digit, which ParseFourNumbers then skips as the separator.
    pos = i;
    value = negative ? -value : value;
    return static_cast<long>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Puts follower's top-left at leader's plus (dx, dy), keeping its size and z-order. Nothing moves
// when it is there already, so the popup and the main window following each other come to rest.
void MoveFollower(HWND leader, HWND follower, long dx, long dy) {
    RECT lead{};
    RECT follow{};
    ::GetWindowRect(leader, &lead);
    ::GetWindowRect(follower, &follow);
    const long x = lead.left + dx;
    const long y = lead.top + dy;
    if (x != follow.left || y != follow.top) {
        ::SetWindowPos(follower, nullptr, static_cast<int>(x), static_cast<int>(y), 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// A width or height from two edges: never negative, never beyond an int.
int Extent(long from, long to) {
    // The subtraction is done in long long so it cannot overflow; edges 10 and 4 give 0 rather
    // than -6.
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(to) - from, 0, INT_MAX));
}

}  // namespace

CLayeredWnd::CLayeredWnd() = default;

CLayeredWnd::~CLayeredWnd() {
    // Unregistering first stops the main window from routing messages to an element that is being
    // destroyed.
    if (m_pManager)
        m_pManager->RemoveMessageFilter(this);
    // The popup goes while popupManager still exists, so its window records are forgotten properly.
    if (IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

std::wstring CLayeredWnd::GetWndClassName() const {
    return L"Layered";
}

std::wstring CLayeredWnd::GetClass() const {
    return GetWndClassName();
}

HWND CLayeredWnd::GetOwnerWindow() const {
    return m_pManager ? m_pManager->GetPaintWindow() : nullptr;
}

LRESULT CLayeredWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            // The popup gets its own paint manager bound to the new window, with a bare control as
            // root, and UpdateLayered draws the background image through that manager.
            popupManager.Init(m_hWnd);
            popupManager.AttachDialog(new CControlUI);
            break;
        case WM_MOVE:
        // When the popup is dragged by its caption, or the display changes, the owner is moved so
        // the offset is kept.
        case WM_DISPLAYCHANGE:
            MoveOwnerWithPopup();
            break;
        case WM_NCHITTEST: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(m_hWnd, &pt);
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            const RECT& caption = popupManager.GetCaptionRect();
            // The caption's left and right are insets from the client edges, while its top and
            // bottom are measured from the client top. With client width 300 and caption
            // {10,0,10,30}, x 10..289 and y 0..29 drag the window.
            if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
                pt.y >= caption.top && pt.y < caption.bottom) {
                return HTCAPTION;
            }
            ::SetFocus(GetOwnerWindow());
            return HTCLIENT;
        }
        default:
            break;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CLayeredWnd::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    m_pManager = pManager;
    m_pParent = pParent;
    // With bInit false, creation waits for a later Init call.
    if (bInit)
        Init();
}

void CLayeredWnd::DoInit() {
    HWND owner = GetOwnerWindow();
    if (owner == nullptr)
        return;  // a tree without a window has nothing to decorate
    // Created at the screen origin with the size taken from "pos"; the first DoPaint later puts it
    // at the owner's position plus the offset.
    Create(owner, L"", kPopupStyle, kPopupExStyle, 0, 0, GetFixedWidth(), GetFixedHeight());
    UpdateLayered();
    SetVisible(true);
    // The element itself takes no mouse input; presses reach the popup through MessageHandler.
    SetMouseEnabled(false);
    // With the popup at 0,0, this puts the owner at the negated offset; an offset of (-20,-10)
    // moves the owner to (20,10).
    MoveOwnerWithPopup();
    // From here on, the owner's messages also pass through MessageHandler.
    m_pManager->AddMessageFilter(this);
}

void CLayeredWnd::SetAttribute(const std::wstring& name, const std::wstring& value) {
    if (name == L"caption") {
        // Four numbers in the order left inset, top, right inset, bottom, read the way
        // WM_NCHITTEST reads them.
        RECT caption = ParseFourNumbers(value);
        popupManager.SetCaptionRect(caption);
    } else if (name == L"HollowRect") {
        // Each call appends, so repeated HollowRect attributes add up.
        ParseHollowRects(value);
    } else if (name == L"pos") {
        // The first two numbers are the offset from the owner's top-left and the last two the far
        // edges; "-20,-10,300,200" gives offset (-20,-10) and size 320 by 210.
        const RECT pos = ParseFourNumbers(value);
        SetFixedXY(SIZE{pos.left, pos.top});
        SetFixedWidth(Extent(pos.left, pos.right));
        SetFixedHeight(Extent(pos.top, pos.bottom));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

void CLayeredWnd::DoPaint(HDC /*hDC*/, const RECT& /*rcPaint*/) {
    HWND owner = GetOwnerWindow();
    // Placement happens only once: needsPlacement is cleared after the first successful paint, and
    // later moves go through the two move handlers.
    if (!needsPlacement || !IsWindow(m_hWnd) || owner == nullptr)
        return;
    RECT ownerRect{};
    ::GetWindowRect(owner, &ownerRect);
    const SIZE offset = GetFixedXY();
    ::SetWindowPos(m_hWnd, nullptr, ownerRect.left + offset.cx, ownerRect.top + offset.cy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    needsPlacement = false;
    // Shown without taking the activation, since the keyboard focus stays with the main window.
    ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    if (::GetFocus() != owner)
        ::SetFocus(owner);
}

void CLayeredWnd::UpdateLayered() {
    if (!IsWindow(m_hWnd))
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int w = static_cast<int>(client.right - client.left);
    const int h = static_cast<int>(client.bottom - client.top);
    if (w > 0 && h > 0) {
        HDC screen = GetDC(m_hWnd);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info;
        // 40 is the size of BITMAPINFOHEADER; a positive height makes the bitmap bottom-up.
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap != nullptr && bits != nullptr) {
            // Zeroing makes every pixel fully transparent before the image is drawn; the byte
            // count is computed in size_t.
            std::memset(bits, 0, static_cast<std::size_t>(w) * h * 4);
            HGDIOBJ previous = SelectObject(memory, bitmap);
            CRenderEngine::DrawImageString(memory, &popupManager, client, client, GetBkImage());
            RECT window{};
            ::GetWindowRect(m_hWnd, &window);
            POINT destination{window.left, window.top};
            POINT source{0, 0};
            SIZE size{w, h};
            // Source-over with constant alpha 255 and AC_SRC_ALPHA, so only each pixel's own alpha
            // decides its transparency.
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            UpdateLayeredWindow(m_hWnd, screen, &destination, &size, memory, &source, 0, &blend, ULW_ALPHA);
            SelectObject(memory, previous);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
        ReleaseDC(m_hWnd, screen);
    }
    // The region is reapplied even when the client area is empty.
    ApplyHollowRegion();
}

void CLayeredWnd::ApplyHollowRegion() {
    if (!IsWindow(m_hWnd))
        return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    HRGN region = CreateRectRgnIndirect(&client);
    for (const RECT& hollow : hollowRects) {
        HRGN cut = CreateRectRgnIndirect(&hollow);
        // XOR removes a hollow rectangle lying inside the area; where two hollow rectangles
        // overlap, their shared part is added back.
        CombineRgn(region, region, cut, RGN_XOR);
        DeleteObject(cut);
    }
    SetWindowRgn(m_hWnd, region, TRUE);
}

void CLayeredWnd::ParseHollowRects(const std::wstring& value) {
    std::size_t begin = 0;
    // Looping while begin <= size also parses a last line that has no trailing newline; empty
    // lines, as in "\n\n", add nothing.
    while (begin <= value.size()) {
        std::size_t end = value.find(L'\n', begin);
        if (end == std::wstring::npos)
            end = value.size();
        if (end > begin)
            hollowRects.push_back(ParseFourNumbers(value.substr(begin, end - begin), 1));
        begin = end + 1;
    }
}

RECT CLayeredWnd::ParseFourNumbers(const std::wstring& value, std::size_t start) {
    long numbers[4] = {0, 0, 0, 0};
    // A start beyond the text is clamped to its end, and all four numbers then read as 0.
    std::size_t pos = std::min(start, value.size());
    for (long& number : numbers) {
        number = ReadNumber(value, pos);
        pos = std::min(pos + 1, value.size());  // the separator, whatever it is
    }
    return RECT{numbers[0], numbers[1], numbers[2], numbers[3]};
}

void CLayeredWnd::MoveOwnerWithPopup() {
    HWND owner = GetOwnerWindow();
    if (!IsWindow(m_hWnd) || owner == nullptr)
        return;
    const SIZE offset = GetFixedXY();
    // The owner goes to the popup's top-left minus the offset, the inverse of FollowOwner.
    MoveFollower(m_hWnd, owner, -offset.cx, -offset.cy);
}

void CLayeredWnd::FollowOwner() {
    HWND owner = GetOwnerWindow();
    if (!IsWindow(m_hWnd) || owner == nullptr)
        return;
    const SIZE offset = GetFixedXY();
    MoveFollower(owner, m_hWnd, offset.cx, offset.cy);
}

bool CLayeredWnd::PopupCovers(POINT screenPoint) const {
    // Checks come in order: visibility, the window rectangle, the window region, then the alpha of
    // the popup's last layered picture. Any missing piece means the point is not covered.
    if (!IsWindow(m_hWnd) || !::IsWindowVisible(m_hWnd))
        return false;
    RECT popup{};
    ::GetWindowRect(m_hWnd, &popup);
    // x and y are relative to the popup's top-left, matching the coordinates of the region and the
    // picture.
    const int x = static_cast<int>(screenPoint.x - popup.left);
    const int y = static_cast<int>(screenPoint.y - popup.top);
    if (x < 0 || y < 0 || x >= popup.right - popup.left || y >= popup.bottom - popup.top)
        return false;
    if (const CRegion* region = GetWindowRegion(m_hWnd); region && !region->Contains(x, y))
        return false;
    // As with a desktop's layered windows, fully transparent pixels let the mouse through.
    const WindowRecord* record = FindWindowRecord(m_hWnd);
    if (record == nullptr || !record->layered)
        return false;
    const Image& picture = *record->layered;
    if (x >= picture.width || y >= picture.height)
        return false;
    // Pixels take 4 bytes each (BGRA), in rows of width pixels, with byte 3 holding alpha. Pixel
    // (2,1) in a 10-wide picture is byte (1*10+2)*4+3 = 51.
    return picture.bgra[(static_cast<std::size_t>(y) * picture.width + x) * 4 + 3] != 0;
}

LRESULT CLayeredWnd::MessageHandler(UINT uMsg, WPARAM /*wParam*/, LPARAM lParam, bool& bHandled) {
    switch (uMsg) {
        case WM_MOVE:
            // The owner moved, so the popup follows. MoveFollower does nothing when the popup is
            // already in place, which ends the echo from the popup's own WM_MOVE.
            FollowOwner();
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // lParam is in the owner's client coordinates; it is converted to screen coordinates,
            // the form WM_NCHITTEST expects.
            ClientToScreen(GetOwnerWindow(), &pt);
            if (PopupCovers(pt)) {
                // The popup lies over the main window here: the press is the popup's.
                ::SendMessageW(m_hWnd, WM_NCHITTEST, 0,
                               MAKELPARAM(static_cast<int>(pt.x), static_cast<int>(pt.y)));
                // Marking the press handled keeps the owner from acting on it as well.
                bHandled = true;
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace DuiLib
