// A text edit: typing, caret and selection, a limit in UTF-16 units, password masking, read-only and
// multi-line modes. Typed text sends "textchanged"; Return in a single-line edit sends "return".
// Text set from code sends nothing.
#pragma once

#include "platform/toolkit/LabelUI.h"

namespace DuiLib {

class CEditUI : public CLabelUI {
public:
    CEditUI();
    std::wstring GetClass() const override;  // "Edit"
    void* GetInterface(const std::wstring& name) override;
    UINT GetControlFlags() const override;

    void SetText(const std::wstring& text) override;  // the limit applies to typing only; caret at the end
    void SetEnabled(bool bEnable = true) override;

    void SetMaxChar(UINT uMax);  // in UTF-16 units; 0: no limit
    UINT GetMaxChar() const;
    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const;
    void SetPasswordMode(bool bPasswordMode);
    bool IsPasswordMode() const;
    void SetPasswordChar(wchar_t c);
    wchar_t GetPasswordChar() const;
    void SetMultiLine(bool bMultiLine);
    bool IsMultiLine() const;
    void SetNumberOnly(bool bNumberOnly);
    bool IsNumberOnly() const;

    // Selection in UTF-16 positions; nEndChar -1 means the end of the text.
    void SetSel(long nStartChar, long nEndChar);
    void SetSelAll();
    void SetReplaceSel(const std::wstring& text);  // replaces the selection from code (no notification)
    long GetSelStart() const;
    long GetSelEnd() const;

    std::wstring GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(const std::wstring& image);
    std::wstring GetHotImage() const { return m_sHotImage; }
    void SetHotImage(const std::wstring& image);
    std::wstring GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(const std::wstring& image);
    std::wstring GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(const std::wstring& image);

    void DoEvent(TEventUI& event) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    std::wstring DisplayText() const override;
    void InsertTyped(const std::wstring& text);  // typing path: limit, read-only, notification
    void DeleteTyped(bool forward);
    size_t CaretFromPoint(POINT pt) const;

    UINT m_uMaxChar = 255;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bMultiLine = false;
    bool m_bNumberOnly = false;
    wchar_t m_cPasswordChar = L'*';
    size_t m_nSelStart = 0;  // code-point positions
    size_t m_nSelEnd = 0;
    UINT m_uButtonState = 0;
    std::wstring m_sNormalImage;
    std::wstring m_sHotImage;
    std::wstring m_sFocusedImage;
    std::wstring m_sDisabledImage;
};

}  // namespace DuiLib
