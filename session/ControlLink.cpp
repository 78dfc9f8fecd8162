#include "session/ControlLink.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "platform/classlib/WorkerThread.h"
#include "platform/win/Clock.h"
#include "platform/win/MessageQueue.h"
#include "session/ControlFrames.h"
#include "session/HostResolver.h"
#include "session/StreamPlayer.h"

namespace {

constexpr int kFamilyIpv4 = 2;
constexpr int kMaxReconnects = 3;
// Output waiting for a node that does not read: beyond this, new frames are dropped whole rather than
// queued without bound (about 26000 frames, far more than a live node ever lets pile up).
constexpr std::size_t kMaxOutputBacklog = 1 << 20;

// Thread-safe bufferevents whose callbacks run deferred and without the bufferevent's own lock, so
// every thread takes the link's lock first and the bufferevent's second, never the other way round.
constexpr int kConnectionOptions =
    BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE | BEV_OPT_DEFER_CALLBACKS | BEV_OPT_UNLOCK_CALLBACKS;

thread_local bool t_onLoopThread = false;

timeval ToTimeval(std::chrono::milliseconds ms) {
    const auto count = ms.count() < 0 ? 0 : ms.count();
    return timeval{static_cast<time_t>(count / 1000), static_cast<suseconds_t>((count % 1000) * 1000)};
}

// The same bounded lookup as the video server's: the system resolver's own time-outs (seconds a
// server, several tries) would hold Connect far beyond its budget.
bool SystemResolve(const std::string& name, std::chrono::steady_clock::time_point deadline,
                   const std::atomic<bool>* proceed, in_addr* address) {
    sockaddr_in found{};
    if (!ResolveHostBounded(name, deadline, proceed, found))
        return false;
    *address = found.sin_addr;
    return true;
}

}  // namespace

CControlLink::CControlLink() {
    // The link's threads use these globals: made first, they outlive the link.
    GetSessionStore();
    GetMainWndMessenger();
    GetStreamPlayer();
    // A write to a socket the node has closed must come back as an error event, not end the process.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    // Thread support before the base exists: the base then gets its lock and a way to wake its loop.
    evthread_use_pthreads();
    base_ = event_base_new();
    if (base_ != nullptr) {
        heartbeat_ = event_new(base_, -1, EV_PERSIST, &CControlLink::OnHeartbeat, this);
        videoTask_ = event_new(base_, -1, 0, &CControlLink::OnVideoTask, this);
        openDone_ = event_new(base_, -1, 0, &CControlLink::OnOpenDone, this);
    }
}

CControlLink::~CControlLink() {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        CloseLink();
    }
    std::unique_ptr<CWorkerThread> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(threadMutex_);
        thread = std::move(loopThread_);
    }
    if (thread)
        thread->Join();
    // An open under way gives up rather than run out its deadline.
    GetStreamPlayer().Stop();
    JoinOpener();
    if (heartbeat_ != nullptr)
        event_free(heartbeat_);
    if (videoTask_ != nullptr)
        event_free(videoTask_);
    if (openDone_ != nullptr)
        event_free(openDone_);
    if (base_ != nullptr)
        event_base_free(base_);
}

