/*
 * Keeps a process-wide map from window handle to WindowRecord under one mutex and composes window
 * pictures from it. ComposeInto walks the registered windows whose parent is the given one. It
 * draws each visible child-style window's rendered canvas at its accumulated offset, masked by the
 * window's region if it has one, and then recurses into it. It draws a non-child window only from
 * its layered picture, through cached runs. ChildWindowAt maps a point back to the deepest such
 * child that has a paint manager, and OffsetInAncestor and IsDescendant walk the parent chain of
 * child-style windows.
 */
#include "platform/toolkit/WindowRegistry.h"

#include <map>
#include <mutex>

#include "platform/toolkit/PaintManagerUI.h"
#include "platform/win/Window.h"

namespace DuiLib {

namespace {

std::mutex& RegistryLock() {
    static std::mutex m;
    return m;
}
// A std::map orders entries by handle value, so KnownWindows lists windows in that order and
// ComposeInto draws later entries over earlier ones.
std::map<HWND, WindowRecord>& Records() {
    static std::map<HWND, WindowRecord> r;
    return r;
}

bool IsChildStyle(HWND hwnd) {
    return (GetWindowStyle(hwnd) & WS_CHILD) != 0;
}

// The picture with the pixels outside the region made fully transparent.
Image MaskedPicture(const Image& picture, const CRegion& region) {
    // The row stride is width × 4, and byte 3 of each pixel is alpha. For example, pixel (2,1) of
    // a 10-wide picture has its alpha at (1 × 10 + 2) × 4 + 3 = 51.
    Image masked = picture;
    for (int py = 0; py < picture.height; ++py) {
        for (int px = 0; px < picture.width; ++px) {
            if (!region.Contains(px, py))
                masked.bgra[(size_t)(py * picture.width + px) * 4 + 3] = 0;
        }
    }
    return masked;
}

// Draws straight-alpha BGRA pixels over the canvas at (x, y), skipping pixels outside the region.
void BlendPicture(CCanvas& canvas, const Image& picture, int x, int y, const CRegion* region) {
    RECT dest{x, y, x + picture.width, y + picture.height};
    if (region)
        canvas.DrawImage(MaskedPicture(picture, *region), dest);
    else
        canvas.DrawImage(picture, dest);
}

void ComposeInto(HWND hwnd, CCanvas& canvas, POINT origin) {
    for (HWND w : KnownWindows()) {
        // Only direct, live, visible children of hwnd are drawn here, and deeper windows are drawn
        // by the recursion.
        if (w == hwnd || GetParent(w) != hwnd || !IsWindow(w) || !IsWindowVisible(w))
            continue;
        WindowRecord* rec = FindWindowRecord(w);
        if (IsChildStyle(w)) {
            // Offsets are relative to the parent and add up through origin. A child at (10,20)
            // inside one at (5,5) is drawn at (15,25).
            POINT off = ChildOffset(w);
            POINT at{origin.x + off.x, origin.y + off.y};
            // A child outside the part being painted (the clip) is there already.
            RECT own{};
            GetWindowRect(w, &own);
            const RECT placed{at.x, at.y, at.x + (own.right - own.left), at.y + (own.bottom - own.top)};
            const RECT clip = canvas.CurrentClip();
            if (placed.right <= clip.left || placed.left >= clip.right || placed.bottom <= clip.top ||
                placed.top >= clip.bottom)
                continue;
            if (rec && rec->manager) {
                CPaintManagerUI* m = rec->manager;
                // The child's manager renders first so its canvas is current, and Stride × Height
                // bytes of it are copied.
                m->Render();
                CCanvas& c = m->GetCanvas();
                if (c.Width() > 0 && c.Height() > 0) {
                    Image img;
                    img.width = c.Width();
                    img.height = c.Height();
                    img.bgra.assign(c.Bits(), c.Bits() + (size_t)c.Stride() * c.Height());
                    BlendPicture(canvas, img, at.x, at.y, rec->region.get());
                }
            }
            // The recursion runs even for a child without a manager, so that child's own children
            // still appear.
            ComposeInto(w, canvas, at);
        } else if (rec && rec->layered) {
            RECT own{}, mine{};
            GetWindowRect(hwnd, &own);
            GetWindowRect(w, &mine);
            // The masked picture and its runs are built on first use and then kept in the record.
            if (rec->region && !rec->maskedLayered)
                rec->maskedLayered =
                    std::make_shared<const Image>(MaskedPicture(*rec->layered, *rec->region));
            const Image& picture = rec->region ? *rec->maskedLayered : *rec->layered;
            // The decoration is composed again over every new picture below it: by its runs, so that
            // its clear inside costs nothing.
            if (!rec->layeredRuns)
                rec->layeredRuns = std::make_shared<const ImageRuns>(FindImageRuns(picture));
            // The layered window is placed by the difference between its rectangle and hwnd's,
            // shifted by origin.
            canvas.DrawImageRuns(picture, *rec->layeredRuns, origin.x + (int)(mine.left - own.left),
                                 origin.y + (int)(mine.top - own.top));
        }
    }
}

}  // namespace

// operator[] inserts an empty record for an unknown handle. The reference stays valid after the
// lock is released, since std::map nodes never move, until ForgetWindow erases that handle.
WindowRecord& WindowRecordOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    return Records()[hwnd];
}

