// A horizontal layout the user can drag: while the mouse is held on it, a dark rectangle follows the
// mouse to show where it would go. The layout itself never moves.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"

class CHorizontalLayout_Target : public DuiLib::CHorizontalLayoutUI {
public:
    ~CHorizontalLayout_Target() override;
    std::wstring GetClass() const override;  // "HorizontalLayout_Target"
    void* GetInterface(const std::wstring& name) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void DoPostPaint(DuiLib::HDC hDC, const RECT& rcPaint) override;

    bool IsDragging() const { return (m_uButtonState & DuiLib::UISTATE_CAPTURED) != 0; }
    const RECT& GetDragRect() const { return m_rcNewPos; }

    static constexpr DWORD kDragColor = 0xAA000000;
};
