// Reads back what the pad simulator draws into its pictures (the frame number in seven-segment digits at
// the scene's counter place, the white marker), and makes glass-to-glass samples of what was read.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace bench {

// A BGRA picture, top row first, stride bytes from one row to the next.
struct Picture {
    const std::uint8_t* pixels;
    int width;
    int height;
    int stride;

    bool Bright(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        const std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
        return p[0] > 150 && p[1] > 150 && p[2] > 150;
    }
};

// The simulator's frame number, drawn as seven-segment digits (40 x 72, 8 thick, 16 apart) with its
// top-left at (left, top); -1 when no digit is there.
inline int ReadNumber(const Picture& picture, int left, int top) {
    static constexpr std::uint8_t kSegments[10] = {0x7E, 0x30, 0x6D, 0x79, 0x33,
                                                   0x5B, 0x5F, 0x70, 0x7F, 0x7B};
    // Segment centres a b c d e f g, relative to a digit's top-left.
    static constexpr int kAt[7][2] = {{20, 4}, {36, 18}, {36, 54}, {20, 68}, {4, 54}, {4, 18}, {20, 36}};
    int value = -1;
    for (int x = left; x + 40 <= picture.width; x += 56) {
        std::uint8_t bits = 0;
        for (int s = 0; s < 7; ++s)
            bits |= picture.Bright(x + kAt[s][0], top + kAt[s][1]) ? (0x40 >> s) : 0;
        const auto* digit = std::find(std::begin(kSegments), std::end(kSegments), bits);
        if (digit == std::end(kSegments))
            break;
        value = (value < 0 ? 0 : value * 10) + static_cast<int>(digit - std::begin(kSegments));
    }
    return value;
}

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Median and 95th percentile into the case's counters, under a name prefix.
inline void Report(benchmark::State& state, std::vector<double> samples, const std::string& prefix = "") {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters[prefix + "median_ms"] = samples[samples.size() / 2];
    state.counters[prefix + "p95_ms"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

// Glass to glass of each picture shown (index -> when it was first seen), from its drawing in the pad
// simulator (drawn[index]); and where the time goes: drawing and encoding (to its message leaving the
// pad: the time stamps and times sent), then the rest. Into the case's counters.
inline std::size_t ReportGlassToGlass(benchmark::State& state, const std::map<int, Clock::time_point>& shown,
                                      const std::vector<Clock::time_point>& drawn,
                                      const std::vector<std::uint32_t>& stamps,
                                      const std::vector<Clock::time_point>& sent, int fps) {
    std::map<int, Clock::time_point> sentAt;  // picture index -> when its message left
    for (std::size_t i = 0; i < stamps.size() && i < sent.size(); ++i) {
        // The picture index drawn with an RTMP time stamp (index * 1000 / fps, rounded down).
        sentAt.emplace(static_cast<int>((static_cast<std::int64_t>(stamps[i]) * fps + 999) / 1000), sent[i]);
    }
    std::vector<double> glass, encode, rest;
    for (const auto& [index, at] : shown) {
        if (index < 0 || static_cast<std::size_t>(index) >= drawn.size())
            continue;
        glass.push_back(Ms(at - drawn[static_cast<std::size_t>(index)]));
        const auto message = sentAt.find(index);
        if (message != sentAt.end()) {
            encode.push_back(Ms(message->second - drawn[static_cast<std::size_t>(index)]));
            rest.push_back(Ms(at - message->second));
        }
    }
    Report(state, glass);
    Report(state, encode, "encode_");
    Report(state, rest, "after_send_");
    state.counters["pictures"] = static_cast<double>(glass.size());
    return glass.size();
}

}  // namespace bench
