#include "session/StreamPlayer.h"

// Placeholder until the RTMP receiver lands: opening always fails, so a control link that is told to
// start the video closes with WM_STREAM_CONNECT_FAILED.
void CStreamPlayer::RegisterCodecs() {}

uint32_t CStreamPlayer::Open(const std::string&, const std::string&, int, bool) {
    return ERR_STREAM_OPEN;
}

uint32_t CStreamPlayer::Start() {
    return 0;
}

int CStreamPlayer::Stop() {
    return 1;
}

CStreamPlayer& GetStreamPlayer() {
    static CStreamPlayer player;
    return player;
}
