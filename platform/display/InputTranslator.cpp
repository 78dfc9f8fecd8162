/*
 * Translates SDL input events into the window messages the toolkit handles. Translate switches on
 * the event type: mouse motion, left and right buttons, the wheel and mapped keys each give one
 * message, text input gives one WM_CHAR per code point, and anything else gives none. The
 * translator keeps its own mask of held buttons, updated by motion and button events, so each
 * message's MK_ flags match the presses up to that event. VirtualKeyFromSdl and MouseKeyFlags are
 * the mappings it uses.
 */
#include "platform/display/InputTranslator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

namespace display {

namespace {

// TextToChars reads each 4-byte UTF-32LE unit straight into a uint32_t and sends it as a wide
// character, which only matches with 4-byte wchar_t and little-endian order.
static_assert(sizeof(wchar_t) == 4 && std::endian::native == std::endian::little,
              "wide text is UTF-32 in host order");

// Bit 30 is the previous key state, set on auto-repeated key downs; key ups set it together with
// bit 31, the transition state.
constexpr LPARAM kKeyRepeatBit = LPARAM{1} << 30;
constexpr LPARAM kKeyUpBits = (LPARAM{1} << 30) | (LPARAM{1} << 31);
// One wheel notch.
constexpr int kWheelDelta = 120;

// x goes in the low word of lParam, y in the high word.
InputMessage Mouse(std::uint32_t windowId, UINT message, WPARAM wParam, int x, int y) {
    return {windowId, message, wParam, MAKELPARAM(x, y)};
}

std::vector<InputMessage> TextToChars(const SDL_TextInputEvent& text) {
    std::vector<InputMessage> out;
    std::size_t length = SDL_strlen(text.text);
    // Empty text gives no messages and skips the conversion.
    if (length == 0) {
        return out;
    }
    // Converting length + 1 bytes carries the terminator along; the buffer goes back through
    // SDL_free on every return path.
    std::unique_ptr<char, decltype(&SDL_free)> utf32(
        SDL_iconv_string("UTF-32LE", "UTF-8", text.text, length + 1), &SDL_free);
    // A failed conversion gives no messages.
    if (!utf32) {
        return out;
    }
    // The converted text ends with the converted terminator.
    const char* bytes = utf32.get();
    for (std::size_t i = 0;; i += 4) {
        std::uint32_t codePoint;
        // Copied rather than cast because the converted buffer need not be aligned for a uint32_t.
        SDL_memcpy(&codePoint, bytes + i, 4);
        if (codePoint == 0) {
            break;
        }
        // lParam 1 is a repeat count of one.
        out.push_back({text.windowID, WM_CHAR, codePoint, 1});
    }
    return out;
}

}  // namespace

// Letters and digits map by offset, e.g. SDLK_c gives 'A' + 2 = 'C'. Both Enter keys, both shifts
// and both controls map to one key each. Anything else gives 0, which Translate drops.
UINT VirtualKeyFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<UINT>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<UINT>('0' + (key - SDLK_0));
    }
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_END:
            return VK_END;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        default:
            return 0;
    }
}

// Only the left and right buttons, Shift and Ctrl become flags; other buttons and Alt are ignored.
WPARAM MouseKeyFlags(std::uint32_t buttons, SDL_Keymod mods) {
    WPARAM flags = 0;
    if (buttons & SDL_BUTTON_LMASK) {
        flags |= MK_LBUTTON;
    }
    if (buttons & SDL_BUTTON_RMASK) {
        flags |= MK_RBUTTON;
    }
    if (mods & KMOD_SHIFT) {
        flags |= MK_SHIFT;
    }
    if (mods & KMOD_CTRL) {
        flags |= MK_CONTROL;
    }
    return flags;
}

std::vector<InputMessage> CInputTranslator::Translate(const SDL_Event& event, SDL_Keymod mods) {
    switch (event.type) {
        case SDL_MOUSEMOTION: {
            const SDL_MouseMotionEvent& m = event.motion;
            // Motion reports the full button state, so the mask is taken from it.
            buttons_ = m.state;
            return {Mouse(m.windowID, WM_MOUSEMOVE, MouseKeyFlags(buttons_, mods), m.x, m.y)};
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const SDL_MouseButtonEvent& b = event.button;
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            if (down) {
                // The mask changes before the flags are built: a left press carries MK_LBUTTON,
                // its release no longer does.
                buttons_ |= SDL_BUTTON(b.button);
            } else {
                buttons_ &= ~SDL_BUTTON(b.button);
            }
            // The second press of a double click (and of every later pair) is a double-click message.
            bool second = down && b.clicks >= 2 && b.clicks % 2 == 0;
            UINT message;
            // With clicks 1, 2, 3, 4 the presses give DOWN, DBLCLK, DOWN, DBLCLK.
            if (b.button == SDL_BUTTON_LEFT) {
                message = !down ? WM_LBUTTONUP : second ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
            } else if (b.button == SDL_BUTTON_RIGHT) {
                message = !down ? WM_RBUTTONUP : second ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
            } else {
                // Other buttons still update the mask but send no message.
                return {};
            }
            return {Mouse(b.windowID, message, MouseKeyFlags(buttons_, mods), b.x, b.y)};
        }
        case SDL_MOUSEWHEEL: {
            const SDL_MouseWheelEvent& w = event.wheel;
            float notches = w.preciseY;
            if (w.direction == SDL_MOUSEWHEEL_FLIPPED) {
                notches = -notches;
            }
            // Half a notch gives 60; 0.004 notches round to 0 and send nothing.
            long delta = std::lround(notches * kWheelDelta);
            if (delta == 0) {
                return {};
            }
            // The delta travels as a signed 16-bit high word: one notch down, -120, becomes
            // 0xFF88.
            delta = std::clamp(delta, -32768L, 32767L);
            WPARAM wParam =
                MAKEWPARAM(static_cast<unsigned>(MouseKeyFlags(buttons_, mods)),
                           static_cast<unsigned>(static_cast<std::uint16_t>(static_cast<short>(delta))));
            return {Mouse(w.windowID, WM_MOUSEWHEEL, wParam, w.mouseX, w.mouseY)};
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_KeyboardEvent& k = event.key;
            UINT vk = VirtualKeyFromSdl(k.keysym.sym);
            if (vk == 0) {
                return {};
            }
            if (event.type == SDL_KEYDOWN) {
                // Repeat count 1, with bit 30 when SDL marks the key down as auto-repeat.
                return {{k.windowID, WM_KEYDOWN, vk, 1 | (k.repeat ? kKeyRepeatBit : 0)}};
            }
            return {{k.windowID, WM_KEYUP, vk, 1 | kKeyUpBits}};
        }
        case SDL_TEXTINPUT:
            return TextToChars(event.text);
        default:
            return {};
    }
}

}  // namespace display
