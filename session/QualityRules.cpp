#include "session/QualityRules.h"

void CDecodeQualityRule::OnDecoded(CVideoDecoder::Result result, IQualitySteps& steps) {
    // A decoding error has no further effect; a picture kept back for reordering is no loss.
    if (result == CVideoDecoder::Result::Error || result == CVideoDecoder::Result::Held)
        return;
    if (result == CVideoDecoder::Result::Picture) {
        previousHadPicture_ = true;
        return;
    }
    const bool stepped = steps.StepDown();
    if (previousHadPicture_ && !stepped)
        steps.WarnLowBandwidth();
    previousHadPicture_ = false;
}

std::int32_t LinkQualityFromPackets(std::int32_t packets) {
    if (packets >= 46)
        return 0;
    return packets <= 24 ? 2 : 1;
}
