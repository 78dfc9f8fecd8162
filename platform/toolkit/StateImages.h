// Helpers for controls that draw an image by state (normal, hot, pushed, focused, disabled, ...).
#pragma once

#include <initializer_list>
#include <string>

#include "platform/toolkit/ControlUI.h"

namespace DuiLib {

// Stores one of the control's image descriptions and repaints the control.
void SetStateImage(CControlUI& control, std::wstring& slot, const std::wstring& image);

// Tries the images in order, skipping null and empty ones, until one draws; true when one did.
bool DrawFirstImage(CControlUI& control, HDC hDC, std::initializer_list<const std::wstring*> images);

}  // namespace DuiLib
