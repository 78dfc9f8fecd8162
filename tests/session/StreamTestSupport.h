// Shared pieces of the stream player's tests: a recording main window, recording timers, a message
// pump with a deadline, and the ffmpeg tool as the picture oracle.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"
#include "session/StreamPlayer.h"
#include "testbed/VideoServer.h"
#include "tests/end-to-end/TempFolder.h"

namespace streamtest {

inline std::string Md5Hex(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// A loopback address and port of this test process: ctest runs every test case as a process of its
// own, several at once.
inline std::string ProcessIp() {
    return "127.0.14." + std::to_string(10 + ::getpid() % 240);
}
inline int ProcessPort(int offset) {
    return 20000 + (::getpid() % 4000) * 4 + offset;
}

using TempDir = e2e::TempFolder;

// A test suite with the real video server (nginx with its RTMP module) of its own, on this process's
// address and the port at PortOffset.
template <int PortOffset>
class VideoServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        server_ = new testbed::VideoServer(ProcessIp(), ProcessPort(PortOffset), dir_->Path() + "/nginx");
        ASSERT_TRUE(server_->Start()) << server_->ErrorLog();
    }
    static void TearDownTestSuite() {
        delete server_;
        delete dir_;
        server_ = nullptr;
        dir_ = nullptr;
    }

    static inline TempDir* dir_ = nullptr;
    static inline testbed::VideoServer* server_ = nullptr;
};

// What the main window saw, in order.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The main window on the test's own thread; it hashes every picture and deletes the record.
class RecordingMainWindow {
public:
    RecordingMainWindow() {
        hwnd_ = CreateWindowExW(0, L"TestMain", L"", 0, 0, 0, 10, 10, nullptr,
                                [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Proc(h, m, w, l); });
        GetMainWndMessenger().SetMainWnd(hwnd_);
    }
    ~RecordingMainWindow() {
        GetMainWndMessenger().SetMainWnd(nullptr);
        DestroyWindow(hwnd_);
    }
    HWND Handle() const { return hwnd_; }

    std::vector<Seen> Messages() const {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    std::vector<std::string> FrameHashes() const {
        std::lock_guard<std::mutex> guard(lock_);
        return hashes_;
    }
    std::vector<std::int32_t> FrameTimestamps() const {
        std::lock_guard<std::mutex> guard(lock_);
        return timestamps_;
    }
    int Count(UINT message) const {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (const Seen& s : seen_)
            n += s.message == message;
        return n;
    }
    // Blue, green, red, alpha of a pixel of the last picture (rows as the buffer has them, bottom-up).
    std::array<std::uint8_t, 4> LastPixel(int x, int row, int width) const {
        std::lock_guard<std::mutex> guard(lock_);
        std::array<std::uint8_t, 4> pixel{};
        const std::size_t at = (static_cast<std::size_t>(row) * width + x) * 4;
        if (at + 4 <= last_.size())
            std::copy(last_.begin() + at, last_.begin() + at + 4, pixel.begin());
        return pixel;
    }
    // Rows to leave out of each hash at the start of the bottom-up picture (the black rows below a
    // picture that is smaller than its SPS size), and the row length in bytes.
    void SkipRows(int rows, int rowBytes) {
        skipRows_ = rows;
        rowBytes_ = rowBytes;
    }

private:
    LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m < WM_USER)
            return DefWindowProcW(h, m, w, l);
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back({m, w, l});
        if (m == WM_VIDEO_FRAME) {
            auto* frame = reinterpret_cast<VideoFrame*>(w);
            const std::size_t skip =
                static_cast<std::size_t>(skipRows_) * static_cast<std::size_t>(rowBytes_);
            if (static_cast<std::size_t>(frame->size) >= skip)
                hashes_.push_back(Md5Hex(frame->pixels + skip, static_cast<std::size_t>(frame->size) - skip));
            timestamps_.push_back(frame->timestamp);
            last_.assign(frame->pixels, frame->pixels + frame->size);
            delete frame;
        }
        return 0;
    }

    HWND hwnd_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Seen> seen_;
    std::vector<std::string> hashes_;
    std::vector<std::int32_t> timestamps_;
    std::vector<std::uint8_t> last_;
    int skipRows_ = 0;
    int rowBytes_ = 0;
};

// Timers that never fire: the tests call the callbacks themselves and look at what is armed.
class RecordingTimers : public IStreamTimers {
public:
    void StartTimer(std::uint32_t id, std::uint32_t, void (*)(void*)) override {
        std::function<void(std::uint32_t)> before;
        {
            std::lock_guard<std::mutex> guard(lock_);
            before = beforeStart_;
        }
        if (before)
            before(id);
        std::lock_guard<std::mutex> guard(lock_);
        armed_.insert(id);
        ++starts_;
    }
    // Runs hook(id) at the start of every StartTimer, before the timer counts as armed (null: none).
    void BeforeStart(std::function<void(std::uint32_t)> hook) {
        std::lock_guard<std::mutex> guard(lock_);
        beforeStart_ = std::move(hook);
    }
    void StopTimer(std::uint32_t id) override {
        std::lock_guard<std::mutex> guard(lock_);
        armed_.erase(id);
    }
    bool Armed(std::uint32_t id) const {
        std::lock_guard<std::mutex> guard(lock_);
        return armed_.count(id) != 0;
    }
    int Starts() const {
        std::lock_guard<std::mutex> guard(lock_);
        return starts_;
    }

private:
    mutable std::mutex lock_;
    std::set<std::uint32_t> armed_;
    int starts_ = 0;
    std::function<void(std::uint32_t)> beforeStart_;
};

