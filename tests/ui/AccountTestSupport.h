// Set-up shared by the tests of the exchange, fault and order pages: a signed-in user with the
// simulated service's pads, a balance, and the requests the pages sent.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "UiTestSupport.h"

namespace ui_test {

inline constexpr const char* kExchangePath = "/marloauth/pad/exChangeKpc.html";
inline constexpr const char* kSaveFaultPath = "/marloauth/fault/saveFault.html";
inline constexpr const char* kFaultLabelsPath = "/marloauth/label/getFaultLabels.html";
inline constexpr const char* kFaultListPath = "/marloauth/fault/getFaultsByUserId.html";
inline constexpr const char* kOrdersPath = "/marloauth/order/getOrders.html";

class AccountPageTest : public MainWindowTest {
protected:
    void TearDown() override {
        MainWindowTest::TearDown();
        SetAnsiCodePage("");
    }

    // Signs in with the service's pads and the given balance, and loads balance and rates.
    void SignInWithBalance(std::int32_t balance) {
        testbed::SimUser user;
        user.userName = testbed::SimulatedService::kDefaultUserName;
        user.password = testbed::SimulatedService::kDefaultPassword;
        user.userId = testbed::SimulatedService::kDefaultUserId;
        user.kpcAmount = balance;
        World().service().AddUser(user);
        SignIn(nullptr);
        Send(WM_BALANCE_CHANGED);
    }
    static std::int32_t ServiceBalance() {
        auto lock = World().service().Lock();
        return World().service().User(testbed::SimulatedService::kDefaultUserName)->kpcAmount;
    }
    static std::vector<testbed::RecordedRequest> Requests(const char* path) {
        return World().server().RequestsTo(path);
    }
    // Replaces a list of the service's data set (faults, orders, ...).
    template <class Edit>
    static void EditData(Edit&& edit) {
        auto lock = World().service().Lock();
        edit(World().service().data());
    }
    // Sets an edit's text as typing would, so the page sees "textchanged".
    void Type(const wchar_t* edit, const std::wstring& text) {
        auto* control = driver_->FindAs<DuiLib::CEditUI>(edit);
        ASSERT_NE(control, nullptr);
        control->SetText(L"");
        ASSERT_TRUE(driver_->TypeText(edit, text));
    }
};

}  // namespace ui_test
