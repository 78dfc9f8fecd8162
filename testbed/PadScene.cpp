#include "testbed/PadScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace testbed {

namespace {

constexpr int kLumaSide = 1024;  // the ground's tile; a power of two, so offsets wrap with a mask
constexpr int kChromaSide = kLumaSide / 2;
constexpr int kSprites = 6;
constexpr int kSpriteSide = 96;

// Seven-segment digits: bits a b c d e f g.
constexpr std::uint8_t kSegments[10] = {0x7E, 0x30, 0x6D, 0x79, 0x33, 0x5B, 0x5F, 0x70, 0x7F, 0x7B};

std::uint64_t Next(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// The ground's tiles, made once: cells of varied brightness with fine detail and diagonal seams for
// luma (24..64, so that the grain keeps it below 96), blocks of colour near grey for the chroma planes.
struct Tiles {
    std::vector<std::uint8_t> luma = std::vector<std::uint8_t>(kLumaSide * kLumaSide);
    std::vector<std::uint8_t> u = std::vector<std::uint8_t>(kChromaSide * kChromaSide);
    std::vector<std::uint8_t> v = std::vector<std::uint8_t>(kChromaSide * kChromaSide);

    Tiles() {
        std::uint64_t seed = 0x9E3779B97F4A7C15ull;
        std::vector<std::uint8_t> cells(64 * 64);
        for (auto& c : cells)
            c = static_cast<std::uint8_t>(24 + Next(seed) % 28);
        for (int y = 0; y < kLumaSide; ++y) {
            for (int x = 0; x < kLumaSide; ++x) {
                int value = cells[static_cast<std::size_t>((y / 16) * 64 + x / 16)];
                value += static_cast<int>(Next(seed) % 12);  // fine detail
                if (((x + y) & 31) < 3)
                    value += 10;  // seams
                luma[static_cast<std::size_t>(y) * kLumaSide + x] =
                    static_cast<std::uint8_t>(std::min(value, 64));
            }
        }
        for (auto& c : cells)
            c = static_cast<std::uint8_t>(Next(seed) % 37);
        for (int y = 0; y < kChromaSide; ++y) {
            for (int x = 0; x < kChromaSide; ++x) {
                const int cell = cells[static_cast<std::size_t>((y / 16) * 32 + x / 16)];
                u[static_cast<std::size_t>(y) * kChromaSide + x] = static_cast<std::uint8_t>(110 + cell);
                v[static_cast<std::size_t>(y) * kChromaSide + x] = static_cast<std::uint8_t>(146 - cell);
            }
        }
    }
};

const Tiles& GetTiles() {
    static const Tiles tiles;
    return tiles;
}

// One row of a plane from a tile of side `side`, starting at column ox of tile row ty (both wrapped).
void CopyRow(std::uint8_t* to, int count, const std::uint8_t* tile, int side, int ox, int ty) {
    const std::uint8_t* row = tile + static_cast<std::size_t>(ty & (side - 1)) * side;
    int x = ox & (side - 1);
    while (count > 0) {
        const int run = std::min(count, side - x);
        std::memcpy(to, row + x, static_cast<std::size_t>(run));
        to += run;
        count -= run;
        x = 0;
    }
}

// A position going back and forth over 0..span as t grows.
int Bounce(std::int64_t t, int span) {
    if (span <= 0)
        return 0;
    const std::int64_t p = t % (2 * static_cast<std::int64_t>(span));
    return static_cast<int>(p < span ? p : 2 * span - p);
}

// The haze's shift of a row at a time: up to 12 pixels either way.
int Ripple(int y, std::int64_t ms) {
    return static_cast<int>(std::lround(12 * std::sin((y + static_cast<double>(ms) * 0.15) / 7.0)));
}

void Fill(AVFrame* f, int plane, int x, int y, int w, int h, std::uint8_t value) {
    const int shift = plane == 0 ? 0 : 1;
    const int width = plane == 0 ? f->width : (f->width + 1) / 2;
    const int height = plane == 0 ? f->height : (f->height + 1) / 2;
    const int left = std::max(0, x >> shift), right = std::min(width, (x + w + shift) >> shift);
    const int top = std::max(0, y >> shift), bottom = std::min(height, (y + h + shift) >> shift);
    for (int row = top; row < bottom && right > left; ++row)
        std::memset(f->data[plane] + static_cast<std::ptrdiff_t>(row) * f->linesize[plane] + left, value,
                    static_cast<std::size_t>(right - left));
}

// A rectangle of plain colour: luma, and grey chroma so that white stays white.
void FillRect(AVFrame* f, int x, int y, int w, int h, std::uint8_t luma) {
    Fill(f, 0, x, y, w, h, luma);
    Fill(f, 1, x, y, w, h, 128);
    Fill(f, 2, x, y, w, h, 128);
}

void DrawNumber(AVFrame* f, std::int64_t value, int x, int y) {
    const std::string digits = std::to_string(value);
    const int w = PadScene::kDigitWidth, h = PadScene::kDigitHeight, t = 8;
    for (char c : digits) {
        const std::uint8_t s = kSegments[c - '0'];
        if (s & 0x40)
            FillRect(f, x, y, w, t, 235);  // a
        if (s & 0x20)
            FillRect(f, x + w - t, y, t, h / 2, 235);  // b
        if (s & 0x10)
            FillRect(f, x + w - t, y + h / 2, t, h / 2, 235);  // c
        if (s & 0x08)
            FillRect(f, x, y + h - t, w, t, 235);  // d
        if (s & 0x04)
            FillRect(f, x, y + h / 2, t, h / 2, 235);  // e
        if (s & 0x02)
            FillRect(f, x, y, t, h / 2, 235);  // f
        if (s & 0x01)
            FillRect(f, x, y + (h - t) / 2, w, t, 235);  // g
        x += PadScene::kDigitStep;
    }
}

}  // namespace

void PadScene::Draw(AVFrame* f, std::int64_t index, int fps, int markerX, int markerY) {
    const Tiles& tiles = GetTiles();
    const int width = f->width, height = f->height;
    const std::int64_t ms = index * 1000 / std::max(fps, 1);  // the same motion at every frame rate
    // Upper band: a side-scroller's ground, 240 pixels a second; lower band: diagonal, slower, under a
    // rippling haze (each row shifted by a wave that moves), which no single motion vector predicts.
    const int split = height / 2;
    const int ax = static_cast<int>(ms * 240 / 1000), bx = static_cast<int>(-ms * 120 / 1000),
              by = static_cast<int>(ms * 90 / 1000);
    for (int y = 0; y < height; ++y) {
        const bool upper = y < split;
        CopyRow(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0], width, tiles.luma.data(),
                kLumaSide, upper ? ax : bx + Ripple(y, ms), upper ? y : y + by);
    }
    for (int y = 0; y < (height + 1) / 2; ++y) {
        const bool upper = y * 2 < split;
        const int ox = (upper ? ax : bx + Ripple(y * 2, ms)) / 2, oy = upper ? y : y + by / 2;
        CopyRow(f->data[1] + static_cast<std::ptrdiff_t>(y) * f->linesize[1], (width + 1) / 2, tiles.u.data(),
                kChromaSide, ox, oy);
        CopyRow(f->data[2] + static_cast<std::ptrdiff_t>(y) * f->linesize[2], (width + 1) / 2, tiles.v.data(),
                kChromaSide, ox, oy);
    }
    // Sprites: pieces of the tile, turned on their side, moving on paths of their own.
    for (int s = 0; s < kSprites; ++s) {
        const int cx = Bounce(ms * (160 + 40 * s) / 1000 + 300 * s, width - kSpriteSide);
        const int cy = Bounce(ms * (90 + 30 * s) / 1000 + 170 * s, height - kSpriteSide);
        for (int row = 0; row < kSpriteSide; ++row) {
            const int y = cy + row;
            if (y < 0 || y >= height)
                continue;
            std::uint8_t* to = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
            for (int col = 0; col < kSpriteSide; ++col) {
                const int x = cx + col;
                if (x >= 0 && x < width)
                    to[x] =
                        tiles.luma[static_cast<std::size_t>((col + s * 128) & (kLumaSide - 1)) * kLumaSide +
                                   ((row + static_cast<int>(ms / 20)) & (kLumaSide - 1))];
            }
        }
    }
    // Grain: new every picture over the whole scene (0..31 added to each luma byte, 8 at a time; the
    // ground is at most 64, so no byte carries into the next).
    std::uint64_t seed =
        0x2545F4914F6CDD1Dull ^ static_cast<std::uint64_t>(index + 1) * 0x9E3779B97F4A7C15ull;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, row + x, 8);
            v += Next(seed) & 0x1F1F1F1F1F1F1F1Full;
            std::memcpy(row + x, &v, 8);
        }
        for (; x < width; ++x)
            row[x] = static_cast<std::uint8_t>(row[x] + (Next(seed) & 0x1F));
    }
    // The frame of plain ground (a dark red-brown, darker at the top), as the pad's first pictures had.
    for (int y = 0; y < height; ++y) {
        const auto luma = static_cast<std::uint8_t>(16 + (y * 64 / height));
        const bool edgeRow = y < kBorder || y >= height - kBorder;
        Fill(f, 0, 0, y, edgeRow ? width : kBorder, 1, luma);
        if (!edgeRow)
            Fill(f, 0, width - kBorder, y, kBorder, 1, luma);
    }
    for (int plane = 1; plane < 3; ++plane) {
        const std::uint8_t value = plane == 1 ? 120 : 136;
        Fill(f, plane, 0, 0, width, kBorder, value);
        Fill(f, plane, 0, height - kBorder, width, kBorder, value);
        Fill(f, plane, 0, 0, kBorder, height, value);
        Fill(f, plane, width - kBorder, 0, kBorder, height, value);
    }
    // The counter on its black plate, room for six digits.
    FillRect(f, kCounterLeft - 8, kCounterTop - 8, 6 * kDigitStep + 8, kDigitHeight + 16, 16);
    DrawNumber(f, index, kCounterLeft, kCounterTop);
    if (markerX >= 0)
        FillRect(f, markerX - 10, markerY - 10, 20, 20, 255);
}

}  // namespace testbed
