// Toolkit-side records of windows: their paint managers, layered pictures and regions, and where a
// window lies inside the window that composes it.
#pragma once

#include <memory>
#include <vector>

#include "platform/toolkit/Canvas.h"
#include "platform/toolkit/Gdi.h"

namespace DuiLib {

class CPaintManagerUI;

struct WindowRecord {
    CPaintManagerUI* manager = nullptr;
    std::shared_ptr<Image> layered;  // picture given by UpdateLayeredWindow (straight alpha)
    std::unique_ptr<CRegion> region;
    // The layered picture with what lies outside the region made clear: made at the first compose
    // after either changes, so a present does not mask the whole picture again.
    std::shared_ptr<const Image> maskedLayered;
    // Where the picture that is composed (masked or not) is not clear, found with it.
    std::shared_ptr<const ImageRuns> layeredRuns;
};

WindowRecord& WindowRecordOf(HWND hwnd);    // made on first use
WindowRecord* FindWindowRecord(HWND hwnd);  // null when none
void ForgetWindow(HWND hwnd);
std::vector<HWND> KnownWindows();

// A child window's top-left in its parent's client coordinates.
POINT ChildOffset(HWND child);
// The deepest visible child window (with a paint manager) below hwnd at a point of hwnd's client
// area; null when the point is over hwnd itself.
HWND ChildWindowAt(HWND hwnd, POINT pt);
// Where a descendant window's client area starts in an ancestor's client coordinates.
POINT OffsetInAncestor(HWND descendant, HWND ancestor);
bool IsDescendant(HWND window, HWND ancestor);
// Composites the visible child windows (recursively) and owned layered windows of hwnd over the
// canvas, which holds hwnd's own picture.
void ComposeChildren(HWND hwnd, CCanvas& canvas);

}  // namespace DuiLib
