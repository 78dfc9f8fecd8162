// The stream player against a hostile video server: an RTMP server of the testbed's own that sends
// raw chunk bytes (bad chunk sizes, messages cut off or overrun, short control bodies, AMF librtmp
// cannot take, chatter, trickles, resets). Nothing may crash, overrun, leak or hang past the time-out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "api/SessionStore.h"
#include "session/RtmpSession.h"
#include "testbed/RawRtmpServer.h"
#include "testbed/RtmpScriptServer.h"
#include "testbed/RtmpSend.h"
#include "tests/session/StreamTestSupport.h"
#include "tests/session/raw_server_fixture.h"
#include "tests/thread_count.h"

using streamtest::KeepAlive;
using streamtest::PumpUntil;
using streamtest::RecordingMainWindow;
using streamtest::RecordingTimers;
using streamtest::Settings;
using testbed::RawRtmpPeer;
using testbed::RtmpBytes;

namespace {

constexpr std::uint8_t kVideo = 9;
constexpr std::uint8_t kCommand = 20;
constexpr std::uint32_t kVideoStream = 7;
constexpr std::uint32_t kStatusStream = 5;

RtmpBytes Prefix(const RtmpBytes& bytes, std::size_t n) {
    return RtmpBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

using StreamHostile = streamtest::RawServerStreamTest;

// After play: the server sends one hostile piece. Either the stream ends broken (the Part's road,
// WM_STREAM_BROKEN) or it reads on: a sequence header after the piece still gives its WM_VIDEO_SIZE.
TEST_F(StreamHostile, WhatTheServerSendsAfterPlay) {
    // The first chunk (a 12-byte header and 4096 bytes) of a 10000-byte video message and the start
    // of the second one: librtmp was inside that chunk's body when the connection ended.
    const RtmpBytes firstChunk = Prefix(
        testbed::RtmpChunks(kVideoStream, kVideo, 0, 1, RtmpBytes(10000, 0x27), 4096), 12 + 4096 + 1 + 100);
    // Half a message, then a type-1 header on the same chunk stream for 0xFFFFFF bytes, in chunks.
    RtmpBytes overrun =
        Prefix(testbed::RtmpChunks(kVideoStream, kVideo, 0, 1, RtmpBytes(1000, 0x27)), 12 + 128);
    overrun.insert(overrun.end(), {0x47, 0, 0, 0, 0xFF, 0xFF, 0xFF, kVideo});
    for (int i = 0; i < 600; ++i) {
        if (i > 0)
            overrun.push_back(0xC7);
        overrun.resize(overrun.size() + 128, 0x27);
    }
    // Made before the stream starts: the read's deadline runs while the server is silent.
    const RtmpBytes longest =
        testbed::RtmpChunks(kVideoStream, kVideo, 0, 1, RtmpBytes(0xFFFFFF, 0x27), 65536);
    RtmpBytes nonsenseSps(40, 0xFF);
    nonsenseSps[0] = 0x67;
    struct Case {
        const char* name;
        std::function<void(RawRtmpPeer&)> send;
        bool breaks;
    } cases[] = {
        {"chunk size 0", [](RawRtmpPeer& p) { p.Send(testbed::RtmpSetChunkSize(0)); }, true},
        {"chunk size 2^31", [](RawRtmpPeer& p) { p.Send(testbed::RtmpSetChunkSize(0x80000000u)); }, true},
        {"chunk size 1",
         [](RawRtmpPeer& p) {
             p.Send(testbed::RtmpSetChunkSize(1));
             p.SetChunkSize(1);
         },
         false},
        {"the longest message a header can announce (16 MiB - 1)",
         [&](RawRtmpPeer& p) {
             p.Send(testbed::RtmpSetChunkSize(65536));
             p.Send(longest);
         },
         false},
        // librtmp's read closed the session itself and freed the body the caller still held.
        {"close after the first chunk of a multi-chunk message",
         [&](RawRtmpPeer& p) {
             p.Send(testbed::RtmpSetChunkSize(4096));
             p.Send(firstChunk);
         },
         true},
        {"reset after the first chunk of a multi-chunk message",
         [&](RawRtmpPeer& p) {
             p.Send(testbed::RtmpSetChunkSize(4096));
             p.Send(firstChunk);
             p.Reset();
         },
         true},
        // librtmp wrote the new length into the 1000-byte body it kept.
        {"a type-1 header claiming 0xFFFFFF after half a message", [&](RawRtmpPeer& p) { p.Send(overrun); },
         true},
        {"tags shorter than their header",
         [](RawRtmpPeer& p) {
             for (const RtmpBytes& tag :
                  {RtmpBytes{0x17}, RtmpBytes{0x17, 0x01}, RtmpBytes{0x27, 0x01, 0, 0, 0, 0},
                   RtmpBytes{0x17, 0x00, 0, 0, 0, 1}})
                 p.SendMessage(kVideoStream, kVideo, 0, tag);
         },
         false},
        {"a nonsense SPS",
         [&](RawRtmpPeer& p) {
             p.SendMessage(kVideoStream, kVideo, 0, testbed::SequenceHeaderTag(nonsenseSps, {0x68, 0xFF}));
         },
         false},
        // librtmp read 4 bytes of the first two and the byte after the format byte of the third.
        {"short window acknowledgement size, peer bandwidth and flex message",
         [](RawRtmpPeer& p) {
             p.SendMessage(2, 5, 0, {0x01});
             p.SendMessage(2, 6, 0, {0x01, 0x02});
             p.SendMessage(3, 17, 0, {0x00});
         },
         false},
        // librtmp's decoder refused these after allocating and freed nothing (LeakSanitizer).
        {"AMF references and typed objects in onStatus",
         [](RawRtmpPeer& p) {
             for (int i = 0; i < 50; ++i) {
                 p.SendMessage(kStatusStream, kCommand, 0,
                               testbed::StatusCommandWithCode({0x07, 0x00, 0x01}));
                 p.SendMessage(kStatusStream, kCommand, 0,
                               testbed::StatusCommandWithCode({0x03, 0, 1, 'a', 0x07, 0, 0, 0, 0, 9}));
                 p.SendMessage(kStatusStream, kCommand, 0,
                               testbed::StatusCommandWithCode({0x10, 0x00, 0x01, 'T', 0x00, 0x00, 0x09}));
             }
         },
         false},
        {"deep AMF",
         [](RawRtmpPeer& p) {
             p.SendMessage(kStatusStream, kCommand, 0, testbed::NestedCommandBody(100000));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->SetScript([&](RawRtmpPeer& p) {
            if (!p.AnswerUntilPlay())
                return;
            c.send(p);
            if (c.breaks)
                return;
            p.SendMessage(kVideoStream, kVideo, 0, SequenceHeader());
            KeepAlive(p);
        });
        RecordingMainWindow window;
        OpenAndStart();
        if (c.breaks) {
            ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_STREAM_BROKEN) == 1; }, 15000));
            EXPECT_FALSE(GetStreamPlayer().IsRunning());
            EXPECT_FALSE(timers_.Armed(TIMER_RATE_CHECK));
        } else {
            // The last sequence header's size (a nonsense SPS may give a size of its own first).
            auto sized = [&] {
                const auto seen = window.Messages();
                return std::any_of(seen.begin(), seen.end(), [](const streamtest::Seen& m) {
                    return m.message == WM_VIDEO_SIZE && m.wParam == 176 && m.lParam == 144;
                });
            };
            ASSERT_TRUE(PumpUntil(sized, 15000));
            EXPECT_TRUE(GetStreamPlayer().IsRunning());
            EXPECT_EQ(window.Count(WM_STREAM_BROKEN), 0);
        }
        GetStreamPlayer().Shutdown();
    }
}

