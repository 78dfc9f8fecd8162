#include "session/StreamPlayer.h"

#include <librtmp/log.h>
#include <librtmp/rtmp.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "api/ThreadTimerService.h"
#include "platform/classlib/WorkerThread.h"
#include "platform/win/Window.h"
#include "session/AggregateMessage.h"
#include "session/FrameConverter.h"
#include "session/QualityRules.h"
#include "session/RtmpSession.h"
#include "session/SpsParser.h"
#include "session/VideoDecoder.h"
#include "session/VideoPacket.h"
#include "session/VideoTag.h"

// The worker's stages, made once per worker: packet assembly, decoder, quality rules, conversion.
struct CStreamPlayer::Decoding {
    SessionTag tag = 0;  // the open this worker plays
    CVideoDecoder decoder;
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(kPacketBufferSize + CVideoDecoder::kPadding);
    ParameterHeader header;
    CDecodeQualityRule qualityRule;
    int width = 0;
    int height = 0;
    CFrameConverter converter;
};

namespace {

class ThreadTimers : public IStreamTimers {
public:
    void StartTimer(std::uint32_t id, std::uint32_t intervalMs, void (*callback)(void*)) override {
        GetThreadTimerService().StartTimer(id, intervalMs, callback, nullptr);
    }
    void StopTimer(std::uint32_t id) override { GetThreadTimerService().StopTimer(id); }
};

// The player carrying out what the quality rules ask.
class PlayerQualitySteps : public IQualitySteps {
public:
    PlayerQualitySteps(CStreamPlayer& player, SessionTag tag) : player_(player), tag_(tag) {}
    bool StepDown() override { return player_.ChangeQuality(CStreamPlayer::QUALITY_LOWER, 0); }
    void WarnLowBandwidth() override {
        GetMainWndMessenger().PostToMainWnd(WM_BANDWIDTH_LOW, 0, TagParam(tag_));
    }

private:
    CStreamPlayer& player_;
    SessionTag tag_;
};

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
    JoinWorker();
    FreeSession();
}

void CStreamPlayer::RegisterCodecs() {
    // FFmpeg 5.1 registers its codecs itself; what is left is librtmp's writes.
    IgnoreBrokenPipes();
    // The client logs nothing: the decoder's and librtmp's own messages (a broken stream makes one for
    // every packet) go nowhere.
    av_log_set_level(AV_LOG_QUIET);
    RTMP_LogSetLevel(RTMP_LOGCRIT);
}

std::string CStreamPlayer::GetStreamAddress() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return address_;
}

void CStreamPlayer::SetTimers(IStreamTimers* timers) {
    timers_.store(timers);
}

void CStreamPlayer::SetBeforeSend(std::function<void(UINT message)> hook) {
    std::lock_guard<std::mutex> guard(hookLock_);
    beforeSend_ = std::move(hook);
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
    return Open(session, padCode, streamType, rebuildUrl, std::nullopt);
}

