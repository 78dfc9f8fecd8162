// The software canvas: clipping, fills, borders, pictures and raw pixel blits.
#include "platform/toolkit/Canvas.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/toolkit/FontRenderer.h"

namespace DuiLib {

namespace {

// Coordinates are clamped far outside any canvas so that sizes and products never overflow.
constexpr std::int64_t kCoordLimit = std::int64_t(1) << 30;

// A rectangle as 64-bit half-open edges, columns l to r-1 and rows t to b-1; it is empty when
// either side has no width, so inverted results of Intersect need no fixing.
struct Box {
    std::int64_t l = 0, t = 0, r = 0, b = 0;
    bool Empty() const { return r <= l || b <= t; }
};

Box ToBox(const RECT& rc) {
    // Clamping to plus or minus 2^30 keeps widths under 2^31 and products such as y*width_ within
    // 64 bits even for extreme RECT values.
    auto c = [](long v) { return std::clamp<std::int64_t>(v, -kCoordLimit, kCoordLimit); };
    return Box{c(rc.left), c(rc.top), c(rc.right), c(rc.bottom)};
}

Box Intersect(const Box& a, const Box& b) {
    // The result may be inverted, which Empty then reports.
    return Box{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

RECT ToRect(const Box& b) {
    // Every empty box becomes the zero rectangle, so a stored clip that vanished stays empty under
    // later intersections.
    if (b.Empty()) {
        return RECT{0, 0, 0, 0};
    }
    return RECT{static_cast<long>(b.l), static_cast<long>(b.t), static_cast<long>(b.r),
                static_cast<long>(b.b)};
}

// v / 255, rounded, for v up to 255 * 255.
inline std::uint32_t Div255(std::uint32_t v) {
    // Adding 128 rounds to nearest, and adding t>>8 turns the division by 256 into one by 255.
    // Example: 65025 (255*255) gives t 65153, plus 254, shifted gives 255; 128 gives 1.
    const std::uint32_t t = v + 128;
    return (t + (t >> 8)) >> 8;
}

// a * b / 255, rounded.
inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) {
    return Div255(a * b);
}

// Source-over of one straight-alpha colour onto one straight-alpha BGRA pixel.
inline void Blend(std::uint8_t* d, std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a) {
    // A fully transparent source leaves the pixel alone; DrawImage's run skipping relies on this.
    if (a == 0) {
        return;
    }
    const std::uint32_t da = d[3];
    // An opaque source, or a destination with nothing under it, is a plain copy of colour and
    // alpha.
    if (a == 255 || da == 0) {
        d[0] = std::uint8_t(b);
        d[1] = std::uint8_t(g);
        d[2] = std::uint8_t(r);
        d[3] = std::uint8_t(a);
        return;
    }
    const std::uint32_t inv = 255 - a;
    // Over an opaque pixel the result stays opaque, so only the colours are mixed and alpha is not
    // written.
    if (da == 255) {
        d[0] = std::uint8_t(Div255(b * a + d[0] * inv));
        d[1] = std::uint8_t(Div255(g * a + d[1] * inv));
        d[2] = std::uint8_t(Div255(r * a + d[2] * inv));
        return;
    }
    // Both translucent: weights a*255 and da*(255-a), result alpha their sum / 255.
    const std::uint32_t ws = a * 255, wd = da * inv, sum = ws + wd;
    d[0] = std::uint8_t((b * ws + d[0] * wd + sum / 2) / sum);
    d[1] = std::uint8_t((g * ws + d[1] * wd + sum / 2) / sum);
    d[2] = std::uint8_t((r * ws + d[2] * wd + sum / 2) / sum);
    // Example: a 128 over da 128 gives ws 32640, wd 16256 and sum 48896, so alpha is
    // (48896+127)/255 = 192, the source-over value 128 + 128*127/255 rounded. sum is never 0 here
    // because a is above 0.
    d[3] = std::uint8_t((sum + 127) / 255);
}

// Destination column -> source column (nearest sample at the pixel centre) for the visible span.
void BuildMap(std::vector<int>& map, std::int64_t visibleStart, std::int64_t visibleEnd,
              std::int64_t destStart, std::int64_t destLen, std::int64_t srcStart, std::int64_t srcLen) {
    // Only visible columns are mapped, so a clipped draw does no work for the hidden part; destLen
    // must be above 0.
    map.resize(static_cast<std::size_t>(visibleEnd - visibleStart));
    for (std::int64_t d = visibleStart; d < visibleEnd; ++d) {
        // Centre sampling: destLen 4 over srcLen 2 from 0 gives 2/8=0, 6/8=0, 10/8=1 and 14/8=1,
        // so each source column covers two destination columns.
        std::int64_t s = srcStart + ((d - destStart) * 2 + 1) * srcLen / (destLen * 2);
        map[static_cast<std::size_t>(d - visibleStart)] =
            static_cast<int>(std::clamp(s, srcStart, srcStart + srcLen - 1));
    }
}

// Sets the fourth byte of count BGRx pixels to 255.
inline void MakeOpaque(std::uint8_t* row, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each 32-bit lane is one pixel. On little-endian x86 the alpha byte is the top byte of the
    // lane, so OR-ing 0xFF000000 sets it and keeps B, G and R.
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(row + i * 4);
        _mm_storeu_si128(p, _mm_or_si128(_mm_loadu_si128(p), alpha));
    }
#endif
    // Pixels left over after groups of four, or all of them without SSE2.
    for (; i < count; ++i) {
        row[i * 4 + 3] = 0xFF;
    }
}

bool ValidImage(const Image& image) {
    // Every reader indexes bgra by width*height*4, so a shorter buffer or a non-positive side
    // rejects the picture.
    return image.width > 0 && image.height > 0 &&
           image.bgra.size() >=
               static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

}  // namespace

CCanvas::CCanvas(int width, int height) {
    Resize(width, height);
}

void CCanvas::Resize(int width, int height) {
    width_ = std::clamp(width, 0, kMaxSide);
    height_ = std::clamp(height, 0, kMaxSide);
    // A zero or negative side makes the canvas 0x0, so Width and Height agree about emptiness.
    if (width_ == 0 || height_ == 0) {
        width_ = height_ = 0;
    }
    // 4096 squared times four bytes is the 64 MiB bound; every byte starts at 0, transparent
    // black.
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
}

ARGB CCanvas::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return 0;
    }
    const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    // Memory holds B, G, R, A; this packs them back to 0xAARRGGBB.
    return (ARGB(p[3]) << 24) | (ARGB(p[2]) << 16) | (ARGB(p[1]) << 8) | ARGB(p[0]);
}

