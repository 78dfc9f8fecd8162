#include "ui/NoticeWindow.h"

#include "ui/ChildPage.h"

CChildPage* OpenNoticeWindow(HWND owner, int mode) {
    CChildPage* popup = CChildPage::Open(owner, CChildPage::kNoticeLayout, L"Notice", RECT{});
    if (popup == nullptr)
        return nullptr;
    popup->SetMode(mode);
    popup->SetNoticeIndex(0);
    popup->InitForLayout();
    popup->ShowWindow(true, true);
    return popup;
}
