// A message box presenter for tests: answers boxes from a script of expected boxes and records every box.
//
//   ScriptedMessageBoxPresenter boxes;                    // installs itself; the destructor restores
//   boxes.Expect(L"申请成功", L"提示", IDOK);               // answered at once
//   boxes.Expect(L"Sure?", L"Title", IDYES).AnswerWhen([&] { return done; });  // stays open meanwhile
//   ... code under test ...
//   EXPECT_TRUE(boxes.Failures().empty());
//   EXPECT_EQ(boxes.Remaining(), 0u);
//
// Boxes must come in the order of the script, text and caption matching exactly. A box that does not
// match the next expectation (or comes when none is left) is recorded in Failures() and answered
// IDCANCEL at once; the expectation stays for the next box.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/MessageBox.h"

class ScriptedMessageBoxPresenter : public IMessageBoxPresenter {
public:
    struct ShownBox {
        HWND owner = nullptr;
        std::wstring text;
        std::wstring caption;
        UINT type = 0;
        int answer = 0;         // the script's answer (0 while open, or when closed by WM_QUIT first)
        bool expected = false;  // it matched the script
    };

    // One expected box. By default it is answered as soon as it opens.
    class Expectation {
    public:
        // Keeps the box open until pred() is true; it is checked on the box's thread when the box opens
        // and at every turn of its loop (so a send or a WakeThread to that thread re-checks it).
        Expectation& AnswerWhen(std::function<bool()> pred);
        // Keeps the box open until its loop has made that many turns (each message handled or wake-up).
        Expectation& AnswerAfterTurns(int turns);
        // Runs on the box's thread right after the box opens (before any answer).
        Expectation& OnOpen(std::function<void()> action);

    private:
        friend class ScriptedMessageBoxPresenter;
        std::wstring text_;
        std::wstring caption_;
        int answer_ = 0;
        std::function<bool()> when_;
        int turns_ = 0;
        std::function<void()> onOpen_;
    };

    // install: make it the presenter in force (the previous one comes back on destruction).
    explicit ScriptedMessageBoxPresenter(bool install = true);
    ~ScriptedMessageBoxPresenter() override;
    ScriptedMessageBoxPresenter(const ScriptedMessageBoxPresenter&) = delete;
    ScriptedMessageBoxPresenter& operator=(const ScriptedMessageBoxPresenter&) = delete;

    // Appends an expected box. The reference stays valid until that box has been shown.
    Expectation& Expect(const std::wstring& text, const std::wstring& caption, int answer);

    // Every box shown so far, in order.
    std::vector<ShownBox> Shown() const;
    // One line per unexpected or mismatched box.
    std::vector<std::wstring> Failures() const;
    // Expectations not met yet.
    std::size_t Remaining() const;
    // Boxes open right now.
    std::size_t OpenCount() const;

    void Open(MessageBoxSession& session) override;
    void Turn(MessageBoxSession& session) override;
    void Closed(MessageBoxSession& session) override;

private:
    struct OpenBox {
        MessageBoxSession* session = nullptr;
        std::size_t shownIndex = 0;
        int answer = 0;
        std::function<bool()> when;
        int turnsLeft = 0;
    };
    // Answers the box when its condition holds. Called without the lock held.
    void MaybeAnswer(MessageBoxSession& session);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Expectation>> script_;
    std::vector<ShownBox> shown_;
    std::vector<std::wstring> failures_;
    std::vector<OpenBox> open_;
    IMessageBoxPresenter* previous_ = nullptr;
    bool installed_ = false;
};