void CCanvas::PushClip(const RECT& rect) {
    // Nested clips can only shrink. Pushing a rectangle outside the current clip stores an empty
    // one that hides all drawing until it is popped.
    clips_.push_back(ToRect(Intersect(ToBox(CurrentClip()), ToBox(rect))));
}

void CCanvas::PopClip() {
    // Extra pops are ignored.
    if (!clips_.empty()) {
        clips_.pop_back();
    }
}

RECT CCanvas::CurrentClip() const {
    // Always bounded by the canvas, so callers that intersect with it can index pixels_ without
    // further checks.
    Box b{0, 0, width_, height_};
    if (!clips_.empty()) {
        b = Intersect(b, ToBox(clips_.back()));
    }
    return ToRect(b);
}

void CCanvas::Clear(ARGB color) {
    Box c = ToBox(CurrentClip());
    if (c.Empty()) {
        return;
    }
    // Copies color, alpha included, over the clip, so Clear(0) makes it transparent.
    FillSolid(c.l, c.t, c.r, c.b, color);
}

void CCanvas::FillSolid(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b, ARGB color) {
    const std::uint8_t px[4] = {std::uint8_t(color), std::uint8_t(color >> 8), std::uint8_t(color >> 16),
                                std::uint8_t(color >> 24)};
    // One row pixel by pixel, the others copied from it.
    std::uint8_t* first = pixels_.data() + (t * width_ + l) * 4;
    for (std::int64_t x = l; x < r; ++x) {
        std::memcpy(first + (x - l) * 4, px, 4);
    }
    for (std::int64_t y = t + 1; y < b; ++y) {
        std::memcpy(pixels_.data() + (y * width_ + l) * 4, first, static_cast<std::size_t>(r - l) * 4);
    }
}

void CCanvas::FillRect(const RECT& rect, ARGB color) {
    Box c = Intersect(ToBox(CurrentClip()), ToBox(rect));
    const std::uint32_t a = color >> 24;
    // Fully transparent fills and fills outside the clip do nothing.
    if (c.Empty() || a == 0) {
        return;
    }
    if (a == 255) {
        FillSolid(c.l, c.t, c.r, c.b, color);  // what blending an opaque colour gives
        return;
    }
    const std::uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    for (std::int64_t y = c.t; y < c.b; ++y) {
        std::uint8_t* row = pixels_.data() + (y * width_ + c.l) * 4;
        for (std::int64_t x = c.l; x < c.r; ++x, row += 4) {
            Blend(row, b, g, r, a);
        }
    }
}

