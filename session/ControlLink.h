// The TCP link to the control node of the pad under control.
//
// The network work runs on libevent: one event base for the process, one bufferevent per connection,
// one persistent heartbeat timer, and one loop thread per connection. Calls come from the UI thread,
// the loop thread, the timer threads and the stream worker: libevent runs with its thread support
// (a write from another thread wakes the loop), and one lock guards the link's fields together with
// every use of the connection object, so a reconnect never frees it under a writer. No lock is held
// while a message is sent synchronously to the main window or while the stream player is called.
//
// Every message the link posts carries the tag of its connection (SessionTag; the queue position
// beside it, since it has no parameter to spare). The connection stays the current one for the main
// window until the UI closes the link (Back, the main menu, logout, closing the window, an error box),
// so a late message of a session the user has left is told apart where it is handled.
//
// The video is opened on a thread of its own (the open's lookup, connect, handshake and play take up
// to two of the stream's 3-second deadlines), and its result is handed back to the loop, which still
// decides alone what follows: a started stream, a failure that closes the link, or nothing when a
// Stop or a Close came first. The loop thread meanwhile goes on with heartbeats and node frames.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win/WinTypes.h"
#include "session/SessionTag.h"

struct bufferevent;
struct event;
struct event_base;
class CWorkerThread;
struct LinkFrameFields;

class CControlLink {
public:
    static constexpr uint32_t ERR_PAD_NOT_FOUND = 0x80002001;
    static constexpr uint32_t ERR_CONTROL_NODE_NOT_FOUND = 0x80002002;
    static constexpr uint32_t ERR_LINK_CONNECT_FAILED = 0x80002003;
    static constexpr uint32_t ERR_LINK_RESOLVE_FAILED = 0x80002004;
    // The node's name lookup was given up because the window is closing: nothing to report.
    static constexpr uint32_t ERR_LINK_GIVEN_UP = 0x80002005;

    // Host lookup of a control node's name, ended by the deadline or once *proceed goes false: true
    // with the first IPv4 address.
    using HostResolver =
        std::function<bool(const std::string& name, std::chrono::steady_clock::time_point deadline,
                           const std::atomic<bool>* proceed, in_addr* address)>;
    // How long Connect waits for the node's name, both tries together: long enough for a resolver whose
    // first server does not answer (5 s each by default), bounded so that none waits out its tries.
    static constexpr std::chrono::milliseconds kResolveBudget{8000};

    CControlLink();
    ~CControlLink();  // ends the loop thread, then frees the heartbeat and the base
    CControlLink(const CControlLink&) = delete;
    CControlLink& operator=(const CControlLink&) = delete;

    // 0 once the connection is under way, else one of the ERR_ codes above (ERR_LINK_GIVEN_UP when the
    // window's close gave the node's name lookup up).
    uint32_t Connect(const std::string& padCode);
    // Ends the connection and stops the video. From any thread, any number of times; from a thread
    // other than the loop thread it also waits (servicing sent messages) until the loop thread ends.
    int Close();
    void SendKey(int flags, int keyCode, int keyArg);
    void SendPointer(int action, int x, int y);
    void SendQuality(int level);
    // Stops and reopens the video on the loop thread; returns at once. Nothing when the link is closed,
    // or when brokenOpen (a stream's tag, 0 for whatever plays) is no longer the stream's current open.
    void RestartVideo(SessionTag brokenOpen = 0);
    // True while tag is the connection the UI has not left: its messages are the window's to act on.
    bool IsCurrentSession(SessionTag tag) const { return tag != 0 && tag == uiSession_.load(); }
    bool HasCurrentSession() const { return uiSession_.load() != 0; }
    SessionTag CurrentSession() const { return uiSession_.load(); }
    static int QualityToWire(int mode);

