#include "ui/ServicePageFactory.h"

#include "ui/PageStandIn.h"
#include "ui/ServiceStatusUI.h"

DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* manager) {
    // One line per page: each page's class replaces its stand-in here.
    if (className == L"ServiceStatusWindow")
        return new CServiceStatusUI(className, L"ServicePage\\right\\ServiceInfo\\ServiceStatus.xml", manager,
                                    nullptr);
    for (const wchar_t* page :
         {L"AddServiceWindow", L"ServiceStatusWindow", L"BindMobileWindow", L"FaultFeedbackWindow",
          L"ChargeWindow", L"OrderInfoWindow", L"ExChangeKPCWindow", L"AgreeServiceWindow"}) {
        if (className == page)
            return new CPageStandIn(className);
    }
    return nullptr;
}
