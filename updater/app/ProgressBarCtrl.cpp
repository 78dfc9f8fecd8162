/*
 * The picture progress bar answers to the class name ProgressBar and loads three skin pictures. It
 * paints them at the position taken from its current value, clipped to the area being repainted.
 */
#include "updater/app/ProgressBarCtrl.h"

#include "platform/toolkit/Gdi.h"
#include "platform/toolkit/RenderEngine.h"

std::wstring CProgressBarCtrl::GetClass() const {
    return L"ProgressBar";
}

void* CProgressBarCtrl::GetInterface(const std::wstring& name) {
    if (name == L"ProgressBar")
        return this;
    return CProgressUI::GetInterface(name);
}

void CProgressBarCtrl::LoadBarImages() {
    track_ = DuiLib::CRenderEngine::LoadImage(L"bar_track.png");
    fill_ = DuiLib::CRenderEngine::LoadImage(L"bar_fill.png");
    thumb_ = DuiLib::CRenderEngine::LoadImage(L"bar_thumb.png");
    if (fill_) {
        SetFixedWidth(fill_->width);
        SetFixedHeight(fill_->height);
    }
}

void CProgressBarCtrl::PaintStatusImage(DuiLib::HDC hDC) {
    DuiLib::CCanvas* canvas = hDC ? hDC->Canvas() : nullptr;
    if (!canvas || !HasImages())
        return;
    RECT clip;
    // Nothing is drawn when the bar lies outside the area being repainted.
    if (!DuiLib::IntersectRect(&clip, m_rcItem, m_rcPaint))
        return;
    const long left = m_rcItem.left;
    const long top = m_rcItem.top;
    const long width = m_rcItem.right - m_rcItem.left;
    const int pos = GetValue();
    // The value counts as a percentage of the track picture's width, not the bar's. For example, a
    // 200-pixel track at value 50 puts the position at x = 100.
    const long x = static_cast<long>(track_->width) * pos / 100;
    const long thumbW = thumb_->width;
    const long thumbH = thumb_->height;
    // The thumb starts half its width left of the position: at 0 it would stick out of the bar.
    canvas->PushClip(clip);
    canvas->DrawImage(*track_, RECT{left + x, top, left + width, top + track_->height});
    // Centres the thumb vertically on the track. A thumb taller than the track gets a negative
    // offset: track 10, thumb 16 gives -3, so it rises above the bar's top.
    const long thumbTop = (track_->height - thumbH) / 2;
    canvas->DrawImage(*thumb_, RECT{left + x - thumbW / 2, top + thumbTop, left + x - thumbW / 2 + thumbW,
                                    top + thumbTop + thumbH});
    canvas->DrawImage(*fill_, RECT{left, top, left + x + thumbW / 2, top + fill_->height});
    canvas->PopClip();
}