// The worker closes its session before it reports the broken stream: held at that report, the server
// has already seen the client's connection end (the thread's callable kept the session alive until the
// thread itself ended, after the heap was trimmed and the end reported).
TEST_F(StreamHostile, TheSessionIsClosedBeforeTheBrokenStreamIsReported) {
    std::mutex lock;
    std::condition_variable changed;
    bool serverSawClose = false;
    server_->SetScript([&](RawRtmpPeer& p) {
        if (!p.AnswerUntilPlay())
            return;
        // Silent after play: the read's time-out ends the stream with the session still connected.
        const bool closed = p.WaitForClose(30000);
        std::lock_guard<std::mutex> guard(lock);
        serverSawClose = closed;
        changed.notify_all();
    });
    std::atomic<bool> closedAtReport{false};
    GetStreamPlayer().SetBeforeSend([&](UINT message) {
        if (message != WM_STREAM_BROKEN)
            return;
        std::unique_lock<std::mutex> guard(lock);
        closedAtReport = changed.wait_for(guard, std::chrono::seconds(10), [&] { return serverSawClose; });
    });
    RecordingMainWindow window;
    OpenAndStart();
    ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_STREAM_BROKEN) == 1; }, 30000));
    GetStreamPlayer().SetBeforeSend(nullptr);
    EXPECT_TRUE(closedAtReport);
}