uint32_t CControlLink::Connect(const std::string& padCode) {
    // Nothing of an earlier connection is the window's any more. Its heartbeat keeps its loop alive:
    // break it first, and stop its video (an open under way ends now, not at its deadline), then wait
    // for its threads before the base is touched again.
    uiSession_.store(0);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        CloseLink();
    }
    GetStreamPlayer().Stop();
    JoinLoopThread();
    JoinOpener();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        connected_ = false;
        reconnectCount_ = 0;
        padCode_ = padCode;
        session_ = NextSessionTag();
    }

    std::string controlCode;
    for (const PadInfo& pad : GetSessionStore().GetPads()) {
        if (pad.padCode == padCode) {
            controlCode = pad.controlCode;
            break;
        }
    }
    if (controlCode.empty())
        return ERR_PAD_NOT_FOUND;
    const ControlNode* node = nullptr;
    const std::vector<ControlNode> nodes = GetSessionStore().GetControlNodes();
    for (const ControlNode& candidate : nodes) {
        if (candidate.controlCode == controlCode) {
            node = &candidate;
            break;
        }
    }
    if (node == nullptr || node->controlCode.empty())
        return ERR_CONTROL_NODE_NOT_FOUND;

    in_addr ip{};
    if (!ParseNumericAddress(kFamilyIpv4, node->controlIp, &ip)) {
        switch (ResolveNodeName(node->controlIp, &ip)) {
            case Lookup::Found:
                break;
            case Lookup::Failed:
                return ERR_LINK_RESOLVE_FAILED;
            case Lookup::GivenUp:
                return ERR_LINK_GIVEN_UP;
        }
    }

    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (base_ == nullptr || heartbeat_ == nullptr || videoTask_ == nullptr || openDone_ == nullptr)
            return ERR_LINK_CONNECT_FAILED;
        address_ = sockaddr_in{};
        address_.sin_family = AF_INET;
        address_.sin_port = htons(node->controlPort);
        address_.sin_addr = ip;
        if (!StartConnection())
            return ERR_LINK_CONNECT_FAILED;
        event_add(heartbeat_, &heartbeatInterval_);
        uiSession_.store(session_);
    }

    std::unique_ptr<CWorkerThread> thread = BeginWorkerThread(&CControlLink::ControlLinkThreadProc, this);
    if (!thread) {
        uiSession_.store(0);
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        CloseLink();
        return ERR_LINK_CONNECT_FAILED;
    }
    std::lock_guard<std::recursive_mutex> guard(threadMutex_);
    loopThread_ = std::move(thread);
    return 0;
}

int CControlLink::Close() {
    // The loop thread closes a link the node or the network ended: its report still belongs to the
    // session the window shows. Any other caller is the UI leaving the session: nothing of it is the
    // window's any more.
    if (!t_onLoopThread)
        uiSession_.store(0);
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        CloseLink();
    }
    // A closed link stops its video, whatever frame or caller closed it; an open under way gives up.
    GetStreamPlayer().Stop();
    // From the loop thread the loop ends once this callback returns; any other caller waits for it and
    // for the open, so no callback of this connection runs after Close has returned.
    if (!t_onLoopThread) {
        JoinLoopThread();
        JoinOpener();
        GetStreamPlayer().Stop();
    }
    return 0;
}

void CControlLink::CloseLink() {
    // Not the blocking delete: a heartbeat callback waiting for the lock held here would never end.
    if (heartbeat_ != nullptr)
        event_del_noblock(heartbeat_);
    if (videoTask_ != nullptr)
        event_del_noblock(videoTask_);
    restartPending_ = false;
    queuedOpens_.clear();
    ReleaseConnection();
    if (base_ != nullptr)
        event_base_loopbreak(base_);
}

void CControlLink::JoinLoopThread() {
    TakeAndJoinServicingSends(threadMutex_, loopThread_);
    RunFinalizers();
}

void CControlLink::RunFinalizers() {
    // libevent closes a freed bufferevent's socket and memory in a finalizer that runs on the base's
    // loop: with the loop thread gone, one pass of our own, or the socket would stay open until the
    // next connection.
    std::lock_guard<std::recursive_mutex> lock(threadMutex_);
    if (!loopThread_)
        DrainBase();
}

void CControlLink::DrainBase() {
    // A finalizer may schedule further callbacks for the next pass (deferred ones run one pass
    // later): pass until nothing is left, bounded in case an event was added meanwhile.
    constexpr int kMaxPasses = 64;
    for (int pass = 0; base_ != nullptr && pass < kMaxPasses; ++pass) {
        if (event_base_loop(base_, EVLOOP_NONBLOCK) != 0)
            return;
    }
}

bool CControlLink::StartConnection() {
    connection_ = bufferevent_socket_new(base_, -1, kConnectionOptions);
    if (connection_ == nullptr)
        return false;
    socketUp_ = false;
    bufferevent_setcb(connection_, &CControlLink::OnRead, nullptr, &CControlLink::OnEvent, this);
    if (bufferevent_socket_connect(connection_, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)) !=
        0) {
        return false;  // the object stays until the next Close or Connect
    }
    bufferevent_set_timeouts(connection_, &readTimeout_, nullptr);
    bufferevent_enable(connection_, EV_READ | EV_WRITE);
    return true;
}

