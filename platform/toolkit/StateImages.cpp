/*
 * Stores a control's state image with a repaint, and draws the first usable image of several
 * candidates as a fallback chain.
 */
#include "platform/toolkit/StateImages.h"

namespace DuiLib {

void SetStateImage(CControlUI& control, std::wstring& slot, const std::wstring& image) {
    slot = image;
    control.Invalidate();
}

bool DrawFirstImage(CControlUI& control, HDC hDC, std::initializer_list<const std::wstring*> images) {
    for (const std::wstring* image : images) {
        if (image && !image->empty() && control.DrawImage(hDC, *image))
            return true;
    }
    return false;
}

}  // namespace DuiLib
