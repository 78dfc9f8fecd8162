// Canvas drawing: clipping of every call, blending, nine-part stretching, raw pixel blits.
#include <climits>
#include <functional>

#include "tests/toolkit/render_TestSupport.h"

using namespace DuiLib;
using rendertest::PixelOf;
using rendertest::SolidImage;

namespace {

// Tests of CCanvas drawing, each run on a small canvas and checked pixel by pixel. Every drawing
// call is replayed against a table of rectangles under one fixed clip, to prove nothing changes
// outside the clip or the canvas. Drawing a picture by its runs is compared with drawing it whole
// over several places and clips. Other tests pin blending numbers, nine-part stretching, source
// parts with fade, raw pixel blits (stride, row order, scaling, bad input), the clip stack and
// resizing. kBackground and kPaint are opaque and differ in every colour byte, so any touched
// pixel shows.
constexpr ARGB kBackground = 0xFF102030;
constexpr ARGB kPaint = 0xFFE0C0A0;

// A rectangle handed to a drawing call and the only area allowed to change, already intersected
// with the clip used by CheckDrawIsClipped.
struct ClipCase {
    const char* name;
    RECT rect;
    RECT expected;  // what may change: rect within the clip {4, 4, 12, 12}; empty for nothing
};

// The cases cover edges, inverted and empty rectangles, and LONG_MIN/LONG_MAX corners that would
// overflow width or height arithmetic. For example, "over the left edge" {-3, 5, 6, 7} meets the
// clip {4, 4, 12, 12} in {4, 5, 6, 7}.
const ClipCase kClipCases[] = {
    {"inside", {5, 6, 9, 10}, {5, 6, 9, 10}},
    {"over the left edge", {-3, 5, 6, 7}, {4, 5, 6, 7}},
    {"over the bottom right", {10, 10, 40, 40}, {10, 10, 12, 12}},
    {"covering the clip", {0, 0, 16, 16}, {4, 4, 12, 12}},
    {"outside the clip, inside the canvas", {0, 0, 4, 16}, {}},
    {"outside the canvas", {20, 20, 30, 30}, {}},
    {"negative", {-30, -30, -5, -5}, {}},
    {"inverted", {11, 11, 5, 5}, {}},
    {"inverted horizontally", {11, 5, 5, 11}, {}},
    {"empty", {6, 6, 6, 10}, {}},
    {"huge", {LONG_MIN, LONG_MIN, LONG_MAX, LONG_MAX}, {4, 4, 12, 12}},
    {"huge, inverted", {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN}, {}},
    {"huge to the left", {LONG_MIN, 5, 6, 7}, {4, 5, 6, 7}},
};

// Half-open test, so an empty expected rectangle such as {} (left == right) contains no pixel and
// every pixel must keep the background.
bool Inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Runs draw on a 16x16 canvas clipped to {4, 4, 12, 12} and checks that no pixel outside expected changed.
void CheckDrawIsClipped(const ClipCase& c, const std::function<void(CCanvas&, const RECT&)>& draw,
                        bool fills) {
    // A fresh canvas per case, so one call's ink cannot leak into the next case.
    CCanvas canvas(16, 16);
    canvas.Clear(kBackground);
    canvas.PushClip(RECT{4, 4, 12, 12});
    draw(canvas, c.rect);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // Pixels inside expected are checked for kPaint only when fills is set; otherwise they
            // are free to take any colour.
            if (!Inside(c.expected, x, y)) {
                ASSERT_EQ(canvas.GetPixel(x, y), kBackground) << "pixel " << x << "," << y;
            } else if (fills) {
                ASSERT_EQ(canvas.GetPixel(x, y), kPaint) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(RenderCanvas, EveryDrawingCallStaysInsideClipAndCanvas) {
    const Image image = SolidImage(3, 5, kPaint);
    // One-pixel corners, so the nine-part path is used even on the 3x5 picture.
    const RECT corners{1, 1, 1, 1};
    // An 8x6 source of 4-byte pixels with every byte 0xE0; its stride is 8 * 4 = 32.
    std::vector<std::uint8_t> video(8 * 6 * 4, 0xE0);
    const std::vector<std::pair<const char*, std::function<void(CCanvas&, const RECT&)>>> calls = {
        {"FillRect", [](CCanvas& c, const RECT& r) { c.FillRect(r, kPaint); }},
        {"DrawImage", [&](CCanvas& c, const RECT& r) { c.DrawImage(image, r); }},
        {"DrawImage nine-part", [&](CCanvas& c, const RECT& r) { c.DrawImage(image, r, nullptr, &corners); }},
        {"DrawImage source part",
         [&](CCanvas& c, const RECT& r) {
             // A source part reaching past both sides of the 3-pixel-wide picture, so the source
             // must be clipped as well as the destination.
             const RECT src{-5, 1, 99, 3};
             c.DrawImage(image, r, &src);
         }},
        {"BlitPixels scaled",
         [&](CCanvas& c, const RECT& r) { c.BlitPixels(r, video.data(), 8, 6, 32, true); }},
        {"DrawBorder", [](CCanvas& c, const RECT& r) { c.DrawBorder(r, 2, kPaint); }},
        {"DrawText",
         [](CCanvas& c, const RECT& r) {
             c.DrawText(L"岚栖云 Wg", r, kPaint, FontSpec{10, true, true},
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE);
         }},
    };
    for (const auto& [callName, draw] : calls) {
        for (const ClipCase& c : kClipCases) {
            SCOPED_TRACE(std::string(callName) + ": " + c.name);
            // Only FillRect and a plain DrawImage of the solid kPaint picture are expected to
            // cover the whole allowed area with exactly kPaint; the other calls are checked only
            // for staying inside it.
            CheckDrawIsClipped(c, draw,
                               std::string(callName) == "FillRect" || std::string(callName) == "DrawImage");
        }
    }
}

// Drawing a picture by its runs gives exactly what drawing it whole gives: clear pixels change nothing,
// and every other pixel is blended, wherever the picture lies against the clip and the canvas.
TEST(RenderCanvas, DrawingByRunsEqualsDrawingTheWholePicture) {
    // Colour bytes come from the coordinates, so a run drawn at the wrong offset changes the
    // result; alpha comes from the callback.
    auto picture = [](int width, int height, const std::function<std::uint8_t(int, int)>& alpha) {
        Image image;
        image.width = width;
        image.height = height;
        image.bgra.resize(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &image.bgra[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = static_cast<std::uint8_t>(x * 17);
                p[1] = static_cast<std::uint8_t>(y * 29);
                p[2] = static_cast<std::uint8_t>(x ^ y);
                p[3] = alpha(x, y);
            }
        }
        return image;
    };
    const struct {
        const char* name;
        Image image;
    } pictures[] = {
        {"a frame: clear inside, a translucent edge",
         picture(13, 11,
                 [](int x, int y) -> std::uint8_t {
                     // Distance to the nearest border: 0 gives a translucent 0x60 rim, 1 and 2
                     // give opaque pixels, and deeper pixels are clear. At (6, 5) the distance is
                     // min(6, 5, 6, 5) = 5, so that pixel is clear.
                     const int edge = std::min(std::min(x, y), std::min(12 - x, 10 - y));
                     return edge == 0 ? 0x60 : edge < 3 ? 0xFF : 0;
                 })},
        {"scattered alphas",
         picture(9, 7, [](int x, int y) { return std::uint8_t((x * 7 + y * 13) % 5 * 60); })},
        {"clear", picture(6, 6, [](int, int) { return std::uint8_t(0); })},
        {"opaque", picture(5, 8, [](int, int) { return std::uint8_t(0xFF); })},
        {"one pixel at the end of each row",
         picture(10, 4, [](int x, int) { return std::uint8_t(x == 9 ? 0x80 : 0); })},
    };
    // Places include pictures hanging off each side and ones wholly off the canvas: at (-20, 3)
    // even the 13-wide picture ends at x = -7.
    const POINT places[] = {{0, 0}, {-4, -3}, {5, 2}, {10, 9}, {14, 15}, {-20, 3}};
    // Full canvas, a centre square, and a one-column strip that cuts every run.
    const RECT clips[] = {{0, 0, 16, 16}, {4, 4, 12, 12}, {7, 0, 8, 16}};
    for (const auto& p : pictures) {
        const ImageRuns runs = FindImageRuns(p.image);
        for (const POINT at : places) {
            for (const RECT& clip : clips) {
                SCOPED_TRACE(testing::Message() << p.name << " at " << at.x << "," << at.y << " clip "
                                                << clip.left << "," << clip.top);
                CCanvas whole(16, 16), byRuns(16, 16);
                for (CCanvas* c : {&whole, &byRuns}) {
                    c->Clear(kBackground);
                    // The bottom half is cleared to a translucent colour, so blending over a
                    // destination that is not opaque is compared as well.
                    c->PushClip(RECT{0, 8, 16, 16});
                    c->Clear(0x80406080);  // a translucent half, as a child window's canvas has
                    c->PopClip();
                    // The clip under test stays pushed for the drawing below.
                    c->PushClip(clip);
                }
                whole.DrawImage(p.image, RECT{at.x, at.y, at.x + p.image.width, at.y + p.image.height});
                byRuns.DrawImageRuns(p.image, runs, at.x, at.y);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                        ASSERT_EQ(byRuns.GetPixel(x, y), whole.GetPixel(x, y)) << x << "," << y;
            }
        }
    }
    // Runs of another picture draw nothing.
    CCanvas canvas(16, 16);
    canvas.Clear(kBackground);
    // Runs found for the 13x11 frame are applied to the 5x8 opaque picture; a canvas pixel that
    // picture would cover stays untouched, so runs from a different picture are refused.
    canvas.DrawImageRuns(pictures[3].image, FindImageRuns(pictures[0].image), 0, 0);
    EXPECT_EQ(canvas.GetPixel(2, 2), kBackground);
}

// Drawn at (-2, 1), canvas pixel (x, y) takes picture pixel (x + 2, y - 1); canvas (4, 4) should
// read 0xFF770603. The fourth source byte is 0, yet the result is opaque.
TEST(RenderCanvas, SameSizeBlitIsClippedWithTheRightOffset) {
    // 12x12 picture whose pixel (x, y) has blue = x, green = y, drawn at (-2, 1) under the clip.
    std::vector<std::uint8_t> pic(12 * 12 * 4);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            std::uint8_t* p = &pic[(y * 12 + x) * 4];
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 0x77;
            p[3] = 0;
        }
    }
    CCanvas canvas(16, 16);
    canvas.Clear(kBackground);
    canvas.PushClip(RECT{4, 4, 12, 12});
    canvas.BlitPixels(RECT{-2, 1, 10, 13}, pic.data(), 12, 12, 48, false);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const ARGB expected =
                (x >= 4 && x < 10 && y >= 4 && y < 12) ? 0xFF770000u | ((y - 1) << 8) | (x + 2) : kBackground;
            ASSERT_EQ(canvas.GetPixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(RenderCanvas, ClipStackIntersectsAndRestores) {
    CCanvas canvas(20, 20);
    // With nothing pushed, the clip is the whole canvas.
    EXPECT_EQ(canvas.CurrentClip().right, 20);
    canvas.PushClip(RECT{2, 2, 15, 15});
    canvas.PushClip(RECT{10, -5, 40, 12});
    RECT c = canvas.CurrentClip();
    // {2, 2, 15, 15} meets {10, -5, 40, 12} in {10, 2, 15, 12}: each push intersects with the
    // current clip rather than replacing it.
    EXPECT_EQ((std::vector<long>{c.left, c.top, c.right, c.bottom}), (std::vector<long>{10, 2, 15, 12}));
    // {0, 0, 5, 5} shares no pixel with {10, 2, 15, 12}.
    canvas.PushClip(RECT{0, 0, 5, 5});  // disjoint: nothing may be drawn
    canvas.FillRect(RECT{0, 0, 20, 20}, kPaint);
    EXPECT_EQ(rendertest::InkCount(canvas, 0), 0);
    canvas.PopClip();
    canvas.PopClip();
    c = canvas.CurrentClip();
    // Two pops bring back the first pushed clip.
    EXPECT_EQ((std::vector<long>{c.left, c.top, c.right, c.bottom}), (std::vector<long>{2, 2, 15, 15}));
    canvas.PopClip();
    canvas.PopClip();  // more pops than pushes are harmless
    // Extra pops leave the full canvas clip in place.
    EXPECT_EQ(canvas.CurrentClip().bottom, 20);
}

// Straight (unpremultiplied) alpha: "half over half" gives alpha 0.5 + 0.5 * 0.5 ≈ 0.75 (0xC0),
// red 255 * 0.5 / 0.75 ≈ 0xAA and blue 255 * 0.25 / 0.75 ≈ 0x55.
TEST(RenderCanvas, FillRectBlendsStraightAlpha) {
    struct Case {
        const char* name;
        ARGB dst, src, expected;
    };
    const Case cases[] = {
        {"opaque replaces", 0xFF000000, 0xFF336699, 0xFF336699},
        {"transparent keeps", 0xFF123456, 0x00FFFFFF, 0xFF123456},
        {"half white over black", 0xFF000000, 0x80FFFFFF, 0xFF808080},
        {"quarter red over blue", 0xFF0000FF, 0x40FF0000, 0xFF4000BF},
        {"over transparent keeps colour and alpha", 0x00000000, 0x80FF8000, 0x80FF8000},
        {"half over half", 0x800000FF, 0x80FF0000, 0xC0AA0055},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCanvas canvas(2, 2);
        canvas.Clear(c.dst);
        canvas.FillRect(RECT{0, 0, 2, 2}, c.src);
        const ARGB got = canvas.GetPixel(1, 1);
        // Each byte may differ by one, to allow for rounding.
        for (int shift = 0; shift < 32; shift += 8) {
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1) << std::hex << got;
        }
    }
}

// A translucent border blended twice where edges overlap would make its corners lighter than its
// edges.
TEST(RenderCanvas, TranslucentBorderCornersAreBlendedOnce) {
    CCanvas canvas(10, 10);
    canvas.Clear(0xFF000000);
    canvas.DrawBorder(RECT{1, 1, 9, 9}, 2, 0x80FFFFFF);
    EXPECT_EQ(canvas.GetPixel(1, 1), canvas.GetPixel(5, 1));  // corner same as edge
    EXPECT_EQ(canvas.GetPixel(8, 8), canvas.GetPixel(1, 5));
    // Half white over black gives 0x80 in each colour byte.
    EXPECT_EQ(canvas.GetPixel(5, 1), 0xFF808080u);
    EXPECT_EQ(canvas.GetPixel(4, 4), 0xFF000000u);  // inside untouched
    EXPECT_EQ(canvas.GetPixel(0, 0), 0xFF000000u);
}

// An 8x8 picture: 2-pixel corners in four colours, edges grey, centre white.
Image NinePartImage() {
    Image img = SolidImage(8, 8, 0xFF808080);
    // Writes an ARGB colour as B, G, R, A bytes into a 2x2 block.
    auto set = [&](int x0, int y0, ARGB c) {
        for (int y = y0; y < y0 + 2; ++y) {
            for (int x = x0; x < x0 + 2; ++x) {
                std::uint8_t* p = &img.bgra[(y * 8 + x) * 4];
                p[0] = std::uint8_t(c);
                p[1] = std::uint8_t(c >> 8);
                p[2] = std::uint8_t(c >> 16);
                p[3] = std::uint8_t(c >> 24);
            }
        }
    };
    set(0, 0, 0xFFFF0000);
    set(6, 0, 0xFF00FF00);
    set(0, 6, 0xFF0000FF);
    set(6, 6, 0xFFFFFF00);
    for (int y = 2; y < 6; ++y) {
        for (int x = 2; x < 6; ++x) {
            // All four bytes 0xFF make the centre opaque white.
            std::fill_n(&img.bgra[(y * 8 + x) * 4], 4, 0xFF);
        }
    }
    return img;
}

TEST(RenderCanvas, NinePartStretchingKeepsCornersUnscaled) {
    const Image img = NinePartImage();
    // Two-pixel corners, matching the corner blocks of NinePartImage.
    const RECT corners{2, 2, 2, 2};
    CCanvas canvas(50, 40);
    canvas.Clear(0xFF000000);
    canvas.DrawImage(img, RECT{5, 5, 45, 35}, nullptr, &corners);
    struct Probe {
        int x, y;
        ARGB expected;
    };
    // Corners stay 2x2 at each end of the 40x30 destination (red at x 5..6, grey from x 7), edges
    // and centre stretch, and pixels just outside stay black.
    const Probe probes[] = {
        {5, 5, 0xFFFF0000},   {6, 6, 0xFFFF0000},   {7, 6, 0xFF808080},   {7, 5, 0xFF808080},
        {43, 5, 0xFF00FF00},  {44, 6, 0xFF00FF00},  {42, 6, 0xFF808080},  {5, 33, 0xFF0000FF},
        {6, 34, 0xFF0000FF},  {44, 34, 0xFFFFFF00}, {43, 33, 0xFFFFFF00}, {42, 34, 0xFF808080},
        {25, 20, 0xFFFFFFFF}, {7, 32, 0xFFFFFFFF},  {4, 5, 0xFF000000},   {45, 35, 0xFF000000},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(canvas.GetPixel(p.x, p.y), p.expected) << p.x << "," << p.y;
    }
    // Without corners the corner colour is stretched five times.
    canvas.Clear(0xFF000000);
    canvas.DrawImage(img, RECT{5, 5, 45, 35});
    // Stretched to 40x30, each 2-pixel corner becomes 10 pixels wide and 7.5 tall, so red reaches
    // (13, 11).
    EXPECT_EQ(canvas.GetPixel(13, 11), 0xFFFF0000u);
}

TEST(RenderCanvas, SourcePartAndFade) {
    const Image img = NinePartImage();
    CCanvas canvas(4, 4);
    canvas.Clear(0xFF000000);
    // A 2x2 source part scaled to the 4x4 canvas fills it with yellow.
    const RECT src{6, 6, 8, 8};  // the yellow corner only
    canvas.DrawImage(img, RECT{0, 0, 4, 4}, &src);
    EXPECT_EQ(canvas.GetPixel(0, 0), 0xFFFFFF00u);
    EXPECT_EQ(canvas.GetPixel(3, 3), 0xFFFFFF00u);
    canvas.Clear(0xFF000000);
    // Fade 128 blends opaque yellow at about half over black, giving 0x80 in the red and green
    // bytes.
    canvas.DrawImage(img, RECT{0, 0, 4, 4}, &src, nullptr, 128);
    EXPECT_EQ(canvas.GetPixel(2, 2), 0xFF808000u);
    // A picture whose pixels are missing draws nothing.
    Image broken = img;
    // Fewer bytes than width * height * 4; the draw is expected to do nothing instead of reading
    // past the end.
    broken.bgra.resize(10);
    canvas.Clear(0xFF000000);
    canvas.DrawImage(broken, RECT{0, 0, 4, 4});
    EXPECT_EQ(rendertest::InkCount(canvas, 0xFF000000), 0);
}

TEST(RenderCanvas, BlitPixelsRowOrderAndScaling) {
    // 2x3 picture, rows stored top first: red, green, blue; fourth byte 0 as in bitmaps.
    const int stride = 2 * 4 + 4;  // padded rows
    std::vector<std::uint8_t> topDown(3 * stride, 0xEE);
    const ARGB rows[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            std::uint8_t* p = &topDown[y * stride + x * 4];
            p[0] = std::uint8_t(rows[y]);
            p[1] = std::uint8_t(rows[y] >> 8);
            p[2] = std::uint8_t(rows[y] >> 16);
            p[3] = 0;
        }
    }
    std::vector<std::uint8_t> bottomUp(topDown.size());
    for (int y = 0; y < 3; ++y) {
        // Reverses the row order, so with bottomUpFlag set both buffers describe the same picture.
        std::copy_n(&topDown[y * stride], stride, &bottomUp[(2 - y) * stride]);
    }
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* data;
        bool bottomUpFlag;
        RECT dest;
        int rowHeight;
    };
    const Case cases[] = {
        {"top-down, same size", &topDown, false, {1, 1, 3, 4}, 1},
        {"bottom-up, same size", &bottomUp, true, {1, 1, 3, 4}, 1},
        {"top-down, scaled", &topDown, false, {1, 1, 5, 7}, 2},
        {"bottom-up, scaled", &bottomUp, true, {1, 1, 5, 7}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCanvas canvas(8, 8);
        canvas.Clear(0x00000000);
        canvas.BlitPixels(c.dest, c.data->data(), 2, 3, stride, c.bottomUpFlag);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const bool in = x >= c.dest.left && x < c.dest.right && y >= c.dest.top && y < c.dest.bottom;
                // Scaled, the 3 source rows cover 6 destination rows, 2 each; (y - 1) / rowHeight
                // picks the source row, and the result is opaque despite the zero fourth byte.
                const ARGB expected = in ? 0xFF000000u | rows[(y - 1) / c.rowHeight] : 0u;
                ASSERT_EQ(canvas.GetPixel(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(RenderCanvas, BlitPixelsRefusesBadSources) {
    std::vector<std::uint8_t> pic(4 * 4 * 4, 0x55);
    CCanvas canvas(8, 8);
    // Each call has one bad parameter: no data, a stride of 8 below the 4 * 4 = 16 bytes of a row,
    // a zero width, a negative height.
    canvas.BlitPixels(RECT{0, 0, 4, 4}, nullptr, 4, 4, 16, false);
    canvas.BlitPixels(RECT{0, 0, 4, 4}, pic.data(), 4, 4, 8, false);  // stride shorter than a row
    canvas.BlitPixels(RECT{0, 0, 4, 4}, pic.data(), 0, 4, 16, false);
    canvas.BlitPixels(RECT{0, 0, 4, 4}, pic.data(), 4, -4, 16, true);
    EXPECT_EQ(rendertest::InkCount(canvas, 0), 0);
}

TEST(RenderCanvas, ResizeAndPixelsOutside) {
    CCanvas canvas(3, 2);
    canvas.Clear(0xFFFFFFFF);
    canvas.Resize(5, 4);
    // Stride is width * 4 bytes: 5 * 4 = 20.
    EXPECT_EQ(canvas.Stride(), 20);
    // After Resize the new area reads 0, and coordinates outside the canvas also read 0.
    EXPECT_EQ(canvas.GetPixel(4, 3), 0u);
    EXPECT_EQ(canvas.GetPixel(5, 0), 0u);
    EXPECT_EQ(canvas.GetPixel(-1, 0), 0u);
    // A negative width leaves an empty canvas.
    canvas.Resize(-3, 7);
    EXPECT_EQ(canvas.Width(), 0);
    canvas.FillRect(RECT{0, 0, 10, 10}, kPaint);  // nothing to draw on, no crash
}

}  // namespace
