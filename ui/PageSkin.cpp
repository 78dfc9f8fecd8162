/*
 * Builds a page's skin with no control factory, puts up the main window's prompt box and sends
 * page commands to the main window.
 */
#include "ui/PageSkin.h"

#include "api/ClientMessages.h"
#include "platform/win/MessageBox.h"
#include "platform/win/MessageQueue.h"

DuiLib::CControlUI* BuildPageSkin(DuiLib::CContainerUI& page, const std::wstring& pageName,
                                  const std::wstring& skinFile, DuiLib::CPaintManagerUI* manager,
                                  DuiLib::CControlUI* parent) {
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.Create(skinFile, nullptr, nullptr, manager, parent);
    if (root == nullptr) {
        page.RemoveAll();
        return nullptr;
    }
    page.SetName(pageName);
    page.Add(root);
    return root;
}

void PageBox(HWND mainWnd, const std::wstring& text) {
    MessageBoxW(mainWnd, text, L"提示", MB_OK);
}

// SendMessageW blocks until the main window handles the command, so an lParam that points at the
// caller's storage stays valid for it.
void SendPageCommand(HWND mainWnd, WPARAM command, LPARAM argument) {
    ::SendMessageW(mainWnd, WM_PAGE_COMMAND, command, argument);
}