// Never inserts, and returns null for an unknown handle.
WindowRecord* FindWindowRecord(HWND hwnd) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Records().find(hwnd);
    return it == Records().end() ? nullptr : &it->second;
}

void ForgetWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    Records().erase(hwnd);
}

// Returns a copy taken under the lock, so callers can iterate while records are added or erased.
std::vector<HWND> KnownWindows() {
    std::lock_guard<std::mutex> lock(RegistryLock());
    std::vector<HWND> out;
    for (auto& [h, rec] : Records())
        out.push_back(h);
    return out;
}

POINT ChildOffset(HWND child) {
    // The window table keeps a child's rectangle in its parent's client coordinates.
    RECT rc{};
    GetWindowRect(child, &rc);
    return POINT{rc.left, rc.top};
}

void ComposeChildren(HWND hwnd, CCanvas& canvas) {
    ComposeInto(hwnd, canvas, POINT{0, 0});
}

// Search starts from the topmost window. A hit child is searched first with the point made local
// to it, and is returned only if it has a manager; otherwise the search goes on to the siblings
// below it.
HWND ChildWindowAt(HWND hwnd, POINT pt) {
    std::vector<HWND> windows = KnownWindows();
    // Later windows lie over earlier ones.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        HWND w = *it;
        if (w == hwnd || GetParent(w) != hwnd || !IsChildStyle(w) || !IsWindow(w) || !IsWindowVisible(w))
            continue;
        RECT rc{};
        GetWindowRect(w, &rc);
        if (pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom)
            continue;
        POINT local{pt.x - rc.left, pt.y - rc.top};
        if (HWND deeper = ChildWindowAt(w, local))
            return deeper;
        WindowRecord* rec = FindWindowRecord(w);
        if (rec && rec->manager)
            return w;
    }
    return nullptr;
}

// Adds the offset of each child-style window from descendant up to, but not including, ancestor.
// The walk stops early at a non-child window or a null parent.
POINT OffsetInAncestor(HWND descendant, HWND ancestor) {
    POINT o{0, 0};
    for (HWND w = descendant; w && w != ancestor && IsChildStyle(w); w = GetParent(w)) {
        POINT off = ChildOffset(w);
        o.x += off.x;
        o.y += off.y;
    }
    return o;
}

// Returns true when some child-style window on the chain starting at window has ancestor as its
// parent. The chain ends at the first window without WS_CHILD.
bool IsDescendant(HWND window, HWND ancestor) {
    for (HWND w = window; w && IsChildStyle(w); w = GetParent(w)) {
        if (GetParent(w) == ancestor)
            return true;
    }
    return false;
}

}  // namespace DuiLib