void CCanvas::DrawBorder(const RECT& rect, int width, ARGB color) {
    Box b = ToBox(rect);
    if (b.Empty() || width <= 0) {
        return;
    }
    // A border wider than the rectangle's larger side is cut to it, so the bands below never run
    // past the edges.
    const std::int64_t w = std::min<std::int64_t>(width, std::max(b.r - b.l, b.b - b.t));
    // Four non-overlapping bands so that translucent borders are not blended twice at the corners.
    const std::int64_t innerTop = std::min(b.t + w, b.b);
    // innerBottom never goes above innerTop: the rectangle 0,0,10,4 with width 3 gets top rows
    // 0-2, bottom row 3 and empty side bands.
    const std::int64_t innerBottom = std::max(b.b - w, innerTop);
    // Each band goes through FillRect, which applies the clip.
    auto fill = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t btm) {
        FillRect(
            RECT{static_cast<long>(l), static_cast<long>(t), static_cast<long>(r), static_cast<long>(btm)},
            color);
    };
    fill(b.l, b.t, b.r, innerTop);
    fill(b.l, innerBottom, b.r, b.b);
    const std::int64_t innerLeft = std::min(b.l + w, b.r);
    const std::int64_t innerRight = std::max(b.r - w, innerLeft);
    fill(b.l, innerTop, innerLeft, innerBottom);
    fill(innerRight, innerTop, b.r, innerBottom);
}

void CCanvas::DrawImage(const Image& image, const RECT& dest, const RECT* src, const RECT* corners,
                        std::uint8_t fade) {
    if (!ValidImage(image) || fade == 0) {
        return;
    }
    const Box whole{0, 0, image.width, image.height};
    Box s = whole;
    // An empty src means the whole picture; a src reaching outside the picture is cut to it.
    if (src != nullptr && !ToBox(*src).Empty()) {
        s = Intersect(whole, ToBox(*src));
    }
    const Box d = ToBox(dest);
    if (s.Empty() || d.Empty()) {
        return;
    }
    const Box clip = ToBox(CurrentClip());
    // No part of dest is visible, so no maps are built.
    if (Intersect(clip, d).Empty()) {
        return;
    }

    std::int64_t sl = 0, st = 0, sr = 0, sb = 0;
    if (corners != nullptr) {
        // Left and right corners are clamped so together they never exceed the source width; top
        // and bottom are clamped the same way to the height.
        sl = std::clamp<std::int64_t>(corners->left, 0, s.r - s.l);
        sr = std::clamp<std::int64_t>(corners->right, 0, s.r - s.l - sl);
        st = std::clamp<std::int64_t>(corners->top, 0, s.b - s.t);
        sb = std::clamp<std::int64_t>(corners->bottom, 0, s.b - s.t - st);
    }
    // Corners keep their size unless the destination is too small for both, then they share it.
    auto fit = [](std::int64_t a, std::int64_t b, std::int64_t room, std::int64_t& da, std::int64_t& db) {
        if (a + b <= room) {
            da = a;
            db = b;
        } else {
            // Example: corners 10 and 10 in 15 pixels give 10*15/20 = 7 and 8.
            da = a * room / (a + b);
            db = room - da;
        }
    };
    std::int64_t dl, dr, dt, db;
    fit(sl, sr, d.r - d.l, dl, dr);
    fit(st, sb, d.b - d.t, dt, db);

    // Edges of a three-by-three grid. Corner patches keep their size unless squeezed, edge and
    // centre patches stretch, and a patch with no source or no visible area is skipped.
    const std::int64_t sx[4] = {s.l, s.l + sl, s.r - sr, s.r};
    const std::int64_t sy[4] = {s.t, s.t + st, s.b - sb, s.b};
    const std::int64_t dx[4] = {d.l, d.l + dl, d.r - dr, d.r};
    const std::int64_t dy[4] = {d.t, d.t + dt, d.b - db, d.b};

    std::vector<int> xmap, ymap;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            const Box sp{sx[i], sy[j], sx[i + 1], sy[j + 1]};
            const Box dp{dx[i], dy[j], dx[i + 1], dy[j + 1]};
            const Box vis = Intersect(clip, dp);
            if (sp.Empty() || vis.Empty()) {
                continue;
            }
            // The maps are rebuilt for each patch's visible part and reuse the same vectors.
            BuildMap(xmap, vis.l, vis.r, dp.l, dp.r - dp.l, sp.l, sp.r - sp.l);
            BuildMap(ymap, vis.t, vis.b, dp.t, dp.b - dp.t, sp.t, sp.b - sp.t);
            for (std::int64_t y = vis.t; y < vis.b; ++y) {
                // ymap holds absolute source rows, so the offset counts from the picture's top.
                const std::uint8_t* srow =
                    image.bgra.data() + static_cast<std::size_t>(ymap[y - vis.t]) * image.width * 4;
                std::uint8_t* drow = pixels_.data() + (y * width_ + vis.l) * 4;
                for (std::size_t k = 0; k < xmap.size(); ++k, drow += 4) {
                    const std::uint8_t* p = srow + static_cast<std::size_t>(xmap[k]) * 4;
                    // Runs of clear pixels (a frame's inside) are passed over eight at a time when the
                    // picture is drawn unscaled.
                    if (k + 8 <= xmap.size() && xmap[k + 7] == xmap[k] + 7) {
                        std::uint64_t v[4];
                        std::memcpy(v, p, sizeof v);
                        // The mask picks the alpha byte of both pixels in each 64-bit word on a
                        // little-endian machine; if all alphas are 0, Blend would change nothing.
                        constexpr std::uint64_t kAlpha = 0xFF000000FF000000ull;
                        if (((v[0] | v[1] | v[2] | v[3]) & kAlpha) == 0) {
                            // With the loop's own ++k and drow += 4 this moves eight pixels on.
                            k += 7;
                            drow += 28;
                            continue;
                        }
                    }
                    // fade scales the picture's alpha: alpha 200 at fade 128 blends with 100.
                    const std::uint32_t a = fade == 255 ? p[3] : Mul255(p[3], fade);
                    Blend(drow, p[0], p[1], p[2], a);
                }
            }
        }
    }
}

