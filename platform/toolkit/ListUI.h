// Lists: a vertical, scrollable column of rows. Rows are list elements: a text row
// (CListLabelElementUI) or a container row built from a row skin (CListContainerElementUI).
// A press on a row selects it (the list sends "itemselect") and the row sends "itemclick"; a
// double-click on a row sends "itemactivate".
#pragma once

#include "platform/toolkit/ContainerUI.h"
#include "platform/toolkit/LabelUI.h"
#include "platform/toolkit/VerticalLayoutUI.h"

namespace DuiLib {

class IListItemUI;

// What rows need of their owner (a list or a combo).
class IListOwnerUI {
public:
    virtual ~IListOwnerUI() = default;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int iIndex, bool bTakeFocus = false) = 0;
    virtual void ItemEvent(IListItemUI* item, TEventUI& event) = 0;  // lets the owner see row events
    virtual DWORD GetSelectedItemBkColor() const = 0;
    virtual DWORD GetHotItemBkColor() const = 0;
};

class IListItemUI {
public:
    virtual ~IListItemUI() = default;
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int iIndex) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    virtual void SetOwner(CControlUI* pOwner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool bSelect = true) = 0;
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    std::wstring GetClass() const override;  // "List"
    void* GetInterface(const std::wstring& name) override;
    UINT GetControlFlags() const override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;  // also clears the selection

    int GetCurSel() const override;
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;  // -1 clears; out of range: false
    void ItemEvent(IListItemUI* item, TEventUI& event) override;
    DWORD GetSelectedItemBkColor() const override { return m_dwSelectedBkColor; }
    DWORD GetHotItemBkColor() const override { return m_dwHotBkColor; }
    void SetSelectedItemBkColor(DWORD color) { m_dwSelectedBkColor = color; }
    void SetHotItemBkColor(DWORD color) { m_dwHotBkColor = color; }
    void EnsureVisible(int iIndex);

    void DoEvent(TEventUI& event) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    int m_iCurSel = -1;
    DWORD m_dwSelectedBkColor = 0xFFC8E0F8;
    DWORD m_dwHotBkColor = 0xFFE8F0FA;
};

// What every row keeps: its position, its owner, and whether it is selected or under the mouse.
class CListItemBaseUI : public IListItemUI {
public:
    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    bool IsSelected() const override { return m_bSelected; }

protected:
    // Sets the selected state; `row` repaints when it changed.
    bool SetSelected(CControlUI& row, bool bSelect);
    // Paints the owner's colour for a selected or hot row over rcPaint.
    void PaintRowState(HDC hDC, const RECT& rcPaint) const;

    int m_iIndex = -1;
    bool m_bSelected = false;
    bool m_bHot = false;
    IListOwnerUI* m_pOwner = nullptr;
};

// A one-line text row.
class CListElementUI : public CLabelUI, public CListItemBaseUI {
public:
    CListElementUI();
    void* GetInterface(const std::wstring& name) override;
    UINT GetControlFlags() const override;
    bool Select(bool bSelect = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;  // adds "selected"
};

class CListLabelElementUI : public CListElementUI {
public:
    std::wstring GetClass() const override;  // "ListLabelElement"
    void* GetInterface(const std::wstring& name) override;
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void PaintBkColor(HDC hDC) override;
};

// A row that holds controls (its children are laid out left to right).
class CListContainerElementUI : public CContainerUI, public CListItemBaseUI {
public:
    std::wstring GetClass() const override;  // "ListContainerElement"
    void* GetInterface(const std::wstring& name) override;
    UINT GetControlFlags() const override;
    bool Select(bool bSelect = true) override;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(HDC hDC) override;
};

}  // namespace DuiLib
