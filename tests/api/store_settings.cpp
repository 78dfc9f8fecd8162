// Saved settings: the six profile values, the protected password digest and the version value.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "api/SessionStore.h"
#include "platform/classlib/WinApp.h"
#include "platform/win/CodePage.h"
#include "platform/win/Config.h"
#include "platform/win/DataProtection.h"
#include "platform/win/Registry.h"

namespace {

// Profile section for every read and write in these tests. It is the same string that SetUp passes
// to SetRegistryKey and SetAppNameForTests.
const wchar_t kSection[] = L"OstrelPlayer";
// Thirty-two lower-case hex characters. PasswordValueForms shows this is the only form the store
// accepts as a digest: upper case, 31 or 33 characters, or a non-hex character all load as empty.
const std::string kDigest = "0123456789abcdef0123456789abcdef";

class SettingsTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, and the two environment variables point the
    // registry and the config file into it, so every test starts with an empty profile. The
    // config's hosts are what LoadSettings turns into the URL table. GetSessionStore() is reached
    // from every test, so the user info and video settings left behind by an earlier test are
    // cleared here.
    void SetUp() override {
        char pattern[] = "/tmp/store-settings-XXXXXX";
        // mkdtemp replaces the XXXXXX in place and returns null on failure. The ASSERT then stops
        // SetUp before dir_ is set from an unfilled pattern.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("OSTREL_REGISTRY", (dir_ + "/registry").c_str(), 1);
        setenv("OSTREL_CONFIG", (dir_ + "/config.ini").c_str(), 1);
        ASSERT_TRUE(WriteConfigFile(dir_ + "/config.ini", "ApiHost=api.test\nPayHost=pay.test\n"));
        // The key must be named before any profile call. UnnamedRegistryKeyGivesDefaults shows
        // that with an empty key the profile writes and reads fail.
        app_.SetRegistryKey(L"OstrelPlayer");
        app_.SetAppNameForTests(L"OstrelPlayer");
        // The tests write through app_ and expect the store to read the same values back, so the
        // object AfxGetApp returns must be this one.
        ASSERT_EQ(AfxGetApp(), &app_);
        GetSessionStore().SetUserInfo(UserInfo{});
        GetSessionStore().SetVideoSettings(VideoSettings{});
    }
    void TearDown() override {
        // StoredValuesLoadAsTheStoreReadsThem switches to GBK, so the code page is reset here to
        // keep it out of later tests.
        SetAnsiCodePage("");
        std::filesystem::remove_all(dir_);
    }

    std::wstring Text(const wchar_t* name) { return app_.GetProfileStringW(kSection, name, L"<missing>"); }
    // -12345 is a sentinel no test writes, so getting it back means the value was never stored.
    int Number(const wchar_t* name) { return static_cast<int>(app_.GetProfileIntW(kSection, name, -12345)); }

    std::string dir_;
    CWinApp app_;
};

TEST_F(SettingsTest, FirstRunGivesDefaultsAndWritesTheVersion) {
    CSessionStore& store = GetSessionStore();
    // Mode 0 is set first so that reading 2 afterwards proves LoadSettings replaced it with its
    // default rather than leaving it alone.
    store.EditVideoSettings([](VideoSettings& v) { v.VideoSpeedMode = 0; });
    store.LoadSettings();
    const UserInfo u = store.GetUserInfo();
    EXPECT_EQ(u.userName, "");
    EXPECT_EQ(u.passwordDigest, "");
    EXPECT_FALSE(u.autoLogin);
    EXPECT_FALSE(u.savePassword);
    EXPECT_EQ(store.GetVideoSettings().VideoSpeedMode, 2);
    EXPECT_FALSE(store.GetVideoSettings().VideoSpeedAutoChange);
    // The version is written even on a first run, when nothing else is stored yet.
    EXPECT_EQ(RegGetString(L"Software\\OstrelPlayer", L"Version"), std::wstring(L"1.2.3"));
    // The URL table is filled from the configured hosts as the first step.
    EXPECT_EQ(store.GetUrlTable()[1], "https://api.test:8443/marloauth/user/getUser.html");
    // Table slots are not indexed by request type: slot 27 holds the gateway address, which
    // BuildUrl returns for type 25, while slot 25 holds pay.html (see
    // TableHoldsTheUnusedSlotsAndOneEmptySlot).
    EXPECT_EQ(store.GetUrlTable()[27], "http://pay.test:8680/gateway.html");
    // Loading writes no profile value.
    EXPECT_EQ(Text(L"UserName"), L"<missing>");
    EXPECT_EQ(Number(L"AutoLogin"), -12345);
}