uint32_t CStreamPlayer::Open(const std::string& session, const std::string& padCode, int streamType,
                             bool rebuildUrl, std::optional<std::uint64_t> stopTicket) {
    std::string address;
    SessionTag tag = 0;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (rebuildUrl) {
            const std::vector<PadInfo> pads = GetSessionStore().GetPads();
            auto pad = std::find_if(pads.begin(), pads.end(),
                                    [&](const PadInfo& p) { return p.padCode == padCode; });
            if (pad == pads.end() || pad->videoUrl.empty())
                return ERR_STREAM_OPEN;
            std::string rebuilt = pad->videoUrl + session + "-" + padCode + "-" + std::to_string(streamType);
            if (rebuilt.size() > kMaxAddress)
                return ERR_STREAM_OPEN;
            address_ = std::move(rebuilt);
        }
        if (state_ == State::Running)
            return ERR_STREAM_OPEN;
        // A Stop that came after the owner decided to open, before this lock: the open is off.
        if (stopTicket && *stopTicket != stops_.load())
            return ERR_STREAM_OPEN;
        state_ = State::Opening;
        opening_.store(true);
        address = address_;
        tag = NextSessionTag();
        current_.store(tag);
    }
    // Ends the open unless a Stop has come meanwhile (the state is then Idle already).
    auto fail = [this, tag](uint32_t code) {
        std::lock_guard<std::mutex> guard(stateLock_);
        if (state_ == State::Opening)
            state_ = State::Idle;
        SessionTag self = tag;
        current_.compare_exchange_strong(self, 0);
        return code;
    };
    // A worker still ending may be in its set-up, which reads the decoder: wait for it first.
    JoinWorker();
    FreeSession();
    decoder_ = CVideoDecoder::FindCodec();
    if (decoder_ == nullptr)
        return fail(ERR_NO_DECODER);
    if (!AddressUsable(address))
        return fail(ERR_STREAM_OPEN);
    IgnoreBrokenPipes();

    {
        // A Stop during the wait for the last worker (a Close joining this thread) ends the open here,
        // before the video server is asked.
        std::lock_guard<std::mutex> guard(stateLock_);
        if (state_ != State::Opening)
            return ERR_STREAM_OPEN;
    }
    pendingAutoQuality_.store(-1);
    CRtmpSession::Options options;
    options.timeoutSeconds = kReadTimeoutSeconds;
    auto next = std::make_unique<CRtmpSession>(options);
    // A Stop (a Close joining this thread from the UI) ends the connect, handshake or play within a
    // poll slice instead of their time-outs.
    switch (next->Open(address, AutoQualityOn() ? 1 : 0, &opening_)) {
        case CRtmpSession::OpenResult::Opened:
            break;
        case CRtmpSession::OpenResult::Rejected:
            return fail(ERR_STREAM_OPEN);
        case CRtmpSession::OpenResult::ConnectFailed:
            return fail(ERR_STREAM_CONNECT);
        case CRtmpSession::OpenResult::PlayFailed:
            return fail(ERR_STREAM_PLAY);
    }
    std::lock_guard<std::mutex> guard(stateLock_);
    if (state_ != State::Opening)
        return ERR_STREAM_OPEN;  // stopped while opening: the new session goes at once
    session_ = std::shared_ptr<CRtmpSession>(std::move(next));
    state_ = State::Opened;
    return 0;
}

uint32_t CStreamPlayer::Start() {
    std::lock_guard<std::mutex> guard(stateLock_);
    // Only the session Open made, with no Stop since; one worker at a time (Open has joined the last).
    if (state_ != State::Opened || workerThread_ || workerAlive_.load())
        return ERR_STREAM_OPEN;
    // Set here, not by the worker, so a Stop that comes before the worker's set-up is not lost.
    running_.store(true);
    state_ = State::Running;
    const SessionTag tag = current_.load();
    worker_.store(tag);
    workerAlive_.store(true);
    // The worker owns the session from here: no later Open or Shutdown can free it under the worker.
    std::shared_ptr<CRtmpSession> session = std::move(session_);
    // Moved into the call, not kept by the thread's callable: the worker frees the session where it
    // means to (before it trims the heap and reports its end), not when the thread's callable goes.
    workerThread_ = BeginWorkerThread([this, tag, session = std::move(session)]() mutable {
        return StreamThreadProc(this, tag, std::move(session));
    });
    if (!workerThread_) {
        workerAlive_.store(false);
        worker_.store(0);
        running_.store(false);
        state_ = State::Idle;
        return ERR_STREAM_OPEN;
    }
    return 0;
}

int CStreamPlayer::Stop() {
    {
        // Unconditional: the worker may not have reached its set-up yet, and an Open under way or a
        // session not yet started is cancelled, so no Start can follow this Stop.
        std::lock_guard<std::mutex> guard(stateLock_);
        ++stops_;
        state_ = State::Idle;
        opening_.store(false);
        running_.store(false);
        worker_.store(0);
        current_.store(0);
    }
    StopQualityTimers();
    return 1;
}

void CStreamPlayer::Shutdown() {
    Stop();
    JoinWorker();
    FreeSession();
}