ImageRuns FindImageRuns(const Image& image) {
    ImageRuns runs;
    // An invalid picture gives empty runs, whose sizes never match a valid picture in
    // DrawImageRuns.
    if (!ValidImage(image))
        return runs;
    runs.width = image.width;
    runs.height = image.height;
    runs.rowStart.reserve(static_cast<std::size_t>(image.height) + 1);
    for (int y = 0; y < image.height; ++y) {
        runs.rowStart.push_back(static_cast<std::uint32_t>(runs.spans.size()));
        const std::uint8_t* row = image.bgra.data() + static_cast<std::size_t>(y) * image.width * 4;
        int x = 0;
        // Each pass skips clear pixels, then takes the following non-clear ones as one half-open
        // span: alphas 0,5,5,0,9 give (1,3) and (4,5).
        while (x < image.width) {
            while (x < image.width && row[x * 4 + 3] == 0)
                ++x;
            const int start = x;
            while (x < image.width && row[x * 4 + 3] != 0)
                ++x;
            if (x > start)
                runs.spans.emplace_back(start, x);
        }
    }
    // The closing entry makes rowStart height+1 long, so the last row's spans also run from
    // rowStart[y] to rowStart[y+1].
    runs.rowStart.push_back(static_cast<std::uint32_t>(runs.spans.size()));
    return runs;
}

void CCanvas::DrawImageRuns(const Image& image, const ImageRuns& runs, int x, int y) {
    // Runs found for another picture size, or cut short, are refused, since their spans are used
    // as this picture's columns.
    if (!ValidImage(image) || runs.width != image.width || runs.height != image.height ||
        runs.rowStart.size() != static_cast<std::size_t>(image.height) + 1)
        return;
    const Box clip = ToBox(CurrentClip());
    // Only rows inside both the clip and the picture are visited; x and y may be negative.
    const std::int64_t top = std::max<std::int64_t>(clip.t, y);
    const std::int64_t bottom = std::min<std::int64_t>(clip.b, static_cast<std::int64_t>(y) + image.height);
    for (std::int64_t dy = top; dy < bottom; ++dy) {
        const std::size_t row = static_cast<std::size_t>(dy - y);
        const std::uint8_t* srow = image.bgra.data() + row * image.width * 4;
        std::uint8_t* drow = pixels_.data() + static_cast<std::size_t>(dy * width_) * 4;
        for (std::uint32_t i = runs.rowStart[row]; i < runs.rowStart[row + 1]; ++i) {
            // Each span is cut to the clip separately, so a span wholly outside gives an empty
            // loop.
            const std::int64_t l = std::max<std::int64_t>(clip.l, x + runs.spans[i].first);
            const std::int64_t r = std::min<std::int64_t>(clip.r, x + runs.spans[i].second);
            for (std::int64_t dx = l; dx < r; ++dx) {
                const std::uint8_t* p = srow + static_cast<std::size_t>(dx - x) * 4;
                // No fade here: the picture's own alpha is used, as DrawImage does unscaled at
                // full fade.
                Blend(drow + dx * 4, p[0], p[1], p[2], p[3]);
            }
        }
    }
}

