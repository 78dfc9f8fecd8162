/*
 * Names the vertical layout for class and interface lookups. Each SetPos stores the rectangle
 * through CControlUI and then arranges the children with the container's LayOutLine.
 */
#include "platform/toolkit/VerticalLayoutUI.h"

namespace DuiLib {

std::wstring CVerticalLayoutUI::GetClass() const {
    return L"VerticalLayout";
}

void* CVerticalLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"VerticalLayout")
        return this;
    return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    LayOutLine(false);
}

}  // namespace DuiLib