void CControlLink::ReleaseConnection() {
    if (connection_ == nullptr)
        return;
    const evutil_socket_t fd = bufferevent_getfd(connection_);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    bufferevent_free(connection_);
    connection_ = nullptr;
    socketUp_ = false;
}

UINT CControlLink::ControlLinkThreadProc(void* param) {
    t_onLoopThread = true;
    auto* link = static_cast<CControlLink*>(param);
    if (link->RunLoop() == -1)
        link->Close();
    // The finalizers of the connection objects freed by the last callbacks.
    link->DrainBase();
    return 0;
}

int CControlLink::RunLoop() {
    return event_base_loop(base_, 0);
}

void CControlLink::OnEvent(bufferevent* connection, short events, void* param) {
    auto* link = static_cast<CControlLink*>(param);
    if (events & BEV_EVENT_CONNECTED) {
        std::lock_guard<std::recursive_mutex> lock(link->mutex_);
        if (connection == link->connection_)
            link->OnConnected();
        return;
    }
    if (events & (BEV_EVENT_TIMEOUT | BEV_EVENT_EOF | BEV_EVENT_ERROR))
        link->HandleBreak(connection, events);
}

void CControlLink::OnConnected() {
    socketUp_ = true;
    const evutil_socket_t fd = bufferevent_getfd(connection_);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // Under the lock: nothing another thread writes can come between these three frames.
    const LoginFrame login = BuildLoginFrame(GetTickCount(), GetSessionStore().GetUserInfo().session);
    WriteFrame(login.data(), login.size());
    SendQualityLocked(GetSessionStore().GetVideoSettings().VideoSpeedMode);
    const LinkFrame select = BuildSelectPadFrame(GetTickCount(), padCode_);
    WriteFrame(select.data(), select.size());
    connected_ = true;
}

void CControlLink::HandleBreak(bufferevent* connection, short events) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (connection != connection_)
            return;  // closed meanwhile: the closer reports
    }
    // The video always stops at a break.
    GetStreamPlayer().Stop();
    ReconnectResult result;
    UINT report;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (connection != connection_)
            return;
        result = Reconnect();
        const bool error = (events & (BEV_EVENT_TIMEOUT | BEV_EVENT_EOF)) == 0;
        report = !error || connected_ ? WM_LINK_DISCONNECTED : WM_LINK_CONNECT_FAILED;
    }
    if (result == ReconnectResult::Started)
        return;
    if (result == ReconnectResult::FailedAtOnce) {
        // Sent without the lock: the UI thread may be waiting for it.
        GetMainWndMessenger().SendToMainWnd(WM_LINK_RECONNECTING, 0, TagParam(session_));
    }
    Close();
    PostSession(report);
}

CControlLink::ReconnectResult CControlLink::Reconnect() {
    // The video stops at every break, and the node's start-video notice after the new login starts it
    // again: a restart asked for before the break would only make that notice find the stream running.
    restartPending_ = false;
    queuedOpens_.clear();
    if (!connected_ || connection_ == nullptr)
        return ReconnectResult::Declined;
    ++reconnectCount_;
    connected_ = false;
    if (reconnectCount_ > kMaxReconnects)
        return ReconnectResult::Declined;
    PostSession(WM_LINK_RECONNECTING, 1);
    ReleaseConnection();
    return StartConnection() ? ReconnectResult::Started : ReconnectResult::FailedAtOnce;
}

void CControlLink::OnRead(bufferevent* connection, void* param) {
    auto* link = static_cast<CControlLink*>(param);
    {
        std::lock_guard<std::recursive_mutex> lock(link->mutex_);
        if (connection != link->connection_)
            return;
        if (evbuffer_get_length(bufferevent_get_input(connection)) == 0) {
            link->PostSession(link->connected_ ? WM_LINK_DISCONNECTED : WM_LINK_CONNECT_FAILED);
            return;
        }
    }
    // Whole 40-byte units only; a shorter rest waits for the bytes that complete it.
    for (;;) {
        std::uint8_t frame[kLinkFrameSize];
        {
            std::lock_guard<std::recursive_mutex> lock(link->mutex_);
            if (connection != link->connection_)
                return;  // a frame closed the link
            evbuffer* input = bufferevent_get_input(connection);
            if (evbuffer_get_length(input) < kLinkFrameSize)
                return;
            if (evbuffer_remove(input, frame, kLinkFrameSize) != static_cast<int>(kLinkFrameSize)) {
                link->PostSession(WM_LINK_DISCONNECTED);
                return;
            }
        }
        link->HandleFrame(ReadLinkFrame(frame));
    }
}

