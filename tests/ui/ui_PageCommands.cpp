// Page commands 0-15: the tab items each selects, the session flags it changes, what it tells the server.
#include "UiTestSupport.h"

namespace ui_test {
namespace {

// How a case builds the command's LPARAM: a number, a pointer to C characters (Text, EmptyText),
// or a pointer to a std::string object (the IdcString kinds).
enum class Arg { Zero, One, Text, EmptyText, IdcString, EmptyIdcString };

// One case: a command with its argument, the main and service tabs expected afterwards, the
// playing and wait-popup flags, and whether a logout request reaches the server.
struct CommandCase {
    const char* label;
    WPARAM command;
    Arg arg;
    int mainTab;     // after the command
    int serviceTab;  // after the command
    bool playing;
    bool popupFlag;
    bool logoutSent;
};

// Lets gtest print the label instead of the struct's raw bytes in failure messages.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
}

constexpr int L = MAIN_TAB_LOGIN;
constexpr int S = MAIN_TAB_SERVICE;

// No case logs in first. Commands that need a login, or a null or empty bind-mobile code, or a
// null order, stay on the login tab with service tab 0. The unnamed numbers 5, 14 and 15 change
// nothing. Exchange with a null argument still opens its tab.
const CommandCase kCommandCases[] = {
    {"logout telling the server", PAGE_CMD_LOGOUT, Arg::One, L, 0, false, false, true},
    {"logout quietly", PAGE_CMD_LOGOUT, Arg::Zero, L, 0, false, false, false},
    {"login wait", PAGE_CMD_LOGIN_WAIT, Arg::Zero, L, 0, false, false, false},
    {"apply page before login", PAGE_CMD_APPLY_DEVICE, Arg::Zero, L, 0, false, false, false},
    {"device list before login", PAGE_CMD_DEVICE_LIST, Arg::Zero, L, 0, false, false, false},
    {"start play", PAGE_CMD_START_PLAY, Arg::Zero, MAIN_TAB_PLAYER, 0, true, false, false},
    {"command 5", 5, Arg::One, L, 0, false, false, false},
    {"wait popup shown", PAGE_CMD_WAIT_POPUP, Arg::One, L, 0, false, true, false},
    {"wait popup hidden", PAGE_CMD_WAIT_POPUP, Arg::Zero, L, 0, false, false, false},
    {"bind mobile", PAGE_CMD_BIND_MOBILE, Arg::IdcString, S, SERVICE_TAB_BIND_MOBILE, false, false, false},
    {"bind mobile, empty code", PAGE_CMD_BIND_MOBILE, Arg::EmptyIdcString, L, 0, false, false, false},
    {"bind mobile, null", PAGE_CMD_BIND_MOBILE, Arg::Zero, L, 0, false, false, false},
    {"fault feedback", PAGE_CMD_FAULT_FEEDBACK, Arg::Zero, S, SERVICE_TAB_FAULT, false, false, false},
    {"charge, purchase", PAGE_CMD_CHARGE, Arg::Zero, S, SERVICE_TAB_CHARGE, false, false, false},
    {"charge, empty code", PAGE_CMD_CHARGE, Arg::EmptyText, S, SERVICE_TAB_CHARGE, false, false, false},
    {"charge, renew", PAGE_CMD_CHARGE, Arg::Text, S, SERVICE_TAB_CHARGE, false, false, false},
    {"pay order", PAGE_CMD_PAY_ORDER, Arg::Text, S, SERVICE_TAB_CHARGE, false, false, false},
    {"pay order, null", PAGE_CMD_PAY_ORDER, Arg::Zero, L, 0, false, false, false},
    {"order list", PAGE_CMD_ORDER_LIST, Arg::Zero, S, SERVICE_TAB_ORDERS, false, false, false},
    {"exchange", PAGE_CMD_EXCHANGE, Arg::Text, S, SERVICE_TAB_EXCHANGE, false, false, false},
    {"exchange, null", PAGE_CMD_EXCHANGE, Arg::Zero, S, SERVICE_TAB_EXCHANGE, false, false, false},
    {"agreement, free device", PAGE_CMD_AGREEMENT, Arg::Zero, S, SERVICE_TAB_AGREEMENT, false, false, false},
    {"agreement, VIP device", PAGE_CMD_AGREEMENT, Arg::One, S, SERVICE_TAB_AGREEMENT, false, false, false},
    {"command 14", 14, Arg::One, L, 0, false, false, false},
    {"command 15", 15, Arg::Text, L, 0, false, false, false},
};

class PageCommand : public MainWindowTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PageCommand, SelectsItsPage) {
    const CommandCase& c = GetParam();
    // Both strings outlive the Command call, because the argument may point into them.
    const std::string text = "PAD0001";
    const std::string empty;
    LPARAM argument = 0;
    switch (c.arg) {
        case Arg::Zero:
            break;
        case Arg::One:
            argument = 1;
            break;
        case Arg::Text:
            argument = reinterpret_cast<LPARAM>(text.c_str());
            break;
        case Arg::EmptyText:
            argument = reinterpret_cast<LPARAM>(empty.c_str());
            break;
        case Arg::IdcString:
            argument = reinterpret_cast<LPARAM>(&text);
            break;
        case Arg::EmptyIdcString:
            argument = reinterpret_cast<LPARAM>(&empty);
            break;
    }
    StorePaidPad();  // start play finds its pad
    // The log is cleared after the setup step, so the count below only sees messages from this
    // command.
    log_.seen.clear();
    // No pad is listed before a login.
    if (c.command == PAGE_CMD_EXCHANGE && c.arg == Arg::Text)
        boxes_.Expect(L"未找到平板信息", L"提示", IDOK);
    // Every case returns 0, unknown command numbers included.
    EXPECT_EQ(Command(c.command, argument), 0);
    EXPECT_EQ(MainTab(), c.mainTab);
    EXPECT_EQ(ServiceTab(), c.serviceTab);
    EXPECT_EQ(frame_->IsPlaying(), c.playing);
    EXPECT_EQ(frame_->IsWaitPopupShown(), c.popupFlag);
    // No command in the table logs in.
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_EQ(World().RequestCount(kLogoutPath), c.logoutSent ? 1u : 0u);
    // The page commands never reach the toolkit's base handling.
    EXPECT_EQ(log_.Count(WM_PAGE_COMMAND), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PageCommand, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& p) {
                             // CaseName turns the free-text label into a valid test name.
                             return CaseName(p.param.label);
                         });

