// The video path, on the pad simulator's realistic scene encoded as a phone's encoder does (the settings
// are printed at the start), at each quality level's size and bitrate: level 1 (720p, 2.5 Mbit/s, the
// 720p level), level 2 (720p, 1.2 Mbit/s), level 0 (720p, 4 Mbit/s), and 1080p at 4 Mbit/s (level:1080;
// no level of the pad is that large, the player view shows 720p).
// FramePath: CPU per picture of the whole process from the RTMP read to the receiver taking the
// BGRA picture, side by side with two yardsticks, in turns within one run: a bare loop of libavcodec
// (one thread) and libswscale (bilinear, to BGRA) over the same pictures in this process, and the ffmpeg
// tool decoding the same stream with one thread into bilinear BGRA with "-f null". The figures are
// medians of the rounds; the ratios are medians of each round's ratio.
// Stages: each stage of the path alone on the same pictures (tag parse, decode, conversion, hand-off
// to the window's thread with the receiver's take), CPU time of the thread that runs it.
// Latency: publish (pad simulator through nginx) to the picture delivered to the main window, the
// whole client path; RtmpReadLatency: publish to the RTMP read of the message only (the transport).
// Each case reports the machine's load (the 1-minute load average) beside its figures.
#include <benchmark/benchmark.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "bench/Yardsticks.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "session/FrameConverter.h"
#include "session/RtmpSession.h"
#include "session/SpsParser.h"
#include "session/StreamPlayer.h"
#include "session/VideoTag.h"
#include "testbed/PadEncoder.h"
#include "testbed/PadSimulator.h"
#include "testbed/RtmpScriptServer.h"
#include "testbed/RtmpSend.h"
#include "testbed/VideoServer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 300;
constexpr int kRounds = 5;  // turns of client, bare loop and ffmpeg tool in FramePath
constexpr testbed::PadEncoding kEncoding = testbed::PadEncoding::Phone;
// No level of the pad is larger than 720p; 1080p is a case of its own, at the best level's bitrate.
constexpr int k1080p = 1080;
constexpr testbed::PadFormat k1080pFormat{1920, 1080, 4000000};
// The encoder's settings head the output.
const bool kSettingsShown = [] {
    av_log_set_level(AV_LOG_ERROR);
    RTMP_LogSetLevel(RTMP_LOGCRIT);  // a scripted server's end of stream is no error of the bench's
    benchmark::AddCustomContext("pad_encoding", testbed::PadEncoder::Describe(kEncoding));
    return true;
}();

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The 1-minute load average, to read the figures beside.
double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

std::string TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

using bench::yardstick::FfmpegPerPicture;
using bench::yardstick::Run;

// The realistic pad stream at a level: parameter sets and kPictures encoded pictures, also written to
// an Annex-B file for the ffmpeg tool.
struct RecordedStream {
    testbed::PadEncoder encoder;
    std::vector<testbed::PadEncoder::Picture> pictures;
    std::size_t bytes = 0;

    // level: a quality level, or k1080p.
    bool Make(int level, const std::string& annexB) {
        if (!encoder.Open(level, 30, kEncoding, level == k1080p ? k1080pFormat : testbed::PadFormat{}))
            return false;
        for (int i = 0; i < kPictures; ++i)
            encoder.Encode(i, (i * 13) % 1200, 300, pictures);
        for (const auto& p : pictures)
            bytes += p.data.size();
        return bench::yardstick::WriteAnnexB(annexB, encoder.ParameterSets(), pictures);
    }
    double Mbits() const { return bytes * 8.0 / (kPictures / 30.0) / 1e6; }
};

Run BareLoop(const RecordedStream& stream) {
    return bench::yardstick::BareLoop(stream.encoder.ParameterSets(), stream.pictures);
}

