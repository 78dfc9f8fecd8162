// Turns SDL input events into the window messages the toolkit handles.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/win/WinTypes.h"

namespace display {

struct InputMessage {
    std::uint32_t windowId = 0;  // the SDL window the event belongs to
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The virtual key of an SDL key, or 0 for keys the toolkit does not use.
UINT VirtualKeyFromSdl(SDL_Keycode key);

// MK_ flags from SDL button and modifier states.
WPARAM MouseKeyFlags(std::uint32_t buttons, SDL_Keymod mods);

class CInputTranslator {
public:
    // The messages for one event (none for events that carry no input). mods is the modifier state when
    // the event is handled.
    std::vector<InputMessage> Translate(const SDL_Event& event, SDL_Keymod mods);

private:
    // Mouse buttons held, as SDL_BUTTON masks, followed event by event: the state SDL reports when the
    // event is handled may already include later presses.
    std::uint32_t buttons_ = 0;
};

}  // namespace display
