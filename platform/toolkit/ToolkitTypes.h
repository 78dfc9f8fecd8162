// Basic types of the toolkit: events, notifications and the three callback interfaces.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/WinTypes.h"

namespace DuiLib {

class CControlUI;
class CDeviceContext;

using HINSTANCE = void*;
// What a paint call draws into: the window's canvas, or a memory context (see Gdi.h).
using HDC = CDeviceContext*;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LONG = long;
using ULONG = unsigned long;
using HRESULT = long;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001L;

// Events a control receives from its paint manager.
enum EVENTTYPE_UI {
    UIEVENT__FIRST = 1,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_RBUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT__LAST,
};

// Control flags (CControlUI::GetControlFlags).
enum : UINT { UIFLAG_TABSTOP = 0x01, UIFLAG_SETCURSOR = 0x02, UIFLAG_WANTRETURN = 0x04 };

// FindControl flags.
enum : UINT {
    UIFIND_ALL = 0x00,
    UIFIND_VISIBLE = 0x01,
    UIFIND_ENABLED = 0x02,
    UIFIND_HITTEST = 0x04,
    UIFIND_TOP_FIRST = 0x08,
    UIFIND_ME_FIRST = 0x80000000,
};

// Button states (m_uButtonState bits).
enum : UINT {
    UISTATE_FOCUSED = 0x01,
    UISTATE_SELECTED = 0x02,
    UISTATE_DISABLED = 0x04,
    UISTATE_HOT = 0x08,
    UISTATE_PUSHED = 0x10,
    UISTATE_READONLY = 0x20,
    UISTATE_CAPTURED = 0x40,
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse;  // client coordinates of the paint window
    wchar_t chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A notification: delivered synchronously, on the UI thread, to every notifier of the paint manager.
struct tagTNotifyUI {
    std::wstring sType;
    std::wstring sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
using TNotifyUI = tagTNotifyUI;

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees every window message before the controls do; setting bHandled stops the message there.
class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// Makes the controls of element classes the builder does not know (names compared exactly).
class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateCustomControl(const std::wstring& className) = 0;
};

// Colour as 0xAARRGGBB; an attribute value "#FF102030" or "0xFF102030".
DWORD ParseColor(const std::wstring& value);
// "l,t,r,b" (missing numbers are 0).
// Numbers in skin attributes are clamped to +-kMaxAttributeNumber when parsed: no size, position,
// padding or range a skin can give then overflows the layout's or the painter's arithmetic.
inline constexpr long kMaxAttributeNumber = 1000000;
// A decimal number (leading blanks and a sign allowed; 0 when there is none), clamped as above.
int ParseInt(const std::wstring& value);
RECT ParseRect(const std::wstring& value);
SIZE ParseSize(const std::wstring& value);
bool ParseBool(const std::wstring& value);

}  // namespace DuiLib
