// The queue view: how many people are ahead and the expected wait, and a progress bar of how far the
// user has moved up since the longest queue this page has seen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolkit/DuiLib.h"

class CWaitingPageUI : public DuiLib::CContainerUI, public DuiLib::IDialogBuilderCallback {
public:
    CWaitingPageUI(const std::wstring& pageName, const std::wstring& layoutFile,
                   DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);
    ~CWaitingPageUI() override;

    // The page's own events are dropped; its child controls get theirs from the toolkit.
    void DoEvent(DuiLib::TEventUI& event) override;
    DuiLib::CControlUI* CreateCustomControl(const std::wstring& className) override;

    void ShowQueue(int count, int minutes);

    int GetLargestCount() const { return m_largestCount; }
    DuiLib::CButtonGifUI* GetAnimationButton() const { return m_animation; }

private:
    std::wstring m_layoutFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
    DuiLib::CProgressUI* m_progress = nullptr;
    DuiLib::CLabelUI* m_timeLabel = nullptr;
    DuiLib::CLabelUI* m_countLabel = nullptr;
    std::int32_t m_largestCount = 0;
    DuiLib::CButtonGifUI* m_animation = nullptr;  // owned by the control tree
};
