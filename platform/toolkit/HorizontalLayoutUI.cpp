/*
 * Names the horizontal layout for class and interface lookups, and re-lays its children in a line
 * whenever it is moved.
 */
#include "platform/toolkit/HorizontalLayoutUI.h"

namespace DuiLib {

std::wstring CHorizontalLayoutUI::GetClass() const {
    return L"HorizontalLayout";
}

void* CHorizontalLayoutUI::GetInterface(const std::wstring& name) {
    if (name == L"HorizontalLayout")
        return this;
    return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    LayOutLine(true);
}

}  // namespace DuiLib
