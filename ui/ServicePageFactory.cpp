#include "ui/ServicePageFactory.h"

#include "ui/ExChangePageUI.h"
#include "ui/FaultFeedbackPageUI.h"
#include "ui/OrderInfoPageUI.h"
#include "ui/PageStandIn.h"

DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* manager) {
    // One line per page: each page's class replaces its stand-in here.
    if (className == L"FaultFeedbackWindow")
        return new CFaultFeedbackPageUI(className, L"ServicePage\\right\\FaultFeedback\\FaultFeedback.xml",
                                        manager, nullptr);
    if (className == L"OrderInfoWindow")
        return new COrderInfoPageUI(className, L"ServicePage\\right\\OrderInfo\\OrderInfo.xml", manager,
                                    nullptr);
    if (className == L"ExChangeKPCWindow")
        return new CExChangePageUI(className, L"ServicePage\\right\\ChargePage\\ExCharge_KPC.xml", manager,
                                   nullptr);
    for (const wchar_t* page :
         {L"AddServiceWindow", L"ServiceStatusWindow", L"BindMobileWindow", L"FaultFeedbackWindow",
          L"ChargeWindow", L"OrderInfoWindow", L"ExChangeKPCWindow", L"AgreeServiceWindow"}) {
        if (className == page)
            return new CPageStandIn(className);
    }
    return nullptr;
}
