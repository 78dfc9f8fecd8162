/*
 * Ends the box with IDOK on the button named IDOK; other notifications pass to WindowImplBase.
 */
#include "updater/app/AboutDlg.h"

void CAboutDlg::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"IDOK") {
        Close(IDOK);
        return;
    }
    WindowImplBase::Notify(msg);
}
