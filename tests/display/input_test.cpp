// Input events become the window messages the toolkit reads.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "platform/display/InputTranslator.h"

namespace display {
namespace {

// Builds a mouse-button event for window 7, the id every case checks on the output. `clicks`
// carries SDL's press count, and the cases expect a double-click message only when that count is
// 2.
SDL_Event Button(bool down, Uint8 button, Uint8 clicks, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = 7;
    e.button.button = button;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Sets both the whole-notch `y` and `preciseY` from the same value, so 0.5 gives `y` of 0 but
// `preciseY` of 0.5. The wheel test expects a delta of 60 for it, which only the precise value
// gives (0.5 × 120).
SDL_Event Wheel(float notches, Uint32 direction, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = 7;
    e.wheel.y = static_cast<Sint32>(notches);
    e.wheel.preciseY = notches;
    e.wheel.direction = direction;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}

// `repeat` becomes 1 for an auto-repeated press, and the key test expects bit 30 of lParam to be
// set for such a press.
SDL_Event Key(bool down, SDL_Keycode key, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = 7;
    e.key.keysym.sym = key;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// Copies at most one byte less than the buffer holds, and the zeroed event keeps that last byte 0,
// so an over-long string is cut but stays terminated.
SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = 7;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

// Each case uses a fresh translator, so no button is left held from an earlier case. A release
// therefore reports no buttons (wParam 0), and a press reports only its own button plus the shift
// and control flags. Either side's modifier counts: left shift with right control gives MK_SHIFT |
// MK_CONTROL.
TEST(InputTranslator, ButtonPressesCarryClientPointAndHeldKeys) {
    struct Case {
        const char* what;
        SDL_Event event;
        SDL_Keymod mods;
        UINT message;
        WPARAM wParam;
        int x, y;
    };
    const Case cases[] = {
        {"left press", Button(true, SDL_BUTTON_LEFT, 1, 12, 34), KMOD_NONE, WM_LBUTTONDOWN, MK_LBUTTON, 12,
         34},
        {"left release", Button(false, SDL_BUTTON_LEFT, 1, 12, 34), KMOD_NONE, WM_LBUTTONUP, 0, 12, 34},
        {"second press is a double click", Button(true, SDL_BUTTON_LEFT, 2, 5, 6), KMOD_NONE,
         WM_LBUTTONDBLCLK, MK_LBUTTON, 5, 6},
        {"third press starts anew", Button(true, SDL_BUTTON_LEFT, 3, 5, 6), KMOD_NONE, WM_LBUTTONDOWN,
         MK_LBUTTON, 5, 6},
        {"right press with shift and control", Button(true, SDL_BUTTON_RIGHT, 1, 1, 2),
         SDL_Keymod(KMOD_LSHIFT | KMOD_RCTRL), WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT | MK_CONTROL, 1, 2},
        {"right double click", Button(true, SDL_BUTTON_RIGHT, 2, 1, 2), KMOD_NONE, WM_RBUTTONDBLCLK,
         MK_RBUTTON, 1, 2},
        // While the pointer is held outside the window, points are negative.
        {"release left of the window", Button(false, SDL_BUTTON_LEFT, 1, -15, 300), KMOD_NONE, WM_LBUTTONUP,
         0, -15, 300},
    };
    for (const Case& c : cases) {
        CInputTranslator translator;
        auto out = translator.Translate(c.event, c.mods);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(out[0].windowId, 7u) << c.what;
        EXPECT_EQ(out[0].message, c.message) << c.what;
        EXPECT_EQ(out[0].wParam, c.wParam) << c.what;
        // GET_X_LPARAM sign-extends the low word, which is what lets the -15 of a release outside
        // the window read back as negative.
        EXPECT_EQ(GET_X_LPARAM(out[0].lParam), c.x) << c.what;
        EXPECT_EQ(GET_Y_LPARAM(out[0].lParam), c.y) << c.what;
    }
}

// Held buttons come from the translator's own record of earlier presses and releases, not from the
// modifiers argument. After left down then right down, the right press reports both buttons; after
// left up, only the right button remains.
TEST(InputTranslator, HeldButtonsFollowTheEventsNotTheCurrentState) {
    CInputTranslator translator;
    translator.Translate(Button(true, SDL_BUTTON_LEFT, 1, 0, 0), KMOD_NONE);
    auto right = translator.Translate(Button(true, SDL_BUTTON_RIGHT, 1, 0, 0), KMOD_NONE);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].wParam, WPARAM{MK_LBUTTON | MK_RBUTTON});
    auto up = translator.Translate(Button(false, SDL_BUTTON_LEFT, 1, 0, 0), KMOD_NONE);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].wParam, WPARAM{MK_RBUTTON});
    // The wheel reports the buttons still held.
    auto wheel = translator.Translate(Wheel(1, SDL_MOUSEWHEEL_NORMAL, 0, 0), KMOD_NONE);
    ASSERT_EQ(wheel.size(), 1u);
    // For the wheel, the held buttons sit in the low word only, because the high word carries the
    // delta.
    EXPECT_EQ(LOWORD(wheel[0].wParam), unsigned{MK_RBUTTON});
    // The middle button has no message.
    EXPECT_TRUE(translator.Translate(Button(true, SDL_BUTTON_MIDDLE, 1, 0, 0), KMOD_NONE).empty());
}

