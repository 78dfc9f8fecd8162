// A software BGRA canvas, the drawing surface of every toolkit window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/WinTypes.h"

namespace DuiLib {

// Colours are 0xAARRGGBB. Pixels in memory are B, G, R, A bytes (straight alpha).
using ARGB = std::uint32_t;

// Text layout flags (the DT_ values of the drawing calls).
enum : UINT {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};

struct FontSpec {
    int size = 12;  // pixel height of the em box
    bool bold = false;
    bool underline = false;
};

// A decoded picture: width*height BGRA pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// An animated picture (GIF): frames of equal size with their delays.
struct AnimatedImage {
    int width = 0;
    int height = 0;
    std::vector<Image> frames;
    std::vector<int> delaysMs;
};

// Where a picture is not clear: for each row, the runs of pixels whose alpha is not 0. Drawing a picture
// by its runs passes over its clear parts (the inside of a frame) without reading them.
struct ImageRuns {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rowStart;     // height + 1 positions in spans
    std::vector<std::pair<int, int>> spans;  // each run's first column and the column after its last
};
ImageRuns FindImageRuns(const Image& image);

class CCanvas {
public:
    CCanvas() = default;
    // The largest side a canvas takes (a window or skin asking for more gets this): 64 MiB at most.
    static constexpr int kMaxSide = 4096;

    CCanvas(int width, int height);
    void Resize(int width, int height);  // contents become transparent black; sides capped at kMaxSide
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return width_ * 4; }
    std::uint8_t* Bits() { return pixels_.data(); }
    const std::uint8_t* Bits() const { return pixels_.data(); }
    ARGB GetPixel(int x, int y) const;  // 0 outside

    // Drawing is clipped to the canvas and to the innermost clip rectangle.
    void PushClip(const RECT& rect);  // intersected with the current clip
    void PopClip();
    RECT CurrentClip() const;

    void Clear(ARGB color);                       // sets every pixel of the current clip, no blending
    void FillRect(const RECT& rect, ARGB color);  // alpha-blended
    void DrawBorder(const RECT& rect, int width, ARGB color);
    // Draws the src part of image (empty src: all of it) scaled into dest, alpha-blended. corners
    // (left, top, right, bottom widths) keep the picture's edges unscaled (nine-part stretching).
    // fade 0-255 multiplies the picture's alpha.
    void DrawImage(const Image& image, const RECT& dest, const RECT* src = nullptr,
                   const RECT* corners = nullptr, std::uint8_t fade = 255);
    // Draws the whole image unscaled with its top-left at x, y, as DrawImage does, reading only its
    // runs (found for this image).
    void DrawImageRuns(const Image& image, const ImageRuns& runs, int x, int y);
    // Copies 32-bit pixels (B, G, R, x) into dest, scaling when sizes differ; bottomUp for pictures
    // stored last row first (device-independent bitmaps). Opaque.
    void BlitPixels(const RECT& dest, const std::uint8_t* bgra, int width, int height, int stride,
                    bool bottomUp);
    // Draws text (UTF-32) laid out in rect by the DT_ flags.
    void DrawText(const std::wstring& text, const RECT& rect, ARGB color, const FontSpec& font, UINT format);

private:
    // Sets the pixels of l..r x t..b (inside the canvas) to color, no blending.
    void FillSolid(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, ARGB color);
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<RECT> clips_;
};

// Text measuring with the same fonts DrawText uses (FreeType with a CJK font found by fontconfig).
SIZE MeasureText(const std::wstring& text, const FontSpec& font);
// The x offset of the boundary before each character and after the last (size text.size() + 1),
// for hit-testing and carets in single-line text.
std::vector<int> MeasureCharBoundaries(const std::wstring& text, const FontSpec& font);
int LineHeight(const FontSpec& font);

// Pictures from files: PNG (libpng) and GIF (giflib, first frame for LoadImageFile). Cached by path;
// null when the file is missing or broken.
std::shared_ptr<const Image> LoadImageFile(const std::string& path);
// How many times the loaders have decoded a file (tests check that a bad picture is decoded once).
std::uint64_t PictureDecodeCount();
std::shared_ptr<const AnimatedImage> LoadAnimatedImageFile(const std::string& path);
// Encodes a canvas region as a PNG file (headless screenshots).
bool SavePng(const std::string& path, const std::uint8_t* bgra, int width, int height, int stride);
// Decodes PNG bytes held in memory.
bool DecodePng(const std::uint8_t* data, std::size_t size, Image& out);
// Decodes GIF bytes held in memory into full-size frames (disposal applied); firstFrameOnly stops after
// the first picture.
bool DecodeGif(const std::uint8_t* data, std::size_t size, AnimatedImage& out, bool firstFrameOnly = false);

}  // namespace DuiLib
