#include "platform/display/X11Focus.h"

#include <SDL_syswm.h>

// Last: Xlib's macros would clash with names above.
#include <X11/Xlib.h>

namespace display {

bool KeyboardFocusIsNone(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    // A round trip: the server has handled every request sent before it, a window just destroyed too.
    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(info.info.x11.display, &focus, &revertTo);
    return focus == None;
}

}  // namespace display
