// Containers: controls that hold other controls (the base of every page).
#pragma once

#include <vector>

#include "platform/toolkit/ControlUI.h"
#include "platform/toolkit/ScrollBarUI.h"

namespace DuiLib {

class IContainerUI {
public:
    virtual ~IContainerUI() = default;
    virtual CControlUI* GetItemAt(int iIndex) const = 0;
    virtual int GetItemIndex(CControlUI* pControl) const = 0;
    virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
    virtual int GetCount() const = 0;
    virtual bool Add(CControlUI* pControl) = 0;
    virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
    virtual bool Remove(CControlUI* pControl) = 0;
    virtual bool RemoveAt(int iIndex) = 0;
    virtual void RemoveAll() = 0;
};

// Children are laid out over the whole inset area (each takes the container's rectangle, or its fixed
// position when floating). Removed children are deleted; while a notification is being delivered
// the deletion waits until the paint manager has finished with the current message.
class CContainerUI : public CControlUI, public IContainerUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    std::wstring GetClass() const override;  // "Container"
    void* GetInterface(const std::wstring& name) override;

    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    int GetCount() const override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    bool RemoveAt(int iIndex) override;
    void RemoveAll() override;

    // Finds a control by exact name below this container (this container included).
    virtual CControlUI* FindSubControl(const std::wstring& name);

    virtual RECT GetInset() const;
    virtual void SetInset(RECT rcInset);
    virtual int GetChildPadding() const;
    virtual void SetChildPadding(int iPadding);
    virtual bool IsAutoDestroy() const;
    virtual void SetAutoDestroy(bool bAuto);
    virtual bool IsMouseChildEnabled() const;
    virtual void SetMouseChildEnabled(bool bEnable = true);

    // Scroll bars: enabled bars take part in layout and scrolling.
    virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
    virtual CScrollBarUI* GetVerticalScrollBar() const;
    virtual CScrollBarUI* GetHorizontalScrollBar() const;
    virtual SIZE GetScrollPos() const;
    virtual SIZE GetScrollRange() const;
    virtual void SetScrollPos(SIZE szPos);
    virtual void LineUp();
    virtual void LineDown();
    virtual void PageUp();
    virtual void PageDown();
    virtual void HomeUp();
    virtual void EndDown();

    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    void SetMouseEnabled(bool bEnable = true) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) override;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    bool PaintsOpaque(const RECT& rcPaint) const override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    // The area children are laid out in: the item rectangle less inset and enabled scroll bars.
    RECT GetClientArea() const;
    // The last visible child that paints all of rcPaint opaque (nothing before it shows there), or
    // m_items.size() when none does.
    std::size_t OpaqueChildOver(const RECT& rcPaint) const;
    // Places the scroll bars for the given content size and returns the scroll offset to apply.
    void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
    void SetFloatPos(int iIndex);
    // Visits the visible children in order: floating ones go to their fixed positions, every other
    // one is handed to place(child).
    template <typename Place>
    void PlaceChildren(Place place) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            CControlUI* c = m_items[i];
            if (!c->IsVisible())
                continue;
            if (c->IsFloat()) {
                SetFloatPos((int)i);
                continue;
            }
            place(c);
        }
    }
    // Places the children in a row (bHorizontal) or a column: a child with a size along the line
    // keeps it, the others share what is left, floating children go to their fixed positions.
    // bScroll: the bar along the line takes part and scrolls the children. bLimits: sizes stay
    // within the children's minimum and maximum sizes.
    void LayOutLine(bool bHorizontal, bool bScroll = true, bool bLimits = true);
    void ReleaseItem(CControlUI* pControl);

    std::vector<CControlUI*> m_items;
    RECT m_rcInset{};
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true;
    bool m_bMouseChildEnabled = true;
    CScrollBarUI* m_pVerticalScrollBar = nullptr;
    CScrollBarUI* m_pHorizontalScrollBar = nullptr;
};

}  // namespace DuiLib
