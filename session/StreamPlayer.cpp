#include "session/StreamPlayer.h"

#include <librtmp/rtmp.h>
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "api/ThreadTimerService.h"
#include "platform/classlib/WorkerThread.h"
#include "platform/win/Window.h"
#include "session/AmfStatus.h"
#include "session/FrameConverter.h"
#include "session/RtmpAutoQuality.h"
#include "session/RtmpReader.h"
#include "session/SpsParser.h"
#include "session/VideoTag.h"

// The RTMP session with its own copy of the address: RTMP_SetupURL keeps pointers into it.
struct CStreamPlayer::Session {
    RTMP* rtmp = nullptr;
    std::unique_ptr<char[]> url;

    ~Session() {
        if (rtmp) {
            RTMP_Close(rtmp);
            RTMP_Free(rtmp);
        }
    }
};

// The worker's decoder and buffers, made once per worker.
struct CStreamPlayer::Decoding {
    AVCodecContext* context = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    // FFmpeg reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the data; they stay zero.
    std::vector<std::uint8_t> data =
        std::vector<std::uint8_t>(kPacketBufferSize + AV_INPUT_BUFFER_PADDING_SIZE);
    std::uint8_t header[kMaxParameterHeader] = {};
    std::size_t headerLength = 0;
    bool headerPending = true;
    bool previousHadPicture = true;
    int width = 0;
    int height = 0;
    CFrameConverter converter;

    ~Decoding() {
        avcodec_free_context(&context);
        av_frame_free(&picture);
        av_packet_free(&packet);
    }
};