void CControlLink::HandleFrame(const LinkFrameFields& frame) {
    switch (frame.type) {
        case CMD_SESSION:
            if (frame.code == 1) {
                Close();
                PostSession(WM_SESSION_TIMEOUT);
            }
            return;
        case CMD_SELECT_PAD: {
            UINT message = 0;
            switch (frame.code) {
                case PAD_STATE_QUEUED: {
                    // Only the latest position matters: a flood that fills the queue keeps one waiting.
                    std::lock_guard<std::recursive_mutex> lock(mutex_);
                    GetMainWndMessenger().PostMerged(WM_QUEUE_STATUS, frame.queueLength,
                                                     QueueMinutesParam(frame.queueMinutes, session_));
                    return;
                }
                case PAD_STATE_OFFLINE:
                    message = WM_PAD_OFFLINE;
                    break;
                case PAD_STATE_DISCONNECTED:
                    message = WM_PAD_DISCONNECTED;
                    break;
                case PAD_STATE_TAKEN_OVER:
                    message = WM_PAD_TAKEN_OVER;
                    break;
                case PAD_STATE_IDLE_TIMEOUT:
                    message = WM_IDLE_TIMEOUT;
                    break;
                case PAD_STATE_TIME_EXHAUSTED:
                    message = WM_CONTROL_TIME_EXHAUSTED;
                    break;
                case PAD_STATE_NOT_CONTROLLABLE:
                    message = WM_PAD_NOT_CONTROLLABLE;
                    break;
                default:
                    return;
            }
            Close();  // stops the video as well
            PostSession(message);
            return;
        }
        case CMD_START_VIDEO: {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            RequestOpen(static_cast<int>(frame.code), true);
            return;
        }
        case CMD_VIDEO_SERVER_FAULT:
            Close();
            PostSession(WM_STREAM_SERVER_FAULT);
            return;
        default:
            return;
    }
}

void CControlLink::OnHeartbeat(int /*fd*/, short /*events*/, void* param) {
    auto* link = static_cast<CControlLink*>(param);
    std::lock_guard<std::recursive_mutex> lock(link->mutex_);
    const LinkFrame frame = BuildLinkFrame(CMD_HEARTBEAT, GetTickCount());
    link->WriteFrame(frame.data(), frame.size());
}

bool CControlLink::WriteFrame(const std::uint8_t* bytes, std::size_t size) {
    // Before the connected event nothing may go out ahead of the login frame: such frames are dropped.
    if (connection_ == nullptr || !socketUp_)
        return false;
    if (evbuffer_get_length(bufferevent_get_output(connection_)) > kMaxOutputBacklog)
        return false;
    // The whole frame goes into the output buffer under the bufferevent's lock, so frames never mix
    // and a short send only delays the rest of the buffer, never cuts a frame off.
    return bufferevent_write(connection_, bytes, size) == 0;
}

void CControlLink::FlushOutput() {
    if (connection_ == nullptr || !socketUp_)
        return;
    // bufferevent_flush does nothing on a socket bufferevent: write the output here and now instead
    // of waiting for the loop to wake; what the socket does not take, the loop sends later, in order.
    bufferevent_lock(connection_);
    evbuffer* output = bufferevent_get_output(connection_);
    const evutil_socket_t fd = bufferevent_getfd(connection_);
    while (fd >= 0 && evbuffer_get_length(output) > 0 && evbuffer_write(output, fd) > 0) {
    }
    bufferevent_unlock(connection_);
}

void CControlLink::SendKey(int flags, int keyCode, int keyArg) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (flags & 1) {
        const LinkFrame down = BuildLinkFrame(CMD_KEY_DOWN, GetTickCount(), keyCode, keyArg);
        WriteFrame(down.data(), down.size());
    }
    if (flags & 2) {
        const LinkFrame up = BuildLinkFrame(CMD_KEY_UP, GetTickCount(), keyCode, keyArg);
        WriteFrame(up.data(), up.size());
    }
    FlushOutput();
}