void CCanvas::BlitPixels(const RECT& dest, const std::uint8_t* bgra, int width, int height, int stride,
                         bool bottomUp) {
    // The stride check is done in 64 bits, so width*4 cannot overflow int.
    if (bgra == nullptr || width <= 0 || height <= 0 || stride < width * 4LL) {
        return;
    }
    const Box d = ToBox(dest);
    const Box vis = Intersect(ToBox(CurrentClip()), d);
    if (d.Empty() || vis.Empty()) {
        return;
    }
    auto srcRow = [&](std::int64_t y) {
        // bottomUp reverses the rows: destination row 0 reads the last source row.
        const std::int64_t row = bottomUp ? height - 1 - y : y;
        return bgra + row * static_cast<std::int64_t>(stride);
    };
    const std::size_t visW = static_cast<std::size_t>(vis.r - vis.l);

    // Only when dest has exactly the source size; the source column for vis.l is then vis.l - d.l.
    if (d.r - d.l == width && d.b - d.t == height) {
        // Same size: one copy per row, then the fourth byte becomes opaque.
        for (std::int64_t y = vis.t; y < vis.b; ++y) {
            std::uint8_t* drow = pixels_.data() + (y * width_ + vis.l) * 4;
            std::memcpy(drow, srcRow(y - d.t) + (vis.l - d.l) * 4, visW * 4);
            // The copied fourth byte is overwritten, since source pixels are B, G, R and an unused
            // byte.
            MakeOpaque(drow, visW);
        }
        return;
    }

    std::vector<int> xmap, ymap;
    // Otherwise nearest sampling with the same maps as DrawImage, writing alpha 255 without
    // blending.
    BuildMap(xmap, vis.l, vis.r, d.l, d.r - d.l, 0, width);
    BuildMap(ymap, vis.t, vis.b, d.t, d.b - d.t, 0, height);
    for (std::int64_t y = vis.t; y < vis.b; ++y) {
        const std::uint8_t* srow = srcRow(ymap[y - vis.t]);
        std::uint8_t* drow = pixels_.data() + (y * width_ + vis.l) * 4;
        for (std::size_t x = 0; x < visW; ++x, drow += 4) {
            const std::uint8_t* p = srow + static_cast<std::size_t>(xmap[x]) * 4;
            drow[0] = p[0];
            drow[1] = p[1];
            drow[2] = p[2];
            drow[3] = 0xFF;
        }
    }
}

void CCanvas::DrawText(const std::wstring& text, const RECT& rect, ARGB color, const FontSpec& font,
                       UINT format) {
    const std::uint32_t a = color >> 24;
    // The clip includes rect, so glyphs laid out past rect are cut off.
    const Box clip = Intersect(ToBox(CurrentClip()), ToBox(rect));
    if (text.empty() || a == 0 || clip.Empty()) {
        return;
    }
    textlayout::Layout layout;
    textlayout::LayoutText(text, rect, font, format, layout);
    const std::uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    for (const textlayout::PlacedGlyph& pg : layout.glyphs) {
        const textlayout::Glyph& gl = *pg.glyph;
        const Box gb{pg.x, pg.y, std::int64_t(pg.x) + gl.width, std::int64_t(pg.y) + gl.rows};
        const Box vis = Intersect(clip, gb);
        if (vis.Empty()) {
            continue;
        }
        for (std::int64_t y = vis.t; y < vis.b; ++y) {
            // Coverage rows are gl.width bytes; the pointer starts at the glyph's first visible
            // column.
            const std::uint8_t* cov = gl.coverage.data() + (y - gb.t) * gl.width + (vis.l - gb.l);
            std::uint8_t* drow = pixels_.data() + (y * width_ + vis.l) * 4;
            for (std::int64_t x = vis.l; x < vis.r; ++x, ++cov, drow += 4) {
                if (*cov != 0) {
                    // Coverage scales the text alpha: coverage 128 blends with 128 at alpha 255
                    // and with 64 at alpha 128.
                    Blend(drow, b, g, r, a == 255 ? *cov : Mul255(*cov, a));
                }
            }
        }
    }
    for (const RECT& u : layout.underlines) {
        // Underlines are blended at the text alpha with full coverage; an empty intersection runs
        // no rows.
        const Box vis = Intersect(clip, ToBox(u));
        for (std::int64_t y = vis.t; y < vis.b; ++y) {
            std::uint8_t* drow = pixels_.data() + (y * width_ + vis.l) * 4;
            for (std::int64_t x = vis.l; x < vis.r; ++x, drow += 4) {
                Blend(drow, b, g, r, a);
            }
        }
    }
}

}  // namespace DuiLib
