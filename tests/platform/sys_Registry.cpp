/*
 * Tests a registry-style store kept in a file. It holds string and DWORD values under a key and a
 * value name, and reads return optionals that are empty when no value of that type is present. The
 * store file, RegistryPath(), sits in dir_/store, and the tests also read it directly to check its
 * lines, its modes and any leftover files. Cases cover round trips of awkward text and edge
 * numbers, ASCII-only case-insensitive names, the value type, deletion, and unknown lines
 * surviving a rewrite. They also cover concurrent writers in two processes and in two threads, a
 * crash during a rewrite, and how environment variables choose the file.
 */
#include "platform/win/Registry.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "sys_support.h"

namespace {

const std::wstring kKey = L"Software\\OstrelPlayer";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns every name except "." and ".." in readdir order, so callers sort or count the result; a
// folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

class RegistryTest : public SysStoreTest {};

TEST_F(RegistryTest, TextValuesRoundTrip) {
    // The texts are empty text, raw line breaks and tabs, non-ASCII letters with trailing spaces,
    // backslash sequences that must stay literal, an embedded NUL (the count 10 keeps the text
    // after it), a character outside the basic plane, and DEL.
    const std::wstring texts[] = {
        L"",
        L"plain",
        L"line1\nline2\r\nline3\ttab",
        L"中文密码 with spaces  ",
        L"back\\slash \\x41 \\\\ not an escape",
        std::wstring(L"nul\0inside", 10),
        L"\U0001F600 emoji and \x7F delete",
        L"a=b\tc\\d\n",
    };
    int i = 0;
    for (const std::wstring& text : texts) {
        std::wstring name = L"Value" + std::to_wstring(i++);
        ASSERT_TRUE(RegSetString(kKey, name, text));
    }
    i = 0;
    for (const std::wstring& text : texts) {
        std::wstring name = L"Value" + std::to_wstring(i++);
        EXPECT_EQ(RegGetString(kKey, name), text) << i;
    }
    // One value per line: nothing a value holds breaks the file's lines.
    std::string file = ReadFile(RegistryPath());
    // Eight values must give exactly 1 + 8 = 9 newlines in the file, so any line break inside a
    // value must have been stored in encoded form.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1 + static_cast<long>(std::size(texts)));
}

TEST_F(RegistryTest, NumberValuesRoundTrip) {
    // The values cover zero, small numbers, both sides of the top bit and the largest 32-bit
    // value; each is overwritten under the same name and read back at once.
    const DWORD numbers[] = {0, 1, 2, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (DWORD n : numbers) {
        ASSERT_TRUE(RegSetDword(kKey, L"Number", n));
        EXPECT_EQ(RegGetDword(kKey, L"Number"), n);
    }
}

// Nothing has been written yet, so both reads are empty and deleting the value reports false.
TEST_F(RegistryTest, MissingStoreReadsAsEmpty) {
    EXPECT_EQ(RegGetString(kKey, L"Version"), std::nullopt);
    EXPECT_EQ(RegGetDword(kKey, L"Version"), std::nullopt);
    EXPECT_FALSE(RegDeleteValue(kKey, L"Version"));
}

TEST_F(RegistryTest, KeyAndValueNamesCompareWithoutCase) {
    ASSERT_TRUE(RegSetString(L"Software\\OstrelPlayer", L"Version", L"1.2.3"));
    EXPECT_EQ(RegGetString(L"software\\OSTRELPLAYER", L"version"), L"1.2.3");
    // Writing through a key and a name in different case overwrites the same value rather than
    // adding a second one.
    ASSERT_TRUE(RegSetString(L"SOFTWARE\\ostrelplayer", L"VERSION", L"1.2.4"));
    EXPECT_EQ(RegGetString(L"Software\\OstrelPlayer", L"Version"), L"1.2.4");
    // Same name under another key, another name under the same key: separate values.
    ASSERT_TRUE(RegSetString(L"Software\\OstrelPlayer\\OstrelPlayer", L"Version", L"other"));
    ASSERT_TRUE(RegSetString(L"Software\\OstrelPlayer", L"UpdaterVersion", L"1.0.1"));
    EXPECT_EQ(RegGetString(L"Software\\OstrelPlayer", L"Version"), L"1.2.4");
    EXPECT_EQ(RegGetString(L"Software\\OstrelPlayer\\OstrelPlayer", L"Version"), L"other");
    // Case folding covers ASCII only: other letters compare exactly.
    ASSERT_TRUE(RegSetString(kKey, L"Ä", L"upper"));
    // A lowercase ä does not find the uppercase Ä, because only ASCII letters are folded.
    EXPECT_EQ(RegGetString(kKey, L"ä"), std::nullopt);
}

TEST_F(RegistryTest, ValueOfTheOtherTypeReadsAsMissing) {
    // A name holds one value at a time: writing one type replaces the other, and reading the other
    // type gives nullopt rather than a converted value.
    ASSERT_TRUE(RegSetString(kKey, L"AutoLogin", L"5"));
    EXPECT_EQ(RegGetDword(kKey, L"AutoLogin"), std::nullopt);
    ASSERT_TRUE(RegSetDword(kKey, L"AutoLogin", 5));
    EXPECT_EQ(RegGetString(kKey, L"AutoLogin"), std::nullopt);
    EXPECT_EQ(RegGetDword(kKey, L"AutoLogin"), 5u);
    ASSERT_TRUE(RegSetString(kKey, L"AutoLogin", L"text again"));
    EXPECT_EQ(RegGetDword(kKey, L"AutoLogin"), std::nullopt);
    EXPECT_EQ(RegGetString(kKey, L"AutoLogin"), L"text again");
}

TEST_F(RegistryTest, DeleteRemovesOnlyThatValue) {
    ASSERT_TRUE(RegSetString(kKey, L"A", L"1"));
    ASSERT_TRUE(RegSetDword(kKey, L"B", 2));
    // Deletion also matches the name without case. The second delete finds nothing and reports
    // false.
    EXPECT_TRUE(RegDeleteValue(kKey, L"a"));
    EXPECT_EQ(RegGetString(kKey, L"A"), std::nullopt);
    EXPECT_EQ(RegGetDword(kKey, L"B"), 2u);
    EXPECT_FALSE(RegDeleteValue(kKey, L"A"));
}

TEST_F(RegistryTest, StoreAndFolderArePrivate) {
    ASSERT_TRUE(RegSetString(kKey, L"Password", L"v1:secret"));
    // The store file must be 0600 and its folder 0700 once a value has been written.
    EXPECT_EQ(ModeOf(RegistryPath()), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "store"), 0700u);
}

TEST_F(RegistryTest, LinesItDoesNotUnderstandSurviveARewrite) {
    ASSERT_TRUE(RegSetString(kKey, L"A", L"1"));
    {
        // Appends a tab-separated line the store does not define; the next write rewrites the file
        // and must keep that line byte for byte.
        std::ofstream out(RegistryPath(), std::ios::app);
        out << "a line from a newer version\twith\tfields\n";
    }
    ASSERT_TRUE(RegSetString(kKey, L"B", L"2"));
    EXPECT_NE(ReadFile(RegistryPath()).find("a line from a newer version\twith\tfields\n"),
              std::string::npos);
    EXPECT_EQ(RegGetString(kKey, L"A"), L"1");
    EXPECT_EQ(RegGetString(kKey, L"B"), L"2");
}

// Two forked children write 200 values each, one as DWORDs and one as strings, under distinct
// names. All 400 values and the earlier one must be present afterwards.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kPerChild = 200;
    ASSERT_TRUE(RegSetString(kKey, L"Before", L"kept"));
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            bool ok = true;
            for (int i = 0; i < kPerChild; ++i) {
                std::wstring name = L"Child" + std::to_wstring(c) + L"_" + std::to_wstring(i);
                // The write is evaluated before "&& ok", so a failed write does not skip the later
                // ones; the child exits with 1 if any write failed.
                ok = (c == 0 ? RegSetDword(kKey, name, static_cast<DWORD>(i))
                             : RegSetString(kKey, name, std::to_wstring(i))) &&
                     ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(RegGetString(kKey, L"Before"), L"kept");
    int missing = 0;
    for (int i = 0; i < kPerChild; ++i) {
        if (RegGetDword(kKey, L"Child0_" + std::to_wstring(i)) != static_cast<DWORD>(i))
            ++missing;
        if (RegGetString(kKey, L"Child1_" + std::to_wstring(i)) != std::to_wstring(i))
            ++missing;
    }
    EXPECT_EQ(missing, 0);
}

// Two threads of one process write at once, so whatever keeps writers apart must work inside a
// process as well as between processes.
TEST_F(RegistryTest, TwoThreadsWritingAtOnceLoseNothing) {
    constexpr int kPerThread = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                RegSetDword(kKey, L"Thread" + std::to_wstring(t) + L"_" + std::to_wstring(i),
                            static_cast<DWORD>(i));
            }
        });
    }
    for (auto& w : writers)
        w.join();
    int missing = 0;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            if (RegGetDword(kKey, L"Thread" + std::to_wstring(t) + L"_" + std::to_wstring(i)) !=
                static_cast<DWORD>(i)) {
                ++missing;
            }
        }
    }
    EXPECT_EQ(missing, 0);
}

