// What every service page does with its skin: build it below the page, and find controls below it.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"

// Builds skinFile with the given manager and parent; with a root, the page takes pageName and the
// root becomes its only child, else the page is left empty. Returns the root or null.
DuiLib::CControlUI* BuildPageSkin(DuiLib::CContainerUI& page, const std::wstring& pageName,
                                  const std::wstring& skinFile, DuiLib::CPaintManagerUI* manager,
                                  DuiLib::CControlUI* parent);

template <class T>
T* FindInPage(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* root, const wchar_t* name) {
    if (manager == nullptr || root == nullptr)
        return nullptr;
    return dynamic_cast<T*>(manager->FindSubControlByName(root, name));
}

// The page's box: owned by the main window, caption "提示", OK only.
void PageBox(HWND mainWnd, const std::wstring& text);
// WM_PAGE_COMMAND sent to the main window.
void SendPageCommand(HWND mainWnd, WPARAM command, LPARAM argument);