// Time stamps past 2^24 ms come as extended time stamps, also in every chunk after the first; a
// status on another chunk stream between the chunks of a picture is handled on its own.
TEST_F(StreamHostile, ExtendedTimeStampsAndInterleavedChunkStreams) {
    Settings(0, true);
    const std::uint32_t start = 0x01000000;
    server_->SetScript([&](RawRtmpPeer& p) {
        if (!p.AnswerUntilPlay())
            return;
        p.SendMessage(kVideoStream, kVideo, start, SequenceHeader());
        const RtmpBytes frame = testbed::RtmpChunks(kVideoStream, kVideo, start + 33, 1, KeyFrame());
        ASSERT_GT(frame.size(), 16u + 128u + 200u);
        p.Send(Prefix(frame, 16 + 128));
        p.SendMessage(kStatusStream, kCommand, 0,
                      testbed::StatusCommandBody("onStatus", "NetStream.DataDroped.Notify"));
        p.Send(RtmpBytes(frame.begin() + 16 + 128, frame.end()));
        KeepAlive(p);
    });
    OpenAndStart();
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) == 1; }, 15000));
    EXPECT_EQ(window_.FrameTimestamps(), std::vector<std::int32_t>{static_cast<std::int32_t>(start + 33)});
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 1);  // the status took its step
    EXPECT_TRUE(GetStreamPlayer().IsRunning());
}

