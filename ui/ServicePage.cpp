#include "ui/ServicePage.h"

#include "api/ClientMessages.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"
#include "ui/PageSkin.h"

CServicePage::CServicePage(const std::wstring& pageName, const std::wstring& skinFile,
                           DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : m_skinFile(skinFile), m_pageName(pageName), m_manager(manager), m_parent(parent) {
    m_root = BuildPageSkin(*this, pageName, skinFile, nullptr, manager, parent);
}

void PageBox(HWND mainWnd, const std::wstring& text) {
    MessageBoxW(mainWnd, text, L"提示", MB_OK);
}

void SendPageCommand(HWND mainWnd, WPARAM command, LPARAM argument) {
    ::SendMessageW(mainWnd, WM_PAGE_COMMAND, command, argument);
}