void CControlLink::SendPointer(int action, int x, int y) {
    const std::uint32_t type = action == POINTER_MOVE   ? CMD_POINTER_MOVE
                               : action == POINTER_DOWN ? CMD_POINTER_DOWN
                                                        : CMD_POINTER_UP;
    const LinkFrame frame = BuildLinkFrame(type, GetTickCount(), x, y);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (WriteFrame(frame.data(), frame.size()))
        FlushOutput();
}

void CControlLink::SendQuality(int level) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SendQualityLocked(level);
}

void CControlLink::SendQualityLocked(int level) {
    if (level < 0 || level > 3 || connection_ == nullptr)
        return;
    GetSessionStore().EditVideoSettings(
        [level](VideoSettings& settings) { settings.VideoSpeedMode = level; });
    const LinkFrame frame = BuildLinkFrame(CMD_SET_QUALITY, GetTickCount(), QualityToWire(level));
    WriteFrame(frame.data(), frame.size());
}

void CControlLink::RestartVideo(SessionTag brokenOpen) {
    // The restart is decided on the loop thread, the owner of the video's life: there its open can
    // come neither between a Close and its Stop nor apart from its start, and the caller (the UI
    // thread) never waits for the worker or the video server. A closed link has no video to restart.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (connection_ == nullptr || videoTask_ == nullptr)
        return;
    restartPending_ = true;
    restartOf_ = brokenOpen;
    event_active(videoTask_, EV_TIMEOUT, 1);
}

void CControlLink::OnVideoTask(int /*fd*/, short /*events*/, void* param) {
    auto* link = static_cast<CControlLink*>(param);
    CStreamPlayer& player = GetStreamPlayer();
    {
        std::lock_guard<std::recursive_mutex> lock(link->mutex_);
        if (!link->restartPending_ || link->connection_ == nullptr)
            return;
        link->restartPending_ = false;
        // A break of a stream that has been replaced or stopped since: the one playing now stays.
        if (link->restartOf_ != 0 && !player.IsCurrentOpen(link->restartOf_))
            return;
    }
    player.Stop();
    std::lock_guard<std::recursive_mutex> lock(link->mutex_);
    link->RequestOpen(0, false);
}

void CControlLink::RequestOpen(int streamType, bool rebuildUrl) {
    // Under the same lock as Close's release of the connection: a Close either came first (nothing
    // opens) or its Stop comes after this stop count was taken (the open gives up).
    if (connection_ == nullptr)
        return;
    const OpenRequest request{streamType, rebuildUrl, GetStreamPlayer().StopCount(), session_};
    if (openBusy_) {
        queuedOpens_.push_back(request);
        return;
    }
    StartOpener(request);
}

void CControlLink::StartOpener(const OpenRequest& request) {
    openBusy_ = true;
    opener_ = BeginWorkerThread([this, request] {
        RunOpen(request);
        return 0u;
    });
    if (!opener_) {
        outcome_ = OpenOutcome{request, CStreamPlayer::ERR_STREAM_OPEN};
        event_active(openDone_, EV_TIMEOUT, 1);
    }
}

void CControlLink::RunOpen(const OpenRequest& request) {
    std::function<void(OpenStep)> hook;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        hook = openHook_;
    }
    auto step = [&hook](OpenStep at) {
        if (hook)
            hook(at);
    };
    CStreamPlayer& player = GetStreamPlayer();
    const std::string session = GetSessionStore().GetUserInfo().session;
    const std::string padCode = GetSessionStore().GetCurrentPadCode();
    step(OpenStep::BeforeOpen);
    uint32_t result =
        player.Open(session, padCode, request.streamType, request.rebuildUrl, request.stopTicket);
    // A stream whose worker did not start is a failed start, not a started one.
    if (result == 0) {
        step(OpenStep::BeforeStart);
        result = player.Start();
    }
    step(OpenStep::BeforeReport);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    outcome_ = OpenOutcome{request, result};
    event_active(openDone_, EV_TIMEOUT, 1);
}

void CControlLink::OnOpenDone(int /*fd*/, short /*events*/, void* param) {
    auto* link = static_cast<CControlLink*>(param);
    std::optional<OpenOutcome> outcome;
    std::unique_ptr<CWorkerThread> opener;
    {
        std::lock_guard<std::recursive_mutex> lock(link->mutex_);
        outcome.swap(link->outcome_);
        if (outcome)
            opener = std::move(link->opener_);
    }
    // It handed its outcome over as its last step.
    if (opener)
        opener->Join();
    if (outcome)
        link->FinishOpen(*outcome);
}

