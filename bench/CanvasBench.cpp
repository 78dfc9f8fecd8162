// Canvas speed on the video path (picture blits) and for text drawing with warm glyph caches.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/toolkit/Canvas.h"

using namespace DuiLib;

namespace {

// Four bytes a pixel, each byte i * 31 cut to 8 bits (byte 9: 279 becomes 23), so neighbouring
// bytes differ.
std::vector<std::uint8_t> Picture(int w, int h) {
    std::vector<std::uint8_t> pic(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < pic.size(); ++i) {
        pic[i] = std::uint8_t(i * 31);
    }
    return pic;
}

void BM_BlitPixelsSameSize(benchmark::State& state) {
    // Argument 0 or 1 runs the same blit with each row order.
    const bool bottomUp = state.range(0) != 0;
    const auto pic = Picture(1280, 720);
    CCanvas canvas(1280, 720);
    for (auto _ : state) {
        // Same size as the source, with 1280 * 4 = 5120 bytes a row.
        canvas.BlitPixels(RECT{0, 0, 1280, 720}, pic.data(), 1280, 720, 1280 * 4, bottomUp);
        // Keeps the compiler from dropping the canvas writes as unused.
        benchmark::ClobberMemory();
    }
    // 1280 * 720 * 4 = 3,686,400 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * std::int64_t(pic.size()));
}
BENCHMARK(BM_BlitPixelsSameSize)->Arg(0)->Arg(1)->ArgName("bottomUp")->Unit(benchmark::kMicrosecond);

void BM_BlitPixelsScaled(benchmark::State& state) {
    const auto pic = Picture(1280, 720);
    CCanvas canvas(1280, 720);
    for (auto _ : state) {
        // Down to three quarters on each side, so the scaling path runs.
        canvas.BlitPixels(RECT{0, 0, 960, 540}, pic.data(), 1280, 720, 1280 * 4, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlitPixelsScaled)->Unit(benchmark::kMicrosecond);

void BM_DrawTextChineseLine(benchmark::State& state) {
    const std::wstring line = L"岚栖云设备第一次控制设备晶贝赠送成功请续";  // 20 characters
    CCanvas canvas(400, 40);
    canvas.Clear(0xFFFFFFFF);
    const FontSpec font{14, false, false};
    for (auto _ : state) {
        // The same 20 characters every iteration, so only the first pass fills the caches.
        canvas.DrawText(line, RECT{0, 0, 400, 40}, 0xFF202020, font, DT_SINGLELINE | DT_VCENTER);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawTextChineseLine)->Unit(benchmark::kMicrosecond);

void BM_FillRectTranslucent(benchmark::State& state) {
    CCanvas canvas(1280, 720);
    canvas.Clear(0xFF000000);
    for (auto _ : state) {
        // Covers the whole 1280 x 720 canvas that Clear left opaque black.
        canvas.FillRect(RECT{0, 0, 1280, 720}, 0x80336699);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillRectTranslucent)->Unit(benchmark::kMicrosecond);

}  // namespace