// The main window of the bench: takes every picture as the player view does (the stream's buffer in
// exchange for its own when both are of a size, else a copy), and notes the time.
struct Receiver {
    std::vector<std::uint8_t> copy;
    std::vector<Clock::time_point> arrivals;
    std::vector<std::int32_t> stamps;  // the pictures' time stamps, in the same order
    double copyCpu = 0;                // this thread's CPU seconds in the copies
    std::function<void(UINT)> onOther;
    std::size_t wanted = 0;  // Pump: the count of pictures that ends the wait
    HWND hwnd = nullptr;

    Receiver() {
        hwnd = CreateWindowExW(0, L"BenchMain", L"", 0, 0, 0, 10, 10, nullptr,
                               [this](HWND h, UINT m, WPARAM w, LPARAM l) {
                                   if (m == WM_VIDEO_FRAME) {
                                       const double begin = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                                       auto* frame = reinterpret_cast<VideoFrame*>(w);
                                       const auto size = static_cast<std::size_t>(frame->size);
                                       if (frame->exchange && frame->exchange->data() == frame->pixels &&
                                           frame->exchange->size() == size && copy.size() == size) {
                                           copy.swap(*frame->exchange);
                                       } else {
                                           copy.resize(size);
                                           std::memcpy(copy.data(), frame->pixels, copy.size());
                                       }
                                       stamps.push_back(frame->timestamp);
                                       delete frame;
                                       arrivals.push_back(Clock::now());
                                       copyCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - begin;
                                       if (wanted > 0 && arrivals.size() == wanted)
                                           PostMessageW(h, WM_APP, 0, 0);
                                       return LRESULT{0};
                                   }
                                   if (onOther)
                                       onOther(m);
                                   return DefWindowProcW(h, m, w, l);
                               });
        GetMainWndMessenger().SetMainWnd(hwnd);
    }
    ~Receiver() {
        GetMainWndMessenger().SetMainWnd(nullptr);
        DestroyWindow(hwnd);
    }
    // Runs the thread's message loop until count pictures came or the seconds passed. It sleeps in the
    // loop between messages, so that the waiting costs no CPU of its own.
    bool Pump(std::size_t count, int seconds) {
        wanted = count;
        if (arrivals.size() >= count)
            return true;
        std::mutex mutex;
        std::condition_variable over;
        bool done = false;
        std::thread watch([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!over.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; }))
                PostMessageW(hwnd, WM_APP, 0, 0);
        });
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            if (msg.message == WM_APP)
                break;
            DispatchMessageW(&msg);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        over.notify_one();
        watch.join();
        wanted = 0;
        return arrivals.size() >= count;
    }
};

// The client's path over the stream: the scripted server sends every picture at once and the stream
// player reads, decodes and converts them as fast as it can; CPU of the whole process (the worker's
// read, decode and conversion, this thread's copy, the scripted server's sending, a small part).
Run ClientRun(testbed::RtmpScriptServer& server, const RecordedStream& stream) {
    Receiver receiver;
    if (GetStreamPlayer().Open("S", "B", 0, true) != 0 || GetStreamPlayer().Start() != 0)
        return {};
    while (!server.Playing())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpuBegin = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto& pictures = stream.pictures;
    const testbed::PadEncoder& encoder = stream.encoder;
    server.Post([&](testbed::RtmpScriptPeer& p) {
        p.SendVideo(0, testbed::SequenceHeaderTag(encoder.Sps(), encoder.Pps()));
        for (std::size_t i = 0; i < pictures.size(); ++i)
            p.SendVideo(static_cast<std::uint32_t>(i * 33),
                        testbed::FrameTag(pictures[i].key, pictures[i].data.data(), pictures[i].data.size()));
        p.Listen(1000);
    });
    Run run;
    if (receiver.Pump(pictures.size(), 120)) {
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBegin;
        run.wall = Seconds(receiver.arrivals.back() - receiver.arrivals.front()) / (pictures.size() - 1);
        run.cpu = cpu / pictures.size();
    }
    GetStreamPlayer().Shutdown();
    return run;
}