// The delta is the precise notch count times 120, negated when the direction is flipped. For
// example, 1 flipped gives -120 and -3 normal gives -360. The high word is read back as a short to
// recover the sign.
TEST(InputTranslator, WheelGivesSignedDeltaOf120PerNotch) {
    struct Case {
        float notches;
        Uint32 direction;
        int delta;
    };
    const Case cases[] = {
        {1, SDL_MOUSEWHEEL_NORMAL, 120},   {-1, SDL_MOUSEWHEEL_NORMAL, -120},
        {-3, SDL_MOUSEWHEEL_NORMAL, -360}, {1, SDL_MOUSEWHEEL_FLIPPED, -120},
        {0.5f, SDL_MOUSEWHEEL_NORMAL, 60},
    };
    for (const Case& c : cases) {
        CInputTranslator translator;
        auto out = translator.Translate(Wheel(c.notches, c.direction, 40, 50), KMOD_NONE);
        ASSERT_EQ(out.size(), 1u) << c.notches;
        EXPECT_EQ(out[0].message, WM_MOUSEWHEEL);
        EXPECT_EQ(static_cast<short>(HIWORD(out[0].wParam)), c.delta) << c.notches;
        EXPECT_EQ(GET_X_LPARAM(out[0].lParam), 40);
        EXPECT_EQ(GET_Y_LPARAM(out[0].lParam), 50);
    }
    CInputTranslator translator;
    // Zero movement yields no message at all, rather than a message with a delta of 0.
    EXPECT_TRUE(translator.Translate(Wheel(0, SDL_MOUSEWHEEL_NORMAL, 0, 0), KMOD_NONE).empty());
}

// Named keys map to their virtual-key codes, and keypad Enter folds into VK_RETURN. Letters map to
// upper-case ASCII ('a' to 'A') and digits to their own characters. Each key's release must carry
// the same code as its press.
TEST(InputTranslator, KeysBecomeVirtualKeys) {
    struct Case {
        SDL_Keycode key;
        UINT vk;
    };
    const Case cases[] = {
        {SDLK_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, VK_RETURN},
        {SDLK_ESCAPE, VK_ESCAPE},
        {SDLK_BACKSPACE, VK_BACK},
        {SDLK_TAB, VK_TAB},
        {SDLK_DELETE, VK_DELETE},
        {SDLK_LEFT, VK_LEFT},
        {SDLK_RIGHT, VK_RIGHT},
        {SDLK_UP, VK_UP},
        {SDLK_DOWN, VK_DOWN},
        {SDLK_HOME, VK_HOME},
        {SDLK_END, VK_END},
        {SDLK_a, 'A'},
        {SDLK_z, 'Z'},
        {SDLK_0, '0'},
        {SDLK_9, '9'},
    };
    for (const Case& c : cases) {
        CInputTranslator translator;
        auto down = translator.Translate(Key(true, c.key), KMOD_NONE);
        ASSERT_EQ(down.size(), 1u) << c.key;
        EXPECT_EQ(down[0].message, WM_KEYDOWN);
        EXPECT_EQ(down[0].wParam, c.vk) << c.key;
        auto up = translator.Translate(Key(false, c.key), KMOD_NONE);
        ASSERT_EQ(up.size(), 1u) << c.key;
        EXPECT_EQ(up[0].message, WM_KEYUP);
        EXPECT_EQ(up[0].wParam, c.vk) << c.key;
    }
    CInputTranslator translator;
    // A key outside the mapping, such as F5, produces no message.
    EXPECT_TRUE(translator.Translate(Key(true, SDLK_F5), KMOD_NONE).empty());
    auto repeat = translator.Translate(Key(true, SDLK_LEFT, true), KMOD_NONE);
    ASSERT_EQ(repeat.size(), 1u);
    EXPECT_NE(repeat[0].lParam & (LPARAM{1} << 30), 0);
}

// The UTF-8 text is decoded into whole code points, one WM_CHAR each. The character outside the
// basic plane therefore arrives as the single value 0x1F600, not as a UTF-16 surrogate pair, and
// the two-byte and three-byte sequences give 0xE9 and 0x4E2D.
TEST(InputTranslator, TextBecomesOneCharMessagePerCodePoint) {
    CInputTranslator translator;
    // "a", "é", "中", and a character outside the basic plane.
    auto out = translator.Translate(Text("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), KMOD_NONE);
    std::vector<WPARAM> chars;
    for (const auto& m : out) {
        EXPECT_EQ(m.message, WM_CHAR);
        EXPECT_EQ(m.windowId, 7u);
        chars.push_back(m.wParam);
    }
    // The expected values are in the same order as the characters in the string, so the messages
    // must come out in text order.
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 0xE9, 0x4E2D, 0x1F600}));
}

}  // namespace
}  // namespace display
