#include "ui/MainWindowState.h"

#include "platform/toolkit/DuiLib.h"
#include "platform/win/Window.h"
#include "ui/MainFramePage.h"

bool IsSignedIn(HWND mainWnd) {
    if (!::IsWindow(mainWnd))
        return false;
    // The toolkit keeps the window object in the window's user data.
    auto* window = reinterpret_cast<DuiLib::CWindowWnd*>(::GetWindowLongPtrW(mainWnd, GWLP_USERDATA));
    auto* frame = dynamic_cast<CMainFramePage*>(window);
    return frame != nullptr && frame->IsLoggedIn();
}
