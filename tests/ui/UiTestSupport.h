// Shared set-up of the main-window tests: the client world (ClientWorld.h) as the test program's
// environment, and a fixture that makes a fresh main window for each test and drives it headless.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ClientWorld.h"
#include "api/ApiClient.h"
#include "api/ClientMessages.h"
#include "api/MainWndMessenger.h"
#include "api/NoticeService.h"
#include "api/SessionStore.h"
#include "api/UrlTable.h"
#include "app/OstrelPlayerApp.h"
#include "platform/toolkit/DuiLib.h"
#include "platform/toolkit/HeadlessDriver.h"
#include "platform/win/Clock.h"
#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Config.h"
#include "platform/win/MessageQueue.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/ScriptedMessageBox.h"
#include "platform/win/Shell.h"
#include "platform/win/Timer.h"
#include "platform/win/Window.h"
#include "testbed/ApiServer.h"
#include "testbed/SimulatedService.h"
#include "testbed/TestCertificates.h"
#include "tests/thread_count.h"
#include "ui/ChildPage.h"
#include "ui/LoginUI.h"
#include "ui/MainFramePage.h"
#include "ui/PageCommands.h"

namespace ui_test {

inline constexpr const char* kVersionPath = "/marloauth/version/checkNewVersion.html";
inline constexpr const char* kPadPath = "/marloauth/pad/getPad.html";
inline constexpr const char* kUserInfoPath = "/marloauth/user/getUserInfo.html";
inline constexpr const char* kLogoutPath = "/marloauth/user/logout.html";
inline constexpr const char* kGetKeyPath = "/marloauth/user/getKey.html";
inline constexpr const char* kGetUserPath = "/marloauth/user/getUser.html";
inline constexpr const char* kSmsPath = "/marloauth/sms/sendByBindUserPhone.html";
inline constexpr const char* kBindPhonePath = "/marloauth/user/bindPhone.html";
inline constexpr const char* kPadsEmpty = R"({"resultCode":0,"resultInfo":{"controlList":[],"padList":[]}})";
inline constexpr const char* kExpired = R"({"resultCode":-9999,"resultInfo":"session expired"})";

// The test program's one client world.
class UiWorld : public ::testing::Environment, public ClientWorld {
public:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(Start(why)) << why;
    }
    void TearDown() override { Stop(); }
};

UiWorld& World();

