// Streams from encoders set up otherwise than the pad simulator's (B-frames, slices, interlaced
// pictures, parameter sets inside key pictures) and from the ffmpeg tool as publisher (its own FLV
// layout) through the real video server: the client must show the pictures that the ffmpeg tool
// decodes from the same data.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/SessionStore.h"
#include "session/FrameConverter.h"
#include "session/SpsParser.h"
#include "session/VideoDecoder.h"
#include "session/VideoPacket.h"
#include "session/VideoTag.h"
#include "testbed/RtmpScriptServer.h"
#include "testbed/RtmpSend.h"
#include "tests/session/StreamTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    int width = 0, height = 0;
    std::vector<std::string> hashes;
    int noPicture = 0;
    int held = 0;
};

// What the client makes of the tags: their pictures, hashed as the window would get them.
Decoded RunVideoPath(const std::vector<Bytes>& tags) {
    Decoded out;
    CVideoDecoder decoder;
    EXPECT_TRUE(decoder.Open(CVideoDecoder::FindCodec()));
    CFrameConverter converter;
    ParameterHeader header;
    std::vector<std::uint8_t> data(1 << 20);
    for (const Bytes& body : tags) {
        const VideoTag tag = ParseVideoTag(body.data(), body.size());
        if (tag.kind == VideoTag::Kind::SequenceHeader || tag.kind == VideoTag::Kind::BadSequenceHeader) {
            if (ApplySequenceHeader(tag, header))
                ParseSpsSize(tag.sps, tag.spsLength, out.width, out.height);
            continue;
        }
        std::size_t size = 0;
        if (!AssembleVideoPacket(tag, header, data.data(), data.size() - CVideoDecoder::kPadding, size))
            continue;
        const auto result = decoder.Decode(data.data(), size, 0, [&](const AVFrame& picture, std::int64_t) {
            std::size_t bytes = 0;
            const std::uint8_t* pixels = converter.Convert(out.width, out.height, &picture, bytes);
            if (pixels)
                out.hashes.push_back(streamtest::Md5Hex(pixels, bytes));
        });
        out.noPicture += result == CVideoDecoder::Result::NoPicture;
        out.held += result == CVideoDecoder::Result::Held;
    }
    return out;
}

