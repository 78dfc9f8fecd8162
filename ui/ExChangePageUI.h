// The exchange page: turns the user's currency (晶贝) into days of one pad's remaining time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/Records.h"
#include "platform/toolkit/DuiLib.h"
#include "ui/ServicePage.h"

class CExChangePageUI : public CServicePage {
public:
    CExChangePageUI(const std::wstring& pageName, const std::wstring& skinFile,
                    DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* parent);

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

    std::string m_padCode;
};
