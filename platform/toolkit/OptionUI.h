// An option: a button with a selected state. In a group, a click selects it and unselects the
// others of the group; without a group a click toggles it. "click" is sent first, then the state
// changes and "selectchanged" follows.
#pragma once

#include "platform/toolkit/ButtonUI.h"

namespace DuiLib {

class COptionUI : public CButtonUI {
public:
    COptionUI();
    ~COptionUI() override;
    std::wstring GetClass() const override;  // "Option"
    void* GetInterface(const std::wstring& name) override;

    bool Activate() override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;

    std::wstring GetGroup() const { return m_sGroupName; }
    void SetGroup(const std::wstring& group);
    bool IsSelected() const;
    // Sets the state; bTriggerEvent sends "selectchanged" when the state changes.
    virtual void Selected(bool bSelected, bool bTriggerEvent = true);

    std::wstring GetSelectedImage() const { return m_sSelectedImage; }
    void SetSelectedImage(const std::wstring& image);
    std::wstring GetSelectedHotImage() const { return m_sSelectedHotImage; }
    void SetSelectedHotImage(const std::wstring& image);
    void SetSelectedTextColor(DWORD color);
    DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetSelectedBkColor(DWORD color);
    DWORD GetSelectedBkColor() const { return m_dwSelectedBkColor; }

    void PaintStatusImage(HDC hDC) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    DWORD CurrentTextColor() const override;

    bool m_bSelected = false;
    std::wstring m_sGroupName;
    std::wstring m_sSelectedImage;
    std::wstring m_sSelectedHotImage;
    DWORD m_dwSelectedTextColor = 0;
    DWORD m_dwSelectedBkColor = 0;
};

// An option without a group, drawn as a tick box ("CheckBox" in skins).
class CCheckBoxUI : public COptionUI {
public:
    std::wstring GetClass() const override;  // "CheckBox"
    void SetCheck(bool bCheck) { Selected(bCheck); }
    bool GetCheck() const { return IsSelected(); }
};

}  // namespace DuiLib
