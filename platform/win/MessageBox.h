// Modal message boxes. Who answers is a presenter: a scripted responder in tests, a drawn box with a
// display. MessageBoxW runs a nested loop (sends, posts and timers keep being handled) until the
// presenter gives the answer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/win/WinTypes.h"

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT type = 0;
};

// One open box. The presenter answers by calling End (from any thread); MessageBoxW then returns it.
class MessageBoxSession {
public:
    virtual ~MessageBoxSession() = default;
    virtual const MessageBoxRequest& Request() const = 0;
    virtual void End(int answer) = 0;
};

class IMessageBoxPresenter {
public:
    virtual ~IMessageBoxPresenter() = default;
    // Called on the thread of MessageBoxW when the box opens. It may call session.End at once or later.
    virtual void Open(MessageBoxSession& session) = 0;
    // Called on the box's thread at every turn of the box's loop while it is open (after each message it
    // handled and each wake-up), so a presenter can answer once some condition holds.
    virtual void Turn(MessageBoxSession& /*session*/) {}
    // Called when the box closes (after End), before MessageBoxW returns. The session must not be used
    // afterwards.
    virtual void Closed(MessageBoxSession& /*session*/) {}
};

// Installs the presenter (null: every box answers IDOK/IDYES at once without showing anything).
void SetMessageBoxPresenter(IMessageBoxPresenter* presenter);
IMessageBoxPresenter* GetMessageBoxPresenter();

// While the box is open, an owner window of the calling thread is disabled. The first End wins; a
// WM_QUIT arriving before any answer closes the box with its dismissal answer (IDOK for MB_OK, IDCANCEL
// for MB_OKCANCEL, IDNO for MB_YESNO) and is put back for the enclosing loop. Over an owner whose close
// has begun (WindowCloseBegun) no box opens: the dismissal answer comes at once, and an open box whose
// owner's close begins, or whose owner goes, is dismissed.
int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
