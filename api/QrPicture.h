// The QR-code picture of the charge page.
#pragma once

#include <memory>
#include <string>

// A picture of (4n) x (4n) pixels, 3 bytes per pixel, rows of 12n bytes, top row first, black dark
// modules on white, no quiet zone. moduleCount receives n. Null when the text cannot be encoded
// (too long for any QR version) or memory runs out.
std::unique_ptr<unsigned char[]> MakeQrBitmap(const std::string& text, int& moduleCount);
