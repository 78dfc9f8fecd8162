/*
 * Stands in for the message box presenter in tests. Expect appends expectations to a script. Open
 * matches each box against the front of that script, records the box in shown_, and tracks it in
 * open_ until Closed. Open, Turn and MaybeAnswer together end a matched box with its scripted
 * answer once its turn count reaches zero and its predicate, if any, holds. A box that does not
 * match is logged as a failure and answered IDCANCEL. All state sits behind one mutex, which is
 * released before user callbacks and session.End run.
 */
#include "platform/win/ScriptedMessageBox.h"

#include <algorithm>
#include <memory>

ScriptedMessageBoxPresenter::Expectation& ScriptedMessageBoxPresenter::Expectation::AnswerWhen(
    std::function<bool()> pred) {
    when_ = std::move(pred);
    return *this;
}

ScriptedMessageBoxPresenter::Expectation& ScriptedMessageBoxPresenter::Expectation::AnswerAfterTurns(
    int turns) {
    // Negative counts become 0, meaning the box is answered as soon as it opens.
    turns_ = std::max(turns, 0);
    return *this;
}

ScriptedMessageBoxPresenter::Expectation& ScriptedMessageBoxPresenter::Expectation::OnOpen(
    std::function<void()> action) {
    onOpen_ = std::move(action);
    return *this;
}

ScriptedMessageBoxPresenter::ScriptedMessageBoxPresenter(bool install) {
    if (install) {
        // Remembers the presenter in force so the destructor can put it back.
        previous_ = GetMessageBoxPresenter();
        SetMessageBoxPresenter(this);
        installed_ = true;
    }
}

ScriptedMessageBoxPresenter::~ScriptedMessageBoxPresenter() {
    // Restores only while this object is still the presenter, so one installed later is not
    // replaced.
    if (installed_ && GetMessageBoxPresenter() == this) {
        SetMessageBoxPresenter(previous_);
    }
}

ScriptedMessageBoxPresenter::Expectation& ScriptedMessageBoxPresenter::Expect(const std::wstring& text,
                                                                              const std::wstring& caption,
                                                                              int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Held through unique_ptr so the returned reference survives growth of script_; it dies when
    // Open takes the expectation off the script.
    auto expectation = std::make_unique<Expectation>();
    expectation->text_ = text;
    expectation->caption_ = caption;
    expectation->answer_ = answer;
    script_.push_back(std::move(expectation));
    return *script_.back();
}

std::vector<ScriptedMessageBoxPresenter::ShownBox> ScriptedMessageBoxPresenter::Shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

std::vector<std::wstring> ScriptedMessageBoxPresenter::Failures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

std::size_t ScriptedMessageBoxPresenter::Remaining() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return script_.size();
}

std::size_t ScriptedMessageBoxPresenter::OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

void ScriptedMessageBoxPresenter::Open(MessageBoxSession& session) {
    const MessageBoxRequest& request = session.Request();
    std::function<void()> onOpen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ShownBox box;
        box.owner = request.owner;
        box.text = request.text;
        box.caption = request.caption;
        box.type = request.type;
        OpenBox open;
        open.session = &session;
        // shown_ only grows, so this index, the slot the box gets below, stays valid for the box's
        // lifetime.
        open.shownIndex = shown_.size();
        // Only the front expectation is compared; a mismatch leaves it in place for the next box.
        if (!script_.empty() && script_.front()->text_ == request.text &&
            script_.front()->caption_ == request.caption) {
            std::unique_ptr<Expectation> expectation = std::move(script_.front());
            script_.erase(script_.begin());
            box.expected = true;
            open.answer = expectation->answer_;
            open.when = std::move(expectation->when_);
            open.turnsLeft = expectation->turns_;
            // Moved out here and run after the lock is released, so the action may call back into
            // this presenter.
            onOpen = std::move(expectation->onOpen_);
        } else {
            std::wstring line =
                L"unexpected box: caption \"" + request.caption + L"\", text \"" + request.text + L"\"";
            if (!script_.empty()) {
                line += L"; expected caption \"" + script_.front()->caption_ + L"\", text \"" +
                        script_.front()->text_ + L"\"";
            }
            failures_.push_back(line);
            // With no predicate and no turns left, the MaybeAnswer call below ends this box at
            // once with IDCANCEL.
            open.answer = IDCANCEL;
        }
        shown_.push_back(box);
        open_.push_back(std::move(open));
    }
    if (onOpen) {
        onOpen();
    }
    MaybeAnswer(session);
}

void ScriptedMessageBoxPresenter::Turn(MessageBoxSession& session) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Sessions this presenter does not track are ignored.
        auto it =
            std::find_if(open_.begin(), open_.end(), [&](const OpenBox& b) { return b.session == &session; });
        if (it == open_.end()) {
            return;
        }
        // The count stops at 0; with AnswerAfterTurns(2), the first Turn leaves 1 and the second
        // leaves 0, after which the predicate decides.
        if (it->turnsLeft > 0) {
            --it->turnsLeft;
        }
    }
    MaybeAnswer(session);
}

void ScriptedMessageBoxPresenter::MaybeAnswer(MessageBoxSession& session) {
    std::function<bool()> when;
    int answer = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it =
            std::find_if(open_.begin(), open_.end(), [&](const OpenBox& b) { return b.session == &session; });
        if (it == open_.end() || it->turnsLeft > 0) {
            return;
        }
        when = it->when;
        answer = it->answer;
    }
    // The predicate runs without the lock: it may read this presenter.
    if (when && !when()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The box is looked up again because Closed may have removed it while the predicate ran
        // unlocked; its answer is recorded only if it is still tracked.
        auto it =
            std::find_if(open_.begin(), open_.end(), [&](const OpenBox& b) { return b.session == &session; });
        if (it != open_.end()) {
            shown_[it->shownIndex].answer = answer;
        }
    }
    // Called without the lock held.
    session.End(answer);
}

void ScriptedMessageBoxPresenter::Closed(MessageBoxSession& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it =
        std::find_if(open_.begin(), open_.end(), [&](const OpenBox& b) { return b.session == &session; });
    if (it != open_.end()) {
        // Later Turn or MaybeAnswer calls for this session find nothing, while its ShownBox record
        // remains.
        open_.erase(it);
    }
}
