/*
 * Builds the queue page with itself as the skin's control factory, so ButtonGif controls are
 * created here and the last one is remembered. ShowQueue writes the count and expected minutes
 * into their labels and sets the progress bar from the largest count seen.
 */
#include "ui/WaitingPageUI.h"

#include "ui/PageSkin.h"

CWaitingPageUI::CWaitingPageUI(const std::wstring& pageName, const std::wstring& layoutFile,
                               DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent)
    : m_layoutFile(layoutFile), m_pageName(pageName), m_manager(manager), m_parent(parent) {
    m_root = BuildPageSkin(*this, pageName, layoutFile, this, manager, parent);
    m_progress = FindPageControl<DuiLib::CProgressUI>(manager, m_root, L"Progress_Waiting");
    m_timeLabel = FindPageControl<DuiLib::CLabelUI>(manager, m_root, L"Label_Waiting_Time");
    m_countLabel = FindPageControl<DuiLib::CLabelUI>(manager, m_root, L"Label_Waiting_Count");
}

CWaitingPageUI::~CWaitingPageUI() = default;

void CWaitingPageUI::DoEvent(DuiLib::TEventUI& /*event*/) {}

DuiLib::CControlUI* CWaitingPageUI::CreateCustomControl(const std::wstring& className) {
    if (className == L"ButtonGif") {
        m_animation = new DuiLib::CButtonGifUI;
        return m_animation;
    }
    return nullptr;
}

void CWaitingPageUI::ShowQueue(int count, int minutes) {
    // The largest count only grows, so progress is measured from the longest queue seen.
    if (count > m_largestCount)
        m_largestCount = count;
    if (m_countLabel != nullptr)
        m_countLabel->SetText(L"当前排队人数  " + std::to_wstring(count) + L" 人");
    if (m_timeLabel != nullptr)
        m_timeLabel->SetText(L"预计剩余时间  " + std::to_wstring(minutes) + L" 分钟");
    if (m_progress != nullptr) {
        // 64-bit so a huge count cannot overflow the product.
        const std::int64_t largest = m_largestCount;
        // Example: largest 40 and count 10 give (40-10)*100/40 = 75; the first call gives 0, and
        // no positive count yet gives 100.
        const int value = largest > 0 ? static_cast<int>((largest - count) * 100 / largest) : 100;
        m_progress->SetValue(value);
    }
}
