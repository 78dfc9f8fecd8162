// A drop-down list: shows the selected row's text; a click opens the drop box (drawn over the window),
// a click on one of its rows selects it (the combo sends "itemselect") and closes it.
#pragma once

#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/ListUI.h"

namespace DuiLib {

class CComboUI : public CContainerUI, public IListOwnerUI {
public:
    CComboUI();
    ~CComboUI() override;
    std::wstring GetClass() const override;  // "Combo"
    void* GetInterface(const std::wstring& name) override;
    UINT GetControlFlags() const override;

    std::wstring GetText() const override;  // the selected row's text
    void SetEnabled(bool bEnable = true) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;  // also clears the selection

    int GetCurSel() const override;
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;  // -1 clears; out of range: false
    void ItemEvent(IListItemUI* item, TEventUI& event) override;
    DWORD GetSelectedItemBkColor() const override { return 0xFFC8E0F8; }
    DWORD GetHotItemBkColor() const override { return 0xFFE8F0FA; }

    SIZE GetDropBoxSize() const;
    void SetDropBoxSize(SIZE szDropBox);  // cy 0: as high as the rows need
    bool IsDropped() const { return m_bDropped; }
    void DropDown();
    void CloseUp();
    RECT GetDropBoxRect() const;  // window coordinates of the open drop box
    RECT GetItemRectInDropBox(int iIndex) const;
    // The drop box's scroll bar, when its rows do not fit (else empty), its thumb, and how far the rows
    // are scrolled. The bar's track pages on a press, its thumb drags.
    RECT GetDropScrollBarRect() const;
    RECT GetDropScrollThumbRect() const;
    int GetDropScrollPos() const { return m_iDropScroll; }

    std::wstring GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(const std::wstring& image);
    std::wstring GetHotImage() const { return m_sHotImage; }
    void SetHotImage(const std::wstring& image);
    std::wstring GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(const std::wstring& image);
    std::wstring GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(const std::wstring& image);
    void SetTextColor(DWORD color) { m_dwTextColor = color; }
    DWORD GetTextColor() const { return m_dwTextColor; }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void PaintStatusImage(HDC hDC) override;                  // by state, as a button
    void PaintText(HDC hDC) override;                         // the selected row's text and the arrow
    void DoPostPaint(HDC hDC, const RECT& rcPaint) override;  // the open drop box
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) override;

    // Mouse input while the drop box is open (the paint manager routes it here first). True when used.
    bool HandleDropBoxMouse(TEventUI& event);

protected:
    int DropContentHeight() const;
    int DropScrollRange() const;
    void ScrollDropTo(int pos);

    int m_iCurSel = -1;
    SIZE m_szDropBox{0, 150};
    bool m_bDropped = false;
    int m_iHotDropItem = -1;
    int m_iDropScroll = 0;
    int m_iThumbGrab = -1;  // while the thumb is dragged: the press's distance from its top
    UINT m_uButtonState = 0;
    DWORD m_dwTextColor = 0;
    std::wstring m_sNormalImage;
    std::wstring m_sHotImage;
    std::wstring m_sPushedImage;
    std::wstring m_sDisabledImage;
};

}  // namespace DuiLib
