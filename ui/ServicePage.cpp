/*
 * Builds a service page's skin, either at once or later with a builder callback through the
 * protected constructor, and sends boxes and page commands to the main window.
 */
#include "ui/ServicePage.h"

#include "api/ClientMessages.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"

CServicePage::CServicePage(const std::wstring& pageName, const std::wstring& skinFile,
                           DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : CServicePage(pageName, skinFile, manager, parent, DeferBuild{}) {
    // The delegated constructor leaves m_root null, so a page with no controls of its own builds
    // here with no factory.
    BuildSkin(nullptr);
}

CServicePage::CServicePage(const std::wstring& pageName, const std::wstring& skinFile,
                           DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent, DeferBuild)
    : m_skinFile(skinFile), m_pageName(pageName), m_manager(manager), m_parent(parent) {}

void CServicePage::BuildSkin(DuiLib::IDialogBuilderCallback* factory) {
    m_root = BuildPageSkin(*this, m_pageName, m_skinFile, factory, m_manager, m_parent);
}

void PageBox(HWND mainWnd, const std::wstring& text) {
    MessageBoxW(mainWnd, text, L"提示", MB_OK);
}

// SendMessageW returns only after the main window has handled the command, so argument may point
// at data the caller keeps only for this call.
void SendPageCommand(HWND mainWnd, WPARAM command, LPARAM argument) {
    ::SendMessageW(mainWnd, WM_PAGE_COMMAND, command, argument);
}