TEST(EncoderStreams, AnnexBPicturesEqualTheFfmpegDecode) {
    struct Case {
        const char* name;
        const char* profile;
        AVPixelFormat format;
        const char* params;
        int held;  // pictures kept back for reordering
    } cases[] = {
        {"zero latency", "baseline", AV_PIX_FMT_YUV420P, nullptr, 0},
        {"b-frames", "high", AV_PIX_FMT_YUV420P,
         "bframes=3:b-pyramid=normal:rc-lookahead=10:sync-lookahead=0", 2},
        {"slices", "main", AV_PIX_FMT_YUV420P, "slices=4", 0},
        {"interlaced", "high", AV_PIX_FMT_YUV420P, "interlaced=1", 0},
        {"10 bits", "high10", AV_PIX_FMT_YUV420P10LE, nullptr, 0},
        {"4:2:2", "high422", AV_PIX_FMT_YUV422P, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const streamtest::EncodedClip clip =
            streamtest::EncodeClip(320, 256, c.profile, c.format, c.params, 30);
        ASSERT_FALSE(clip.pictures.empty());
        std::vector<Bytes> tags{testbed::SequenceHeaderTag(clip.sps, clip.pps)};
        streamtest::TempDir dir;
        const std::string file = dir.Path() + "/clip.h264";
        std::ofstream annexB(file, std::ios::binary);
        const Bytes start = {0, 0, 0, 1};
        for (const Bytes* unit : {&clip.sps, &clip.pps}) {
            annexB.write(reinterpret_cast<const char*>(start.data()), 4);
            annexB.write(reinterpret_cast<const char*>(unit->data()),
                         static_cast<std::streamsize>(unit->size()));
        }
        for (std::size_t i = 0; i < clip.pictures.size(); ++i) {
            const Bytes& p = clip.pictures[i];
            tags.push_back(testbed::FrameTag(i == 0, p.data(), p.size()));
            annexB.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        }
        annexB.close();
        const Decoded got = RunVideoPath(tags);
        EXPECT_EQ(got.width, 320);
        EXPECT_EQ(got.height, 256);
        // The ffmpeg tool also gives the pictures a decoder still holds at the end of its file.
        const auto expected = streamtest::FfmpegFrameHashes(file);
        ASSERT_EQ(expected.size(), clip.pictures.size());
        EXPECT_EQ(got.hashes.size(), expected.size() - static_cast<std::size_t>(got.held));
        for (std::size_t i = 0; i < got.hashes.size() && i < expected.size(); ++i)
            ASSERT_EQ(got.hashes[i], expected[i]) << "picture " << i;
        EXPECT_EQ(got.held, c.held);
        EXPECT_EQ(got.noPicture, 0);
    }
}

// The ffmpeg tool as the pad: it publishes what libx264 made of a test picture, in its own FLV layout
// (NAL units behind 4-byte lengths, no start codes), through the real video server.
class EncoderStreamsLive : public streamtest::VideoServerSuite<0> {
protected:
    void SetUp() override {
        GetStreamPlayer().SetTimers(&timers_);
        PadInfo pad;
        pad.padCode = "PAD15";
        pad.videoUrl = server_->BaseUrl();
        GetSessionStore().SetPads({pad});
        GetSessionStore().EditVideoSettings([](VideoSettings& v) {
            v.VideoSpeedMode = 2;
            v.VideoSpeedAutoChange = false;
        });
    }
    void TearDown() override {
        GetStreamPlayer().Shutdown();
        GetStreamPlayer().SetTimers(nullptr);
    }

    streamtest::RecordingTimers timers_;
};

TEST_F(EncoderStreamsLive, PicturesOfTheFfmpegToolsStreamEqualItsDecode) {
    struct Case {
        const char* name;
        const char* options;
    } cases[] = {
        {"defaults", "-preset veryfast"},
        {"zero latency", "-profile:v baseline -tune zerolatency"},
        {"slices", "-profile:v main -x264-params slices=4"},
        {"interlaced", "-flags +ildct+ilme"},
    };
    int round = 0;
    int stream = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = dir_->Path() + "/clip" + std::to_string(round) + ".flv";
        const std::string make =
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=320x256:rate=30 "
            "-frames:v 60 -pix_fmt yuv420p -c:v libx264 -g 30 " +
            std::string(c.options) + " -f flv -y '" + clip + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const auto expected = streamtest::FfmpegFrameHashes(clip, "flv");
        ASSERT_EQ(expected.size(), 60u);

        // A publisher that a loaded machine keeps from sending for longer than the player's read
        // time-out finds the stream already ended: such an attempt, ended before the publisher was,
        // is made again on a stream of its own.
        std::vector<std::string> hashes;
        std::vector<std::int32_t> stamps;
        int bandwidthLow = 0;
        for (int attempt = 0; attempt < 3; ++attempt, ++stream) {
            streamtest::RecordingMainWindow window;
            ASSERT_EQ(GetStreamPlayer().Open("S15", "PAD15", stream, true), 0u);
            ASSERT_EQ(GetStreamPlayer().Start(), 0u);
            const std::string publish = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + clip +
                                        "' -c copy -f flv '" + server_->BaseUrl() + "S15-PAD15-" +
                                        std::to_string(stream) + "'";
            int published = -1;
            std::atomic<bool> publisherDone{false};
            std::thread publisher([&] {
                published = std::system(publish.c_str());
                publisherDone.store(true);
            });
            // The publisher leaving ends the stream; the pictures the decoder still held for
            // reordering stay there.
            bool endedFirst = false;
            const bool ended = streamtest::PumpUntil(
                [&] {
                    endedFirst = !publisherDone.load();
                    return window.Count(WM_STREAM_BROKEN) == 1;
                },
                60000);
            publisher.join();
            ASSERT_TRUE(ended);
            EXPECT_EQ(published, 0);
            hashes = window.FrameHashes();
            stamps = window.FrameTimestamps();
            bandwidthLow = window.Count(WM_BANDWIDTH_LOW);
            GetStreamPlayer().Shutdown();
            if (!(endedFirst && hashes.size() < expected.size() - 3))
                break;
        }
        ASSERT_GE(hashes.size(), expected.size() - 3);
        for (std::size_t i = 0; i < hashes.size(); ++i)
            ASSERT_EQ(hashes[i], expected[i]) << "picture " << i;
        // Time stamps are the pictures' own, in display order.
        for (std::size_t i = 0; i < stamps.size(); ++i)
            EXPECT_NEAR(stamps[i] - stamps[0], static_cast<double>(i) * 1000 / 30, 1) << "picture " << i;
        EXPECT_EQ(bandwidthLow, 0);
        ++round;
    }
}

// The player on a scripted video server of the testbed's own, for media no encoder here publishes.
class ScriptedServerStreams : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        PadInfo pad;
        pad.padCode = "P";
        pad.videoUrl = server_.BaseUrl();
        GetSessionStore().SetPads({pad});
        GetSessionStore().EditVideoSettings([](VideoSettings& v) {
            v.VideoSpeedMode = 2;
            v.VideoSpeedAutoChange = false;
        });
        GetStreamPlayer().SetTimers(&timers_);
    }
    void TearDown() override {
        GetStreamPlayer().Shutdown();
        GetStreamPlayer().SetTimers(nullptr);
    }
    // Starts the stream, sends on the server's thread, waits until the client has handled all of it,
    // and ends the stream. The stream starts only once the media are made: a server that sends nothing
    // for the read time-out (a loaded machine encoding the clips) would end it.
    void SendAndEnd(const std::function<void(testbed::RtmpScriptPeer&)>& send) {
        ASSERT_EQ(GetStreamPlayer().Open("S", "P", 0, true), 0u);
        ASSERT_EQ(GetStreamPlayer().Start(), 0u);
        std::atomic<int> sent{0};
        server_.Post([&](testbed::RtmpScriptPeer& peer) {
            send(peer);
            sent.store(peer.RoundTrip(30000) ? 1 : 2);
        });
        ASSERT_TRUE(streamtest::PumpUntil([&] { return sent.load() != 0; }, 60000));
        ASSERT_EQ(sent.load(), 1);
        GetStreamPlayer().Shutdown();
    }

    testbed::RtmpScriptServer server_{streamtest::ProcessIp(), streamtest::ProcessPort(1)};
    streamtest::RecordingTimers timers_;
    streamtest::RecordingMainWindow window_;
};