TEST_F(SettingsTest, VersionIsRewrittenAtEveryStart) {
    // An older version is stored first, so the check below shows it is overwritten, not merely
    // created.
    ASSERT_TRUE(RegSetString(L"Software\\OstrelPlayer", L"Version", L"0.9.9"));
    GetSessionStore().LoadSettings();
    EXPECT_EQ(RegGetString(L"Software\\OstrelPlayer", L"Version"), std::wstring(L"1.2.3"));
}

TEST_F(SettingsTest, StoredValuesLoadAsTheStoreReadsThem) {
    // Under GBK the wide user name is converted to GBK bytes on load, which is why the expected
    // name goes through ConvertEncoding.
    SetAnsiCodePage("GBK");
    const struct {
        int autoLogin, savePassword, speedMode, autoChange;
        bool expectAutoLogin, expectSave;
        int expectMode;
        bool expectAutoChange;
    } cases[] = {
        {5, 0, 7, 3, true, false, 7, true},  // any non-zero flag is on; the mode is kept as read
        {0, 1, 0, 0, false, true, 0, false},
        {1, 1, -1, 1, true, true, -1, true},
    };
    for (const auto& c : cases) {
        // Each case has a different AutoLogin value (5, 0, 1), so tracing on it identifies the
        // failing case.
        SCOPED_TRACE(c.autoLogin);
        // All five values are rewritten in every pass, so nothing from the previous case leaks
        // into the next load. Example: the first case reads 5 as on, and reads the mode 7 back
        // unchanged.
        app_.WriteProfileInt(kSection, L"AutoLogin", c.autoLogin);
        app_.WriteProfileInt(kSection, L"SavePassword", c.savePassword);
        app_.WriteProfileInt(kSection, L"VideoSpeedMode", c.speedMode);
        app_.WriteProfileInt(kSection, L"VideoSpeedAutoChange", c.autoChange);
        app_.WriteProfileStringW(kSection, L"UserName", L"\u5f20\u4e09");
        GetSessionStore().LoadSettings();
        const UserInfo u = GetSessionStore().GetUserInfo();
        EXPECT_EQ(u.autoLogin, c.expectAutoLogin);
        EXPECT_EQ(u.savePassword, c.expectSave);
        EXPECT_EQ(u.userName, ConvertEncoding("\u5f20\u4e09", "UTF-8", "GBK"));
        EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, c.expectMode);
        EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedAutoChange, c.expectAutoChange);
    }
}

