/*
 * The player page for one pad. StartPlay finds the current pad in the session store and shows
 * either the video tab or, for a grade "0" pad with ad time, the advertisement tab with a
 * countdown popup; the main window's TIMER_AD_COUNTDOWN then drives OnAdTimer once a second.
 * SetVideoSize allocates a BGRA buffer, and TakeFrame fills it by swapping with the stream's
 * exchange buffer or by copying. DoPaint draws that buffer unscaled with SetDIBitsToDevice, and
 * DoEvent sends mouse input over it to the control link. No picture shows until SetVideoSize has
 * made a buffer.
 */
#include "ui/ShowPlayerUI.h"

#include <algorithm>
#include <cstring>

#include "api/ClientMessages.h"
#include "api/SessionStore.h"
#include "platform/win/CodePage.h"
#include "platform/win/Config.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "session/ControlFrames.h"
#include "session/ControlLink.h"
#include "session/StreamPlayer.h"
#include "ui/ChildPage.h"
#include "ui/HorizontalLayoutTarget.h"
#include "ui/PageCommands.h"
#include "ui/PageSkin.h"

namespace {

// Page indices inside the Player_switch tab layout: SelectTab and ShowsVideo compare against
// these.
constexpr int kTabAdvertisement = 0;
constexpr int kTabVideo = 1;
// One tick per second, so the ad's elapsed and total counts are in seconds.
constexpr UINT kAdTickMs = 1000;
constexpr DWORD kAdPopupStyle = 0x56000000;  // child, visible, clipping siblings and children

}  // namespace

