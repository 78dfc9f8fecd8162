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
std::map<HWND, WindowRecord>& Records() {
    static std::map<HWND, WindowRecord> r;
    return r;
}

bool IsChildStyle(HWND hwnd) { return (GetWindowStyle(hwnd) & WS_CHILD) != 0; }

// Draws straight-alpha BGRA pixels over the canvas at (x, y), skipping pixels outside the region.
void BlendPicture(CCanvas& canvas, const Image& picture, int x, int y, const CRegion* region) {
    Image masked;
    const Image* use = &picture;
    if (region) {
        masked = picture;
        for (int py = 0; py < picture.height; ++py) {
            for (int px = 0; px < picture.width; ++px) {
                if (!region->Contains(px, py)) masked.bgra[(size_t)(py * picture.width + px) * 4 + 3] = 0;
            }
        }
        use = &masked;
    }
    RECT dest{x, y, x + picture.width, y + picture.height};
    canvas.DrawImage(*use, dest);
}

void ComposeInto(HWND hwnd, CCanvas& canvas, POINT origin) {
    for (HWND w : KnownWindows()) {
        if (w == hwnd || GetParent(w) != hwnd || !IsWindow(w) || !IsWindowVisible(w)) continue;
        WindowRecord* rec = FindWindowRecord(w);
        if (IsChildStyle(w)) {
            POINT off = ChildOffset(w);
            POINT at{origin.x + off.x, origin.y + off.y};
            if (rec && rec->manager) {
                CPaintManagerUI* m = rec->manager;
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
            ComposeInto(w, canvas, at);
        } else if (rec && rec->layered) {
            RECT own{}, mine{};
            GetWindowRect(hwnd, &own);
            GetWindowRect(w, &mine);
            BlendPicture(canvas, *rec->layered, origin.x + (int)(mine.left - own.left),
                         origin.y + (int)(mine.top - own.top), rec->region.get());
        }
    }
}

}  // namespace

WindowRecord& WindowRecordOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    return Records()[hwnd];
}

WindowRecord* FindWindowRecord(HWND hwnd) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto it = Records().find(hwnd);
    return it == Records().end() ? nullptr : &it->second;
}

void ForgetWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(RegistryLock());
    Records().erase(hwnd);
}

std::vector<HWND> KnownWindows() {
    std::lock_guard<std::mutex> lock(RegistryLock());
    std::vector<HWND> out;
    for (auto& [h, rec] : Records()) out.push_back(h);
    return out;
}

POINT ChildOffset(HWND child) {
    // The window table keeps a child's rectangle in its parent's client coordinates.
    RECT rc{};
    GetWindowRect(child, &rc);
    return POINT{rc.left, rc.top};
}

void ComposeChildren(HWND hwnd, CCanvas& canvas) { ComposeInto(hwnd, canvas, POINT{0, 0}); }

}  // namespace DuiLib