TEST_F(SettingsTest, PasswordValueForms) {
    std::string protectedDigest;
    ASSERT_TRUE(ProtectData(kDigest, protectedDigest));
    std::string protectedOther;
    ASSERT_TRUE(ProtectData("not a digest", protectedOther));
    std::string tampered = protectedDigest;
    // A single character in the middle is flipped, 'A' to 'B' and anything else to 'A', so the
    // tampered text always differs from the protected one.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';

    const struct {
        const char* what;
        std::string stored;
        std::string digest;
    } cases[] = {
        {"protected", protectedDigest, kDigest},
        {"legacy clear digest", kDigest, kDigest},
        {"empty", "", ""},
        {"upper-case hex", "0123456789ABCDEF0123456789ABCDEF", ""},
        {"31 hex characters", kDigest.substr(1), ""},
        {"33 hex characters", kDigest + "0", ""},
        {"32 characters, not hex", "0123456789abcdef0123456789abcdeg", ""},
        {"tampered protected text", tampered, ""},
        {"protected, but no digest inside", protectedOther, ""},
        {"garbage", "%%%not-base64%%%", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The profile takes wide text, so the UTF-8 case value is widened before it is written.
        app_.WriteProfileStringW(kSection, L"Password", Utf8ToWide(c.stored));
        // "stale" is set before each load, so an expected empty digest proves the load cleared it
        // rather than kept an earlier value.
        GetSessionStore().EditUserInfo([](UserInfo& u) { u.passwordDigest = "stale"; });
        GetSessionStore().LoadSettings();
        EXPECT_EQ(GetSessionStore().GetUserInfo().passwordDigest, c.digest);
    }
}

TEST_F(SettingsTest, SaveLoginSettingsRemembersOnlyAProtectedDigest) {
    CSessionStore& store = GetSessionStore();
    store.EditUserInfo([](UserInfo& u) {
        u.userName = "alice";
        u.passwordDigest = kDigest;
        u.savePassword = true;
        u.autoLogin = true;
    });
    store.SaveLoginSettings();
    EXPECT_EQ(Text(L"UserName"), L"alice");
    EXPECT_EQ(Number(L"AutoLogin"), 1);
    EXPECT_EQ(Number(L"SavePassword"), 1);
    const std::string stored = WideToUtf8(Text(L"Password"));
    EXPECT_FALSE(stored.empty());
    // The clear digest must not appear anywhere in the stored text, not even as a substring.
    EXPECT_EQ(stored.find(kDigest), std::string::npos);
    std::string plain;
    // Unprotecting the stored text must give back exactly the digest that was saved.
    ASSERT_TRUE(UnprotectData(stored, plain));
    EXPECT_EQ(plain, kDigest);

    // The next start reads it back as the digest.
    store.SetUserInfo(UserInfo{});
    // User info was reset to empty just before this, so the name and digest read here can only
    // come from the profile.
    store.LoadSettings();
    EXPECT_EQ(store.GetUserInfo().passwordDigest, kDigest);
    EXPECT_EQ(store.GetUserInfo().userName, "alice");

    // Remember off: the digest is gone from the profile, the user name stays.
    store.EditUserInfo([](UserInfo& u) {
        u.savePassword = false;
        u.autoLogin = false;
    });
    store.SaveLoginSettings();
    // Empty, not "<missing>": the Password value is written as empty text rather than deleted.
    EXPECT_EQ(Text(L"Password"), L"");
    EXPECT_EQ(Text(L"UserName"), L"alice");
    EXPECT_EQ(Number(L"SavePassword"), 0);
    EXPECT_EQ(Number(L"AutoLogin"), 0);
}

TEST_F(SettingsTest, LegacyClearDigestIsProtectedByTheNextSave) {
    app_.WriteProfileStringW(kSection, L"Password", Utf8ToWide(kDigest));
    app_.WriteProfileInt(kSection, L"SavePassword", 1);
    // A non-zero value other than 1 checks how the save writes the flag back.
    app_.WriteProfileInt(kSection, L"AutoLogin", 5);
    CSessionStore& store = GetSessionStore();
    store.LoadSettings();
    EXPECT_EQ(store.GetUserInfo().passwordDigest, kDigest);
    store.SaveLoginSettings();
    EXPECT_EQ(Number(L"AutoLogin"), 1);  // read as on, written back as 1
    const std::string stored = WideToUtf8(Text(L"Password"));
    // The clear digest that was loaded is not what gets written back.
    EXPECT_NE(stored, kDigest);
    std::string plain;
    ASSERT_TRUE(UnprotectData(stored, plain));
    EXPECT_EQ(plain, kDigest);
}

TEST_F(SettingsTest, SaveVideoSettingsWritesModeAndFlag) {
    CSessionStore& store = GetSessionStore();
    const struct {
        int mode;
        bool autoChange;
        int storedFlag;
    } cases[] = {{0, true, 1}, {3, false, 0}, {7, true, 1}};
    for (const auto& c : cases) {
        store.EditVideoSettings([&](VideoSettings& v) {
            v.VideoSpeedMode = c.mode;
            v.VideoSpeedAutoChange = c.autoChange;
        });
        store.SaveVideoSettings();
        EXPECT_EQ(Number(L"VideoSpeedMode"), c.mode);
        EXPECT_EQ(Number(L"VideoSpeedAutoChange"), c.storedFlag);
    }
    // The video settings leave the login values alone.
    EXPECT_EQ(Text(L"UserName"), L"<missing>");
}

TEST_F(SettingsTest, UnnamedRegistryKeyGivesDefaults) {
    app_.SetRegistryKey(L"");  // profile calls fail, as before the key is named
    // With the key unnamed this write fails too, so the load finds no stored mode and keeps the
    // default 2 instead of 1.
    app_.WriteProfileInt(kSection, L"VideoSpeedMode", 1);
    GetSessionStore().LoadSettings();
    EXPECT_EQ(GetSessionStore().GetVideoSettings().VideoSpeedMode, 2);
}

}  // namespace