void CStreamPlayer::JoinWorker() {
    TakeAndJoinServicingSends(stateLock_, workerThread_);
}

void CStreamPlayer::FreeSession() {
    std::shared_ptr<CRtmpSession> old;
    {
        std::lock_guard<std::mutex> guard(stateLock_);
        old = std::move(session_);
    }
}

void CStreamPlayer::BeforeReport(UINT message) {
    std::function<void(UINT)> hook;
    {
        std::lock_guard<std::mutex> guard(hookLock_);
        hook = beforeSend_;
    }
    if (hook)
        hook(message);
}

bool CStreamPlayer::SendToMainWnd(SessionTag tag, UINT message, WPARAM wParam, LPARAM lParam) {
    BeforeReport(message);
    // A stopped worker's size or picture goes nowhere: it belongs to a stream the window has left. The
    // window checks the picture's tag once more, for a Stop that lands during the send.
    if (worker_.load() != tag)
        return false;
    bool delivered = false;
    GetMainWndMessenger().SendToMainWnd(message, wParam, lParam, &delivered);
    return delivered;
}

UINT StreamThreadProc(CStreamPlayer* player, SessionTag tag, std::shared_ptr<CRtmpSession> session) {
    const uint32_t result = player->ReceiveLoop(tag, std::move(session));
    if (result == CStreamPlayer::ERR_STREAM_BROKEN) {
        player->StopQualityTimers();
        player->BeforeReport(WM_STREAM_BROKEN);
        GetMainWndMessenger().PostToMainWnd(WM_STREAM_BROKEN, 0, TagParam(tag));
    }
    player->workerAlive_.store(false);
    return result;
}

uint32_t CStreamPlayer::ReceiveLoop(SessionTag open, std::shared_ptr<CRtmpSession> owned) {
    // The worker's end: the current worker leaves the running state, a stopped one changes nothing.
    auto finish = [this, open] {
        std::lock_guard<std::mutex> guard(stateLock_);
        SessionTag self = open;
        if (worker_.compare_exchange_strong(self, 0)) {
            running_.store(false);
            if (state_ == State::Running)
                state_ = State::Idle;
        }
    };
    CRtmpSession* session = owned.get();
    if (session == nullptr) {
        finish();  // nothing to read, nothing broken
        return 0;
    }
    auto d = std::make_unique<Decoding>();
    d->tag = open;
    bool error = !d->decoder.Open(decoder_);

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
        const CRtmpSession::ReadResult read = session->Read(packet, running_, pendingAutoQuality_);
        if (read == CRtmpSession::ReadResult::Stopped || !running_.load())
            break;
        // A failed or timed-out read ends the stream; a message cut short is also worth a lower quality.
        if (read == CRtmpSession::ReadResult::Failed || !session->Connected()) {
            if (session->CutShort() && session->Connected())
                ChangeQuality(QUALITY_LOWER, 0);
            error = true;
            break;
        }
        if (packet.m_nBodySize == 0 || packet.m_body == nullptr)
            continue;
        switch (packet.m_packetType) {
            case RTMP_PACKET_TYPE_AUDIO:
            case RTMP_PACKET_TYPE_INFO:
                break;
            case RTMP_PACKET_TYPE_VIDEO:
                HandleVideoTag(*d, reinterpret_cast<const std::uint8_t*>(packet.m_body), packet.m_nBodySize,
                               packet.m_nTimeStamp);
                break;
            case RTMP_PACKET_TYPE_FLASH_VIDEO: {
                // An aggregate of media messages: its video tags as if they had come one by one.
                CAggregateReader reader(reinterpret_cast<const std::uint8_t*>(packet.m_body),
                                        packet.m_nBodySize, packet.m_nTimeStamp);
                AggregatedTag tag;
                while (running_.load() && reader.Next(tag)) {
                    if (tag.type == RTMP_PACKET_TYPE_VIDEO && tag.size != 0)
                        HandleVideoTag(*d, tag.body, tag.size, tag.timestamp);
                }
                break;
            }
            default:
                HandleStatusPacket(&packet);
                session->ClientPacket(packet);
                break;
        }
    }

    d.reset();
    owned.reset();
    // The decoder's pictures and the conversion buffers were this thread's allocations: give their
    // pages back now, not whenever the allocator gets round to it (a session leaves nothing behind).
    malloc_trim(0);
    finish();
    // No later worker exists yet (Open waits for this one), so both timers can go.
    StopQualityTimers();
    return error ? ERR_STREAM_BROKEN : 0;
}

