// The signed-in user's notices: polled on a thread of their own, read by the notice window, marked read
// at the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <json/value.h>

#include "api/ClientMessages.h"
#include "api/Records.h"
#include "platform/classlib/WorkerThread.h"

enum : std::int32_t {
    NOTICE_POPUP = 1,     // popKind: pops up (server popStatus not "0")
    NOTICE_NO_POPUP = 2,  // popKind: quiet, only the indicator
    NOTICE_READ = 3,      // readState (server userNoticeStatus not "0")
    NOTICE_UNREAD = 4,    // readState (server userNoticeStatus "0")
};

class CNoticeService {
public:
    CNoticeService() = default;
    ~CNoticeService();
    CNoticeService(const CNoticeService&) = delete;
    CNoticeService& operator=(const CNoticeService&) = delete;

    // UI thread: after a successful login. Stops the thread of the last session first.
    void Start();
    // UI thread: logout, close of the main window, Start. Asks the thread to stop, wakes it and waits
    // for it while servicing sent messages, so nothing of the last session is polled or shown later;
    // empties the popup list and the store's notices.
    void Reset();
    // Drops the thread reference without other effect (start-up).
    void ForgetThread();

    void SetFirstPoll(std::int32_t value) { firstPoll_ = value; }
    std::int32_t IsFirstPoll() const { return firstPoll_; }

    void CollectPopupNotices();
    void CollectAllNotices();
    // A copy taken under the notice lock: the notice thread may empty the lists at any time.
    std::vector<NoticeInfo> GetPopupNotices() const;
    bool HasUnreadPopupNotice() const;
    bool HasUnreadQuietNotice() const;
    // UI thread: the notice window shows popup entry index.
    void MarkNoticeRead(unsigned index);
    // The current thread's stop request.
    bool IsStopping() const;

    // The poll of one tick, on the notice thread.
    void QueryNotices(const std::atomic<bool>& stop);

private:
    struct ThreadState;
    static UINT NoticeThreadProc(const std::shared_ptr<ThreadState>& state);
    void Collect(bool popupOnly);

    std::atomic<std::int32_t> firstPoll_{1};
    std::vector<NoticeInfo> popups_;  // under the store's notice lock
    // The thread and its state, under threadLock_.
    mutable std::mutex threadLock_;
    std::unique_ptr<CWorkerThread> thread_;
    std::shared_ptr<ThreadState> state_;
};

CNoticeService& GetNoticeService();

// REQ_GET_USER_NOTICE: the store's notice list from the reply's resultInfo. 0, or -1 when it is not an
// array or an element does not convert (the notices read so far stay).
std::int32_t ParseNoticeListReply(const Json::Value& resultInfo);
