// The rules of automatic picture quality that follow from what the stream delivers. The rules decide;
// the player carries the steps out (ChangeQuality, the messages to the main window).
#pragma once

#include <cstdint>

#include "session/VideoDecoder.h"

// What the rules ask of the player.
class IQualitySteps {
public:
    virtual ~IQualitySteps() = default;
    // One QUALITY_LOWER step; true when a step was taken.
    virtual bool StepDown() = 0;
    // WM_BANDWIDTH_LOW to the main window.
    virtual void WarnLowBandwidth() = 0;
};

// A decode without a picture asks for a lower level; when none is taken, the first such decode after a
// picture warns of low bandwidth, and the next ones stay quiet until a picture has come again.
class CDecodeQualityRule {
public:
    void OnDecoded(CVideoDecoder::Result result, IQualitySteps& steps);

private:
    bool previousHadPicture_ = true;
};

// The measured link quality of one rate period: 0 good (46 packets or more), 1 fair, 2 poor (24 or fewer).
std::int32_t LinkQualityFromPackets(std::int32_t packets);
