// The right-hand service pages by their skin element class.
#pragma once

#include <string>

#include "platform/toolkit/DuiLib.h"

// The page for one of the service pages' element classes ("AddServiceWindow", "ServiceStatusWindow",
// ...), or null for any other class. Pages not built yet are plain stand-ins under their class name.
DuiLib::CControlUI* CreateServicePage(const std::wstring& className, DuiLib::CPaintManagerUI* manager);
