// Builds a control tree from an XML skin file.
#pragma once

#include <string>

#include "platform/toolkit/ControlUI.h"
#include "platform/toolkit/ToolkitTypes.h"

namespace DuiLib {

class CPaintManagerUI;

class CDialogBuilder {
public:
    CDialogBuilder();
    ~CDialogBuilder();

    // Reads the skin file (a skin path, see CPaintManagerUI::ResolvePath) and builds its controls.
    // The root element may be <Window size=".." caption="l,t,r,b"> (its settings go to the manager,
    // with <Font> and <Default> children) holding one root control, or a control itself. Element
    // classes the builder does not know go to the callback by their exact name; a null answer skips
    // the element. <Include source="file.xml"/> builds another file in place. With a parent, the
    // controls are added to it (the parent must be a container). Null on a missing or broken file.
    CControlUI* Create(const std::wstring& xml, const wchar_t* type = nullptr,
                       IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                       CControlUI* pParent = nullptr);
    // Builds from XML text instead of a file.
    CControlUI* CreateFromText(const std::wstring& xmlText, IDialogBuilderCallback* pCallback = nullptr,
                               CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
    std::wstring GetLastErrorMessage() const { return m_sError; }

    // The control of a known element class, or null.
    static CControlUI* CreateBuiltinControl(const std::wstring& className);

private:
    struct Impl;
    std::wstring m_sError;
    int m_nIncludeDepth = 0;
};

}  // namespace DuiLib