TEST_F(RegistryTest, CrashDuringRewriteLeavesTheOldStore) {
    ASSERT_TRUE(RegSetString(kKey, L"Version", L"1.2.3"));
    std::string before = ReadFile(RegistryPath());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook runs during the rewrite and raises SIGKILL, which cannot be caught, so the
        // child dies mid-write. _exit(0) is reached only if the hook never ran, and the
        // WIFSIGNALED check below catches that.
        SetRegistryRewriteHookForTests([] { ::raise(SIGKILL); });
        RegSetString(kKey, L"Version", L"9.9.9");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(ReadFile(RegistryPath()), before);
    EXPECT_EQ(RegGetString(kKey, L"Version"), L"1.2.3");
    // The crash left its temporary file; the next write works and removes the leftover, and only it.
    std::ofstream(dir_ / "store/.registry.tmp-kept") << "not ours";
    // The four entries are the store, its lock file, the temporary file the crash left and the one
    // planted just above.
    EXPECT_EQ(FolderEntries(dir_ / "store").size(), 4u);
    ASSERT_TRUE(RegSetString(kKey, L"Version", L"1.2.4"));
    EXPECT_EQ(RegGetString(kKey, L"Version"), L"1.2.4");
    auto left = FolderEntries(dir_ / "store");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".registry.tmp-kept", "registry", "registry.lock"}));
}

TEST(RegistryPathTest, EnvironmentChoosesTheFile) {
    struct Case {
        std::optional<std::string> registry;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // A non-empty OSTREL_REGISTRY wins. Otherwise a non-empty, absolute XDG_CONFIG_HOME gives
    // ostrel/registry under it; an empty or relative one falls back to
    // HOME/.config/ostrel/registry.
    const Case cases[] = {
        {"/tmp/r/registry", "/xdg", "/home/u", "/tmp/r/registry"},
        {std::nullopt, "/xdg", "/home/u", "/xdg/ostrel/registry"},
        {"", "/xdg", "/home/u", "/xdg/ostrel/registry"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/ostrel/registry"},
        {std::nullopt, "", "/home/u", "/home/u/.config/ostrel/registry"},
        {std::nullopt, "relative", "/home/u", "/home/u/.config/ostrel/registry"},
    };
    for (const Case& c : cases) {
        EnvGuard registry("OSTREL_REGISTRY", c.registry);
        EnvGuard xdg("XDG_CONFIG_HOME", c.xdg);
        EnvGuard home("HOME", c.home);
        EXPECT_EQ(GetRegistryPath(), c.expected);
    }
}

}  // namespace
