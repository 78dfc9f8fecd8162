// The pad's screen as a game would fill it: textured ground scrolling in two bands at different speeds,
// textured sprites moving over it and a film grain that changes every picture, so that motion and detail
// cover most of the picture and the encoder spends the bitrate of its level, as on a real pad. A frame
// of the plain ground colour runs round the picture; the frame counter sits on a black plate at the
// top-left, and the marker is a white square. The scene stays dark (luma below 100, chroma near grey)
// so that the counter and the marker are the only bright parts.
#pragma once

#include <cstdint>

struct AVFrame;

namespace testbed {

class PadScene {
public:
    // Where the counter's first digit starts, and the digits' size (seven segments, 8 pixels thick).
    static constexpr int kCounterLeft = 24;
    static constexpr int kCounterTop = 24;
    static constexpr int kDigitWidth = 40;
    static constexpr int kDigitHeight = 72;
    static constexpr int kDigitStep = 56;
    // The plain frame round the scene.
    static constexpr int kBorder = 16;

    // Draws picture index of a stream at fps into a YUV 4:2:0 frame: the scene at the picture's time,
    // the counter, and a 20 x 20 marker centred at markerX, markerY when markerX >= 0.
    static void Draw(AVFrame* frame, std::int64_t index, int fps, int markerX, int markerY);
};

}  // namespace testbed