using PageCommandSequence = MainWindowTest;

TEST_F(PageCommandSequence, WaitPopupFlagChangesOnlyOnTransitions) {
    const struct {
        LPARAM argument;
        bool shown;
    } steps[] = {{0, false}, {1, true}, {1, true}, {2, true}, {0, false}, {0, false}};
    for (const auto& s : steps) {
        Command(PAGE_CMD_WAIT_POPUP, s.argument);
        EXPECT_EQ(frame_->IsWaitPopupShown(), s.shown) << s.argument;
    }
}

TEST_F(PageCommandSequence, LogoutEndsPlayAndReturnsToLogin) {
    SignIn();
    Command(PAGE_CMD_ORDER_LIST);
    ASSERT_EQ(MainTab(), MAIN_TAB_SERVICE);
    StartPlay();
    ASSERT_TRUE(frame_->IsPlaying());
    // Starting play does not look at the login state.
    Command(PAGE_CMD_LOGOUT, 1);
    EXPECT_FALSE(frame_->IsLoggedIn());
    EXPECT_FALSE(frame_->IsPlaying());
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
    // Logout only changes the main tab; the service tab stays on orders. Afterwards, commands that
    // need a login keep the login tab.
    EXPECT_EQ(ServiceTab(), SERVICE_TAB_ORDERS);
    EXPECT_EQ(World().RequestCount(kLogoutPath), 1u);
    Command(PAGE_CMD_APPLY_DEVICE);
    Command(PAGE_CMD_DEVICE_LIST);
    EXPECT_EQ(MainTab(), MAIN_TAB_LOGIN);
}

}  // namespace
}  // namespace ui_test
