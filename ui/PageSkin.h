// How a page builds itself: the skin's root, named after the page, becomes the page's only child; the
// page stays empty when the skin does not build.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"

inline DuiLib::CControlUI* BuildPageSkin(DuiLib::CContainerUI& page, const std::wstring& pageName,
                                         const std::wstring& layoutFile,
                                         DuiLib::IDialogBuilderCallback* factory,
                                         DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent) {
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.Create(layoutFile, nullptr, factory, manager, parent);
    if (root == nullptr) {
        page.RemoveAll();
        return nullptr;
    }
    page.SetName(pageName);
    page.Add(root);
    return root;
}

// A control of the page's skin by name, of the wanted class; null when the skin lacks it.
template <class T>
T* FindPageControl(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* root, const wchar_t* name) {
    if (manager == nullptr || root == nullptr)
        return nullptr;
    return dynamic_cast<T*>(manager->FindSubControlByName(root, name));
}