// Holds the stream worker inside its send to the main window (right before the message goes) while
// closed, whatever the main window's thread does meanwhile. The state is shared with the hook, which
// a worker may still run after the gate has gone.
class SendGate {
public:
    explicit SendGate(CStreamPlayer& player) : player_(player), state_(std::make_shared<State>()) {
        player_.SetBeforeSend([state = state_](UINT) { state->Pass(); });
    }
    ~SendGate() {
        Open();
        player_.SetBeforeSend(nullptr);
    }
    void Close() {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->closed = true;
    }
    void Open() {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->closed = false;
        state_->changed.notify_all();
    }
    // True while the worker waits at the closed gate.
    bool Held() {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->held > 0;
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool closed = false;
        int held = 0;
        void Pass() {
            std::unique_lock<std::mutex> guard(lock);
            if (!closed)
                return;
            ++held;
            changed.notify_all();
            changed.wait(guard, [&] { return !closed; });
            --held;
        }
    };
    CStreamPlayer& player_;
    std::shared_ptr<State> state_;
};

// Handles this thread's messages (sent and posted) until done() or the deadline.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (done())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The ffmpeg tool's decode of a file (an Annex-B file unless told): one MD5 per picture, converted to
// BGRA bottom-up with bilinear filtering, as the client hands pictures over.
inline std::vector<std::string> FfmpegFrameHashes(const std::string& file, const char* format = "h264") {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -threads 1 -f " +
                                std::string(format) + " -i '" + file +
                                "' -vf vflip -pix_fmt bgra -sws_flags bilinear -f framemd5 - 2>/dev/null";
    std::vector<std::string> hashes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return hashes;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        if (text.empty() || text[0] == '#')
            continue;
        const auto comma = text.find_last_of(',');
        if (comma == std::string::npos)
            continue;
        std::string hash = text.substr(comma + 1);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == ' '))
            hash.pop_back();
        while (!hash.empty() && hash.front() == ' ')
            hash.erase(hash.begin());
        hashes.push_back(hash);
    }
    pclose(pipe);
    return hashes;
}

// A few pictures encoded by libx264 through libavcodec: the SPS, the PPS and each picture's Annex-B data.
struct EncodedClip {
    std::vector<std::uint8_t> sps, pps;
    std::vector<std::vector<std::uint8_t>> pictures;
};

// inBand: no global header, so the encoder repeats its parameter sets in every key picture (sps and
// pps stay empty).
inline EncodedClip EncodeClip(int width, int height, const char* profile, AVPixelFormat format,
                              const char* params, int pictures, bool inBand = false) {
    av_log_set_level(AV_LOG_ERROR);
    EncodedClip clip;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return clip;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = format;
    c->time_base = AVRational{1, 30};
    c->max_b_frames = 0;
    if (!inBand)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", profile, 0);
    if (params)
        av_opt_set(c->priv_data, "x264-params", params, 0);
    if (avcodec_open2(c, codec, nullptr) >= 0) {
        // The parameter sets, split at their start codes.
        const std::uint8_t* d = c->extradata;
        const int n = c->extradata_size;
        for (int i = 0; i + 3 < n; ++i) {
            if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
                continue;
            int end = i + 3;
            while (end + 3 <= n && !(d[end] == 0 && d[end + 1] == 0 && (d[end + 2] == 1 || d[end + 2] == 0)))
                ++end;
            if (end + 3 > n)
                end = n;
            const std::vector<std::uint8_t> unit(d + i + 3, d + end);
            if (!unit.empty() && (unit[0] & 0x1F) == 7 && clip.sps.empty())
                clip.sps = unit;
            if (!unit.empty() && (unit[0] & 0x1F) == 8 && clip.pps.empty())
                clip.pps = unit;
        }
        AVFrame* f = av_frame_alloc();
        AVPacket* p = av_packet_alloc();
        f->format = format;
        f->width = width;
        f->height = height;
        av_frame_get_buffer(f, 0);
        for (int i = 0; i < pictures; ++i) {
            av_frame_make_writable(f);
            const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
                for (int y = 0; y < rows; ++y) {
                    std::uint8_t* row = f->data[plane] + y * f->linesize[plane];
                    const int value = (y + i * 7 + plane * 50) & 0xFF;
                    if (desc->comp[0].depth <= 8) {
                        std::memset(row, value, static_cast<std::size_t>(f->linesize[plane]));
                    } else {
                        // Samples of more than 8 bits, in the range their depth allows.
                        for (int x = 0; x + 1 < f->linesize[plane]; x += 2) {
                            const std::uint16_t sample =
                                static_cast<std::uint16_t>(value << (desc->comp[0].depth - 8));
                            std::memcpy(row + x, &sample, 2);
                        }
                    }
                }
            }
            f->pts = i;
            avcodec_send_frame(c, f);
            while (avcodec_receive_packet(c, p) == 0) {
                clip.pictures.emplace_back(p->data, p->data + p->size);
                av_packet_unref(p);
            }
        }
        av_frame_free(&f);
        av_packet_free(&p);
    }
    avcodec_free_context(&c);
    return clip;
}

}  // namespace streamtest
