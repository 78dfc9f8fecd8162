// A text with colour, font and alignment.
#pragma once

#include "platform/toolkit/ControlUI.h"

namespace DuiLib {

class CLabelUI : public CControlUI {
public:
    CLabelUI();
    std::wstring GetClass() const override;  // "Label"
    void* GetInterface(const std::wstring& name) override;

    void SetTextStyle(UINT uStyle);  // DT_ flags
    UINT GetTextStyle() const;
    void SetTextColor(DWORD dwTextColor);  // 0: the paint manager's default
    DWORD GetTextColor() const;
    void SetDisabledTextColor(DWORD dwTextColor);
    DWORD GetDisabledTextColor() const;
    void SetFont(const FontSpec& font);
    FontSpec GetFont() const;
    void SetTextPadding(RECT rc);
    RECT GetTextPadding() const;

    SIZE EstimateSize(SIZE szAvailable) override;
    void PaintText(HDC hDC) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    // The text colour for the current state (buttons and options choose by state).
    virtual DWORD CurrentTextColor() const;
    // The text drawn (edits show their password mask).
    virtual std::wstring DisplayText() const;

    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    FontSpec m_font;
    bool m_bFontSet = false;
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding{};
};

// A label whose text wraps by default ("Text" in skins).
class CTextUI : public CLabelUI {
public:
    CTextUI();
    std::wstring GetClass() const override;  // "Text"
};

}  // namespace DuiLib
