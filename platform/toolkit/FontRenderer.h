// Text shaping for the canvas: fonts found through fontconfig, glyphs rendered and cached by FreeType.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/Canvas.h"

namespace DuiLib::textlayout {

// An anti-aliased glyph: rows x width coverage bytes (0-255), placed relative to the pen on the baseline.
struct Glyph {
    int width = 0;
    int rows = 0;
    int left = 0;  // pen x to the bitmap's left edge
    int top = 0;   // baseline to the bitmap's top edge (up is positive)
    int advance = 0;
    std::vector<std::uint8_t> coverage;
};

struct PlacedGlyph {
    std::shared_ptr<const Glyph> glyph;
    long x = 0;  // canvas position of the bitmap's top-left corner
    long y = 0;
};

struct Layout {
    std::vector<PlacedGlyph> glyphs;
    std::vector<RECT> underlines;
};

// Lays text out in rect by the DT_ flags. Glyphs stay valid after the call (shared with the cache).
void LayoutText(const std::wstring& text, const RECT& rect, const FontSpec& font, UINT format, Layout& out);

}  // namespace DuiLib::textlayout
