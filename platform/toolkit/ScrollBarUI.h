// A container's scroll bar: range, position and the thumb it draws at the container's edge.
#pragma once

#include "platform/toolkit/ControlUI.h"

namespace DuiLib {

// Declares the scroll bar control, whose input pages and scrolls its owning container. Its range,
// position, thumb colour and line size are set through setters or attributes.
class CContainerUI;

class CScrollBarUI : public CControlUI {
public:
    CScrollBarUI();
    std::wstring GetClass() const override;  // "ScrollBar"
    void* GetInterface(const std::wstring& name) override;

    CContainerUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CContainerUI* owner) { m_pOwner = owner; }
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool horizontal = true) { m_bHorizontal = horizontal; }
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int range);
    int GetScrollPos() const { return m_nScrollPos; }
    void SetScrollPos(int pos);
    int GetLineSize() const { return m_nLineSize; }
    void SetLineSize(int size) { m_nLineSize = size; }
    DWORD GetThumbColor() const { return m_dwThumbColor; }
    void SetThumbColor(DWORD color) { m_dwThumbColor = color; }

    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

    static constexpr int kThickness = 8;

private:
    RECT ThumbRect() const;

    // Not owned by the bar. While it is null, the bar ignores input.
    CContainerUI* m_pOwner = nullptr;
    bool m_bHorizontal = false;
    int m_nRange = 0;
    int m_nScrollPos = 0;
    int m_nLineSize = 20;
    DWORD m_dwThumbColor = 0xFFB0B0B0;
    // The track colour has no setter or attribute, so it keeps this value.
    DWORD m_dwTrackColor = 0x20000000;
    bool m_bDragging = false;
    // m_ptDrag and m_nDragPos are captured at the press, so each move recomputes from the start
    // instead of adding up steps.
    POINT m_ptDrag{};
    int m_nDragPos = 0;
};

}  // namespace DuiLib
