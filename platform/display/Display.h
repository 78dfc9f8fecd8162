// The real window: shows each top-level window's picture in an X11 window and feeds mouse and keyboard
// input back to it as window messages. Without a display the program runs headless.
#pragma once

#include <functional>

#include "platform/win/WinTypes.h"

// Starts the display thread and installs it as the window host. False, and the program stays headless,
// when there is no DISPLAY or the video system cannot start. Starting twice is harmless. onLost is
// called once when the X server goes away (on the thread that found it gone; it must not block); the
// display shows nothing from then on and does not start again in this process.
bool StartDisplay(std::function<void()> onLost = {});
// Removes the window host and ends the display thread (its windows close). Safe when not started.
void StopDisplay();

// Decides whether a left press at client point (x, y) of a window is in its caption. A press in the
// caption drags the window once the pointer moves; released without moving, it reaches the window as
// a normal click (a button in the caption still works). The function runs on the display thread, so it
// may only read state that is safe to read from there. Without one, the caption is the skin's caption
// rectangle of the window's paint manager (read on the window's thread), or for windows without one
// and without a caption style the top 30 rows. An empty function restores that.
// The cursor the display shows as the system cursor now (IDC_ARROW, IDC_IBEAM, IDC_HAND; 0 before the
// toolkit chose one).
int GetShownCursor();
void SetCaptionHitTest(std::function<bool(HWND hwnd, int x, int y)> hitTest);
