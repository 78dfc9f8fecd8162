#include "api/NoticeService.h"

#include <utility>

#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/SessionStore.h"
#include "platform/classlib/Mutex.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"

namespace {

constexpr UINT kFirstPollMs = 60000;
constexpr UINT kPollMs = 300000;

}  // namespace

// What one notice thread shares with the UI thread. Each Start makes a fresh one, so a stop request once
// set is never cleared for the thread it belongs to.
struct CNoticeService::ThreadState {
    std::atomic<bool> stop{false};
    DWORD threadId = 0;
    // Mark-read texts are posted only while the thread still takes them; the thread closes this before
    // it frees what is left in its queue, so no text is ever posted into a queue nobody drains.
    std::mutex postLock;
    bool accepting = true;
};

CNoticeService::~CNoticeService() {
    // Normally the main window has already reset the service; at exit there is no UI loop to service.
    std::unique_ptr<CWorkerThread> thread;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        if (state_) {
            state_->stop = true;
            PostThreadMessageW(state_->threadId, WM_NULL, 0, 0);
        }
        thread = std::move(thread_);
        state_.reset();
    }
    if (thread)
        thread->Join();
    popups_.clear();
}

void CNoticeService::Start() {
    Reset();
    firstPoll_ = 1;
    auto state = std::make_shared<ThreadState>();
    std::lock_guard<std::mutex> lock(threadLock_);
    thread_ = BeginWorkerThread([state]() -> UINT { return NoticeThreadProc(state); });
    if (thread_) {
        state->threadId = thread_->GetThreadId();
        state_ = std::move(state);
    }
}

void CNoticeService::Reset() {
    std::unique_ptr<CWorkerThread> thread;
    std::shared_ptr<ThreadState> state;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        thread = std::move(thread_);
        state = std::move(state_);
    }
    if (state) {
        state->stop = true;
        // Wake the thread now: otherwise it would sit out its poll timer (up to five minutes), and
        // abort a transfer under way rather than wait up to its 120-second time-out.
        PostThreadMessageW(state->threadId, WM_NULL, 0, 0);
        GetApiClient().WakeTransfers();
    }
    {
        CSingleLock lock(GetSessionStore().GetNoticeLock());
        popups_.clear();
    }
    if (thread && thread->GetThreadId() != GetCurrentThreadId())
        thread->JoinServicingSends();
    // The thread is gone: the notices of the ended session go with it, so the next user never sees them.
    CSingleLock lock(GetSessionStore().GetNoticeLock());
    GetSessionStore().GetNotices().clear();
}

void CNoticeService::ForgetThread() {
    std::lock_guard<std::mutex> lock(threadLock_);
    if (thread_ && thread_->Joinable())
        thread_->Thread().detach();
    thread_.reset();
    state_.reset();
}

bool CNoticeService::IsStopping() const {
    std::lock_guard<std::mutex> lock(threadLock_);
    return state_ && state_->stop;
}

