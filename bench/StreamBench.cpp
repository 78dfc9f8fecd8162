// The video path, on the pad simulator's realistic scene at the quality level's bitrate.
// FramePath: time per picture from the RTMP read to the BGRA copy in the receiver, beside the ffmpeg
// tool decoding the same stream with one thread plus bilinear BGRA conversion, wall and CPU time.
// Stages: each stage of the path alone on the same pictures (tag parse, decode, conversion, hand-off
// to the window's thread with the receiver's copy), CPU time of the thread that runs it.
// Latency: publish (pad simulator through nginx) to the picture delivered to the main window, the
// whole client path; RtmpReadLatency: publish to the RTMP read of the message only (the transport).
#include <benchmark/benchmark.h>
#include <librtmp/rtmp.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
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
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 300;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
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

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall and CPU (user + system) seconds of a command.
struct Run {
    double wall = -1;
    double cpu = -1;
};
Run RunCommand(const std::string& command) {
    const double cpu = ChildrenCpuSeconds();
    const auto begin = Clock::now();
    if (std::system(command.c_str()) != 0)
        return {};
    return {Seconds(Clock::now() - begin), ChildrenCpuSeconds() - cpu};
}

// The ffmpeg tool's time per picture, wall and CPU: the whole run less a one-picture run (start-up),
// best of three.
Run FfmpegPerPicture(const std::string& annexB, int pictures) {
    const std::string base = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f h264 -i '" + annexB +
                             "' -pix_fmt bgra -sws_flags bilinear -f rawvideo -y ";
    Run best{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
        const Run all = RunCommand(base + "/dev/null");
        const Run one = RunCommand(base.substr(0, base.size() - 3) + " -frames:v 1 -f rawvideo -y /dev/null");
        best.wall = std::min(best.wall, (all.wall - one.wall) / (pictures - 1));
        best.cpu = std::min(best.cpu, (all.cpu - one.cpu) / (pictures - 1));
    }
    return best;
}

// The realistic pad stream at a level: parameter sets and kPictures encoded pictures, also written to
// an Annex-B file for the ffmpeg tool.
struct RecordedStream {
    testbed::PadEncoder encoder;
    std::vector<testbed::PadEncoder::Picture> pictures;
    std::size_t bytes = 0;

    bool Make(int level, const std::string& annexB) {
        if (!encoder.Open(level, 30))
            return false;
        for (int i = 0; i < kPictures; ++i)
            encoder.Encode(i, (i * 13) % 1200, 300, pictures);
        std::ofstream out(annexB, std::ios::binary);
        out.write(reinterpret_cast<const char*>(encoder.ParameterSets().data()),
                  encoder.ParameterSets().size());
        for (const auto& p : pictures) {
            out.write(reinterpret_cast<const char*>(p.data.data()),
                      static_cast<std::streamsize>(p.data.size()));
            bytes += p.data.size();
        }
        return true;
    }
    double Mbits() const { return bytes * 8.0 / (kPictures / 30.0) / 1e6; }
};

// The main window of the bench: copies every picture, as the player view does, and notes the time.
struct Receiver {
    std::vector<std::uint8_t> copy;
    std::vector<Clock::time_point> arrivals;
    std::vector<std::int32_t> stamps;  // the pictures' time stamps, in the same order
    double copyCpu = 0;                // this thread's CPU seconds in the copies
    std::function<void(UINT)> onOther;
    HWND hwnd = nullptr;

