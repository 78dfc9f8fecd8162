// What the service panel and the right-hand service pages share: the skin built below the page at
// construction, controls found by name below its root, boxes owned by the main window and page
// commands sent to it.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"
#include "ui/PageNotify.h"
#include "ui/PageSkin.h"

class CServicePage : public DuiLib::CContainerUI, public IPageNotify {
public:
    // Builds skinFile with the given manager and parent; with a root, the page takes pageName and the
    // root becomes its only child, else the page is left empty.
    CServicePage(const std::wstring& pageName, const std::wstring& skinFile, DuiLib::CPaintManagerUI* manager,
                 DuiLib::CControlUI* parent);

protected:
    // For a page whose skin holds controls it makes itself: the skin is built by BuildSkin once the
    // page's own builder callback exists (from the derived constructor's body).
    struct DeferBuild {};
    CServicePage(const std::wstring& pageName, const std::wstring& skinFile, DuiLib::CPaintManagerUI* manager,
                 DuiLib::CControlUI* parent, DeferBuild);
    void BuildSkin(DuiLib::IDialogBuilderCallback* factory);

    template <class T = DuiLib::CControlUI>
    T* Find(const wchar_t* name) const {
        return FindPageControl<T>(m_manager, m_root, name);
    }
    template <class T = DuiLib::CControlUI>
    T* Find(const std::wstring& name) const {
        return Find<T>(name.c_str());
    }

    std::wstring m_skinFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
};

// The page's box: owned by the main window, caption "提示", OK only.
void PageBox(HWND mainWnd, const std::wstring& text);
// WM_PAGE_COMMAND sent to the main window.
void SendPageCommand(HWND mainWnd, WPARAM command, LPARAM argument);