// A test-case name from a case label: letters and digits stay, everything else becomes '_'.
inline std::string CaseName(const char* label) {
    std::string name;
    for (const char* c = label; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Records every window message the main window's paint manager filters see.
class MessageLog : public DuiLib::IMessageFilterUI {
public:
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM /*lParam*/, bool& /*bHandled*/) override {
        seen.push_back({uMsg, wParam});
        return 0;
    }
    int Count(UINT message, WPARAM wParam) const {
        int n = 0;
        for (const auto& m : seen)
            n += (m.message == message && m.wParam == wParam) ? 1 : 0;
        return n;
    }
    int Count(UINT message) const {
        int n = 0;
        for (const auto& m : seen)
            n += m.message == message ? 1 : 0;
        return n;
    }
    struct Seen {
        UINT message;
        WPARAM wParam;
    };
    std::vector<Seen> seen;
};

// The simulated service's test user, fresh for each test.
inline void ResetServiceUser() {
    testbed::SimUser user;
    user.userName = testbed::SimulatedService::kDefaultUserName;
    user.password = testbed::SimulatedService::kDefaultPassword;
    user.userId = testbed::SimulatedService::kDefaultUserId;
    World().service().AddUser(user);
    World().service().SetSmsRefusal("");
    World().service().ReleaseAllReplies();
}

// A fresh main window for each test, its handle known to the messenger, a scripted box presenter.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        World().server().ClearReplies();
        World().server().ClearRequests();
        World().RestoreData();
        ResetServiceUser();
        ResetStore();
        OpenWindow();
    }

    void TearDown() override {
        CloseWindow();
        World().service().ReleaseAllReplies();
        World().QuietNotices();
        SetUrlOpener(nullptr);
        EXPECT_TRUE(boxes_.Failures().empty()) << WideToUtf8(boxes_.Failures().front());
        EXPECT_EQ(boxes_.Remaining(), 0u);
    }

    // A new main window, built from the skin and initialised as at start-up.
    void OpenWindow() {
        frame_ = new CMainFramePage;
        hwnd_ = frame_->Create(nullptr, L"OstrelPlayer", WS_POPUP | WS_VISIBLE, 0);
        ASSERT_NE(hwnd_, nullptr);
        GetMainWndMessenger().SetMainWnd(hwnd_);
        driver_ = std::make_unique<DuiLib::CHeadlessDriver>(*frame_);
        frame_->GetPaintManager().AddPreMessageFilter(&log_);
    }
    void CloseWindow() {
        // A destroyed window never ran its close: the session's notice thread ends here.
        GetNoticeService().Reset();
        if (IsWindow(hwnd_)) {
            frame_->GetPaintManager().RemovePreMessageFilter(&log_);
            DestroyWindow(hwnd_);
        }
        GetMainWndMessenger().SetMainWnd(nullptr);
        driver_.reset();
        log_.seen.clear();
    }

    CLoginUI* LoginPage() const { return frame_->GetLoginPage(); }
    // Keeps answering sent messages until pred holds (a generous real-time bound).
    static bool WaitFor(const std::function<bool()>& pred) {
        // In slices: a condition changed by another thread wakes nobody here.
        for (int slice = 0; slice < 1500; ++slice) {
            if (WaitServicingSends(pred, 20))
                return true;
        }
        return false;
    }
    // Waits until the login thread's result reached the page.
    bool WaitForLoginResult() {
        return WaitFor([this] { return LoginPage()->GetLoginJob().result != kNoLoginResult; });
    }
    // Types the credentials into the login page and clicks the login button.
    void TypeAndLogIn(const std::wstring& user, const std::wstring& password) {
        ASSERT_TRUE(ui_test::TypeAndLogIn(*driver_, user, password));
    }
    // Signs the test user in by typing and clicking; the pad list answers padReply (null: the
    // simulated service's own list).
    void SignIn(const char* padReply = kPadsEmpty) {
        if (padReply)
            World().Reply(kPadPath, padReply);
        TypeAndLogIn(L"tester", L"ostrel123");
        ASSERT_TRUE(WaitForLoginResult());
        const LoginJob job = LoginPage()->GetLoginJob();
        Advance(2000);
        ASSERT_TRUE(frame_->IsLoggedIn()) << "login result " << job.result << " " << job.message;
    }

    // A paid pad (no advertisement) added to the store and made the current one, as the device list
    // leaves it before it starts play.
    static void StorePaidPad() {
        std::vector<PadInfo> pads = GetSessionStore().GetPads();
        PadInfo pad;
        pad.padCode = "PAD-PAID";
        pad.padGrade = "1";
        pads.push_back(pad);
        GetSessionStore().SetPads(pads);
        GetSessionStore().SetCurrentPadCode(pad.padCode);
    }
    // PAGE_CMD_START_PLAY for such a pad.
    void StartPlay() {
        StorePaidPad();
        Command(PAGE_CMD_START_PLAY);
    }

    // The named control inside row `row` of a list; null, with a failure, when there is none.
    DuiLib::CControlUI* RowControl(const wchar_t* list, int row, const wchar_t* name) {
        auto* container = driver_->FindAs<DuiLib::CContainerUI>(list);
        EXPECT_NE(container, nullptr) << "no list";
        if (container == nullptr || row >= container->GetCount()) {
            ADD_FAILURE() << "no row " << row;
            return nullptr;
        }
        DuiLib::CControlUI* control =
            frame_->GetPaintManager().FindSubControlByName(container->GetItemAt(row), name);
        EXPECT_NE(control, nullptr) << "no such control in the row";
        return control;
    }
    // Clicks the named control inside row `row` of a list.
    void ClickInRow(const wchar_t* list, int row, const wchar_t* name) {
        driver_->PaintNow();
        DuiLib::CControlUI* control = RowControl(list, row, name);
        ASSERT_NE(control, nullptr);
        const RECT& r = control->GetPos();
        ASSERT_TRUE(driver_->ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(hwnd_, message, wParam, lParam);
    }
    LRESULT Command(WPARAM command, LPARAM argument = 0) { return Send(WM_PAGE_COMMAND, command, argument); }
    void Advance(std::uint64_t ms) {
        World().clock().Advance(ms);
        driver_->Pump();
    }
    int MainTab() const { return driver_->GetCurSel(L"switch_Login"); }
    int ServiceTab() const { return driver_->GetCurSel(L"switch"); }
    // With OSTREL_UI_SHOTS set, the window's picture goes to that folder under the name.
    void Shot(const std::string& name) {
        const char* folder = std::getenv("OSTREL_UI_SHOTS");
        driver_->Layout();
        driver_->PaintNow();
        if (folder != nullptr) {
            EXPECT_TRUE(driver_->SavePng(std::string(folder) + "/" + name + ".png"));
        }
    }
    // The caption of the class library's boxes: the program's name.
    static std::wstring AppCaption() { return L"OstrelPlayer"; }

    ScriptedMessageBoxPresenter boxes_;
    CMainFramePage* frame_ = nullptr;  // deletes itself with its window
    HWND hwnd_ = nullptr;
    std::unique_ptr<DuiLib::CHeadlessDriver> driver_;
    MessageLog log_;
};

}  // namespace ui_test