UINT CNoticeService::NoticeThreadProc(const std::shared_ptr<ThreadState>& state) {
    CNoticeService& service = GetNoticeService();

    MSG msg{};
    // From here on the thread has a queue, so a wake-up posted by Reset arrives; one posted before
    // failed, but then the stop request was already set and is seen below.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // The timer counts from the thread's start, so the first tick comes 60 s after it however long the
    // first poll takes.
    UINT_PTR timer = SetTimer(nullptr, TIMER_NOTICE_POLL, kFirstPollMs);
    service.QueryNotices(state->stop);
    while (!state->stop && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (state->stop) {
            if (msg.message == WM_NOTICE_MARK_READ)
                delete reinterpret_cast<std::string*>(msg.wParam);
            break;
        }
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) {
            KillTimer(nullptr, timer);
            timer = SetTimer(nullptr, TIMER_NOTICE_POLL, service.IsFirstPoll() == 1 ? kFirstPollMs : kPollMs);
            service.QueryNotices(state->stop);
        } else if (msg.message == WM_NOTICE_MARK_READ) {
            std::unique_ptr<std::string> userNoticeId(reinterpret_cast<std::string*>(msg.wParam));
            ApiRequest request;
            request.type = REQ_UPDATE_USER_NOTICE;
            request.params[0] = *userNoticeId;
            GetApiClient().SendRequest(&request, &state->stop);  // the result is not examined
        } else {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    KillTimer(nullptr, timer);
    {
        std::lock_guard<std::mutex> lock(state->postLock);
        state->accepting = false;
    }
    while (PeekMessageW(&msg, nullptr, WM_NOTICE_MARK_READ, WM_NOTICE_MARK_READ, PM_REMOVE))
        delete reinterpret_cast<std::string*>(msg.wParam);
    return 0;
}

void CNoticeService::QueryNotices(const std::atomic<bool>& stop) {
    ApiRequest request;
    request.type = REQ_GET_USER_NOTICE;
    if (GetApiClient().SendRequest(&request, &stop) != 0 || stop)
        return;
    // A thread asked to stop sends nothing more: its notices belong to a session that has ended.
    if (HasUnreadPopupNotice()) {
        CollectPopupNotices();
        if (!stop)
            GetMainWndMessenger().SendToMainWnd(WM_NOTICE_STATE, 1, firstPoll_);
    }
    firstPoll_ = 0;
    if (!stop)
        GetMainWndMessenger().SendToMainWnd(WM_NOTICE_STATE, 2, HasUnreadQuietNotice() ? 1 : 0);
}

void CNoticeService::Collect(bool popupOnly) {
    CSingleLock lock(GetSessionStore().GetNoticeLock());
    popups_.clear();
    for (const NoticeInfo& notice : GetSessionStore().GetNotices()) {
        if (!popupOnly || (notice.popKind == NOTICE_POPUP && notice.readState == NOTICE_UNREAD))
            popups_.push_back(notice);
    }
}

void CNoticeService::CollectPopupNotices() {
    Collect(true);
}

void CNoticeService::CollectAllNotices() {
    Collect(false);
}

std::vector<NoticeInfo> CNoticeService::GetPopupNotices() const {
    CSingleLock lock(GetSessionStore().GetNoticeLock());
    return popups_;
}

static bool HasUnread(std::int32_t popKind) {
    CSingleLock lock(GetSessionStore().GetNoticeLock());
    for (const NoticeInfo& notice : GetSessionStore().GetNotices()) {
        if (notice.popKind == popKind && notice.readState == NOTICE_UNREAD)
            return true;
    }
    return false;
}

bool CNoticeService::HasUnreadPopupNotice() const {
    return HasUnread(NOTICE_POPUP);
}

bool CNoticeService::HasUnreadQuietNotice() const {
    return HasUnread(NOTICE_NO_POPUP);
}

void CNoticeService::MarkNoticeRead(unsigned index) {
    {
        CSingleLock lock(GetSessionStore().GetNoticeLock());
        if (index >= popups_.size())
            return;
        const NoticeInfo& entry = popups_[index];
        if (entry.readState == NOTICE_UNREAD) {
            std::shared_ptr<ThreadState> state;
            {
                std::lock_guard<std::mutex> threadLock(threadLock_);
                state = state_;
            }
            for (NoticeInfo& notice : GetSessionStore().GetNotices()) {
                if (notice.noticeId != entry.noticeId)
                    continue;
                if (state) {
                    auto text = std::make_unique<std::string>(entry.userNoticeId);
                    std::lock_guard<std::mutex> postLock(state->postLock);
                    if (state->accepting &&
                        PostThreadMessageW(state->threadId, WM_NOTICE_MARK_READ,
                                           reinterpret_cast<WPARAM>(text.get()), NOTICE_READ))
                        text.release();  // the notice thread frees it
                }
                notice.readState = NOTICE_READ;
            }
        }
    }
    if (!HasUnreadQuietNotice())
        GetMainWndMessenger().SendToMainWnd(WM_NOTICE_STATE, 2, 0);
}

CNoticeService& GetNoticeService() {
    static CNoticeService service;
    return service;
}
