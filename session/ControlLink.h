// The TCP link to the control node of the pad under control.
//
// The network work runs on libevent: one event base for the process, one bufferevent per connection,
// one persistent heartbeat timer, and one loop thread per connection. Calls come from the UI thread,
// the loop thread, the timer threads and the stream worker: libevent runs with its thread support
// (a write from another thread wakes the loop), and one lock guards the link's fields together with
// every use of the connection object, so a reconnect never frees it under a writer. No lock is held
// while a message is sent synchronously to the main window or while the stream player is called.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/WinTypes.h"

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

    // Host lookup of a control node's name: true with the first IPv4 address of the answer.
    using HostResolver = std::function<bool(const std::string& name, in_addr* address)>;

    CControlLink();
    ~CControlLink();  // ends the loop thread, then frees the heartbeat and the base
    CControlLink(const CControlLink&) = delete;
    CControlLink& operator=(const CControlLink&) = delete;

    uint32_t Connect(const std::string& padCode);
    // Ends the connection and stops the video. From any thread, any number of times; from a thread
    // other than the loop thread it also waits (servicing sent messages) until the loop thread ends.
    int Close();
    void SendKey(int flags, int keyCode, int keyArg);
    void SendPointer(int action, int x, int y);
    void SendQuality(int level);
    // Stops and reopens the video on the loop thread; returns at once. Nothing when the link is closed.
    void RestartVideo();
    static int QualityToWire(int mode);

    // The node's read time-out (65 s) and the heartbeat interval (60 s); used from the next Connect.
    void SetTimeouts(std::chrono::milliseconds readTimeout, std::chrono::milliseconds heartbeatInterval);
    // Replaces the host lookup (null restores the system's).
    void SetHostResolver(HostResolver resolver);

private:
    enum class ReconnectResult { Started, Declined, FailedAtOnce };

    static void OnEvent(bufferevent* connection, short events, void* link);
    static void OnRead(bufferevent* connection, void* link);
    static void OnHeartbeat(int fd, short events, void* link);
    static void OnVideoTask(int fd, short events, void* link);
    static UINT ControlLinkThreadProc(void* link);
    int RunLoop();

    void HandleBreak(bufferevent* connection, short events);
    ReconnectResult Reconnect();
    void HandleFrame(const LinkFrameFields& frame);
    // Opens and starts the stream; on failure closes the link and reports it.
    bool OpenVideo(int streamType, bool rebuildUrl);
    // The parts below run under mutex_.
    bool StartConnection();
    void ReleaseConnection();
    void CloseLink();
    void OnConnected();
    bool WriteFrame(const std::uint8_t* bytes, std::size_t size);
    void FlushOutput();
    void SendQualityLocked(int level);
    bool ResolveHost(const std::string& name, in_addr* address);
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
    timeval heartbeatInterval_{60, 0};
    timeval readTimeout_{65, 0};
    std::string padCode_;
    bool connected_ = false;  // the login frames of this connection have gone out
    bool socketUp_ = false;   // the connected event has come: frames may go out
    sockaddr_in address_{};
    std::int32_t reconnectCount_ = 0;
    HostResolver resolver_;
};

CControlLink& GetControlLink();
std::wstring GetControlLinkErrorText(uint32_t code);
