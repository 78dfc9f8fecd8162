// Small pieces that several pages and popups build the same way.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"

// The SMS button's text while it waits: "%d 秒后重试".
std::wstring RetryText(int seconds);

// A combo box item: a list label element with the text and tag, 35 pixels high.
DuiLib::CListLabelElementUI* NewComboItem(const std::wstring& text, UINT_PTR tag = 0);
