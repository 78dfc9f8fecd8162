#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"
#include "session/SessionTag.h"

struct AVCodec;
struct AVFrame;
struct RTMP;
struct RTMPPacket;
class CFrameConverter;
class CRtmpSession;
class CWorkerThread;

// One decoded picture on its way to the main window with WM_VIDEO_FRAME (lParam: the tag of the open it
// belongs to). The receiver deletes the record; the pixels stay the worker's, valid until the send
// returns.
struct VideoFrame {
    std::uint8_t* pixels = nullptr;  // BGRA, rows of width * 4 bytes, bottom row first
    std::int32_t size = 0;           // width * height * 4
    std::int32_t timestamp = 0;      // RTMP time stamp (ms) of the packet that carried the picture
    // The worker's buffer that holds the pixels, when a receiver may take it: during the synchronous
    // send it can swap it for a buffer of its own of the same size, instead of copying the picture.
    std::vector<std::uint8_t>* exchange = nullptr;
};

// Where the player arms its two quality timers: the thread-timer service, or a test's recorder.
class IStreamTimers {
public:
    virtual ~IStreamTimers() = default;
    virtual void StartTimer(std::uint32_t id, std::uint32_t intervalMs, void (*callback)(void*)) = 0;
    virtual void StopTimer(std::uint32_t id) = 0;
};

// The live video of the pad under control: RTMP in, decoded BGRA pictures out to the main window.
//
// The video's life is a small state machine with one owner: Open and Start are called by one thread
// (the control link's loop thread; a test's own thread), Stop from any thread. Open joins the last
// worker and makes the session outside the state lock, so no lock is ever held across a join or a
// network wait; Start starts a worker only for the session that Open made with no Stop in between, so a
// Stop that comes between the two can never be overtaken by the Start. Each open has a tag of its own
// (SessionTag), which every message of its worker and its quality timers carries; a Stop ends the tag's
// currency, so the main window can tell a late message of a stopped stream from the current one's.
class CStreamPlayer {
public:
    static constexpr uint32_t ERR_STREAM_OPEN = 0x80001000;
    static constexpr uint32_t ERR_STREAM_CONNECT = 0x80001001;
    static constexpr uint32_t ERR_STREAM_PLAY = 0x80001002;
    static constexpr uint32_t ERR_NO_DECODER = 0x80001003;
    static constexpr uint32_t ERR_STREAM_BROKEN = 0x80001004;

    enum QualityKind { QUALITY_RAISE = 0, QUALITY_LOWER = 1, QUALITY_SET = 2 };

    static constexpr std::size_t kMaxAddress = 1023;
    static constexpr std::size_t kPacketBufferSize = 0x80000;
    static constexpr int kReadTimeoutSeconds = 3;
    static constexpr std::uint32_t kQualityRaiseMs = 10000;
    static constexpr std::uint32_t kRateCheckMs = 5000;

    CStreamPlayer();
    // Stops and joins a worker still there; the program calls Shutdown before this.
    ~CStreamPlayer();
    CStreamPlayer(const CStreamPlayer&) = delete;
    CStreamPlayer& operator=(const CStreamPlayer&) = delete;

    static void RegisterCodecs();
    uint32_t Open(const std::string& session, const std::string& padCode, int streamType, bool rebuildUrl);
    // The same for an owner that decided to open when StopCount() was stopTicket: a Stop that came
    // since (even before this call) cancels the open (ERR_STREAM_OPEN, and StopCount() tells it apart).
    uint32_t Open(const std::string& session, const std::string& padCode, int streamType, bool rebuildUrl,
                  std::optional<std::uint64_t> stopTicket);
    // 0 when the worker runs; ERR_STREAM_OPEN when there is no session opened for it (none opened, or a
    // Stop came after the Open), when a worker is still alive, or when the thread cannot be started.
    uint32_t Start();
    int Stop();
    // Stop, then wait for the worker (servicing sent messages) and free the session: for the program's
    // exit, before the globals the worker uses go.
    void Shutdown();

