// The real window: shows each top-level window's picture in an X11 window and feeds mouse and keyboard
// input back to it as window messages. Without a display the program runs headless.
#pragma once

#include <functional>

#include "platform/win/WinTypes.h"

// Starts the display thread and installs it as the window host. False, and the program stays headless,
// when there is no DISPLAY or the video system cannot start. Starting twice is harmless.
bool StartDisplay();
// Removes the window host and ends the display thread (its windows close). Safe when not started.
void StopDisplay();

// Decides whether a left press at client point (x, y) of a window is in its caption, which drags the
// window instead of reaching it as mouse input. It runs on the display thread, so it must only read
// state that is safe to read from there. Without one, the top 30 pixels of a window without a
// caption style are its caption. An empty function restores that.
void SetCaptionHitTest(std::function<bool(HWND hwnd, int x, int y)> hitTest);
