#include "ui/ServicePageFactory.h"

#include "ui/AgreeServicePageUI.h"
#include "ui/ApplyServiceUI.h"
#include "ui/BindMobileUI.h"
#include "ui/ChargePageUI.h"
#include "ui/ExChangePageUI.h"
#include "ui/FaultFeedbackPageUI.h"
#include "ui/OrderInfoPageUI.h"
#include "ui/PageStandIn.h"
#include "ui/ServiceStatusUI.h"

DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* manager) {
    if (className == L"AddServiceWindow")
        return new CApplyServiceUI(className, L"ServicePage\\right\\ApplyService\\ApplyDevice.xml", manager,
                                   nullptr);
    if (className == L"AgreeServiceWindow")
        return new CAgreeServicePageUI(className, L"ServicePage\\right\\ApplyService\\AgreenService.xml",
                                       manager, nullptr);
    if (className == L"BindMobileWindow")
        return new CBindMobileUI(className, L"ServicePage\\right\\BindMobile\\BindMobile.xml", manager,
                                 nullptr);
    if (className == L"ChargeWindow")
        return new CChargePageUI(className, L"ServicePage\\right\\ChargePage\\ChargePage.xml", manager,
                                 nullptr);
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
    if (className == L"ServiceStatusWindow")
        return new CServiceStatusUI(className, L"ServicePage\\right\\ServiceInfo\\ServiceStatus.xml", manager,
                                    nullptr);
    return nullptr;
}
