#pragma once
#include <cstdint>
#include <string>

// The live video of the pad under control: RTMP in, decoded BGRA pictures out to the main window.
class CStreamPlayer {
public:
    static constexpr uint32_t ERR_STREAM_OPEN = 0x80001000;
    static constexpr uint32_t ERR_STREAM_CONNECT = 0x80001001;
    static constexpr uint32_t ERR_STREAM_PLAY = 0x80001002;
    static constexpr uint32_t ERR_NO_DECODER = 0x80001003;
    static constexpr uint32_t ERR_STREAM_BROKEN = 0x80001004;

    static void RegisterCodecs();
    uint32_t Open(const std::string& session, const std::string& padCode, int streamType, bool rebuildUrl);
    uint32_t Start();
    int Stop();
};

CStreamPlayer& GetStreamPlayer();