    Receiver() {
        hwnd = CreateWindowExW(0, L"BenchMain", L"", 0, 0, 0, 10, 10, nullptr,
                               [this](HWND h, UINT m, WPARAM w, LPARAM l) {
                                   if (m == WM_VIDEO_FRAME) {
                                       const double begin = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                                       auto* frame = reinterpret_cast<VideoFrame*>(w);
                                       copy.resize(static_cast<std::size_t>(frame->size));
                                       std::memcpy(copy.data(), frame->pixels, copy.size());
                                       stamps.push_back(frame->timestamp);
                                       delete frame;
                                       arrivals.push_back(Clock::now());
                                       copyCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - begin;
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
    bool Pump(std::size_t count, int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (arrivals.size() < count && Clock::now() < deadline) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return arrivals.size() >= count;
    }
};

void FramePath(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const std::string dir = TempFolder();
    const std::string annexB = dir + "/stream.h264";
    RecordedStream stream;
    if (!stream.Make(level, annexB)) {
        state.SkipWithError("no libx264");
        return;
    }
    const testbed::PadEncoder& encoder = stream.encoder;
    const std::vector<testbed::PadEncoder::Picture>& pictures = stream.pictures;

    testbed::RtmpScriptServer server("127.0.14.3", 19353);
    if (!server.Start()) {
        state.SkipWithError("scripted server did not start");
        return;
    }
    PadInfo pad;
    pad.padCode = "B";
    pad.videoUrl = server.BaseUrl();
    GetSessionStore().SetPads({pad});
    double ours = 1e9, oursCpu = 1e9;  // best of the iterations, as for the ffmpeg tool
    for (auto _ : state) {
        Receiver receiver;
        if (GetStreamPlayer().Open("S", "B", 0, true) != 0 || GetStreamPlayer().Start() != 0) {
            state.SkipWithError("open failed");
            break;
        }
        while (!server.Playing())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The whole process: the worker's read, decode and conversion, this thread's copy, and the
        // scripted server's sending (a small part).
        const double cpuBegin = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        server.Post([&](testbed::RtmpScriptPeer& p) {
            p.SendVideo(0, testbed::SequenceHeaderTag(encoder.Sps(), encoder.Pps()));
            for (std::size_t i = 0; i < pictures.size(); ++i)
                p.SendVideo(
                    static_cast<std::uint32_t>(i * 33),
                    testbed::FrameTag(pictures[i].key, pictures[i].data.data(), pictures[i].data.size()));
            p.Listen(1000);
        });
        if (!receiver.Pump(pictures.size(), 120)) {
            state.SkipWithError("pictures missing");
            break;
        }
        const double perPicture =
            Seconds(receiver.arrivals.back() - receiver.arrivals.front()) / (pictures.size() - 1);
        ours = std::min(ours, perPicture);
        oursCpu = std::min(oursCpu, (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBegin) / pictures.size());
        state.SetIterationTime(perPicture * pictures.size());
        GetStreamPlayer().Shutdown();
    }
    server.Stop();
    const Run ffmpeg = FfmpegPerPicture(annexB, static_cast<int>(pictures.size()));
    state.counters["client_ms"] = ours * 1000;
    state.counters["ffmpeg_ms"] = ffmpeg.wall * 1000;
    state.counters["ratio"] = ffmpeg.wall > 0 ? ours / ffmpeg.wall : 0;
    state.counters["client_cpu_ms"] = oursCpu * 1000;
    state.counters["ffmpeg_cpu_ms"] = ffmpeg.cpu * 1000;
    state.counters["cpu_ratio"] = ffmpeg.cpu > 0 ? oursCpu / ffmpeg.cpu : 0;
    state.counters["stream_mbit_s"] = stream.Mbits();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(FramePath)->Arg(2)->Arg(0)->ArgName("level")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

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
                                       static_cast<std::int32_t>(i)};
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
    state.counters["receiver_copy_ms"] = copy / n;
    std::sort(keyDecode.begin(), keyDecode.end());
    if (!keyDecode.empty())
        state.counters["key_decode_ms"] = keyDecode[keyDecode.size() / 2];
    state.counters["stream_mbit_s"] = stream.Mbits();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(Stages)->Arg(2)->Arg(0)->ArgName("level")->UseManualTime()->Iterations(3)->Unit(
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
        options.quality = level;
        options.fps = fps;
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
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(Latency)
    ->Args({1, 30})
    ->Args({0, 30})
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
