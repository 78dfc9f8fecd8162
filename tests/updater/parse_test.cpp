// The pure pieces: the version reply, the version comparison, file-name splitting, entry names and
// the result texts.
#include <gtest/gtest.h>

#include "platform/win/CodePage.h"
#include "updater/NewVersionInfo.h"
#include "updater/ResultText.h"
#include "updater/SplitFileName.h"
#include "updater/ZipEntryName.h"

namespace {

// Holds the expected fields after ParseVersionReply. For refused replies these show whatever was
// written before the refusal.
struct ReplyCase {
    const char* reply;
    bool usable;
    const wchar_t* versionCode;
    int updateMust;
    const wchar_t* packageFileName;
};

TEST(VersionReply, ReadsUsableRepliesAndRefusesTheRest) {
    // A reply is usable only as an object whose resultInfo object carries a text or number
    // versionCode. A missing or numeric 0 resultCode passes, while 1, the string "0" and 1e300 do
    // not. A number versionCode becomes short text, so 1.25e1 becomes "12.5". updateMust comes
    // from a number or from the leading digits of a string (" +12abc" gives 12), and true gives 0.
    // packageFileName is the last segment of updateUrl only when SplitFileName finds a file name
    // there.
    const ReplyCase cases[] = {
        {"", false, L"", 0, L""},
        {"{}", false, L"", 0, L""},
        {"not json", false, L"", 0, L""},
        {R"([1,2])", false, L"", 0, L""},
        {R"({"resultCode":0,"resultInfo":null})", false, L"", 0, L""},
        {R"({"resultCode":1,"resultInfo":{"versionCode":"1.2.4"}})", false, L"", 0, L""},
        {R"({"resultCode":"0","resultInfo":{"versionCode":"1.2.4"}})", false, L"", 0, L""},
        {R"({"resultInfo":{"versionCode":"1.2.4","updateUrl":"https://h/p/pkg_1.3.0.zip"}})", true, L"1.2.4",
         0, L"pkg_1.3.0.zip"},
        {R"({"resultCode":0,"resultInfo":{"versionCode":124,"updateMust":"1"}})", true, L"124", 1, L""},
        // Real numbers read as the API client reads them, not in their 17-digit form.
        {R"({"resultCode":0,"resultInfo":{"versionCode":1.1}})", true, L"1.1", 0, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":1.25e1}})", true, L"12.5", 0, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":"1","updateMust":1}})", true, L"1", 1, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":"1","updateMust":true}})", true, L"1", 0, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":"1","updateMust":"0"}})", true, L"1", 0, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":"1","updateMust":" +12abc"}})", true, L"1", 12, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":"1","updateUrl":"https://h/dir/"}})", true, L"1", 0,
         L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":"1","updateUrl":"https://h/dir/latest"}})", true,
         L"1", 0, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":[1]}})", false, L"", 0, L""},
        {R"({"resultCode":0,"resultInfo":{"versionCode":"1","versionDesc":{"a":1}}})", false, L"1", 0, L""},
        {R"({"resultCode":0,"resultInfo":"text"})", false, L"", 0, L""},
        {R"({"resultCode":1e300,"resultInfo":{}})", false, L"", 0, L""},
    };
    // Every field is checked even for refused replies. The versionDesc-object case shows
    // versionCode already set to "1" before the refusal.
    for (const ReplyCase& c : cases) {
        NewVersionInfo info;
        EXPECT_EQ(info.ParseVersionReply(c.reply), c.usable) << c.reply;
        EXPECT_EQ(info.versionCode, c.versionCode) << c.reply;
        EXPECT_EQ(info.updateMust, c.updateMust) << c.reply;
        EXPECT_EQ(info.packageFileName, c.packageFileName) << c.reply;
    }
}

TEST(VersionReply, DescriptionComesThroughTheAnsiCodePage) {
    for (const char* codePage : {"", "GBK"}) {
        // With an empty code page the description keeps every character. Under GBK, characters it
        // cannot map are replaced.
        SetAnsiCodePage(codePage);
        NewVersionInfo info;
        ASSERT_TRUE(info.ParseVersionReply(
            R"({"resultInfo":{"versionCode":"1.2.4","versionDesc":"修复了登录问题 ✓"}})"));
        // GBK has no check mark: it becomes the code page's default character.
        EXPECT_EQ(info.versionDesc, std::string(codePage).empty() ? L"修复了登录问题 ✓" : L"修复了登录问题 ?")
            << codePage;
    }
    // The code page is process-wide, so it is reset for the other tests.
    SetAnsiCodePage("");
}

// Whole strings are compared as UTF-16 text, not as numeric parts. In "1.10.0" against "1.9.0",
// '1' < '9' at the third character, so it is not newer, while "2" beats "10". A longer string with
// an equal prefix is newer, and an empty server string never is. The surrogate case is false
// because 0xD83D < 0xFF01.
TEST(VersionText, ComparesAsText) {
    struct {
        const wchar_t* server;
        const wchar_t* installed;
        bool newer;
    } cases[] = {
        {L"1.2.4", L"1.2.3", true},
        {L"1.2.3", L"1.2.3", false},
        {L"1.10.0", L"1.9.0", false},
        {L"1.2.10", L"1.2.9", false},
        {L"1.2.3.1", L"1.2.3", true},
        {L"1.2", L"1.2.3", false},
        {L"", L"1.1.1", false},
        {L"2", L"10", true},
        // UTF-16 order: a character above U+FFFF (a surrogate pair) sorts before U+FF01.
        {L"\U0001F600", L"\uFF01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsVersionTextNewer(c.server, c.installed), c.newer) << c.server << L" vs " << c.installed;
}

// A result of 1 puts the folder in path and the name in name. A result of 0, for a trailing
// separator or a last segment without '.' such as "latest", keeps path and clears name. A result
// of -1, for an empty string or no separator, leaves both untouched. In the last two cases the
// backslash stays inside the folder or name.
TEST(SplitFileNameTest, FindsFolderAndName) {
    struct {
        const wchar_t* path;
        int result;
        const wchar_t* folder;
        const wchar_t* name;
    } cases[] = {
        {L"", -1, L"", L"keep"},
        {L"https://h/p/", 0, L"https://h/p/", L""},
        {L"C:\\Games\\", 0, L"C:\\Games\\", L""},
        {L"nofolder.zip", -1, L"nofolder.zip", L"keep"},
        {L"https://h/p/pkg_1.3.0.zip", 1, L"https://h/p", L"pkg_1.3.0.zip"},
        {L"https://h/p/latest", 0, L"https://h/p/latest", L""},
        {L"C:\\Games\\Client\\Update.exe", 1, L"C:\\Games\\Client", L"Update.exe"},
        {L"/opt/a\\b/c.dll", 1, L"/opt/a\\b", L"c.dll"},
        {L"https://h/..\\x.zip", 1, L"https://h", L"..\\x.zip"},
    };
    for (const auto& c : cases) {
        std::wstring path = c.path;
        std::wstring name = L"keep";
        EXPECT_EQ(SplitFileName(path, name), c.result) << c.path;
        EXPECT_EQ(path, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(PackageName, OnlyOnePlainName) {
    EXPECT_TRUE(IsPlainFileName(L"pkg_1.3.0.zip"));
    EXPECT_TRUE(IsPlainFileName(L"升级包.zip"));
    for (const std::wstring& name :
         {std::wstring(L""), std::wstring(L"."), std::wstring(L".."), std::wstring(L"..\\x.zip"),
          std::wstring(L"a/b.zip"), std::wstring(L"a\0b.zip", 7)}) {
        EXPECT_FALSE(IsPlainFileName(name)) << WideToUtf8(name);
    }
    // The scheme is matched regardless of case but needs both slashes, so "https:/host" fails.
    EXPECT_TRUE(IsHttpsAddress(L"HTTPS://host/a.zip"));
    EXPECT_FALSE(IsHttpsAddress(L"http://host/a.zip"));
    EXPECT_FALSE(IsHttpsAddress(L"https:/host"));
}

// ".." is refused only as a whole segment, so "a..b.dll", "..." and "x/..y" pass. Names may be up
// to 511 bytes, with 512 refused. A leading separator, a drive prefix such as "C:" and an embedded
// NUL are refused.
TEST(EntryName, RefusesNamesThatLeaveTheStagingFolder) {
    const std::string allowed[] = {"a.dll",    "data/", "data/a.dll", "data\\a.dll",        "中文/说明.txt",
                                   "a..b.dll", "...",   "x/..y",      std::string(511, 'n')};
    for (const std::string& name : allowed)
        EXPECT_TRUE(IsAllowedEntryName(name)) << name.substr(0, 40);
    const std::string refused[] = {"",
                                   "../x",
                                   "..\\x",
                                   "a/../../x",
                                   "a\\..\\x",
                                   "..",
                                   "a/..",
                                   "/abs",
                                   "\\abs",
                                   "C:x",
                                   "c:\\x",
                                   "z:",
                                   std::string("a\0b", 3),
                                   std::string(512, 'n'),
                                   std::string(600, 'n')};
    for (const std::string& name : refused)
        EXPECT_FALSE(IsAllowedEntryName(name)) << name.substr(0, 40);
    // Backslash separators are turned into '/'.
    EXPECT_EQ(EntryPathFromName("data\\sub\\a.dll"), "data/sub/a.dll");
}

// The text depends on both step and code. Steps 3 and 4 share a text for code 0, step 4 separates
// success (code 2) from failure (code 7), and step 0 gives the general failure text.
TEST(ResultTextTest, OneTextPerStepAndCode) {
    EXPECT_EQ(GetResultText(1, 2), L"获取最新版本软件信息失败！");
    EXPECT_EQ(GetResultText(1, 5), L"下载软件压缩包失败！");
    EXPECT_EQ(GetResultText(1, 9), L"下载文件错误！");
    EXPECT_EQ(GetResultText(2, 3), L"获取文件信息失败！");
    EXPECT_EQ(GetResultText(2, 7), L"解压文件失败！");
    EXPECT_EQ(GetResultText(3, 0), L"获取更新文件列表信息失败！");
    EXPECT_EQ(GetResultText(4, 0), L"获取更新文件列表信息失败！");
    EXPECT_EQ(GetResultText(4, 2), L"更新文件成功！");
    EXPECT_EQ(GetResultText(4, 7), L"更新文件失败！");
    EXPECT_EQ(GetResultText(0, 0), L"自动更新失败！");
}

}  // namespace
