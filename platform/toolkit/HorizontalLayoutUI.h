// Children placed left to right: fixed widths first, the rest shared by the others.
#pragma once

#include "platform/toolkit/ContainerUI.h"

namespace DuiLib {

class CHorizontalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "HorizontalLayout"
    void* GetInterface(const std::wstring& name) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

protected:
    // For layouts that the user drags: the button state (UISTATE_CAPTURED while dragged), the last
    // mouse point and where the layout would go.
    UINT m_uButtonState = 0;
    POINT m_ptLastMouse{};
    RECT m_rcNewPos{};
};

}  // namespace DuiLib
