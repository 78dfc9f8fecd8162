// The plain page the main window's factory makes for an element class whose page is not built yet:
// a container that lays out the skin's children and takes the notifications routed to the page.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/PageNotify.h"

class CPageStandIn : public DuiLib::CVerticalLayoutUI, public IPageNotify {
public:
    explicit CPageStandIn(const std::wstring& pageName) { SetName(pageName); }

    void OnNotify(DuiLib::TNotifyUI& msg, HWND /*mainWnd*/) override {
        ++m_notifications;
        m_lastType = msg.sType;
        m_lastSender = msg.pSender ? msg.pSender->GetName() : std::wstring();
    }

    int NotificationCount() const { return m_notifications; }
    const std::wstring& LastType() const { return m_lastType; }
    const std::wstring& LastSender() const { return m_lastSender; }

private:
    int m_notifications = 0;
    std::wstring m_lastType;
    std::wstring m_lastSender;
};
