/*
 * Presents message-box sessions as toolkit windows whose tree is built in code. Open makes a
 * CMessageBoxWnd for a session, records it in a map keyed by the session, sizes it from the
 * wrapped text and shows it centred. The window answers its session at most once through Answer,
 * from a button click, Enter or Escape, a close or its destruction. Closed takes a session's
 * window out of the map, detaches it and destroys it, and OnFinalMessage removes the window
 * through Forget before deleting itself. A mutex guards the map because boxes may open on
 * different threads.
 */
#include "platform/toolkit/ToolkitMessageBox.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/toolkit/ButtonUI.h"
#include "platform/toolkit/HorizontalLayoutUI.h"
#include "platform/toolkit/LabelUI.h"
#include "platform/toolkit/VerticalLayoutUI.h"
#include "platform/toolkit/WindowImplBase.h"

namespace DuiLib {

namespace {

class CMessageBoxWnd;

class CToolkitMessageBoxPresenter : public IMessageBoxPresenter {
public:
    void Open(MessageBoxSession& session) override;
    void Closed(MessageBoxSession& session) override;
    void Forget(CMessageBoxWnd* wnd);

private:
    // Boxes open on several threads at once (a worker's box under the UI thread's question).
    std::mutex mutex_;
    // Session to its window, from Open until Closed, Forget or a failed Create erases the entry.
    std::map<MessageBoxSession*, CMessageBoxWnd*> open_;
};

// A function-local static: one presenter, built on first use, and both Install and Get hand out
// this same object.
CToolkitMessageBoxPresenter& Presenter() {
    static CToolkitMessageBoxPresenter presenter;
    return presenter;
}

class CMessageBoxWnd : public WindowImplBase {
public:
    // request_ is a value member, so the caption, text and type stay readable after Detach has
    // dropped the session.
    explicit CMessageBoxWnd(MessageBoxSession* session) : session_(session), request_(session->Request()) {}

    std::wstring GetWndClassName() const override { return L"ToolkitMessageBox"; }
    std::wstring GetLayoutFile() const override { return std::wstring(); }

    // The caption, the wrapping text and the button row are stacked in a vertical layout. Each
    // button's name starts with "MessageBox_" and its tag holds the answer id, which is what
    // Notify relies on.
    void InitWindow() override {
        auto* root = new CVerticalLayoutUI();
        root->SetBkColor(0xFFF7F7F7);
        root->SetBorderColor(0xFF8C8C8C);
        root->SetBorderSize(1);
        root->SetInset(RECT{16, 10, 16, 14});
        auto* caption = new CLabelUI();
        caption->SetName(L"MessageBox_Caption");
        caption->SetText(request_.caption);
        caption->SetFixedHeight(26);
        FontSpec bold = m_PaintManager.GetDefaultFont();
        bold.bold = true;
        caption->SetFont(bold);
        root->Add(caption);
        auto* text = new CTextUI();
        text->SetName(L"MessageBox_Text");
        text->SetText(request_.text);
        text->SetTextStyle(DT_WORDBREAK | DT_LEFT | DT_NOPREFIX);
        root->Add(text);
        auto* buttons = new CHorizontalLayoutUI();
        buttons->SetFixedHeight(30);
        buttons->SetChildPadding(12);
        buttons->Add(new CControlUI());  // pushes the buttons to the right
        // MB_TYPEMASK keeps only the button-set bits, so any other set, such as MB_OK or
        // MB_YESNOCANCEL, gets a single OK button.
        UINT kind = request_.type & MB_TYPEMASK;
        if (kind == MB_YESNO) {
            AddButton(buttons, L"MessageBox_Yes", L"是", IDYES);
            AddButton(buttons, L"MessageBox_No", L"否", IDNO);
        } else if (kind == MB_OKCANCEL) {
            AddButton(buttons, L"MessageBox_OK", L"确定", IDOK);
            AddButton(buttons, L"MessageBox_Cancel", L"取消", IDCANCEL);
        } else {
            AddButton(buttons, L"MessageBox_OK", L"确定", IDOK);
        }
        root->Add(buttons);
        m_PaintManager.AttachDialog(root);
        m_PaintManager.UpdateLayout();
    }

    void Notify(TNotifyUI& msg) override {
        // rfind with position 0 is a prefix test, and the answer is the id that AddButton stored
        // in the tag.
        if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName().rfind(L"MessageBox_", 0) == 0) {
            Answer((int)msg.pSender->GetTag());
        }
    }

