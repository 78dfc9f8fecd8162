// The texts of the updater's result boxes, chosen by step and code.
#pragma once

#include <string>

// Steps: 1 version check and download, 2 unpacking, 3 file list, 4 install.
std::wstring GetResultText(int step, int code);