    // The node's read time-out (65 s) and the heartbeat interval (60 s); used from the next Connect.
    void SetTimeouts(std::chrono::milliseconds readTimeout, std::chrono::milliseconds heartbeatInterval);
    // Replaces the host lookup (null restores the system's).
    void SetHostResolver(HostResolver resolver);
    // The steps of an open on its own thread; a test's hook holds the thread at one (null: none).
    enum class OpenStep { BeforeOpen, BeforeStart, BeforeReport };
    void SetOpenHook(std::function<void(OpenStep)> hook);

private:
    enum class ReconnectResult { Started, Declined, FailedAtOnce };

    static void OnEvent(bufferevent* connection, short events, void* link);
    static void OnRead(bufferevent* connection, void* link);
    static void OnHeartbeat(int fd, short events, void* link);
    static void OnVideoTask(int fd, short events, void* link);
    static void OnOpenDone(int fd, short events, void* link);
    static UINT ControlLinkThreadProc(void* link);
    int RunLoop();

    void HandleBreak(bufferevent* connection, short events);
    ReconnectResult Reconnect();
    void HandleFrame(const LinkFrameFields& frame);

    // One open of the video, decided on the loop thread: the connection it is for, and the player's
    // stop count then (a Stop since cancels it).
    struct OpenRequest {
        int streamType = 0;
        bool rebuildUrl = false;
        std::uint64_t stopTicket = 0;
        SessionTag session = 0;
    };
    struct OpenOutcome {
        OpenRequest request;
        uint32_t result = 0;
    };
    // Asks for an open of the stream (under mutex_); one runs at a time, the rest wait their turn.
    void RequestOpen(int streamType, bool rebuildUrl);
    void StartOpener(const OpenRequest& request);
    void RunOpen(const OpenRequest& request);
    void FinishOpen(const OpenOutcome& outcome);
    void JoinOpener();
    void PostSession(UINT message, WPARAM wParam = 0);
    // The parts below run under mutex_.
    bool StartConnection();
    void ReleaseConnection();
    void CloseLink();
    void OnConnected();
    bool WriteFrame(const std::uint8_t* bytes, std::size_t size);
    void FlushOutput();
    void SendQualityLocked(int level);
    bool ResolveHost(const std::string& name, std::chrono::steady_clock::time_point deadline,
                     const std::atomic<bool>* proceed, in_addr* address);
    enum class Lookup { Found, Failed, GivenUp };
    Lookup ResolveNodeName(const std::string& name, in_addr* address);
    void JoinLoopThread();
    void RunFinalizers();
    void DrainBase();

    std::recursive_mutex mutex_;
    std::unique_ptr<CWorkerThread> loopThread_;  // guarded by threadMutex_
    std::recursive_mutex threadMutex_;
    event_base* base_ = nullptr;
    bufferevent* connection_ = nullptr;
    event* heartbeat_ = nullptr;
    event* videoTask_ = nullptr;  // runs a RestartVideo on the loop thread
    bool restartPending_ = false;
    SessionTag restartOf_ = 0;
    event* openDone_ = nullptr;  // hands an open's outcome to the loop thread
    std::deque<OpenRequest> queuedOpens_;
    bool openBusy_ = false;
    std::optional<OpenOutcome> outcome_;
    std::unique_ptr<CWorkerThread> opener_;
    SessionTag session_ = 0;                // the current connection's tag
    std::atomic<SessionTag> uiSession_{0};  // the connection the UI has not left; 0 when none
    timeval heartbeatInterval_{60, 0};
    timeval readTimeout_{65, 0};
    std::string padCode_;
    bool connected_ = false;  // the login frames of this connection have gone out
    bool socketUp_ = false;   // the connected event has come: frames may go out
    sockaddr_in address_{};
    std::int32_t reconnectCount_ = 0;
    HostResolver resolver_;
    std::function<void(OpenStep)> openHook_;  // under mutex_
};

CControlLink& GetControlLink();
std::wstring GetControlLinkErrorText(uint32_t code);
