// The About box of the updater, built from its own skin.
#pragma once

#include "platform/toolkit/DuiLib.h"

class CAboutDlg : public DuiLib::WindowImplBase {
public:
    std::wstring GetWndClassName() const override { return L"UpdateAboutDlg"; }
    std::wstring GetSkinDirectory() const override { return L"skin\\update\\"; }
    std::wstring GetLayoutFile() const override { return L"about.xml"; }
    // The OK button closes the box.
    void Notify(DuiLib::TNotifyUI& msg) override;
};
