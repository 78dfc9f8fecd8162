#include "ui/ServicePageFactory.h"

#include "ui/PageStandIn.h"

DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* /*manager*/) {
    // One line per page: each page's class replaces its stand-in here.
    for (const wchar_t* page :
         {L"AddServiceWindow", L"ServiceStatusWindow", L"BindMobileWindow", L"FaultFeedbackWindow",
          L"ChargeWindow", L"OrderInfoWindow", L"ExChangeKPCWindow", L"AgreeServiceWindow"}) {
        if (className == page)
            return new CPageStandIn(className);
    }
    return nullptr;
}