void CControlLink::FinishOpen(const OpenOutcome& outcome) {
    enum class Next { Nothing, Started, Failed } next = Next::Nothing;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        openBusy_ = false;
        // Closed since, or reconnected: whoever stopped the video has reported what happened.
        if (outcome.request.session != session_ || connection_ == nullptr)
            return;
        // A Stop overtook the open (a restart, the UI ending the session): it reports nothing.
        if (GetStreamPlayer().StopCount() == outcome.request.stopTicket)
            next = outcome.result == 0 ? Next::Started : Next::Failed;
        if (next != Next::Failed && !queuedOpens_.empty()) {
            const OpenRequest queued = queuedOpens_.front();
            queuedOpens_.pop_front();
            StartOpener(queued);
        }
    }
    if (next == Next::Started) {
        PostSession(WM_STREAM_STARTED);
    } else if (next == Next::Failed) {
        Close();
        PostSession(WM_STREAM_CONNECT_FAILED);
    }
}

void CControlLink::JoinOpener() {
    TakeAndJoinServicingSends(mutex_, opener_);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (opener_)
        return;  // a new open began meanwhile: it is its loop's
    openBusy_ = false;
    outcome_.reset();
    queuedOpens_.clear();
    if (openDone_ != nullptr)
        event_del_noblock(openDone_);
}

void CControlLink::PostSession(UINT message, WPARAM wParam) {
    SessionTag tag = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        tag = session_;
    }
    // A state change of the session: held by the messenger when the window's queue is full, never lost.
    GetMainWndMessenger().PostSurely(message, wParam, TagParam(tag));
}

int CControlLink::QualityToWire(int mode) {
    return QualityToWireValue(mode);
}

void CControlLink::SetTimeouts(std::chrono::milliseconds readTimeout,
                               std::chrono::milliseconds heartbeatInterval) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    readTimeout_ = ToTimeval(readTimeout);
    heartbeatInterval_ = ToTimeval(heartbeatInterval);
}

void CControlLink::SetHostResolver(HostResolver resolver) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    resolver_ = std::move(resolver);
}

void CControlLink::SetOpenHook(std::function<void(OpenStep)> hook) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    openHook_ = std::move(hook);
}

bool CControlLink::ResolveHost(const std::string& name, std::chrono::steady_clock::time_point deadline,
                               const std::atomic<bool>* proceed, in_addr* address) {
    HostResolver resolver;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        resolver = resolver_;
    }
    return resolver ? resolver(name, deadline, proceed, address)
                    : SystemResolve(name, deadline, proceed, address);
}

CControlLink::Lookup CControlLink::ResolveNodeName(const std::string& name, in_addr* address) {
    // Both tries share one deadline.
    const auto deadline = std::chrono::steady_clock::now() + kResolveBudget;
    std::atomic<bool> proceed{true};
    auto lookup = [&] {
        return ResolveHost(name, deadline, &proceed, address) ||
               ResolveHost(name, deadline, &proceed, address);
    };
    // The UI thread waits with its windows alive (they paint, the close button answers) rather than
    // blocked for a slow resolver; a close meanwhile gives the lookup up.
    bool found = false;
    bool closing = false;
    RunKeepingWindowsAlive([&] { found = lookup(); },
                           [&] {
                               closing = true;
                               proceed.store(false);
                           });
    // A lookup given up for the close is no failure to report: the window is on its way out.
    return found ? Lookup::Found : closing ? Lookup::GivenUp : Lookup::Failed;
}

CControlLink& GetControlLink() {
    static CControlLink link;
    return link;
}

std::wstring GetControlLinkErrorText(uint32_t code) {
    switch (code) {
        case CControlLink::ERR_PAD_NOT_FOUND:
            return L"找不到PAD信息";
        case CControlLink::ERR_CONTROL_NODE_NOT_FOUND:
            return L"找不到控制节点";
        case CControlLink::ERR_LINK_CONNECT_FAILED:
            return L"连接服务器失败";
        case CControlLink::ERR_LINK_RESOLVE_FAILED:
            return L"域名解析错误";
        default:
            return L"未知错误";
    }
}
