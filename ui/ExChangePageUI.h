// The exchange page: turns the user's currency (晶贝) into days of one pad's remaining time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/Records.h"
#include "platform/toolkit/DuiLib.h"
#include "ui/PageNotify.h"

class CExChangePageUI : public DuiLib::CContainerUI, public IPageNotify {
public:
    CExChangePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                    DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);
    ~CExChangePageUI() override;

    void SetPadCode(const std::string& padCode);
    const std::string& GetPadCode() const { return m_padCode; }
    void ShowExchangeInfo(HWND mainWnd);
    void OnNotify(DuiLib::TNotifyUI& msg, HWND mainWnd) override;

    // The number of days in the edit's text: digits only, capped at 2147483647; nothing otherwise.
    static std::optional<std::int64_t> ParseCount(const std::string& text);

private:
    // The first pad of the store's list with the page's pad code.
    std::optional<PadInfo> FindPad() const;
    std::wstring EditText() const;
    void Exchange(HWND mainWnd);
    void UpdateHint();
    void SetTips(const std::wstring& text);
    void FocusEdit();

    std::wstring m_skinFile;
    std::wstring m_pageName;
    DuiLib::CPaintManagerUI* m_manager = nullptr;
    DuiLib::CControlUI* m_parent = nullptr;
    DuiLib::CControlUI* m_root = nullptr;
    std::string m_padCode;
};