// Each control is looked up by name and may be null, so every use below checks it first
// (PictureRect relies on its callers having done so).
CShowPlayerUI::CShowPlayerUI(const std::wstring& pageName, const std::wstring& layoutFile,
                             DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : m_layoutFile(layoutFile), m_pageName(pageName), m_manager(manager), m_parent(parent) {
    // Built without a control factory: the skin's own classes only.
    m_root = BuildPageSkin(*this, pageName, layoutFile, nullptr, manager, parent);
    m_video = FindPageControl<DuiLib::CControlUI>(manager, m_root, L"PadPlayingVedioShow");
    m_tab = FindPageControl<DuiLib::CTabLayoutUI>(manager, m_root, L"Player_switch");
    m_browser = FindPageControl<DuiLib::CWebBrowserUI>(manager, m_root, L"PlayingAd_webBrowser");
    m_handler = std::make_unique<CCustomWebEventHandler>();
}

// The popup is closed before anything else goes, so no countdown window outlives the page.
CShowPlayerUI::~CShowPlayerUI() {
    CChildPage::Close(m_adPopup);
    // The browser goes with the control tree after this page's members: it must not keep the handler.
    if (m_browser != nullptr && m_browser->GetWebBrowserEventHandler() == m_handler.get())
        m_browser->SetWebBrowserEventHandler(nullptr);
}

DuiLib::CControlUI* CShowPlayerUI::CreateCustomControl(const std::wstring& className) {
    if (className == L"HorizontalLayout_Target")
        return new CHorizontalLayout_Target;
    return nullptr;
}

bool CShowPlayerUI::ShowsVideo() const {
    // With no tab control this is always false, so no input is forwarded and no picture is drawn.
    return m_tab != nullptr && m_tab->GetCurSel() == kTabVideo;
}

void CShowPlayerUI::SelectTab(int item) {
    if (m_tab != nullptr)
        m_tab->SelectItem(item);
}

// Can go negative once elapsed passes total; OnAdTimer skips the popup then. Example: total 15,
// elapsed 3 gives "12".
std::wstring CShowPlayerUI::SecondsLeftText() const {
    return std::to_wstring(m_adTotal - m_adElapsed);
}

void CShowPlayerUI::StartPlay(HWND mainWnd) {
    // The countdown restarts on every StartPlay, even when the pad lookup below fails.
    m_adElapsed = 0;
    // The pad is matched by padCode against the current code; with no match the user is told and
    // the tab stays as it was.
    const std::string current = GetSessionStore().GetCurrentPadCode();
    const std::vector<PadInfo> pads = GetSessionStore().GetPads();
    const auto pad =
        std::find_if(pads.begin(), pads.end(), [&](const PadInfo& p) { return p.padCode == current; });
    if (pad == pads.end()) {
        MessageBoxW(mainWnd, L"未找到你要控制的设备信息，请重新连接!", L"提示", MB_OK);
        return;
    }
    m_adTotal = pad->adPlayTime;
    // Only a grade "0" pad with a positive ad time gets the advertisement; every other pad goes
    // straight to the video tab.
    if (pad->padGrade == "0" && m_adTotal > 0) {
        SelectTab(kTabAdvertisement);
        if (m_browser != nullptr) {
            m_browser->SetWebBrowserEventHandler(m_handler.get());
            m_browser->Navigate2(L"about:blank");
            m_browser->Navigate2(Utf8ToWide("http://" + GetConfigValue("WebHost") + "/ad/index.html"));
        }
        // The popup is made before the timer starts; killing the timer first restarts the
        // one-second period from this call.
        ShowAdCountdown(POPUP_SHOW, mainWnd);
        ::KillTimer(mainWnd, TIMER_AD_COUNTDOWN);
        ::SetTimer(mainWnd, TIMER_AD_COUNTDOWN, kAdTickMs);
        return;
    }
    SelectTab(kTabVideo);
}

// Example: total 5 and the first frame at tick 3 switches to video at tick 5; a frame at tick 8
// makes TakeFrame switch, and the next tick kills the timer and closes the popup.
void CShowPlayerUI::OnAdTimer(HWND mainWnd) {
    ++m_adElapsed;
    // Once the remainder would be negative the popup keeps its last text, which stays at 0 while
    // the first picture is awaited.
    if (m_adPopup != nullptr && !m_adPopup->IsClosed() && m_adTotal - m_adElapsed >= 0)
        m_adPopup->SetAdSecondsText(SecondsLeftText());
    // The advertisement stays until the first picture is in.
    if (m_adElapsed >= m_adTotal && m_playing) {
        ::KillTimer(mainWnd, TIMER_AD_COUNTDOWN);
        ShowAdCountdown(POPUP_CLOSE, nullptr);
        SelectTab(kTabVideo);
        Invalidate();
    }
}

// POPUP_SHOW replaces any existing popup, so only one exists; POPUP_CLOSE closes it, and other
// modes do nothing.
void CShowPlayerUI::ShowAdCountdown(int mode, HWND parent) {
    if (mode == POPUP_SHOW) {
        CChildPage::Close(m_adPopup);
        // The popup is created as a child of the browser's host window, so it sits over the ad
        // page.
        HWND host = m_browser != nullptr ? m_browser->GetHostWindow() : nullptr;
        if (host == nullptr)
            host = parent;  // without a browser window the popup lies over the main window
        auto* popup = new CChildPage(parent);
        popup->SetLayoutFile(CChildPage::kAdTimeLayout);
        // A zero-sized window; on failure the page is released here and no popup is recorded.
        if (popup->Create(host, L"ShowPlayAdTime", kAdPopupStyle, 0, 0, 0, 0, 0) == nullptr) {
            CChildPage::Release(popup);
            return;
        }
        m_adPopup = popup;
        // Starts at total minus elapsed, e.g. "10" for a total of 10 at StartPlay.
        m_adPopup->SetAdSecondsText(SecondsLeftText());
        m_adPopup->ShowWindow(true, true);
    } else if (mode == POPUP_CLOSE) {
        CChildPage::Close(m_adPopup);
    }
}

void CShowPlayerUI::SetVideoSize(int width, int height) {
    m_width = width;
    m_height = height;
    // The old buffer is released before the new size is checked, so a rejected size leaves no
    // stale picture.
    m_frame.clear();
    m_frame.shrink_to_fit();
    // A size outside what a picture can have leaves no buffer, so nothing is copied or painted.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return;
    // Four bytes per pixel, multiplied in size_t: 720×1280 gives 3,686,400 bytes, and the largest,
    // 8192×8192, gives 268,435,456.
    m_frame.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

void CShowPlayerUI::TakeFrame(VideoFrame* frame) {
    // The record is deleted on every return path; only the pixel memory stays with the stream.
    std::unique_ptr<VideoFrame> record(frame);
    if (record == nullptr)
        return;
    // Taken before m_playing is set, so the first frame, or one arriving while the ad is still
    // shown, repaints the whole page.
    const bool wasShown = m_playing && ShowsVideo();
    m_playing = 1;
    // For pads without an ad the total is 0, so the first frame always switches to video.
    if (m_adElapsed >= m_adTotal)
        SelectTab(kTabVideo);
    // A swap needs the exchange vector to be the very memory behind pixels and all three sizes to
    // match; after it, the stream holds the previous picture for reuse.
    std::vector<std::uint8_t>* exchange = record->exchange;
    if (m_width > 0 && m_height > 0 && !m_frame.empty() && exchange != nullptr &&
        exchange->data() == record->pixels && exchange->size() == m_frame.size() &&
        static_cast<std::size_t>(record->size) == m_frame.size()) {
        // The stream's buffer becomes the view's, and the view's last one the stream's next: no copy.
        m_frame.swap(*exchange);
    } else if (m_width > 0 && m_height > 0 && !m_frame.empty() && record->pixels != nullptr &&
               record->size > 0) {
        // Copies at most the buffer's size; a shorter record leaves the tail of the previous
        // picture in place.
        const std::size_t count = std::min(static_cast<std::size_t>(record->size), m_frame.size());
        std::memcpy(m_frame.data(), record->pixels, count);
    }
    // While the picture is on show, a new one changes only the picture's place.
    if (wasShown && m_video != nullptr && m_manager != nullptr && !m_frame.empty()) {
        // Only the picture's rectangle is repainted, not the rest of the page.
        m_manager->InvalidateArea(PictureRect());
        return;
    }
    Invalidate();
}

// Example: a 720×1280 picture in a 600×1000 control at (10,20) gives (10,20,610,1020).
RECT CShowPlayerUI::PictureRect() const {
    const int width = std::max(0, std::min(m_width, m_video->GetWidth()));
    const int height = std::max(0, std::min(m_height, m_video->GetHeight()));
    return RECT{m_video->GetX(), m_video->GetY(), m_video->GetX() + width, m_video->GetY() + height};
}

// Input is forwarded only while playing with the video tab shown; every other case goes straight
// to the container.
void CShowPlayerUI::DoEvent(DuiLib::TEventUI& event) {
    if (m_playing && ShowsVideo()) {
        // Without a video control the event is dropped entirely, including the container's
        // handling.
        if (m_video == nullptr)
            return;
        int action = 0;
        if (event.Type == DuiLib::UIEVENT_MOUSEMOVE)
            action = POINTER_MOVE;
        else if (event.Type == DuiLib::UIEVENT_BUTTONDOWN)
            action = POINTER_DOWN;
        else if (event.Type == DuiLib::UIEVENT_BUTTONUP)
            action = POINTER_UP;
        if (action != 0) {
            // Coordinates are relative to the video control's top-left, which is where the picture
            // is drawn 1:1; points past the picture pass through unchanged.
            GetControlLink().SendPointer(action, static_cast<int>(event.ptMouse.x) - m_video->GetX(),
                                         static_cast<int>(event.ptMouse.y) - m_video->GetY());
        }
    }
    DuiLib::CContainerUI::DoEvent(event);
}

bool CShowPlayerUI::DrawsPicture() const {
    return m_playing && ShowsVideo() && m_video != nullptr && !m_frame.empty();
}

// Opaque only when the paint area lies wholly inside both the page and the picture's rectangle.
bool CShowPlayerUI::PaintsOpaque(const RECT& rcPaint) const {
    return DrawsPicture() && DuiLib::ContainsRect(m_rcItem, rcPaint) &&
           DuiLib::ContainsRect(PictureRect(), rcPaint);
}

void CShowPlayerUI::DoPaint(DuiLib::HDC hDC, const RECT& rcPaint) {
    RECT area{};
    // Paint requests that miss this control's rectangle draw nothing.
    if (!DuiLib::IntersectRect(&area, rcPaint, m_rcItem))
        return;
    // The container's painting is skipped whenever the picture is drawn, so area outside
    // PictureRect is not painted by this call.
    if (!DrawsPicture()) {
        DuiLib::CContainerUI::DoPaint(hDC, rcPaint);
        return;
    }
    DuiLib::BITMAPINFO info{};
    // 40 is the size of a BITMAPINFOHEADER.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = m_width;
    info.bmiHeader.biHeight = m_height;  // positive: rows bottom-up, as the buffer holds them
    info.bmiHeader.biPlanes = 1;
    // 32 bits with BI_RGB matches the buffer's four bytes per pixel.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = DuiLib::BI_RGB;
    // Straight from the frame buffer: a bitmap section per paint would be one more picture-sized
    // allocation and copy for every picture.
    const RECT at = PictureRect();
    // A control with no width or height gives an empty rectangle, and nothing is drawn.
    if (at.right > at.left && at.bottom > at.top)
        DuiLib::SetDIBitsToDevice(hDC, at.left, at.top, at.right - at.left, at.bottom - at.top, 0, 0, 0,
                                  static_cast<UINT>(m_height), m_frame.data(), &info, DuiLib::DIB_RGB_COLORS);
}
