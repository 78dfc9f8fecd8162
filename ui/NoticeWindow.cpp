#include "ui/NoticeWindow.h"

#include "platform/win/Window.h"

CChildPage* OpenNoticeWindow(HWND owner, int mode, const RECT& area) {
    constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    auto* popup = new CChildPage(owner);
    popup->SetSkinDirectory(L"skin\\resource\\");
    popup->SetLayoutFile(CChildPage::kNoticeLayout);
    HWND window = popup->Create(owner, L"Notice", kStyle, 0, 0, 0, 0, 0);
    if (window == nullptr) {
        CChildPage::Release(popup);
        return nullptr;
    }
    // Placed (a null insert-after window puts it on top of its siblings) and hidden before it is
    // filled, so it is first seen filled and in its place.
    ::SetWindowPos(window, nullptr, static_cast<int>(area.left), static_cast<int>(area.top),
                   static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top), 0);
    popup->ShowWindow(false, false);
    popup->SetMode(mode);
    popup->SetNoticeIndex(0);
    popup->InitForLayout();
    popup->ShowWindow(true, true);
    return popup;
}
