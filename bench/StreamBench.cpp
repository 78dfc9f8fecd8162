// The video path. FramePath: time per picture from the RTMP read to the BGRA copy in the receiver,
// beside the ffmpeg tool decoding the same stream with one thread plus bilinear BGRA conversion.
// Latency: publish (pad simulator through nginx) to the client's read of the message.
#include <benchmark/benchmark.h>
#include <librtmp/rtmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "session/RtmpSession.h"
#include "session/StreamPlayer.h"
#include "testbed/PadEncoder.h"
#include "testbed/PadSimulator.h"
#include "testbed/RtmpScriptServer.h"
#include "testbed/RtmpSend.h"
#include "testbed/VideoServer.h"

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

double RunSeconds(const std::string& command) {
    const auto begin = Clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return Seconds(Clock::now() - begin);
}

// The ffmpeg tool's time per picture: the whole run less a one-picture run (start-up), best of three.
double FfmpegPerPicture(const std::string& annexB, int pictures) {
    const std::string base = "ffmpeg -hide_banner -loglevel error -threads 1 -f h264 -i '" + annexB +
                             "' -pix_fmt bgra -sws_flags bilinear -f rawvideo -y ";
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double all = RunSeconds(base + "/dev/null");
        const double one =
            RunSeconds(base.substr(0, base.size() - 3) + " -frames:v 1 -f rawvideo -y /dev/null");
        best = std::min(best, (all - one) / (pictures - 1));
    }
    return best;
}

// The main window of the bench: copies every picture, as the player view does, and notes the time.
struct Receiver {
    std::vector<std::uint8_t> copy;
    std::vector<Clock::time_point> arrivals;
    HWND hwnd = nullptr;

    Receiver() {
        hwnd = CreateWindowExW(0, L"BenchMain", L"", 0, 0, 0, 10, 10, nullptr,
                               [this](HWND h, UINT m, WPARAM w, LPARAM l) {
                                   if (m == WM_VIDEO_FRAME) {
                                       auto* frame = reinterpret_cast<VideoFrame*>(w);
                                       copy.resize(static_cast<std::size_t>(frame->size));
                                       std::memcpy(copy.data(), frame->pixels, copy.size());
                                       delete frame;
                                       arrivals.push_back(Clock::now());
                                       return LRESULT{0};
                                   }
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
    testbed::PadEncoder encoder;
    if (!encoder.Open(level, 30)) {
        state.SkipWithError("no libx264");
        return;
    }
    std::vector<testbed::PadEncoder::Picture> pictures;
    for (int i = 0; i < kPictures; ++i)
        encoder.Encode(i, (i * 13) % 1200, 300, pictures);
    const std::string annexB = dir + "/stream.h264";
    {
        std::ofstream out(annexB, std::ios::binary);
        out.write(reinterpret_cast<const char*>(encoder.ParameterSets().data()),
                  encoder.ParameterSets().size());
        for (const auto& p : pictures)
            out.write(reinterpret_cast<const char*>(p.data.data()),
                      static_cast<std::streamsize>(p.data.size()));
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
    double ours = 1e9;  // best of the iterations, as for the ffmpeg tool
    for (auto _ : state) {
        Receiver receiver;
        if (GetStreamPlayer().Open("S", "B", 0, true) != 0 || GetStreamPlayer().Start() != 0) {
            state.SkipWithError("open failed");
            break;
        }
        while (!server.Playing())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
        state.SetIterationTime(perPicture * pictures.size());
        GetStreamPlayer().Shutdown();
    }
    server.Stop();
    const double ffmpeg = FfmpegPerPicture(annexB, static_cast<int>(pictures.size()));
    state.counters["client_ms"] = ours * 1000;
    state.counters["ffmpeg_ms"] = ffmpeg * 1000;
    state.counters["ratio"] = ffmpeg > 0 ? ours / ffmpeg : 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(FramePath)->Arg(2)->Arg(0)->ArgName("level")->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

void Latency(benchmark::State& state) {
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
BENCHMARK(Latency)->Arg(1)->Arg(0)->ArgName("quickack")->UseManualTime()->Iterations(1);

}  // namespace
