#include "ui/ServicePageFactory.h"

#include "ui/AgreeServicePageUI.h"
#include "ui/ApplyServiceUI.h"
#include "ui/BindMobileUI.h"
#include "ui/ChargePageUI.h"
#include "ui/PageStandIn.h"

DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* manager) {
    if (className == L"AddServiceWindow")
        return new CApplyServiceUI(className, L"ServicePage\\right\\ApplyService\\ApplyDevice.xml", manager, nullptr);
    if (className == L"AgreeServiceWindow")
        return new CAgreeServicePageUI(className, L"ServicePage\\right\\ApplyService\\AgreenService.xml", manager,
                                       nullptr);
    if (className == L"BindMobileWindow")
        return new CBindMobileUI(className, L"ServicePage\\right\\BindMobile\\BindMobile.xml", manager, nullptr);
    if (className == L"ChargeWindow")
        return new CChargePageUI(className, L"ServicePage\\right\\ChargePage\\ChargePage.xml", manager,
                                 nullptr);
    // One line per page: each page's class replaces its stand-in here.
    for (const wchar_t* page :
         {L"ServiceStatusWindow", L"FaultFeedbackWindow",
          L"OrderInfoWindow", L"ExChangeKPCWindow"}) {
        if (className == page)
            return new CPageStandIn(className);
    }
    return nullptr;
}
