// What the display asks the X server directly, where SDL has no call for it.
#pragma once

#include <SDL.h>

namespace display {

// Whether the X server's keyboard focus is None on window's display: keys then reach no window at all.
// False when it cannot be told (not an X11 window).
bool KeyboardFocusIsNone(SDL_Window* window);

}  // namespace display