void CStreamPlayer::HandleVideoTag(Decoding& d, const std::uint8_t* body, std::size_t size,
                                   std::uint32_t timestamp) {
    const VideoTag tag = ParseVideoTag(body, size);
    switch (tag.kind) {
        case VideoTag::Kind::SequenceHeader:
        case VideoTag::Kind::BadSequenceHeader: {
            changeAllowed_.store(true);  // the pad restarted its encoder: the next step may come
            if (!ApplySequenceHeader(tag, d.header))
                return;
            int width = 0;
            int height = 0;
            if (ParseSpsSize(tag.sps, tag.spsLength, width, height))
                SetVideoSize(d, width, height);
            return;
        }
        case VideoTag::Kind::KeyFrame:
        case VideoTag::Kind::InterFrame: {
            ++packetCount_;
            std::size_t packetSize = 0;
            if (!AssembleVideoPacket(tag, d.header, d.data.data(), kPacketBufferSize, packetSize))
                return;
            // An encoder that repeats its parameter sets in its key frames may send no sequence header,
            // or change its size without one: the key frame's own SPS gives the size then.
            int width = 0;
            int height = 0;
            if (tag.kind == VideoTag::Kind::KeyFrame &&
                PacketSpsSize(d.data.data(), packetSize, width, height) &&
                (width != d.width || height != d.height))
                SetVideoSize(d, width, height);
            // The picture's own time: with B-frames it comes out after later packets.
            Decode(d, packetSize,
                   static_cast<std::int32_t>(timestamp + static_cast<std::uint32_t>(tag.compositionTime)));
            return;
        }
        case VideoTag::Kind::Skip:
            return;
    }
}

void CStreamPlayer::SetVideoSize(Decoding& d, int width, int height) {
    d.width = width;
    d.height = height;
    SendToMainWnd(d.tag, WM_VIDEO_SIZE, static_cast<WPARAM>(width), height);
}

void CStreamPlayer::Decode(Decoding& d, std::size_t size, std::int32_t timestamp) {
    const CVideoDecoder::Result result =
        d.decoder.Decode(d.data.data(), size, timestamp, [&](const AVFrame& picture, std::int64_t pts) {
            if (d.width > 0 && d.height > 0)
                DeliverFrame(d, picture, static_cast<std::int32_t>(pts));
        });
    PlayerQualitySteps steps(*this, d.tag);
    d.qualityRule.OnDecoded(result, steps);
}

void CStreamPlayer::DeliverFrame(Decoding& d, const AVFrame& picture, std::int32_t timestamp) {
    // A minimised main window shows nothing: its pictures are decoded (the stream goes on) but neither
    // converted nor handed over. Nor is a picture decoded as a Stop came.
    if (worker_.load() != d.tag || IsIconic(GetMainWndMessenger().GetMainWnd()))
        return;
    std::size_t size = 0;
    const std::uint8_t* pixels = d.converter.Convert(d.width, d.height, &picture, size);
    if (pixels == nullptr)
        return;
    auto* frame = new VideoFrame{const_cast<std::uint8_t*>(pixels), static_cast<std::int32_t>(size),
                                 timestamp, d.converter.Buffer()};
    if (!SendToMainWnd(d.tag, WM_VIDEO_FRAME, reinterpret_cast<WPARAM>(frame), TagParam(d.tag)))
        delete frame;  // nobody took the record
}

CStreamPlayer& GetStreamPlayer() {
    static CStreamPlayer player;
    return player;
}