    // The keys answer as the buttons do: Enter the default (first) button, Escape the cancel button
    // or the only one. A Yes/No box has no cancel button: Escape leaves it open. A key held down since
    // before the box came (its repeats carry the previous-state bit 30) answers nothing.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override {
        // Escape is taken here, so the base filter's own Escape handling (Close with IDCANCEL) is
        // never reached for this box.
        if (uMsg != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_ESCAPE))
            return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
        bHandled = true;
        if (lParam & (LPARAM{1} << 30))
            return 0;
        // For example, in MB_OKCANCEL Enter gives IDOK and Escape gives IDCANCEL, and in MB_OK
        // both keys give IDOK.
        const UINT kind = request_.type & MB_TYPEMASK;
        if (wParam == VK_RETURN)
            Answer(kind == MB_YESNO ? IDYES : IDOK);
        else if (kind != MB_YESNO)
            Answer(kind == MB_OKCANCEL ? IDCANCEL : IDOK);
        return 0;
    }

    // Answers as Dismiss picks, then leaves bHandled FALSE so the close goes on through the paint
    // manager and CWindowWnd.
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) override {
        Dismiss();
        bHandled = FALSE;
        return 0;
    }

    // The order matters. Dismiss runs while session_ may still be set, the base unregisters the
    // notifier and filter and reaps the tree, and Forget drops the map entry so Closed cannot
    // reach a deleted window. delete this comes last.
    void OnFinalMessage(HWND hWnd) override {
        // Destroyed while still open (with its owner, whose close came during the box): the box ends
        // as closed, instead of waiting for an answer that can no longer come.
        Dismiss();
        WindowImplBase::OnFinalMessage(hWnd);
        Presenter().Forget(this);
        delete this;
    }

    // Used by Closed before it destroys the window, so the Dismiss in OnClose or OnFinalMessage
    // ends no session a second time.
    void Detach() { session_ = nullptr; }

private:
    void AddButton(CHorizontalLayoutUI* row, const std::wstring& name, const std::wstring& text, int answer) {
        auto* b = new CButtonUI();
        b->SetName(name);
        b->SetText(text);
        b->SetTag((UINT_PTR)answer);
        b->SetFixedWidth(80);
        b->SetBkColor(0xFFE6E6E6);
        b->SetBorderColor(0xFF8C8C8C);
        b->SetBorderSize(1);
        row->Add(b);
    }

    // Gives the answer for a box closed without a choice: IDCANCEL for OK/Cancel, IDNO for Yes/No
    // and IDOK for the rest.
    void Dismiss() {
        UINT kind = request_.type & MB_TYPEMASK;
        Answer(kind == MB_OKCANCEL ? IDCANCEL : kind == MB_YESNO ? IDNO : IDOK);
    }

    // session_ is cleared before End runs, so any later path into Answer finds null and ends
    // nothing, including the Dismiss that runs when the window is destroyed.
    void Answer(int answer) {
        MessageBoxSession* s = session_;
        session_ = nullptr;
        if (s)
            s->End(answer);
    }

    MessageBoxSession* session_;
    MessageBoxRequest request_;
};

void CToolkitMessageBoxPresenter::Open(MessageBoxSession& session) {
    auto* wnd = new CMessageBoxWnd(&session);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry is made before Create, so the window is already known to Forget and Closed
        // while its creation messages run.
        open_[&session] = wnd;
    }
    HWND owner = session.Request().owner;
    // Tall enough for the text wrapped at the box's width.
    constexpr int kWidth = 380, kTextWidth = kWidth - 32;
    FontSpec font;
    font.size = 14;
    long textWidth = MeasureText(session.Request().text, font).cx;
    // This is a ceiling division of the measured width by the text width, at least 1. For example,
    // 700 px of text over 348 px gives (700 + 347) / 348 = 3 lines.
    int lines = (int)std::max(1L, (textWidth + kTextWidth - 1) / kTextWidth);
    lines += (int)std::count(session.Request().text.begin(), session.Request().text.end(), L'\n');
    // Each '\n' adds a line. If LineHeight gave 17, three lines plus one newline would give 110 +
    // 4 × 17 = 178 px, and the height is capped at 560.
    int height = std::min(560, 110 + lines * LineHeight(font));
    // An owner handle that is no longer a window is dropped, which gives an unowned popup.
    if (!wnd->Create(IsWindow(owner) ? owner : nullptr, session.Request().caption, WS_POPUP | WS_VISIBLE,
                     WS_EX_DLGMODALFRAME, 0, 0, kWidth, height)) {
        {
            // If Create fails, the entry is removed, the window object is deleted, and the session
            // ends with IDCANCEL rather than waiting for an answer.
            std::lock_guard<std::mutex> lock(mutex_);
            open_.erase(&session);
        }
        delete wnd;
        session.End(IDCANCEL);
        return;
    }
    wnd->CenterWindow();
    wnd->ShowWindow(true, true);
}

// The entry is erased under the lock, so a second call for the same session returns at the find.
void CToolkitMessageBoxPresenter::Closed(MessageBoxSession& session) {
    CMessageBoxWnd* wnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(&session);
        if (it == open_.end())
            return;
        wnd = it->second;
        open_.erase(it);
    }
    wnd->Detach();
    if (IsWindow(wnd->GetHWND())) {
        // The window object is not deleted here when its handle is still alive.
        DestroyWindow(wnd->GetHWND());  // OnFinalMessage deletes the window object
    } else {
        delete wnd;
    }
}

// This is a linear search, because the map is keyed by session. It finds nothing once Closed has
// already erased the entry.
void CToolkitMessageBoxPresenter::Forget(CMessageBoxWnd* wnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->second == wnd) {
            open_.erase(it);
            return;
        }
    }
}

}  // namespace

void InstallToolkitMessageBoxPresenter() {
    SetMessageBoxPresenter(&Presenter());
}

IMessageBoxPresenter* GetToolkitMessageBoxPresenter() {
    return &Presenter();
}

}  // namespace DuiLib