// Before play: what the server sends while the client opens. Open either plays or fails with the
// Part's play failure, and always before the server has given up.
TEST_F(StreamHostile, OpenEndsWithinItsTimeOut) {
    struct Case {
        const char* name;
        RtmpBytes greeting;
        std::function<void(RawRtmpPeer&)> script;
        std::uint32_t expected;
        int handshakeTrickleMs = 0;
    } cases[] = {
        // librtmp's RTMP_ConnectStream decoded it and overflowed the stack in AMF_Decode.
        {"deep AMF before play",
         {},
         [](RawRtmpPeer& p) {
             p.SendMessage(kStatusStream, kCommand, 0, testbed::NestedCommandBody(100000));
             if (p.AnswerUntilPlay())
                 KeepAlive(p);
         },
         0},
        // The chunk size is set in the bytes librtmp's handshake read ahead into its buffer.
        {"chunks right behind the handshake", testbed::RtmpSetChunkSize(1),
         [](RawRtmpPeer& p) {
             p.SetChunkSize(1);
             if (p.AnswerUntilPlay())
                 KeepAlive(p);
         },
         0},
        // RTMP_ConnectStream read on for as long as anything came.
        {"chatter without the stream starting",
         {},
         [](RawRtmpPeer& p) {
             if (!p.AnswerUntilPlay(false))
                 return;
             for (std::uint32_t i = 0; i < 100 && !p.WaitForClose(200); ++i)
                 p.Send(testbed::RtmpPing(i));
         },
         CStreamPlayer::ERR_STREAM_PLAY},
        {"silence after the handshake",
         {},
         [](RawRtmpPeer& p) { p.WaitForClose(20000); },
         CStreamPlayer::ERR_STREAM_PLAY},
        // Each of librtmp's handshake reads waited its 3 s; a byte every 100 ms kept it going.
        {"a handshake answered one byte at a time",
         {},
         [](RawRtmpPeer&) {},
         CStreamPlayer::ERR_STREAM_CONNECT,
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> gaveUp{false};
        server_->SetGreeting(c.greeting);
        server_->SetHandshakeTrickle(c.handshakeTrickleMs);
        server_->SetScript([&](RawRtmpPeer& p) {
            c.script(p);
            if (!p.Closed())
                gaveUp.store(!p.WaitForClose(1));
        });
        const int finished = server_->Finished();
        EXPECT_EQ(Open(), c.expected);
        EXPECT_FALSE(gaveUp.load());
        GetStreamPlayer().Shutdown();
        ASSERT_TRUE(PumpUntil([&] { return server_->Finished() > finished; }, 30000));
        EXPECT_FALSE(gaveUp.load());
    }
}

// A full listen queue: the kernel would retry the SYN for minutes; the connect ends with the stream's
// time-out and the Part's connect failure.
TEST_F(StreamHostile, ConnectToAFullListenQueueFails) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(streamtest::ProcessPort(1)));
    inet_pton(AF_INET, streamtest::ProcessIp().c_str(), &address.sin_addr);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    // Connections nobody accepts fill the queue; a later SYN gets no answer.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        fillers.push_back(fd);
    }
    PadInfo pad;
    pad.padCode = "P";
    pad.videoUrl =
        "rtmp://" + streamtest::ProcessIp() + ":" + std::to_string(streamtest::ProcessPort(1)) + "/live/";
    GetSessionStore().SetPads({pad});
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(), CStreamPlayer::ERR_STREAM_CONNECT);
    // Generous: the kernel's own retries last over two minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    for (int fd : fillers)
        close(fd);
    close(listener);
}

// One byte every 0.5 s inside a message: bytes keep coming, but far below the read's floor rate, so
// the read ends within its window; a Stop ends the worker at once instead of after the trickle.
TEST_F(StreamHostile, TrickleInsideAMessage) {
    std::atomic<int> trickled{0};
    std::atomic<int> trickledAtClose{-1};
    server_->SetScript([&](RawRtmpPeer& p) {
        if (!p.AnswerUntilPlay())
            return;
        const RtmpBytes message = testbed::RtmpChunks(kVideoStream, kVideo, 0, 1, RtmpBytes(100, 0x27));
        p.Send(Prefix(message, 12 + 10));
        for (std::size_t i = 12 + 10; i < message.size() && p.Send({message[i]}); ++i) {
            ++trickled;
            if (p.WaitForClose(500))
                break;
        }
        p.WaitForClose(20000);
        trickledAtClose.store(trickled.load());
    });
    struct Case {
        const char* name;
        bool stop;
    } cases[] = {{"Stop during the trickle", true}, {"no Stop: the floor rate", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trickled.store(0);
        trickledAtClose.store(-1);
        RecordingMainWindow window;
        OpenAndStart();
        ASSERT_TRUE(PumpUntil([&] { return trickled.load() >= 2; }, 15000));
        if (c.stop) {
            const int atStop = trickled.load();
            GetStreamPlayer().Stop();
            ASSERT_TRUE(PumpUntil([&] { return trickledAtClose.load() >= 0; }, 30000));
            // Before: the worker read on until the whole 3-second time-out passed without a byte.
            EXPECT_LE(trickledAtClose.load() - atStop, 2);
            // The worker has ended once Shutdown returns; what it posted is in the queue by then.
            GetStreamPlayer().Shutdown();
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            EXPECT_EQ(window.Count(WM_STREAM_BROKEN), 0);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_STREAM_BROKEN) == 1; }, 30000));
            // 3 s of a trickle that would last 45 s.
            EXPECT_LT(trickled.load(), 20);
        }
        GetStreamPlayer().Shutdown();
        ASSERT_TRUE(PumpUntil([&] { return trickledAtClose.load() >= 0; }, 30000));
    }
}