    std::int32_t GetPacketCount() const { return packetCount_.load(); }
    void SetPacketCount(std::int32_t count) { packetCount_.store(count); }
    // Reads and resets the count in one step (the rate check).
    std::int32_t TakePacketCount() { return packetCount_.exchange(0); }
    bool IsRunning() const { return running_.load(); }
    std::string GetStreamAddress() const;
    // Counts every Stop: an owner that sees it change across its Open knows a Stop cancelled it.
    std::uint64_t StopCount() const { return stops_.load(); }
    // The tag of the last open, until a Stop (0 then): a stream that ended by itself keeps it.
    SessionTag CurrentOpen() const { return current_.load(); }
    bool IsCurrentOpen(SessionTag tag) const { return tag != 0 && tag == current_.load(); }

    bool ChangeQuality(int kind, int level);
    void SelectQuality(int level, bool automatic);
    // Posts to the main window with the current open's tag; nothing after a Stop.
    void PostOfCurrentOpen(UINT message, WPARAM wParam);
    int HandleStatusPacket(const RTMPPacket* packet);

    // Null restores the thread-timer service.
    void SetTimers(IStreamTimers* timers);
    // Called by the worker right before each message it gives the main window (the sends of
    // WM_VIDEO_SIZE and WM_VIDEO_FRAME, the post of WM_STREAM_BROKEN). Tests hold the worker there;
    // null removes it.
    void SetBeforeSend(std::function<void(UINT message)> hook);

private:
    enum class State {
        Idle,     // no session for a worker (a session may remain until the owner frees it)
        Opening,  // Open is making the session
        Opened,   // Open made the session, no Stop since: Start may start the worker
        Running,  // the worker runs (or is about to)
    };
    struct Decoding;
    friend UINT StreamThreadProc(CStreamPlayer* player, SessionTag tag,
                                 std::shared_ptr<CRtmpSession> session);

    uint32_t ReceiveLoop(SessionTag open, std::shared_ptr<CRtmpSession> session);
    void HandleVideoTag(Decoding& d, const std::uint8_t* body, std::size_t size, std::uint32_t timestamp);
    // Keeps the size and tells the main window (WM_VIDEO_SIZE, synchronously).
    void SetVideoSize(Decoding& d, int width, int height);
    void Decode(Decoding& d, std::size_t size, std::int32_t timestamp);
    void DeliverFrame(Decoding& d, const AVFrame& picture, std::int32_t timestamp);
    // Runs the before-send hook for message.
    void BeforeReport(UINT message);
    // Sends only while the worker of tag is the current one; false when nothing was handled.
    bool SendToMainWnd(SessionTag tag, UINT message, WPARAM wParam, LPARAM lParam);
    void JoinWorker();
    void FreeSession();
    IStreamTimers& Timers();
    void StopQualityTimers();

    mutable std::mutex stateLock_;      // never held across a join, a network wait or a send
    State state_ = State::Idle;         // under stateLock_
    std::atomic<bool> opening_{false};  // cleared by Stop: an open under way gives up
    std::string address_;               // under stateLock_
    // Made by Open and handed to the worker by Start, which then owns it alone; one that no worker
    // took is freed by the next Open or by Shutdown.
    std::shared_ptr<CRtmpSession> session_;  // under stateLock_
    const AVCodec* decoder_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> changeAllowed_{true};
    std::atomic<std::int32_t> packetCount_{0};
    std::atomic<std::uint64_t> stops_{0};
    // The current worker, told apart by the tag of its open; 0 when none.
    std::atomic<SessionTag> worker_{0};
    std::atomic<SessionTag> current_{0};           // the open that is the current one; 0 after a Stop
    std::unique_ptr<CWorkerThread> workerThread_;  // under stateLock_; joined outside it
    std::atomic<bool> workerAlive_{false};
    // The 0x1F value the UI asked for (-1 none); the worker sends it between reads, since librtmp's
    // reads write acknowledgements on the same session.
    std::atomic<int> pendingAutoQuality_{-1};
    std::mutex qualityLock_;  // taken before the control link's own lock, never after it
    std::atomic<IStreamTimers*> timers_{nullptr};
    std::mutex hookLock_;
    std::function<void(UINT)> beforeSend_;  // under hookLock_
    std::atomic<bool> exiting_{false};
};

CStreamPlayer& GetStreamPlayer();
void OnQualityRaiseTimer(void* userData);
void OnRateCheckTimer(void* userData);
