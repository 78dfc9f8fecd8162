// Shows one child at a time.
#pragma once

#include "platform/toolkit/ContainerUI.h"

namespace DuiLib {

class CTabLayoutUI : public CContainerUI {
public:
    std::wstring GetClass() const override;  // "TabLayout"
    void* GetInterface(const std::wstring& name) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl) override;
    void RemoveAll() override;

    int GetCurSel() const;  // -1 when the layout is empty
    // Shows item iIndex and hides the others. An index outside the items changes nothing (false).
    virtual bool SelectItem(int iIndex);
    virtual bool SelectItem(CControlUI* pControl);

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(const std::wstring& name, const std::wstring& value) override;

protected:
    int m_iCurSel = -1;
    int m_iInitSel = -1;  // "selectedid" given before the items exist
};

}  // namespace DuiLib