// An encoder that repeats its parameter sets in its key pictures and sends no sequence header; then
// changes its size the same way. Each key picture's SPS gives the size.
TEST_F(ScriptedServerStreams, KeyPicturesWithTheirOwnParameterSetsGiveTheSize) {
    const auto small = streamtest::EncodeClip(320, 256, "main", AV_PIX_FMT_YUV420P, nullptr, 10, true);
    const auto large = streamtest::EncodeClip(640, 368, "main", AV_PIX_FMT_YUV420P, nullptr, 10, true);
    ASSERT_EQ(small.pictures.size() + large.pictures.size(), 20u);
    // The ffmpeg tool scales every picture to the first size it saw: each clip is decoded on its own.
    streamtest::TempDir dir;
    std::vector<Bytes> tags;
    std::vector<std::string> expected;
    for (const auto* clip : {&small, &large}) {
        const std::string file = dir.Path() + "/clip.h264";
        std::ofstream annexB(file, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < clip->pictures.size(); ++i) {
            const Bytes& p = clip->pictures[i];
            tags.push_back(testbed::FrameTag(i == 0, p.data(), p.size()));
            annexB.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        }
        annexB.close();
        const auto hashes = streamtest::FfmpegFrameHashes(file);
        expected.insert(expected.end(), hashes.begin(), hashes.end());
    }
    SendAndEnd([&](testbed::RtmpScriptPeer& peer) {
        for (std::size_t i = 0; i < tags.size(); ++i)
            peer.SendVideo(static_cast<std::uint32_t>(i * 33), tags[i]);
    });

    std::vector<std::pair<WPARAM, LPARAM>> sizes;
    for (const streamtest::Seen& seen : window_.Messages()) {
        if (seen.message == WM_VIDEO_SIZE)
            sizes.emplace_back(seen.wParam, seen.lParam);
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<WPARAM, LPARAM>>{{320, 256}, {640, 368}}));
    EXPECT_EQ(window_.FrameHashes(), expected);
}

// A video server that sends its media as aggregate messages (several FLV tags in one RTMP message, time
// stamps counted from the message's): the video tags in them are played as if they came one by one.
TEST_F(ScriptedServerStreams, TheVideoTagsInAggregateMessagesArePlayed) {
    const auto clip = streamtest::EncodeClip(320, 256, "main", AV_PIX_FMT_YUV420P, nullptr, 12);
    ASSERT_EQ(clip.pictures.size(), 12u);
    streamtest::TempDir dir;
    const std::string file = dir.Path() + "/clip.h264";
    std::ofstream annexB(file, std::ios::binary);
    for (const Bytes* unit : {&clip.sps, &clip.pps}) {
        annexB.write("\0\0\0\1", 4);
        annexB.write(reinterpret_cast<const char*>(unit->data()), static_cast<std::streamsize>(unit->size()));
    }
    // Four pictures and a sound tag in each message; the tags' own time stamps start at 5000.
    std::vector<Bytes> messages(3);
    messages[0] = testbed::FlvTag(9, 5000, testbed::SequenceHeaderTag(clip.sps, clip.pps));
    for (std::size_t i = 0; i < clip.pictures.size(); ++i) {
        const Bytes& p = clip.pictures[i];
        annexB.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        const Bytes tag = testbed::FlvTag(9, 5000 + static_cast<std::uint32_t>(i) * 40,
                                          testbed::FrameTag(i == 0, p.data(), p.size()));
        messages[i / 4].insert(messages[i / 4].end(), tag.begin(), tag.end());
        if (i % 4 == 1) {
            const Bytes sound =
                testbed::FlvTag(8, 5000 + static_cast<std::uint32_t>(i) * 40, Bytes{0xAF, 0x01, 0x21});
            messages[i / 4].insert(messages[i / 4].end(), sound.begin(), sound.end());
        }
    }
    annexB.close();
    SendAndEnd([&](testbed::RtmpScriptPeer& peer) {
        for (std::size_t m = 0; m < messages.size(); ++m)
            peer.SendMedia(22, static_cast<std::uint32_t>(m) * 160, messages[m]);
    });

    EXPECT_EQ(window_.Count(WM_VIDEO_SIZE), 1);
    EXPECT_EQ(window_.FrameHashes(), streamtest::FfmpegFrameHashes(file));
    std::vector<std::int32_t> stamps;
    for (int i = 0; i < 12; ++i)
        stamps.push_back(i * 40);
    EXPECT_EQ(window_.FrameTimestamps(), stamps);
}

}  // namespace
