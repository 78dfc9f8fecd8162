// How the video stream flows over links and servers unlike the testbed's: acknowledgements by the
// window the server set (servers that stop sending when it is full), and reads that wait as long as a
// slow link keeps sending while silence and trickles still end them. The pure counters on exact
// cases, then the stream player against a raw server whose window and rate are set per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "api/SessionStore.h"
#include "session/RtmpAckCounter.h"
#include "session/RtmpReadProgress.h"
#include "testbed/RawRtmpServer.h"
#include "testbed/RtmpSend.h"
#include "tests/session/StreamTestSupport.h"
#include "tests/session/raw_server_fixture.h"

using streamtest::KeepAlive;
using streamtest::PumpUntil;
using streamtest::RecordingMainWindow;
using testbed::RawRtmpPeer;
using testbed::RtmpBytes;

namespace {

constexpr std::uint8_t kVideo = 9;
constexpr std::uint32_t kVideoStream = 7;

TEST(StreamAcknowledgement, CountsEveryByteAndAcknowledgesAtHalfTheWindow) {
    struct Case {
        const char* name;
        std::uint32_t start;   // bytes before counting began
        std::uint32_t window;  // 0: the server set none
        std::vector<std::size_t> reads;
        std::vector<std::uint32_t> acknowledged;  // the sequence number of each acknowledgement
    } cases[] = {
        {"half the window, reached by a read or passed by one", 0, 10, {4, 1, 4, 1, 3, 3}, {5, 10, 16}},
        {"the handshake's bytes count towards the first", 3, 10, {1, 1, 5}, {5, 10}},
        // Before: a tenth of the peer bandwidth (librtmp's 2500000 when none came), after it was passed.
        {"no window: librtmp's default", 0, 0, {1249999, 1, 1249999, 1}, {1250000, 2500000}},
        {"a window of 1: every read", 0, 1, {1, 2, 1}, {1, 3, 4}},
        {"a read longer than the window", 0, 4, {100, 1}, {100}},
        {"the sequence number wraps at 2^32",
         0xFFFFFFF0u,
         10,
         {1, 4, 4, 4, 4, 5},
         {0xFFFFFFF1u, 0xFFFFFFF9u, 1, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtmpAckCounter counter(c.start);
        counter.SetWindow(c.window);
        counter.SetWindow(0);  // meaningless: ignored
        std::vector<std::uint32_t> acknowledged;
        for (std::size_t n : c.reads) {
            if (counter.Received(n))
                acknowledged.push_back(counter.Sequence());
        }
        EXPECT_EQ(acknowledged, c.acknowledged);
    }

    // A server that stops once its window is unacknowledged never stops: with reads of any size up to
    // the client's 16 KiB, the acknowledgement of what came always leaves room, across the wrap too.
    for (std::uint32_t window : {4096u, 65536u, 250000u, 1048576u, 2500000u}) {
        for (std::uint32_t start : {0u, 3073u, 0xFFFFFFFFu - 3 * window}) {
            SCOPED_TRACE(testing::Message() << "window " << window << " from " << start);
            RtmpAckCounter counter(start);
            counter.SetWindow(window);
            std::uint32_t count = start;
            std::uint32_t acknowledged = start;  // the server's view: what came before is acknowledged
            std::uint32_t read = 1;
            for (int i = 0; i < 2000; ++i) {
                read = read * 1103515245u + 12345u;
                // What the server lets through: at most its window beyond the last acknowledgement.
                const std::uint32_t room = window - (count - acknowledged);
                const std::uint32_t n = std::min(1 + read % 16384, room);
                ASSERT_GT(room, 0u) << "the server stalled after " << i << " reads";
                count += n;
                if (counter.Received(n)) {
                    EXPECT_EQ(counter.Sequence(), count);
                    acknowledged = counter.Sequence();
                }
            }
        }
    }
}

// A message in progress on links of several rates, read in the session's 100 ms poll slices.
TEST(StreamReadProgress, SlowLinksGoOnSilenceAndTricklesEnd) {
    using Verdict = RtmpReadProgress::Verdict;
    struct Case {
        const char* name;
        int firstByteMs;  // when the message's first byte comes
        double bytesPerSecond;
        std::size_t message;  // the message's size
        int pauseAtMs = 0, pauseMs = 0;
        Verdict verdict;
        int endsAfterMs = -1;  // when the read ends, counted from its start (not: it never ends)
    } cases[] = {
        {"1.5 MB over 4 s", 0, 375000, 1500000, 0, 0, Verdict::Going},
        {"1.5 MB over 8 s", 0, 187500, 1500000, 0, 0, Verdict::Going},
        {"400 KB at 800 kbit/s, after 2.9 s of waiting", 2900, 100000, 400000, 0, 0, Verdict::Going},
        {"1.5 MB at 20 kbit/s: slow, but above the floor", 0, 2500, 1500000, 0, 0, Verdict::Going},
        {"a pause of 2.5 s inside the message", 0, 100000, 1000000, 2000, 2500, Verdict::Going},
        {"a byte every 0.5 s", 0, 2, 100, 0, 0, Verdict::TooSlow, 3000},
        {"just below the floor", 0, 1900, 1500000, 0, 0, Verdict::TooSlow, 3000},
        {"no first byte for the time-out", 3100, 100000, 1000, 0, 0, Verdict::Silent, 3000},
        {"a pause of 3 s inside the message", 0, 100000, 1000000, 2000, 3000, Verdict::Silent, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtmpReadProgress progress;
        const auto start = RtmpReadProgress::Clock::time_point{} + std::chrono::hours(1);
        progress.Begin(start);
        std::size_t arrived = 0;
        Verdict verdict = Verdict::Going;
        int ms = 0;
        for (; ms <= 600000 && arrived < c.message && verdict == Verdict::Going; ms += 100) {
            // Bytes by the link's steady rate since the first byte, the pause left out.
            int sending = std::max(0, ms - c.firstByteMs);
            if (c.pauseMs > 0 && sending > c.pauseAtMs)
                sending = std::max(c.pauseAtMs, sending - c.pauseMs);
            const auto due =
                ms < c.firstByteMs
                    ? std::size_t{0}
                    : std::min(c.message, 1 + static_cast<std::size_t>(c.bytesPerSecond * sending / 1000));
            const auto now = start + std::chrono::milliseconds(ms);
            progress.Received(now, due - arrived);
            arrived = due;
            verdict = progress.Check(now, arrived > 0 && arrived < c.message);
        }
        EXPECT_EQ(verdict, c.verdict);
        if (c.endsAfterMs >= 0)
            EXPECT_EQ(ms - 100, c.endsAfterMs);
        else
            EXPECT_EQ(arrived, c.message);
    }
}

RtmpBytes Be32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

class StreamFlow : public streamtest::RawServerStreamTest {
protected:
    // The stream's start as a video server sends it: chunks of 4096 bytes, then the sequence header.
    static void StartStream(RawRtmpPeer& p) {
        p.Send(testbed::RtmpSetChunkSize(4096));
        p.SetChunkSize(4096);
        p.SendMessage(kVideoStream, kVideo, 0, SequenceHeader());
    }
    // A key picture's message of `size` bytes: the picture, then filler data behind a length of its
    // own, which the player does not look at.
    static RtmpBytes KeyPicture(std::size_t size) {
        RtmpBytes tag = KeyFrame();
        const std::size_t filler = size - tag.size() - 4;
        const RtmpBytes length = Be32(static_cast<std::uint32_t>(filler));
        tag.insert(tag.end(), length.begin(), length.end());
        tag.insert(tag.end(), {0, 0, 0, 1, 0x0C});
        tag.resize(size - 1, 0xFF);
        tag.push_back(0x80);
        return tag;
    }
};

// A server that sends no more than its window beyond the client's last acknowledgement: the
// pictures go on whatever the window and the peer bandwidth. Before, the client acknowledged after a
// tenth of the peer bandwidth: the stream stalled once the window was smaller than that, and broke
// 3 s later. Windows equal to the peer bandwidth (as nginx sends them) passed.
TEST_F(StreamFlow, AcknowledgementsKeepAServerWithASmallWindowSending) {
    constexpr int kPictures = 120;
    constexpr std::size_t kPicture = 64 * 1024;  // 7.5 MiB in all: several of each window
    struct Case {
        const char* name;
        std::uint32_t window;
        std::uint32_t peerBandwidth;  // 0: no Set Peer Bandwidth message
    } cases[] = {
        {"window 1048576, peer bandwidth 10485760", 1048576, 10485760},
        {"window 250000, no peer bandwidth", 250000, 0},
        {"window 65536, peer bandwidth 2500000", 65536, 2500000},
        {"window and peer bandwidth 2500000, as nginx", 2500000, 2500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RawRtmpPeer::Acknowledgement> acknowledgements;
        std::atomic<bool> allSent{false};
        server_->SetScript([&](RawRtmpPeer& p) {
            if (!p.AnswerUntilPlay())
                return;
            p.SendMessage(2, 5, 0, Be32(c.window));
            if (c.peerBandwidth != 0) {
                RtmpBytes body = Be32(c.peerBandwidth);
                body.push_back(2);  // dynamic
                p.SendMessage(2, 6, 0, body);
            }
            p.SetWindow(c.window);
            StartStream(p);
            const RtmpBytes picture = KeyPicture(kPicture);
            bool sent = true;
            for (int i = 0; i < kPictures && sent; ++i)
                sent = p.SendMessage(kVideoStream, kVideo, static_cast<std::uint32_t>(33 * (i + 1)), picture);
            acknowledgements = p.Acknowledgements();
            allSent.store(sent);
            p.SetWindow(0);
            KeepAlive(p);
        });
        RecordingMainWindow window;
        OpenAndStart();
        PumpUntil(
            [&] { return window.Count(WM_VIDEO_FRAME) == kPictures || window.Count(WM_STREAM_BROKEN) > 0; },
            60000);
        EXPECT_EQ(window.Count(WM_VIDEO_FRAME), kPictures);
        EXPECT_EQ(window.Count(WM_STREAM_BROKEN), 0);
        GetStreamPlayer().Shutdown();
        ASSERT_TRUE(PumpUntil([&] { return server_->Finished() == server_->Connections(); }, 30000));
        EXPECT_TRUE(allSent.load());
        // Each acknowledgement counts bytes that were sent, and comes well before the window is full.
        EXPECT_FALSE(acknowledgements.empty());
        std::uint32_t last = 0;
        for (const RawRtmpPeer::Acknowledgement& a : acknowledgements) {
            EXPECT_GT(a.sequence, last);
            EXPECT_LE(a.sequence, a.sent);
            EXPECT_LE(a.sequence - last, c.window / 2 + 16384);
            last = a.sequence;
        }
    }
}

// A key picture of 1.5 MB over a live link: it plays however long it takes while bytes keep coming.
// Before, the read's deadline was 3 s from its start and cut it, and every restart began at a key
// picture that was cut again. A pause past the time-out inside the message still ends the stream.
TEST_F(StreamFlow, AKeyPictureOverASlowLinkPlays) {
    constexpr std::size_t kSize = 1500000;
    struct Case {
        const char* name;
        double seconds;  // the picture's time on the link
        int pauseMs;     // silence half-way through it
        bool plays;
    } cases[] = {
        {"over 4 s", 4, 0, true},
        {"over 8 s", 8, 0, true},
        {"over 4 s with 1.5 s of silence half-way", 4, 1500, true},
        {"over 4 s with 4 s of silence half-way", 4, 4000, false},
    };
    const RtmpBytes picture = KeyPicture(kSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->SetScript([&](RawRtmpPeer& p) {
            if (!p.AnswerUntilPlay())
                return;
            StartStream(p);
            const RtmpBytes message = testbed::RtmpChunks(kVideoStream, kVideo, 33, 1, picture, 4096);
            const std::size_t half = message.size() / 2;
            p.SetRate(static_cast<std::size_t>(kSize / c.seconds));
            p.Send(RtmpBytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(half)));
            if (c.pauseMs > 0 && p.WaitForClose(c.pauseMs))
                return;
            p.SetRate(static_cast<std::size_t>(kSize / c.seconds));
            p.Send(RtmpBytes(message.begin() + static_cast<std::ptrdiff_t>(half), message.end()));
            p.SetRate(0);
            KeepAlive(p);
        });
        RecordingMainWindow window;
        OpenAndStart();
        ASSERT_TRUE(PumpUntil(
            [&] { return window.Count(WM_VIDEO_FRAME) > 0 || window.Count(WM_STREAM_BROKEN) > 0; }, 60000));
        EXPECT_EQ(window.Count(WM_VIDEO_FRAME), c.plays ? 1 : 0);
        EXPECT_EQ(window.Count(WM_STREAM_BROKEN), c.plays ? 0 : 1);
        GetStreamPlayer().Shutdown();
        ASSERT_TRUE(PumpUntil([&] { return server_->Finished() == server_->Connections(); }, 30000));
    }
}

}  // namespace
