// The base of every control: name, text, position, visibility, images and events.
#pragma once

#include <string>

#include "platform/toolkit/RenderEngine.h"
#include "platform/toolkit/ToolkitTypes.h"

namespace DuiLib {

class CPaintManagerUI;
class CControlUI;
using FINDCONTROLPROC = CControlUI* (*)(CControlUI*, void*);

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::wstring GetName() const;
    virtual void SetName(const std::wstring& name);
    virtual std::wstring GetClass() const;                 // "Control"
    virtual void* GetInterface(const std::wstring& name);  // this for "Control"
    virtual UINT GetControlFlags() const;

    virtual bool Activate();  // true when the control may act (visible and enabled)
    virtual CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
    virtual CControlUI* GetParent() const;

    // Text. Setting it from code raises no notification.
    virtual std::wstring GetText() const;
    virtual void SetText(const std::wstring& text);

    // Looks.
    DWORD GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(DWORD color);
    std::wstring GetBkImage() const { return m_sBkImage; }
    void SetBkImage(const std::wstring& image);
    DWORD GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(DWORD color);
    int GetBorderSize() const { return m_nBorderSize; }
    void SetBorderSize(int size);

    // Position: the rectangle given by the last layout, in window client coordinates.
    virtual const RECT& GetPos() const;
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual RECT GetPadding() const;
    virtual void SetPadding(RECT rcPadding);  // outer margin within a layout
    virtual SIZE GetFixedXY() const;          // offset from the parent's top-left for floating controls
    virtual void SetFixedXY(SIZE szXY);
    virtual int GetFixedWidth() const;  // 0: take a share of what the layout has left
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const { return m_cxyMin.cx; }
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const { return m_cxyMax.cx; }
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const { return m_cxyMin.cy; }
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const { return m_cxyMax.cy; }
    virtual void SetMaxHeight(int cy);
    virtual bool IsFloat() const;
    virtual void SetFloat(bool bFloat = true);

    virtual std::wstring GetToolTip() const;
    virtual void SetToolTip(const std::wstring& text);
    virtual UINT_PTR GetTag() const;
    virtual void SetTag(UINT_PTR tag);
    virtual std::wstring GetUserData() const;
    virtual void SetUserData(const std::wstring& text);

    // State. IsVisible is false when the control or one of its parents is hidden (or is a tab item
    // that is not shown).
    virtual bool IsVisible() const;
    virtual void SetVisible(bool bVisible = true);
    virtual void SetInternVisible(bool bVisible = true);  // set by parents
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const;
    virtual void SetMouseEnabled(bool bEnable = true);
    virtual bool IsKeyboardEnabled() const;
    virtual void SetKeyboardEnabled(bool bEnable = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();

    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags);

    void Invalidate();
    bool IsUpdateNeeded() const;
    void NeedUpdate();        // lays this control out again at the next paint
    void NeedParentUpdate();  // lays the parent out again

    void Init();  // runs DoInit once the control has a manager
    virtual void DoInit();

    void Event(TEventUI& event);  // filters by state, then DoEvent
    virtual void DoEvent(TEventUI& event);

    virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
    // "name1=\"value1\" name2=\"value2\"" (single or double quotes).
    void ApplyAttributeList(const std::wstring& list);

    virtual SIZE EstimateSize(SIZE szAvailable);

    virtual void DoPaint(HDC hDC, const RECT& rcPaint);
    // Whether DoPaint with this rectangle sets every pixel of it opaque, so that what lies behind the
    // control there need not be painted at all.
    virtual bool PaintsOpaque(const RECT& rcPaint) const;
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC);
    virtual void PaintText(HDC hDC);
    virtual void PaintBorder(HDC hDC);
    virtual void DoPostPaint(HDC hDC, const RECT& rcPaint);

    // Draws an image description over the control's rectangle (modify as for DrawImageString).
    bool DrawImage(HDC hDC, const std::wstring& image, const std::wstring& modify = L"");

protected:
    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    std::wstring m_sName;
    std::wstring m_sText;
    std::wstring m_sToolTip;
    std::wstring m_sUserData;
    UINT_PTR m_pTag = 0;
    bool m_bUpdateNeeded = true;
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bKeyboardEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    bool m_bSetPos = false;
    bool m_bInited = false;
    RECT m_rcItem{};
    RECT m_rcPadding{};
    RECT m_rcPaint{};
    SIZE m_cXY{};
    SIZE m_cxyFixed{};
    SIZE m_cxyMin{};
    SIZE m_cxyMax{9999, 9999};
    DWORD m_dwBackColor = 0;
    DWORD m_dwBorderColor = 0;
    int m_nBorderSize = 0;
    std::wstring m_sBkImage;
};

}  // namespace DuiLib
