// Children stacked top to bottom: fixed heights first, the rest shared by the others.
#pragma once

#include "platform/toolkit/ContainerUI.h"

namespace DuiLib {

class CVerticalLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "VerticalLayout"
    void* GetInterface(const std::wstring& name) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

}  // namespace DuiLib
