/*
 * Puts one process-wide display host behind free functions. StartDisplay needs a nonempty DISPLAY
 * variable, starts the host and installs it as the window host. StopDisplay removes it only while
 * it is still the installed host, then stops it.
 */
#include "platform/display/Display.h"

#include <cstdlib>

#include "platform/display/DisplayHost.h"
#include "platform/toolkit/WindowWnd.h"

namespace {

display::CDisplayHost& Host() {
    static display::CDisplayHost host;
    return host;
}

}  // namespace

bool StartDisplay(std::function<void()> onLost) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return false;
    }
    SIZE screen;
    if (!Host().Start(&screen, std::move(onLost))) {
        return false;
    }
    // A start that reports no width leaves the toolkit's screen size unchanged.
    if (screen.cx > 0) {
        DuiLib::CWindowWnd::SetScreenSize(screen);  // windows are centred on the real screen
    }
    SetWindowHost(&Host());
    return true;
}

void StopDisplay() {
    if (GetWindowHost() == &Host()) {
        SetWindowHost(nullptr);
    }
    Host().Stop();
}

int GetShownCursor() {
    return Host().ShownCursor();
}

void SetCaptionHitTest(std::function<bool(HWND hwnd, int x, int y)> hitTest) {
    Host().SetCaptionHitTest(std::move(hitTest));
}
