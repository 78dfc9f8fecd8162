// A progress bar: the value between minimum and maximum fills the fore image or colour.
#pragma once

#include "platform/toolkit/LabelUI.h"

namespace DuiLib {

class CProgressUI : public CLabelUI {
public:
    CProgressUI();
    std::wstring GetClass() const override;  // "Progress"
    void* GetInterface(const std::wstring& name) override;

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool horizontal = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int value);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int value);
    int GetValue() const { return m_nValue; }
    void SetValue(int value);  // kept within minimum and maximum
    std::wstring GetForeImage() const { return m_sForeImage; }
    void SetForeImage(const std::wstring& image);
    DWORD GetForeColor() const { return m_dwForeColor; }
    void SetForeColor(DWORD color);

    void PaintStatusImage(HDC hDC) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    bool m_bHorizontal = true;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nValue = 0;
    std::wstring m_sForeImage;
    DWORD m_dwForeColor = 0xFF2F8FE0;
};

}  // namespace DuiLib
