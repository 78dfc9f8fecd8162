/*
 * Maps a skin element class to the right-hand page that implements it. A table pairs each class
 * with its skin file and a maker, and CreateServicePage scans the table in order, building the
 * first match with the caller's manager.
 */
#include "ui/ServicePageFactory.h"

#include "ui/AgreeServicePageUI.h"
#include "ui/ApplyServiceUI.h"
#include "ui/BindMobileUI.h"
#include "ui/ChargePageUI.h"
#include "ui/ExChangePageUI.h"
#include "ui/FaultFeedbackPageUI.h"
#include "ui/OrderInfoPageUI.h"
#include "ui/ServiceStatusUI.h"

namespace {

// Each page takes its class name as page name, the table's skin and no parent; the caller places
// the result.
template <class Page>
DuiLib::CControlUI* MakePage(const std::wstring& className, const wchar_t* skin,
                             DuiLib::CPaintManagerUI* manager) {
    return new Page(className, skin, manager, nullptr);
}

struct ServicePageEntry {
    const wchar_t* className;
    const wchar_t* skin;
    // All entries share this signature, so one MakePage instantiation per page type fits the
    // table.
    DuiLib::CControlUI* (*make)(const std::wstring&, const wchar_t*, DuiLib::CPaintManagerUI*);
};

const ServicePageEntry kServicePages[] = {
    {L"AddServiceWindow", L"ServicePage\\right\\ApplyService\\ApplyDevice.xml", &MakePage<CApplyServiceUI>},
    {L"AgreeServiceWindow", L"ServicePage\\right\\ApplyService\\AgreenService.xml",
     &MakePage<CAgreeServicePageUI>},
    {L"BindMobileWindow", L"ServicePage\\right\\BindMobile\\BindMobile.xml", &MakePage<CBindMobileUI>},
    {L"ChargeWindow", L"ServicePage\\right\\ChargePage\\ChargePage.xml", &MakePage<CChargePageUI>},
    {L"FaultFeedbackWindow", L"ServicePage\\right\\FaultFeedback\\FaultFeedback.xml",
     &MakePage<CFaultFeedbackPageUI>},
    {L"OrderInfoWindow", L"ServicePage\\right\\OrderInfo\\OrderInfo.xml", &MakePage<COrderInfoPageUI>},
    {L"ExChangeKPCWindow", L"ServicePage\\right\\ChargePage\\ExCharge_KPC.xml", &MakePage<CExChangePageUI>},
    {L"ServiceStatusWindow", L"ServicePage\\right\\ServiceInfo\\ServiceStatus.xml",
     &MakePage<CServiceStatusUI>},
};

}  // namespace

DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* manager) {
    for (const ServicePageEntry& page : kServicePages) {
        // An exact, case-sensitive match; a class listed twice would only ever reach its first
        // entry.
        if (className == page.className)
            return page.make(className, page.skin, manager);
    }
    // Null for any class not in the table, an empty one included.
    return nullptr;
}