namespace {

class ThreadTimers : public IStreamTimers {
public:
    void StartTimer(std::uint32_t id, std::uint32_t intervalMs, void (*callback)(void*)) override {
        GetThreadTimerService().StartTimer(id, intervalMs, callback, nullptr);
    }
    void StopTimer(std::uint32_t id) override { GetThreadTimerService().StopTimer(id); }
};

// librtmp writes with a plain send(): a video server that closed the connection would end the
// whole program with SIGPIPE instead of failing the write.
void IgnoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

bool AutoQualityOn() {
    return GetSessionStore().GetVideoSettings().VideoSpeedAutoChange;
}

// librtmp reads text after a space as options, and control characters have no place in an address.
bool AddressUsable(const std::string& address) {
    return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

}  // namespace

CStreamPlayer::CStreamPlayer() = default;

CStreamPlayer::~CStreamPlayer() {
    // At exit the timer service may be gone already: only the worker and the session are ended here,
    // and the worker leaves the timers alone.
    exiting_.store(true);
    running_.store(false);
    worker_.store(0);
    std::lock_guard<std::mutex> guard(openLock_);
    JoinWorker();
    FreeSession();
}

void CStreamPlayer::RegisterCodecs() {
    // FFmpeg 5.1 registers its codecs itself; what is left is librtmp's writes (below).
    IgnoreBrokenPipes();
}

std::string CStreamPlayer::GetStreamAddress() const {
    std::lock_guard<std::mutex> guard(openLock_);
    return address_;
}

void CStreamPlayer::SetTimers(IStreamTimers* timers) {
    timers_.store(timers);
}

IStreamTimers& CStreamPlayer::Timers() {
    // Never destroyed: a worker may still end its stream while the program's statics go.
    static ThreadTimers* threadTimers = new ThreadTimers;
    IStreamTimers* timers = timers_.load();
    return timers ? *timers : *threadTimers;
}

void CStreamPlayer::StopQualityTimers() {
    if (exiting_.load())
        return;
    Timers().StopTimer(TIMER_QUALITY_RAISE);
    Timers().StopTimer(TIMER_RATE_CHECK);
}

uint32_t CStreamPlayer::Open(const std::string& session, const std::string& padCode, int streamType,
                             bool rebuildUrl) {
    std::lock_guard<std::mutex> guard(openLock_);
    if (rebuildUrl) {
        const std::vector<PadInfo> pads = GetSessionStore().GetPads();
        auto pad =
            std::find_if(pads.begin(), pads.end(), [&](const PadInfo& p) { return p.padCode == padCode; });
        if (pad == pads.end() || pad->videoUrl.empty())
            return ERR_STREAM_OPEN;
        std::string address = pad->videoUrl + session + "-" + padCode + "-" + std::to_string(streamType);
        if (address.size() > kMaxAddress)
            return ERR_STREAM_OPEN;
        address_ = std::move(address);
    }
    if (running_.load())
        return ERR_STREAM_OPEN;
    // A worker still ending may be in its set-up, which reads the decoder: wait for it first.
    JoinWorker();
    FreeSession();
    decoder_ = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (decoder_ == nullptr)
        return ERR_NO_DECODER;
    if (!AddressUsable(address_))
        return ERR_STREAM_OPEN;
    IgnoreBrokenPipes();

    auto next = std::make_unique<Session>();
    next->rtmp = RTMP_Alloc();
    if (next->rtmp == nullptr)
        return ERR_STREAM_OPEN;
    RTMP_Init(next->rtmp);
    next->rtmp->Link.timeout = kReadTimeoutSeconds;
    next->url = std::make_unique<char[]>(address_.size() + 1);
    std::memcpy(next->url.get(), address_.c_str(), address_.size() + 1);
    if (!RTMP_SetupURL(next->rtmp, next->url.get()))
        return ERR_STREAM_OPEN;
    next->rtmp->Link.lFlags |= RTMP_LF_LIVE;
    RTMP_SetBufferMS(next->rtmp, 100);
    if (!RTMP_Connect(next->rtmp, nullptr))
        return ERR_STREAM_CONNECT;
    if (!RTMP_ConnectStream(next->rtmp, 0))
        return ERR_STREAM_PLAY;
    pendingAutoQuality_.store(-1);
    RTMP_SendAutoQuality(next->rtmp, AutoQualityOn() ? 1 : 0);
    session_ = std::move(next);
    return 0;
}

uint32_t CStreamPlayer::Start() {
    std::lock_guard<std::mutex> guard(openLock_);
    if (workerAlive_.load())
        return 0;  // one worker at a time
    JoinWorker();
    // Set here, not by the worker, so a Stop that comes before the worker's set-up is not lost.
    running_.store(true);
    const std::uint64_t generation = ++lastWorker_;
    worker_.store(generation);
    workerAlive_.store(true);
    workerThread_ = BeginWorkerThread([this, generation] { return StreamThreadProc(this, generation); });
    if (!workerThread_) {
        workerAlive_.store(false);
        worker_.store(0);
        running_.store(false);
    }
    return 0;
}

int CStreamPlayer::Stop() {
    // Unconditional: the worker may not have reached its set-up yet.
    running_.store(false);
    worker_.store(0);
    StopQualityTimers();
    return 1;
}

void CStreamPlayer::Shutdown() {
    Stop();
    std::lock_guard<std::mutex> guard(openLock_);
    JoinWorker();
    FreeSession();
}

void CStreamPlayer::JoinWorker() {
    if (workerThread_) {
        workerThread_->JoinServicingSends();
        workerThread_.reset();
    }
}

void CStreamPlayer::FreeSession() {
    session_.reset();
}

UINT StreamThreadProc(CStreamPlayer* player, std::uint64_t generation) {
    const uint32_t result = player->ReceiveLoop(generation);
    if (result == CStreamPlayer::ERR_STREAM_BROKEN) {
        player->StopQualityTimers();
        GetMainWndMessenger().PostToMainWnd(WM_STREAM_BROKEN, 0, 0);
    }
    player->workerAlive_.store(false);
    return result;
}

uint32_t CStreamPlayer::ReceiveLoop(std::uint64_t generation) {
    RTMP* r = session_ ? session_->rtmp : nullptr;
    if (r == nullptr) {
        // Started without an opened session: nothing to read, nothing broken.
        std::uint64_t self = generation;
        if (worker_.compare_exchange_strong(self, 0))
            running_.store(false);
        return 0;
    }
    bool error = false;
    auto d = std::make_unique<Decoding>();
    {
        d->context = avcodec_alloc_context3(decoder_);
        d->picture = av_frame_alloc();
        d->packet = av_packet_alloc();
        if (d->context) {
            // Frame threads (FFmpeg's default on several cores) hold the first pictures back, which
            // reads as "no picture" and steps the quality down.
            d->context->thread_count = 1;
            d->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
        }
        error = !d->context || !d->picture || !d->packet || avcodec_open2(d->context, decoder_, nullptr) < 0;
    }

    if (!error && running_.load()) {
        if (AutoQualityOn())
            Timers().StartTimer(TIMER_QUALITY_RAISE, kQualityRaiseMs, OnQualityRaiseTimer);
        changeAllowed_.store(true);
        packetCount_.store(0);
        Timers().StartTimer(TIMER_RATE_CHECK, kRateCheckMs, OnRateCheckTimer);
    }

    while (!error && running_.load()) {
        RTMPPacket packet;
        std::memset(&packet, 0, sizeof(packet));
        const RtmpReadResult read = ReadRtmpMessage(r, packet, running_, pendingAutoQuality_);
        if (read == RtmpReadResult::Stopped || !running_.load()) {
            ReleaseRtmpPacket(r, packet);
            break;
        }
        // A failed or timed-out read ends the stream: librtmp stays connected after a time-out and
        // would hand back empty packets for ever.
        if (read == RtmpReadResult::Failed || !RTMP_IsConnected(r)) {
            const bool cutShort = packet.m_nBodySize > 0 && packet.m_nBytesRead != packet.m_nBodySize;
            if (cutShort && RTMP_IsConnected(r))
                ChangeQuality(QUALITY_LOWER, 0);
            ReleaseRtmpPacket(r, packet);
            error = true;
            break;
        }
        if (packet.m_nBodySize == 0 || packet.m_body == nullptr) {
            ReleaseRtmpPacket(r, packet);
            continue;
        }
        switch (packet.m_packetType) {
            case RTMP_PACKET_TYPE_AUDIO:
            case RTMP_PACKET_TYPE_INFO:
                break;
            case RTMP_PACKET_TYPE_VIDEO:
                HandleVideoTag(*d, packet);
                break;
            default:
                // librtmp's AMF decoder has no depth limit, here and inside RTMP_ClientPacket.
                if (!AmfMessageSafe(packet.m_packetType, reinterpret_cast<const std::uint8_t*>(packet.m_body),
                                    packet.m_nBodySize))
                    break;
                HandleStatusPacket(&packet);
                RTMP_ClientPacket(r, &packet);
                break;
        }
        ReleaseRtmpPacket(r, packet);
    }

    d.reset();
    session_.reset();
    // The decoder's pictures and the conversion buffers were this thread's allocations: give their
    // pages back now, not whenever the allocator gets round to it (a session leaves nothing behind).
    malloc_trim(0);
    std::uint64_t self = generation;
    if (worker_.compare_exchange_strong(self, 0))
        running_.store(false);
    // No later worker exists yet (Open waits for this one), so both timers can go.
    StopQualityTimers();
    return error ? ERR_STREAM_BROKEN : 0;
}

void CStreamPlayer::HandleVideoTag(Decoding& d, const RTMPPacket& packet) {
    const auto* body = reinterpret_cast<const std::uint8_t*>(packet.m_body);
    const VideoTag tag = ParseVideoTag(body, packet.m_nBodySize);
    const auto timestamp = static_cast<std::int32_t>(packet.m_nTimeStamp);
    switch (tag.kind) {
        case VideoTag::Kind::SequenceHeader:
        case VideoTag::Kind::BadSequenceHeader: {
            d.headerPending = true;
            changeAllowed_.store(true);  // the pad restarted its encoder: the next step may come
            if (!BuildParameterHeader(tag, d.header, d.headerLength))
                return;
            int width = 0;
            int height = 0;
            if (ParseSpsSize(tag.sps, tag.spsLength, width, height)) {
                d.width = width;
                d.height = height;
                GetMainWndMessenger().SendToMainWnd(WM_VIDEO_SIZE, static_cast<WPARAM>(width), height);
            }
            return;
        }
        case VideoTag::Kind::KeyFrame: {
            ++packetCount_;
            if (tag.nal == nullptr)
                return;
            const std::size_t headerLength = d.headerPending ? d.headerLength : 0;
            if (static_cast<std::uint64_t>(headerLength) + tag.nalLength > kPacketBufferSize)
                return;
            std::memcpy(d.data.data(), d.header, headerLength);
            std::memcpy(d.data.data() + headerLength, tag.nal, tag.nalLength);
            d.headerPending = false;
            Decode(d, headerLength + tag.nalLength, timestamp);
            return;
        }
        case VideoTag::Kind::InterFrame:
            ++packetCount_;
            if (tag.nal == nullptr || tag.nalLength > kPacketBufferSize)
                return;
            std::memcpy(d.data.data(), tag.nal, tag.nalLength);
            Decode(d, tag.nalLength, timestamp);
            return;
        case VideoTag::Kind::Skip:
            return;
    }
}

void CStreamPlayer::Decode(Decoding& d, std::size_t size, std::int32_t timestamp) {
    // The padding after the data must read as zeros; a shorter packet than the last leaves old bytes.
    std::memset(d.data.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    d.packet->data = d.data.data();
    d.packet->size = static_cast<int>(size);
    d.packet->pts = timestamp;
    // One packet in, the pictures it gives out: none means "no picture" for the quality rules.
    if (avcodec_send_packet(d.context, d.packet) < 0)
        return;
    bool gotPicture = false;
    while (avcodec_receive_frame(d.context, d.picture) == 0) {
        gotPicture = true;
        if (d.width > 0 && d.height > 0)
            DeliverFrame(d.converter, d.width, d.height, d.picture, timestamp);
        av_frame_unref(d.picture);
    }
    if (gotPicture) {
        d.previousHadPicture = true;
        return;
    }
    const bool stepped = ChangeQuality(QUALITY_LOWER, 0);
    if (d.previousHadPicture && !stepped)
        GetMainWndMessenger().PostToMainWnd(WM_BANDWIDTH_LOW, 0, 0);
    d.previousHadPicture = false;
}

void CStreamPlayer::DeliverFrame(CFrameConverter& converter, int width, int height, const AVFrame* picture,
                                 std::int32_t timestamp) {
    // A minimised main window shows nothing: its pictures are decoded (the stream goes on) but neither
    // converted nor handed over.
    if (IsIconic(GetMainWndMessenger().GetMainWnd()))
        return;
    std::size_t size = 0;
    const std::uint8_t* pixels = converter.Convert(width, height, picture, size);
    if (pixels == nullptr)
        return;
    auto* frame =
        new VideoFrame{const_cast<std::uint8_t*>(pixels), static_cast<std::int32_t>(size), timestamp};
    bool delivered = false;
    GetMainWndMessenger().SendToMainWnd(WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(frame), 0, &delivered);
    if (!delivered)
        delete frame;  // nobody took the record
}

CStreamPlayer& GetStreamPlayer() {
    static CStreamPlayer player;
    return player;
}
