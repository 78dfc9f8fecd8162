// Records seeds for the session's parsers from the real peers: the pad simulator's libx264 stream at
// every quality level, published to nginx and read back as a player reads it (every message, the video
// server's own AMF replies included), the video tags of an FLV file that the ffmpeg tool wrote (its own
// layout: every NAL unit behind a length), and the control node's frames as the simulated node builds
// them.
//
//   fuzz_stream_seeds <folder>   writes <folder>/video_tag, sps, amf_status and link_frame
#include <librtmp/rtmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "session/VideoTag.h"
#include "testbed/ControlNode.h"
#include "testbed/PadSimulator.h"
#include "testbed/VideoServer.h"

namespace {

namespace fs = std::filesystem;

void WriteSeed(const fs::path& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

void WriteNodeFrames(const fs::path& folder) {
    using namespace testbed;
    struct Seed {
        const char* name;
        NodeBytes bytes;
    } seeds[] = {
        {"heartbeat", NodeFrameBytes(kNodeHeartbeat)},
        {"start_video", NodeFrameBytes(kNodeStartVideo)},
        {"video_server_fault", NodeFrameBytes(kNodeVideoServerFault)},
        {"queued", NodeFrameBytes(kNodeSelectPad, 5, 3, 12)},
        {"select_then_start",
         JoinFrames({NodeFrameBytes(kNodeSelectPad, 0), NodeFrameBytes(kNodeStartVideo)})},
    };
    for (const Seed& seed : seeds)
        WriteSeed(folder, seed.name, std::string(seed.bytes.begin(), seed.bytes.end()));
    for (std::uint32_t state = 1; state <= 7; ++state) {
        const NodeBytes bytes = NodeFrameBytes(kNodeSelectPad, state);
        WriteSeed(folder, "pad_state_" + std::to_string(state), std::string(bytes.begin(), bytes.end()));
    }
}

// Plays the stream and keeps what a player gets: sequence headers, the first pictures, and every
// message that is not media (handled by librtmp as a player would, so the play goes on).
int RecordLevel(const std::string& url, int level, const fs::path& out) {
    RTMP* r = RTMP_Alloc();
    RTMP_Init(r);
    r->Link.timeout = 5;
    auto copy = std::make_unique<char[]>(url.size() + 1);
    std::memcpy(copy.get(), url.c_str(), url.size() + 1);
    if (!RTMP_SetupURL(r, copy.get()) || !RTMP_Connect(r, nullptr)) {
        RTMP_Free(r);
        return 0;
    }
    testbed::PadSimulatorOptions options;
    options.publishUrl = url;
    options.quality = level;
    options.paced = false;
    options.maxFrames = 40;
    testbed::PadSimulator pad(options);
    bool publishing = false;
    int pictures = 0;
    int messages = 0;
    RTMPPacket packet{};
    while (pictures < 12 && RTMP_IsConnected(r) && RTMP_ReadPacket(r, &packet)) {
        if (!RTMPPacket_IsReady(&packet))
            continue;
        const std::string body(packet.m_body ? packet.m_body : "", packet.m_nBodySize);
        const std::string prefix = "level" + std::to_string(level) + "_";
        if (packet.m_packetType == RTMP_PACKET_TYPE_VIDEO) {
            const VideoTag tag =
                ParseVideoTag(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
            // Pictures are kept short: the parser reads only their heads.
            const bool header = tag.kind == VideoTag::Kind::SequenceHeader;
            WriteSeed(out / "video_tag", prefix + std::to_string(pictures),
                      header ? body : body.substr(0, 2048));
            if (header)
                WriteSeed(out / "sps", prefix + "sps",
                          std::string(reinterpret_cast<const char*>(tag.sps), tag.spsLength));
            ++pictures;
        } else {
            WriteSeed(out / "amf_status", prefix + "message" + std::to_string(messages++),
                      std::string(1, static_cast<char>(packet.m_packetType)) + body.substr(0, 4096));
            RTMP_ClientPacket(r, &packet);
            // The publisher starts once the play has begun, so the player sees its first header.
            if (r->m_bPlaying && !publishing)
                publishing = pad.Start();
        }
        RTMPPacket_Free(&packet);
    }
    RTMPPacket_Free(&packet);
    pad.Stop();
    RTMP_Close(r);
    RTMP_Free(r);
    return pictures;
}

// The ffmpeg tool's FLV layout, with B-frames: the first video tags of a file it wrote.
bool RecordFfmpegTags(const fs::path& out) {
    const fs::path file = out / "ffmpeg.flv";
    const std::string make =
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30 "
        "-frames:v 12 -pix_fmt yuv420p -c:v libx264 -g 6 -f flv -y '" +
        file.string() + "'";
    if (std::system(make.c_str()) != 0)
        return false;
    std::ifstream in(file, std::ios::binary);
    const std::string flv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    // A 9-byte header and a 4-byte previous size, then tags: type, 3-byte size, 7 bytes of time stamp
    // and stream id, the body, a 4-byte previous size.
    std::size_t pos = 13;
    int tags = 0;
    while (pos + 11 <= flv.size()) {
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(flv[at]); };
        const std::size_t size = (std::size_t{byte(pos + 1)} << 16) | (byte(pos + 2) << 8) | byte(pos + 3);
        if (pos + 11 + size > flv.size())
            break;
        if (byte(pos) == 9)
            WriteSeed(out / "video_tag", "ffmpeg_" + std::to_string(tags++),
                      flv.substr(pos + 11, size).substr(0, 2048));
        pos += 11 + size + 4;
    }
    return tags > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const fs::path out = argv[1];
    for (const char* name : {"video_tag", "sps", "amf_status", "link_frame"})
        fs::create_directories(out / name);
    WriteNodeFrames(out / "link_frame");

    const std::string ip = "127.0.93." + std::to_string(10 + ::getpid() % 240);
    const int port = 20000 + ::getpid() % 20000;
    testbed::VideoServer server(ip, port, (out / "nginx").string());
    if (!server.Start()) {
        std::fprintf(stderr, "the video server did not start:\n%s\n", server.ErrorLog().c_str());
        return 1;
    }
    for (int level = 0; level <= 3; ++level) {
        const std::string url = server.BaseUrl() + "seed" + std::to_string(level);
        if (RecordLevel(url, level, out) == 0) {
            std::fprintf(stderr, "no pictures at level %d\n", level);
            return 1;
        }
    }
    server.Stop();
    fs::remove_all(out / "nginx");
    if (!RecordFfmpegTags(out)) {
        std::fprintf(stderr, "no video tags from the ffmpeg tool\n");
        return 1;
    }
    return 0;
}