void FramePath(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const std::string dir = TempFolder();
    const std::string annexB = dir + "/stream.h264";
    RecordedStream stream;
    if (!stream.Make(level, annexB)) {
        state.SkipWithError("no libx264");
        return;
    }
    testbed::RtmpScriptServer server("127.0.14.3", 19353);
    if (!server.Start()) {
        state.SkipWithError("scripted server did not start");
        return;
    }
    PadInfo pad;
    pad.padCode = "B";
    pad.videoUrl = server.BaseUrl();
    GetSessionStore().SetPads({pad});
    std::vector<double> client, clientWall, bare, ffmpeg, toBare, toFfmpeg;
    const double loadBegin = LoadAverage();
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const Run ours = ClientRun(server, stream);
            const Run loop = BareLoop(stream);
            const Run tool = FfmpegPerPicture(annexB, static_cast<int>(stream.pictures.size()));
            if (ours.cpu <= 0 || loop.cpu <= 0 || tool.cpu <= 0) {
                state.SkipWithError("a run failed");
                break;
            }
            client.push_back(ours.cpu * 1000);
            clientWall.push_back(ours.wall * 1000);
            bare.push_back(loop.cpu * 1000);
            ffmpeg.push_back(tool.cpu * 1000);
            toBare.push_back(ours.cpu / loop.cpu);
            toFfmpeg.push_back(ours.cpu / tool.cpu);
        }
        state.SetIterationTime(1);
    }
    server.Stop();
    state.counters["client_cpu_ms"] = Median(client);
    state.counters["client_wall_ms"] = Median(clientWall);
    state.counters["bare_cpu_ms"] = Median(bare);
    state.counters["ffmpeg_cpu_ms"] = Median(ffmpeg);
    state.counters["to_bare"] = Median(toBare);
    state.counters["to_ffmpeg"] = Median(toFfmpeg);
    state.counters["stream_mbit_s"] = stream.Mbits();
    state.counters["load"] = (loadBegin + LoadAverage()) / 2;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(FramePath)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Arg(k1080p)
    ->ArgName("level")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Each stage alone, as the worker runs them: packet assembly from the tag (parse and copy into the
// packet buffer), decode (one thread), conversion, and the hand-off (the synchronous send to the main
// window's thread, which copies the picture as the player view does).
void Stages(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const std::string dir = TempFolder();
    RecordedStream stream;
    if (!stream.Make(level, dir + "/stream.h264")) {
        state.SkipWithError("no libx264");
        return;
    }
    std::vector<std::vector<std::uint8_t>> tags;
    for (const auto& p : stream.pictures)
        tags.push_back(testbed::FrameTag(p.key, p.data.data(), p.data.size()));
    int width = 0, height = 0;
    ParseSpsSize(stream.encoder.Sps().data(), stream.encoder.Sps().size(), width, height);
    const std::vector<std::uint8_t>& header = stream.encoder.ParameterSets();

    double parse = 0, decode = 0, convert = 0, handOff = 0, copy = 0;
    std::vector<double> keyDecode;
    for (auto _ : state) {
        Receiver receiver;
        bool done = false;
        std::thread worker([&] {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
            AVCodecContext* context = avcodec_alloc_context3(codec);
            context->thread_count = 1;
            avcodec_open2(context, codec, nullptr);
            AVPacket* packet = av_packet_alloc();
            AVFrame* picture = av_frame_alloc();
            std::vector<std::uint8_t> data(CStreamPlayer::kPacketBufferSize + AV_INPUT_BUFFER_PADDING_SIZE);
            CFrameConverter converter;
            bool first = true;
            for (std::size_t i = 0; i < tags.size(); ++i) {
                double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                const VideoTag tag = ParseVideoTag(tags[i].data(), tags[i].size());
                std::size_t size = 0;
                if (first) {
                    std::memcpy(data.data(), header.data(), header.size());
                    size = header.size();
                    first = false;
                }
                std::memcpy(data.data() + size, tag.nal, tag.nalLength);
                size += tag.nalLength;
                std::memset(data.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
                packet->data = data.data();
                packet->size = static_cast<int>(size);
                double t1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                parse += t1 - t0;
                avcodec_send_packet(context, packet);
                while (avcodec_receive_frame(context, picture) == 0) {
                    const double t2 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                    decode += t2 - t1;
                    if (tag.kind == VideoTag::Kind::KeyFrame)
                        keyDecode.push_back((t2 - t1) * 1000);
                    std::size_t bytes = 0;
                    const std::uint8_t* pixels = converter.Convert(width, height, picture, bytes);
                    const double t3 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                    convert += t3 - t2;
                    const auto sendBegin = Clock::now();
                    auto* frame =
                        new VideoFrame{const_cast<std::uint8_t*>(pixels), static_cast<std::int32_t>(bytes),
                                       static_cast<std::int32_t>(i), converter.Buffer()};
                    GetMainWndMessenger().SendToMainWnd(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(frame), 0);
                    handOff += Seconds(Clock::now() - sendBegin);
                    av_frame_unref(picture);
                    t1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                }
            }
            av_frame_free(&picture);
            av_packet_free(&packet);
            avcodec_free_context(&context);
            PostMessageW(receiver.hwnd, WM_APP, 0, 0);
        });
        receiver.onOther = [&](UINT m) { done = done || m == WM_APP; };
        MSG msg;
        while (!done && GetMessageW(&msg, nullptr, 0, 0))
            DispatchMessageW(&msg);
        worker.join();
        copy += receiver.copyCpu;
        state.SetIterationTime(1);
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(tags.size()) / 1000;
    state.counters["parse_ms"] = parse / n;
    state.counters["decode_ms"] = decode / n;
    state.counters["convert_ms"] = convert / n;
    state.counters["handoff_wall_ms"] = handOff / n;
    state.counters["receiver_take_ms"] = copy / n;
    std::sort(keyDecode.begin(), keyDecode.end());
    if (!keyDecode.empty())
        state.counters["key_decode_ms"] = keyDecode[keyDecode.size() / 2];
    state.counters["stream_mbit_s"] = stream.Mbits();
    state.counters["load"] = LoadAverage();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(Stages)->Arg(1)->Arg(2)->Arg(k1080p)->ArgName("level")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

// Publish to the picture delivered to the main window: the pad simulator (realistic scene, paced at the
// frame rate) through nginx, the stream player's read, decode, conversion and the synchronous hand-off.
void Latency(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const int fps = static_cast<int>(state.range(1));
    const std::string dir = TempFolder();
    testbed::VideoServer nginx("127.0.14.5", 19355, dir + "/nginx");
    if (!nginx.Start()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const std::string base = nginx.BaseUrl();
    PadInfo pad;
    pad.padCode = "L";
    pad.videoUrl = base;
    GetSessionStore().SetPads({pad});
    std::vector<double> latencies;
    for (auto _ : state) {
        // The player's stream address: videoUrl, session, pad code and stream type.
        testbed::PadSimulatorOptions options;
        options.publishUrl = base + "S-L-0";
        options.quality = level == k1080p ? 0 : level;
        options.fps = fps;
        options.encoding = kEncoding;
        if (level == k1080p)
            options.format = k1080pFormat;
        options.maxFrames = kPictures + fps;  // a second more than the samples, for the late start
        testbed::PadSimulator simulator(options);
        if (!simulator.Start()) {
            state.SkipWithError("publish failed");
            break;
        }
        Receiver receiver;
        if (GetStreamPlayer().Open("S", "L", 0, true) != 0 || GetStreamPlayer().Start() != 0) {
            state.SkipWithError("open failed");
            break;
        }
        receiver.Pump(kPictures, 60);
        GetStreamPlayer().Shutdown();
        simulator.Stop();
        const auto stamps = simulator.SentTimestamps();
        const auto times = simulator.SentTimes();
        std::map<std::uint32_t, Clock::time_point> sentAt;
        for (std::size_t i = 0; i < stamps.size() && i < times.size(); ++i)
            sentAt.emplace(stamps[i], times[i]);
        for (std::size_t i = 0; i < receiver.arrivals.size() && i < receiver.stamps.size(); ++i) {
            auto found = sentAt.find(static_cast<std::uint32_t>(receiver.stamps[i]));
            if (found != sentAt.end())
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(receiver.arrivals[i] - found->second).count());
        }
        state.SetIterationTime(1);
    }
    nginx.Stop();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_ms"] = latencies[latencies.size() / 2];
        state.counters["p95_ms"] = latencies[latencies.size() * 95 / 100];
        state.counters["max_ms"] = latencies.back();
        state.counters["pictures"] = static_cast<double>(latencies.size());
    }
    state.counters["load"] = LoadAverage();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(Latency)
    ->Args({1, 30})
    ->Args({2, 30})
    ->Args({k1080p, 30})
    ->Args({1, 60})
    ->ArgNames({"level", "fps"})
    ->UseManualTime()
    ->Iterations(1);

// The transport alone: publish to the RTMP read of the message, no decode, conversion or delivery.
// Not the client's latency (see Latency).
void RtmpReadLatency(benchmark::State& state) {
    const bool quickAck = state.range(0) != 0;
    const std::string dir = TempFolder();
    testbed::VideoServer nginx("127.0.14.4", 19354, dir + "/nginx");
    if (!nginx.Start()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    const std::string url = nginx.BaseUrl() + "latency";
    std::vector<double> latencies;
    for (auto _ : state) {
        CRtmpSession::Options sessionOptions;
        sessionOptions.quickAck = quickAck;
        CRtmpSession session(sessionOptions);
        if (session.Open(url, 0) != CRtmpSession::OpenResult::Opened) {
            state.SkipWithError("play failed");
            break;
        }
        testbed::PadSimulatorOptions options;
        options.publishUrl = url;
        options.maxFrames = kPictures;
        testbed::PadSimulator pad(options);
        if (!pad.Start()) {
            state.SkipWithError("publish failed");
            break;
        }
        std::map<std::uint32_t, Clock::time_point> received;
        std::atomic<bool> running{true};
        std::atomic<int> pending{-1};
        while (received.size() < static_cast<std::size_t>(kPictures)) {
            RTMPPacket packet;
            std::memset(&packet, 0, sizeof(packet));
            if (session.Read(packet, running, pending) != CRtmpSession::ReadResult::Message)
                break;
            const auto at = Clock::now();
            if (packet.m_packetType == RTMP_PACKET_TYPE_VIDEO && packet.m_nBodySize > 1 &&
                packet.m_body[1] == 1)
                received.emplace(packet.m_nTimeStamp, at);
            else
                session.ClientPacket(packet);
        }
        pad.Stop();
        const auto stamps = pad.SentTimestamps();
        const auto times = pad.SentTimes();
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            auto found = received.find(stamps[i]);
            if (found != received.end())
                latencies.push_back(
                    std::chrono::duration<double, std::micro>(found->second - times[i]).count());
        }
        session.Close();
        state.SetIterationTime(1);
    }
    nginx.Stop();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["median_us"] = latencies[latencies.size() / 2];
        state.counters["p95_us"] = latencies[latencies.size() * 95 / 100];
        state.counters["max_us"] = latencies.back();
        state.counters["pictures"] = static_cast<double>(latencies.size());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(RtmpReadLatency)->Arg(1)->Arg(0)->ArgName("quickack")->UseManualTime()->Iterations(1);

}  // namespace