// Threads, descriptors and memory stay where they were over 200 open/stop cycles against a server
// that sends pictures, an oversized tag and AMF librtmp refuses.
TEST_F(StreamHostile, TwoHundredOpenStopCyclesLeaveNothingBehind) {
    const RtmpBytes oversized = testbed::RtmpChunks(kVideoStream, kVideo, 66, 1, RtmpBytes(2 << 20, 0x27));
    server_->SetScript([&](RawRtmpPeer& p) {
        if (!p.AnswerUntilPlay())
            return;
        p.SendMessage(kVideoStream, kVideo, 0, SequenceHeader());
        p.SendMessage(kVideoStream, kVideo, 33, KeyFrame());
        p.SendMessage(kStatusStream, kCommand, 0, testbed::StatusCommandWithCode({0x07, 0x00, 0x01}));
        p.Send(oversized);
        p.WaitForClose(10000);
    });
    // A first cycle brings in what stays for the program's life (codec tables, the timer thread).
    OpenAndStart();
    ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) == 1; }, 15000));
    GetStreamPlayer().Shutdown();
    ASSERT_TRUE(PumpUntil([&] { return server_->Finished() == server_->Connections(); }, 15000));
    const int threads = BaselineThreadCount();
    const std::size_t fds = FdCount();
    const long resident = ResidentKiB();
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Open(), 0u) << i;
        ASSERT_EQ(GetStreamPlayer().Start(), 0u);
        if (i % 20 == 0) {
            const int frames = window_.Count(WM_VIDEO_FRAME);
            ASSERT_TRUE(PumpUntil([&] { return window_.Count(WM_VIDEO_FRAME) > frames; }, 15000));
        }
        GetStreamPlayer().Stop();
    }
    GetStreamPlayer().Shutdown();
    ASSERT_TRUE(PumpUntil([&] { return server_->Finished() == server_->Connections(); }, 30000));
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
    EXPECT_EQ(FdCount(), fds);
    const long grown = ResidentKiB() - resident;
    std::printf("200 cycles: threads %d -> %d, descriptors %zu -> %zu, resident %ld KiB -> %ld KiB\n",
                threads, ThreadCount(), fds, FdCount(), resident, resident + grown);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back (its quarantine); there LeakSanitizer does the check.
    EXPECT_LT(grown, 32 * 1024);
#endif
}

}  // namespace

// A Stop while the open is under way (a Close from the UI joins the thread that opens) ends it within
// a poll slice in each phase, however long the time-outs are: here an hour.
TEST_F(StreamHostile, AnOpenUnderWayEndsWhenItMayNotProceed) {
    struct Case {
        const char* name;
        int handshakeTrickleMs;
    } cases[] = {
        {"inside a handshake answered one byte a second", 1000},
        {"waiting for the answer to play", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> inScript{false};
        server_->SetHandshakeTrickle(c.handshakeTrickleMs);
        server_->SetScript([&](RawRtmpPeer& p) {
            inScript.store(true);
            p.WaitForClose(60000);
        });
        const int connections = server_->Connections();
        CRtmpSession::Options options;
        options.timeoutSeconds = 3600;
        CRtmpSession session(options);
        std::atomic<bool> proceed{true};
        std::promise<CRtmpSession::OpenResult> result;
        std::thread opener(
            [&] { result.set_value(session.Open(server_->BaseUrl() + "S-P-0", 0, &proceed)); });
        const bool phaseReached = PumpUntil(
            [&] { return c.handshakeTrickleMs > 0 ? server_->Connections() > connections : inScript.load(); },
            30000);
        proceed.store(false);
        std::future<CRtmpSession::OpenResult> ended = result.get_future();
        // Generous: without the check the open would wait out its hour.
        const bool ends = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ends)
            server_->Stop();  // frees the opener so the test can end
        opener.join();
        EXPECT_TRUE(phaseReached);
        ASSERT_TRUE(ends);
        EXPECT_NE(ended.get(), CRtmpSession::OpenResult::Opened);
    }
}
