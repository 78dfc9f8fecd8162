/*
 * Draws a button's face from an animated picture instead of its state images. The file is loaded
 * only once a paint manager is present: DoInit, SetGifImage and SetVisible call LoadGif and
 * ArmTimer. Each timer tick advances m_nFrame, re-arms the timer with the next frame's delay and
 * repaints. m_bTimerArmed records a set timer so that hiding and destruction kill it.
 */
#include "platform/toolkit/ButtonGifUI.h"

#include <algorithm>

#include "platform/toolkit/PaintManagerUI.h"

namespace DuiLib {

CButtonGifUI::CButtonGifUI() = default;

// The timer is killed only if one was set while a manager is held.
CButtonGifUI::~CButtonGifUI() {
    if (m_pManager && m_bTimerArmed)
        m_pManager->KillTimer(this, kAnimationTimerId);
}

std::wstring CButtonGifUI::GetClass() const {
    return L"ButtonGif";
}

void* CButtonGifUI::GetInterface(const std::wstring& name) {
    if (name == L"ButtonGif")
        return this;
    return CButtonUI::GetInterface(name);
}

void CButtonGifUI::SetGifImage(const std::wstring& file) {
    m_sGifImage = file;
    // LoadGif returns early while m_gif is set, so the old animation is dropped first.
    m_gif.reset();
    m_nFrame = 0;
    if (m_pManager) {
        LoadGif();
        ArmTimer();
    }
    Invalidate();
}

int CButtonGifUI::GetFrameCount() const {
    return m_gif ? (int)m_gif->frames.size() : 0;
}

void CButtonGifUI::LoadGif() {
    if (m_gif || m_sGifImage.empty())
        return;
    TImageDescription d = CRenderEngine::ParseImageString(m_sGifImage);
    std::string path =
        m_pManager ? m_pManager->ResolvePicture(d.file) : CPaintManagerUI::ResolveImagePath(d.file);
    if (!path.empty())
        m_gif = LoadAnimatedImageFile(path);
}

void CButtonGifUI::ArmTimer() {
    if (!m_pManager || !m_gif || m_gif->frames.size() < 2 || !IsVisible())
        return;
    // A frame delay of 0 or 10 ms gives a 20 ms tick; files without delays tick every 100 ms.
    int delay = m_gif->delaysMs.empty() ? 100 : m_gif->delaysMs[(size_t)m_nFrame % m_gif->delaysMs.size()];
    m_bTimerArmed = m_pManager->SetTimer(this, kAnimationTimerId, (UINT)std::max(delay, 20));
}

void CButtonGifUI::DoInit() {
    CButtonUI::DoInit();
    LoadGif();
    ArmTimer();
}

void CButtonGifUI::SetVisible(bool bVisible) {
    CButtonUI::SetVisible(bVisible);
    if (!m_pManager)
        return;
    if (IsVisible()) {
        ArmTimer();
    } else if (m_bTimerArmed) {
        m_pManager->KillTimer(this, kAnimationTimerId);
        m_bTimerArmed = false;
    }
}

void CButtonGifUI::DoEvent(TEventUI& event) {
    // Animation ticks are consumed here even without a picture and never reach CButtonUI.
    if (event.Type == UIEVENT_TIMER && event.wParam == kAnimationTimerId) {
        if (m_gif && !m_gif->frames.empty()) {
            m_nFrame = (m_nFrame + 1) % (int)m_gif->frames.size();
            ArmTimer();
            Invalidate();
        }
        return;
    }
    CButtonUI::DoEvent(event);
}

void CButtonGifUI::PaintStatusImage(HDC hDC) {
    if (m_gif && !m_gif->frames.empty() && hDC && hDC->Canvas()) {
        const Image& frame = m_gif->frames[(size_t)m_nFrame % m_gif->frames.size()];
        hDC->Canvas()->DrawImage(frame, m_rcItem);
        return;
    }
    CButtonUI::PaintStatusImage(hDC);
}

void CButtonGifUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
    // bkimage or normalimage count only while no animation is set and the value is longer than
    // four characters and ends in .gif or .GIF.
    if (name == L"gifimage" ||
        ((name == L"bkimage" || name == L"normalimage") && m_sGifImage.empty() && value.size() > 4 &&
         (value.substr(value.size() - 4) == L".gif" || value.substr(value.size() - 4) == L".GIF"))) {
        SetGifImage(value);
        return;
    }
    CButtonUI::SetAttribute(name, value);
}

}  // namespace DuiLib
