#include "ui/ServicePageFactory.h"

#include "ui/ChargePageUI.h"
#include "ui/PageStandIn.h"

DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* manager) {
    if (className == L"ChargeWindow")
        return new CChargePageUI(className, L"ServicePage\\right\\ChargePage\\ChargePage.xml", manager,
                                 nullptr);
    // One line per page: each page's class replaces its stand-in here.
    for (const wchar_t* page :
         {L"AddServiceWindow", L"ServiceStatusWindow", L"BindMobileWindow", L"FaultFeedbackWindow",
          L"OrderInfoWindow", L"ExChangeKPCWindow", L"AgreeServiceWindow"}) {
        if (className == page)
            return new CPageStandIn(className);
    }
    return nullptr;
}
