// Set-up shared by the tests of the exchange, fault and order pages: a signed-in user with the
// simulated service's pads, a balance, and the requests the pages sent.
#pragma once

#include <algorithm>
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
    // A table of rows under its heads, as the user reads it: each column of a row starts and ends
    // where its head does, columns do not overlap, every head's and cell's text fits its column
    // (a cell that wraps: each of its lines), and the table stands in the middle of its page.
    struct TableColumn {
        const wchar_t* head;
        const wchar_t* cell;
    };
    void ExpectReadableTable(const wchar_t* page, DuiLib::CControlUI* row,
                             const std::vector<TableColumn>& columns) {
        driver_->Layout();
        ASSERT_NE(row, nullptr);
        auto textFits = [](DuiLib::CControlUI* control) {
            auto* label = dynamic_cast<DuiLib::CLabelUI*>(control);
            if (label == nullptr)
                return true;
            const RECT pad = label->GetTextPadding();
            const long room = control->GetPos().right - control->GetPos().left - pad.left - pad.right;
            std::vector<std::wstring> lines{label->GetText()};
            if (label->GetTextStyle() & DuiLib::DT_WORDBREAK) {
                lines.clear();
                std::wstring text = label->GetText();
                for (std::size_t at = 0; at <= text.size();) {
                    const std::size_t space = std::min(text.find(L' ', at), text.size());
                    lines.push_back(text.substr(at, space - at));
                    at = space + 1;
                }
            }
            for (const std::wstring& line : lines) {
                if (DuiLib::CRenderEngine::GetTextSize(line, label->GetFont()).cx > room)
                    return false;
            }
            return true;
        };
        long previousRight = row->GetPos().left;
        for (const TableColumn& c : columns) {
            DuiLib::CControlUI* head = driver_->Find(c.head);
            DuiLib::CControlUI* cell = frame_->GetPaintManager().FindSubControlByName(row, c.cell);
            ASSERT_NE(head, nullptr) << WideToUtf8(c.head);
            ASSERT_NE(cell, nullptr) << WideToUtf8(c.cell);
            // A cell may sit inside its column with a margin (the state button).
            EXPECT_GE(cell->GetPos().left, head->GetPos().left) << WideToUtf8(c.cell);
            EXPECT_LE(cell->GetPos().right, head->GetPos().right) << WideToUtf8(c.cell);
            EXPECT_LE(cell->GetPos().left - head->GetPos().left, 6) << WideToUtf8(c.cell);
            EXPECT_GE(head->GetPos().left, previousRight) << WideToUtf8(c.head);
            previousRight = head->GetPos().right;
            EXPECT_TRUE(textFits(head)) << WideToUtf8(c.head) << " runs into the next column";
            EXPECT_TRUE(textFits(cell)) << WideToUtf8(cell->GetText()) << " runs into the next column";
        }
        EXPECT_LE(previousRight, row->GetPos().right);
        const RECT area = driver_->Find(page)->GetPos();
        const RECT table = row->GetPos();
        EXPECT_LE(std::abs((table.left - area.left) - (area.right - table.right)), 2)
            << "the table leaves " << table.left - area.left << " px on its left and "
            << area.right - table.right << " px on its right";
    }
};

}  // namespace ui_test
