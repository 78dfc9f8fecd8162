/*
 * Tests the application object against a registry store that SysStoreTest redirects to a temporary
 * folder. It covers where profile values live and which value kinds each reader accepts, the
 * application name taken from the program path, which instance AfxGetApp reports, the order of
 * calls in Run, and the caption and owner AfxMessageBox gives a box. WinAppTest sets the
 * application name and registry key before each test, so profile values land under kProfileKey.
 * The message box tests install a RecordingPresenter and must remove it again before the presenter
 * goes out of scope.
 */
#include "platform/classlib/WinApp.h"

#include <gtest/gtest.h>

#include "platform/win/Window.h"

#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "sys_support.h"

namespace {

// Profile path for the section used below: the key given to SetRegistryKey, then the application
// name, then the section name, here all the same word.
const std::wstring kProfileKey = L"Software\\OstrelPlayer\\OstrelPlayer\\OstrelPlayer";

// Counts the two overrides; InitInstance returns FALSE, yet the Run test expects ExitInstance to
// run and its 42 to become Run's result.
class TestApp : public CWinApp {
public:
    BOOL InitInstance() override {
        ++initCalls;
        return FALSE;
    }
    int ExitInstance() override {
        ++exitCalls;
        return 42;
    }
    int initCalls = 0;
    int exitCalls = 0;
};

class WinAppTest : public SysStoreTest {
protected:
    void SetUp() override {
        // Fixes the name that would otherwise come from the program path, so the profile tree does
        // not depend on the test binary's file name.
        app_.SetAppNameForTests(L"OstrelPlayer");
        app_.SetRegistryKey(L"OstrelPlayer");
    }
    TestApp app_;
};

TEST_F(WinAppTest, ProfileValuesLiveUnderRegistryKeyAppNameAndSection) {
    ASSERT_TRUE(app_.WriteProfileStringW(L"OstrelPlayer", L"UserName", L"张三"));
    ASSERT_TRUE(app_.WriteProfileInt(L"OstrelPlayer", L"VideoSpeedMode", 3));
    EXPECT_EQ(RegGetString(kProfileKey, L"UserName"), L"张三");
    EXPECT_EQ(RegGetDword(kProfileKey, L"VideoSpeedMode"), 3u);
    // The version value beside the profile tree is a different value.
    ASSERT_TRUE(RegSetString(L"Software\\OstrelPlayer", L"UserName", L"not the profile"));
    EXPECT_EQ(app_.GetProfileStringW(L"OstrelPlayer", L"UserName"), L"张三");
}

TEST_F(WinAppTest, GetProfileIntReadsNumbersOnly) {
    struct Case {
        const wchar_t* name;
        std::optional<DWORD> number;
        std::optional<std::wstring> text;
        int fallback;
        UINT expected;
    };
    // Only DWORD values count: text, even text such as "5", gives the fallback (0, then 9),
    // 0xFFFFFFFF comes back unchanged as a UINT, and a missing value gives its fallback 2.
    const Case cases[] = {
        {L"Missing", std::nullopt, std::nullopt, 2, 2},
        {L"AutoLogin", 5, std::nullopt, 0, 5},
        {L"VideoSpeedMode", 7, std::nullopt, 2, 7},
        {L"Zero", 0, std::nullopt, 2, 0},
        {L"Max", 0xFFFFFFFF, std::nullopt, 0, 0xFFFFFFFF},
        {L"TextFive", std::nullopt, L"5", 0, 0},
        {L"TextTwo", std::nullopt, L"2", 9, 9},
    };
    for (const Case& c : cases) {
        if (c.number) {
            ASSERT_TRUE(RegSetDword(kProfileKey, c.name, *c.number));
        }
        if (c.text) {
            ASSERT_TRUE(RegSetString(kProfileKey, c.name, *c.text));
        }
        EXPECT_EQ(app_.GetProfileIntW(L"OstrelPlayer", c.name, c.fallback), c.expected) << WideToUtf8(c.name);
    }
}

TEST_F(WinAppTest, WriteProfileIntStoresANumber) {
    ASSERT_TRUE(app_.WriteProfileInt(L"OstrelPlayer", L"AutoLogin", 1));
    EXPECT_EQ(RegGetDword(kProfileKey, L"AutoLogin"), 1u);
    EXPECT_EQ(RegGetString(kProfileKey, L"AutoLogin"), std::nullopt);
    // A negative int is stored as its 32-bit two's complement, so -1 reads back as 0xFFFFFFFF.
    ASSERT_TRUE(app_.WriteProfileInt(L"OstrelPlayer", L"AutoLogin", -1));
    EXPECT_EQ(RegGetDword(kProfileKey, L"AutoLogin"), 0xFFFFFFFFu);
    // A text value written over a number replaces it.
    ASSERT_TRUE(app_.WriteProfileStringW(L"OstrelPlayer", L"AutoLogin", L""));
    // The value is now text, so the int reader falls back to 0, while the empty text counts as
    // present and is returned instead of "x".
    EXPECT_EQ(app_.GetProfileIntW(L"OstrelPlayer", L"AutoLogin", 0), 0u);
    EXPECT_EQ(app_.GetProfileStringW(L"OstrelPlayer", L"AutoLogin", L"x"), L"");
}

TEST_F(WinAppTest, GetProfileStringReadsTextsOnly) {
    EXPECT_EQ(app_.GetProfileStringW(L"OstrelPlayer", L"Password", L"fallback"), L"fallback");
    // A DWORD under the asked name is not text, so the fallback is still returned.
    ASSERT_TRUE(RegSetDword(kProfileKey, L"Password", 5));
    EXPECT_EQ(app_.GetProfileStringW(L"OstrelPlayer", L"Password", L"fallback"), L"fallback");
    ASSERT_TRUE(app_.WriteProfileStringW(L"OstrelPlayer", L"Password", L""));
    EXPECT_EQ(app_.GetProfileStringW(L"OstrelPlayer", L"Password", L"fallback"), L"");
}

TEST_F(WinAppTest, WithoutRegistryKeyNothingIsStored) {
    // This instance has an application name but no registry key, so writes return FALSE, reads
    // return the fallback, and the store file is never created.
    TestApp bare;
    bare.SetAppNameForTests(L"OstrelPlayer");
    EXPECT_FALSE(bare.WriteProfileInt(L"OstrelPlayer", L"AutoLogin", 1));
    EXPECT_FALSE(bare.WriteProfileStringW(L"OstrelPlayer", L"UserName", L"u"));
    EXPECT_EQ(bare.GetProfileIntW(L"OstrelPlayer", L"AutoLogin", 3), 3u);
    EXPECT_FALSE(FileExists(RegistryPath()));
}

TEST_F(WinAppTest, RunCallsInitInstanceOnceThenExitInstance) {
    EXPECT_EQ(app_.Run(), 42);
    EXPECT_EQ(app_.initCalls, 1);
    EXPECT_EQ(app_.exitCalls, 1);
    // A second Run must not call InitInstance again.
    app_.Run();
    EXPECT_EQ(app_.initCalls, 1);
}

TEST(WinAppName, IsProgramFileNameWithoutExtension) {
    struct Case {
        std::string path;
        std::wstring name;
    };
    // Only the last extension is cut from the last path component: "a.b.exe" gives "a.b", a dot in
    // a folder name is ignored, and a name without an extension stays whole.
    const Case cases[] = {{"/opt/ostrel/OstrelPlayer.exe", L"OstrelPlayer"},
                          {"/opt/ostrel/Update.exe", L"Update"},
                          {"/opt/ostrel/tool", L"tool"},
                          {"/opt/ostrel.d/a.b.exe", L"a.b"}};
    for (const Case& c : cases) {
        SetProgramPathForTests(c.path);
        TestApp app;
        EXPECT_EQ(app.GetAppName(), c.name) << c.path;
    }
    // Clears the override so later tests do not see the last case's path.
    SetProgramPathForTests("");
}

TEST(WinAppGlobal, FirstLiveInstanceIsTheApplication) {
    // Requires that no application object is alive when the test starts; the first live instance
    // becomes the application, and the second one does not replace it.
    ASSERT_EQ(AfxGetApp(), nullptr);
    {
        TestApp first;
        TestApp second;
        EXPECT_EQ(AfxGetApp(), &first);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

// Records each box and answers it at once.
class RecordingPresenter : public IMessageBoxPresenter {
public:
    void Open(MessageBoxSession& session) override {
        requests.push_back(session.Request());
        ownerEnabledWhileOpen.push_back(IsWindowEnabled(session.Request().owner));
        // Answers at once with IDYES, so the box's loop ends without waiting.
        session.End(IDYES);
    }
    std::vector<MessageBoxRequest> requests;
    std::vector<BOOL> ownerEnabledWhileOpen;
};

TEST(AfxMessageBoxTest, CaptionIsTheApplicationName) {
    TestApp app;
    app.SetAppNameForTests(L"OstrelPlayer");
    RecordingPresenter presenter;
    SetMessageBoxPresenter(&presenter);
    int answer = AfxMessageBox(L"连接服务器失败!", MB_YESNO | MB_ICONQUESTION);
    // Removed before the ASSERT below can return early, so the stack presenter never stays
    // installed.
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(answer, IDYES);
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].text, L"连接服务器失败!");
    EXPECT_EQ(presenter.requests[0].caption, L"OstrelPlayer");
    EXPECT_EQ(presenter.requests[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    // No main window was set, so the box has no owner.
    EXPECT_EQ(presenter.requests[0].owner, nullptr);
}

// The box belongs to the main window: it is the owner, disabled while the box is open.
TEST(AfxMessageBoxTest, OwnedByTheMainWindowWhileItIsThere) {
    TestApp app;
    HWND main = CreateWindowExW(0, L"Main", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(main, nullptr);
    app.SetMainWnd(main);
    RecordingPresenter presenter;
    SetMessageBoxPresenter(&presenter);
    AfxMessageBox(L"会话超时", MB_OK);
    DestroyWindow(main);
    // SetMainWnd still holds the destroyed handle, but the box gets no owner.
    AfxMessageBox(L"窗口已关闭", MB_OK);  // a main window no longer there owns nothing
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(presenter.requests.size(), 2u);
    EXPECT_EQ(presenter.requests[0].owner, main);
    EXPECT_EQ(presenter.ownerEnabledWhileOpen[0], FALSE);
    EXPECT_EQ(presenter.requests[1].owner, nullptr);
}

}  // namespace
