#include "platform/win/MessageBox.h"

#include <atomic>
#include <mutex>

#include "platform/win/MessageQueue.h"
#include "platform/win/Window.h"

namespace {

std::atomic<IMessageBoxPresenter*> g_presenter{nullptr};

class BoxSession : public MessageBoxSession {
public:
    BoxSession(MessageBoxRequest request, DWORD threadId)
        : request_(std::move(request)), threadId_(threadId) {}

    const MessageBoxRequest& Request() const override { return request_; }

    void End(int answer) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ended_) {
                return;
            }
            ended_ = true;
            answer_ = answer;
        }
        WakeThread(threadId_);
    }

    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }

    int Answer() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answer_;
    }

private:
    const MessageBoxRequest request_;
    const DWORD threadId_;
    std::mutex mutex_;
    bool ended_ = false;
    int answer_ = 0;
};

int DefaultAnswer(UINT type) {
    return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
}

int DismissAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

}  // namespace

void SetMessageBoxPresenter(IMessageBoxPresenter* presenter) {
    g_presenter.store(presenter);
}
IMessageBoxPresenter* GetMessageBoxPresenter() {
    return g_presenter.load();
}

int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    // Over a window whose close has begun nobody would see the box, and its nested loop would hold the
    // close up: whatever it was to report (a request given up for the close, say) goes unsaid.
    if (WindowCloseBegun(owner)) {
        return DismissAnswer(type);
    }
    IMessageBoxPresenter* presenter = GetMessageBoxPresenter();
    if (!presenter) {
        return DefaultAnswer(type);
    }
    BoxSession session(MessageBoxRequest{owner, text, caption, type}, GetCurrentThreadId());
    const bool owned = IsWindow(owner) != FALSE;

    // The box is modal for its owner, also when the owner is another thread's (a worker's box over the
    // dialog): input to it is refused while the box is open.
    bool ownerDisabled = false;
    if (IsWindow(owner) && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        ownerDisabled = true;
    }

    presenter->Open(session);
    bool first = true;  // the loop's first check comes before it has handled anything
    RunNestedLoop([&] {
        if (!first && !session.Ended()) {
            presenter->Turn(session);
        }
        first = false;
        // The owner's close began while the box was open (its WM_CLOSE waits for this box's caller to
        // return): the box is dismissed.
        if (!session.Ended() && owned && (!IsWindow(owner) || WindowCloseBegun(owner))) {
            session.End(DismissAnswer(type));
        }
        return session.Ended();
    });
    // Ended by WM_QUIT before an answer: the box is dismissed.
    session.End(DismissAnswer(type));
    presenter->Closed(session);

    if (ownerDisabled) {
        EnableWindow(owner, TRUE);
    }
    return session.Answer();
}
