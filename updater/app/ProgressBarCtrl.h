// The dialog's picture progress bar: a track from the position to the right end, a fill from the left
// end to the position, and a thumb centred on the position, drawn on the canvas and clipped to the bar.
#pragma once

#include <memory>

#include "platform/toolkit/Canvas.h"
#include "platform/toolkit/ProgressUI.h"

class CProgressBarCtrl : public DuiLib::CProgressUI {
public:
    std::wstring GetClass() const override;  // "ProgressBar"
    void* GetInterface(const std::wstring& name) override;

    // Loads the track, fill and thumb pictures of the skin; a missing one stays empty. With the fill
    // there, the bar takes its size.
    void LoadBarImages();
    bool HasImages() const { return track_ && fill_ && thumb_; }
    // Draws the three pictures; nothing at all unless all three are loaded.
    void PaintStatusImage(DuiLib::HDC hDC) override;

private:
    std::shared_ptr<const DuiLib::Image> track_;
    std::shared_ptr<const DuiLib::Image> fill_;
    std::shared_ptr<const DuiLib::Image> thumb_;
};
