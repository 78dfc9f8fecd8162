// Starting programs and opening addresses, command-line splitting, the program's arguments.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "WinTestSupport.h"
#include "platform/win/CodePage.h"
#include "platform/win/CommandLine.h"
#include "platform/win/Shell.h"

namespace fs = std::filesystem;
using wintest::WaitFor;

namespace {

// A fresh folder for one test, removed afterwards.
struct TempFolder {
    // mkdtemp replaces the XXXXXX in the pattern with a unique name and creates the folder.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "win-shell-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing if the removal fails.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Sets an environment variable for the scope (the started programs inherit it).
struct EnvScope {
    EnvScope(const char* name, const std::string& value) : name_(name) {
        // Remembers any earlier value so the destructor can restore it; a variable that was unset
        // is removed again instead.
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        if (hadOld_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

// Widens each byte to one wchar_t, which is right only for ASCII. It is used for probe paths and
// temp folders, while wide text is written as wide literals.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// What the probe wrote: its working folder, then its arguments.
std::vector<std::string> ReadProbe(const fs::path& file) {
    std::vector<std::string> fields;
    // Gives an empty list if the probe never writes its file. The fields are NUL-separated: the
    // working folder, argv[0], then the arguments.
    if (!WaitFor([&] { return fs::exists(file); })) {
        return fields;
    }
    std::ifstream in(file, std::ios::binary);
    std::string field;
    while (std::getline(in, field, '\0')) {
        fields.push_back(field);
    }
    return fields;
}

// Child processes of this process that have ended but were not waited for.
int ZombieChildren() {
    int zombies = 0;
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    // Entries in /proc that are not processes have no readable stat and are skipped below.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...
        auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // close + 2 skips the ") " before the state field.
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (state == "Z" && ppid == self) {
            ++zombies;
        }
    }
    return zombies;
}

}  // namespace

TEST(SplitCommandLine, FollowsTheCommandLineRules) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"", {}},
        {L"   \t ", {}},
        {L"UpdateBegin", {L"UpdateBegin"}},
        {L"a b\tc", {L"a", L"b", L"c"}},
        {L"  lead  and  trail  ", {L"lead", L"and", L"trail"}},
        {L"\"with space\" next", {L"with space", L"next"}},
        {L"pre\"mid dle\"post", {L"premid dlepost"}},
        {L"\"\"", {L""}},
        {L"a \"\" b", {L"a", L"", L"b"}},
        {L"say \\\"hi\\\"", {L"say", L"\"hi\""}},
        {L"C:\\dir\\file", {L"C:\\dir\\file"}},
        {L"\"C:\\dir with space\\\\\" x", {L"C:\\dir with space\\", L"x"}},
        {L"a\\\\\\\"b", {L"a\\\"b"}},
        {L"\"a\"\"b\"", {L"a\"b"}},
        {L"\"unclosed quote", {L"unclosed quote"}},
        {L"中文 参数", {L"中文", L"参数"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.text), c.args) << std::string(c.text.begin(), c.text.end());
    }
}

// Arguments quoted for a command line split back to exactly themselves, alone and side by side, and a
// started program gets them so.
const std::wstring kQuotingCases[] = {
    L"http://l\\",
    L"http://l\\\\",
    L"http://127.0.0.1/a b\\",
    L"\\\\server\\share\\",
    L"a\"b",
    L"a\\\"b",
    L"\"",
    L"\"\"",
    L"\\\"",
    L"",
    L" ",
    L"tab\there",
    L"C:\\dir\\file",
    L"中文\\",
};

TEST(QuoteCommandLineArgument, SplitsBackToTheArgument) {
    std::wstring joined;
    std::vector<std::wstring> all;
    for (const std::wstring& arg : kQuotingCases) {
        // Each quoted argument alone splits back to exactly one argument equal to the original,
        // the empty one included.
        const std::wstring quoted = QuoteCommandLineArgument(arg);
        EXPECT_EQ(SplitCommandLine(quoted), std::vector<std::wstring>{arg})
            << std::string(quoted.begin(), quoted.end());
        // Joined with spaces, they split back to the whole list, so no quoting runs into its
        // neighbour.
        joined += quoted + L" ";
        all.push_back(arg);
    }
    EXPECT_EQ(SplitCommandLine(joined), all);
    EXPECT_EQ(QuoteCommandLineArgument(L"http://l\\"), L"\"http://l\\\\\"");
    // A backslash that is not followed by a quote stays single.
    EXPECT_EQ(QuoteCommandLineArgument(L"a\\b"), L"\"a\\b\"");
}

TEST(QuoteCommandLineArgument, StartedProgramGetsTheArgumentsAsQuoted) {
    TempFolder temp;
    const fs::path out = temp.path / "out";
    EnvScope env("SHELL_PROBE_OUT", out.string());
    std::wstring parameters;
    for (const std::wstring& arg : kQuotingCases)
        parameters += QuoteCommandLineArgument(arg) + L" ";
    // A ShellExecute result above 32 means success, and this one returns 33.
    ASSERT_EQ(ShellExecuteW(nullptr, L"open", Wide(SHELL_PROBE_PATH), parameters, L"", 5), 33);
    const auto fields = ReadProbe(out);
    // Two more than the cases, for the working folder and argv[0] ahead of the arguments.
    ASSERT_EQ(fields.size(), std::size(kQuotingCases) + 2);
    for (std::size_t i = 0; i < std::size(kQuotingCases); ++i)
        EXPECT_EQ(Utf8ToWide(fields[i + 2]), kQuotingCases[i]) << i;
}

TEST(CommandLine, ArgumentsAreConvertedFromUtf8) {
    std::string program = "/opt/程序/OstrelPlayer.exe";
    std::string first = "UpdateBegin";
    std::string second = "é ü";
    char* argv[] = {program.data(), first.data(), second.data(), nullptr};
    // Each argv entry is read as UTF-8, including the program path and the accented argument.
    SetCommandLineArgs(3, argv);
    EXPECT_EQ(GetCommandLineArgs(),
              (std::vector<std::wstring>{L"/opt/程序/OstrelPlayer.exe", L"UpdateBegin", L"é ü"}));
    // The wide overload replaces the whole list.
    SetCommandLineArgs(std::vector<std::wstring>{L"only"});
    EXPECT_EQ(GetCommandLineArgs(), std::vector<std::wstring>{L"only"});
}

// The started program gets its argument vector (no shell in between) and its working folder.
TEST(ShellExecute, StartsTheProgramWithArgumentsAndFolder) {
    TempFolder temp;
    const fs::path spaced = temp.path / "folder with spaces";
    fs::create_directories(spaced);
    // Both the folder and the program name contain spaces, so the path is passed whole and not
    // split.
    const fs::path probeCopy = spaced / "probe program";
    fs::copy_file(SHELL_PROBE_PATH, probeCopy);
    // owner_all adds the execute bit to the copy.
    fs::permissions(probeCopy, fs::perms::owner_all);
    const fs::path work = temp.path / "work dir";
    fs::create_directories(work);
    // An empty folder argument is expected to leave the program in this current folder.
    const fs::path current = fs::current_path();

    struct Case {
        const char* name;
        std::wstring file;
        std::wstring parameters;
        std::wstring folder;
        std::string expectedFolder;
        std::vector<std::string> expectedArgs;  // after argv[0]
    } cases[] = {
        {"no parameters", Wide(SHELL_PROBE_PATH), L"", L"", current.string(), {}},
        {"plain words",
         Wide(SHELL_PROBE_PATH),
         L"UpdateBegin two",
         L"",
         current.string(),
         {"UpdateBegin", "two"}},
        {"quoted and escaped",
         Wide(SHELL_PROBE_PATH),
         L"\"a b\" c\\\"d",
         Wide(work.string()),
         work.string(),
         {"a b", "c\"d"}},
        {"no shell",
         Wide(SHELL_PROBE_PATH),
         L"$(touch pwned) ; `id` | *",
         Wide(work.string()),
         work.string(),
         {"$(touch", "pwned)", ";", "`id`", "|", "*"}},
        {"path with spaces", Wide(probeCopy.string()), L"x", Wide(work.string()), work.string(), {"x"}},
        {"wide text", Wide(SHELL_PROBE_PATH), L"参数", L"", current.string(), {"参数"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A separate output file for each case, so a file left by an earlier case cannot satisfy
        // ReadProbe.
        const fs::path out = temp.path / ("out" + std::to_string(n++));
        EnvScope env("SHELL_PROBE_OUT", out.string());
        std::wstring file = c.file;
        EXPECT_EQ(ShellExecuteW(nullptr, L"open", file, c.parameters, c.folder, 5), 33) << c.name;
        auto fields = ReadProbe(out);
        // At least the working folder and argv[0] must be present before the arguments can be
        // sliced off.
        ASSERT_GE(fields.size(), 2u) << c.name;
        EXPECT_EQ(fields[0], c.expectedFolder) << c.name;
        std::vector<std::string> args(fields.begin() + 2, fields.end());
        EXPECT_EQ(args, c.expectedArgs) << c.name;
    }
    // The "no shell" case passed $(touch pwned) as plain words. A pwned file in either folder
    // would mean a shell had run them.
    EXPECT_FALSE(fs::exists(work / "pwned"));
    EXPECT_FALSE(fs::exists(current / "pwned"));
}

TEST(ShellExecute, ARelativeNameIsTakenFromTheCurrentFolder) {
    TempFolder temp;
    fs::copy_file(SHELL_PROBE_PATH, temp.path / "Update.exe");
    const fs::path work = temp.path / "elsewhere";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    // The relative name is resolved from this current folder, while the program runs in a
    // different working folder.
    fs::current_path(temp.path);
    const fs::path out = temp.path / "out";
    EnvScope env("SHELL_PROBE_OUT", out.string());
    std::intptr_t result = ShellExecuteW(nullptr, L"open", L"Update.exe", L"", Wide(work.string()), 5);
    // Restored right after the call, before any expectation can fail and return early while the
    // process is still in the temp folder.
    fs::current_path(before);
    EXPECT_EQ(result, 33);
    auto fields = ReadProbe(out);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0], work.string());
    // argv[0] is the name as given, not the resolved path.
    EXPECT_EQ(fields[1], "Update.exe");
}

TEST(ShellExecute, FailuresStartNothing) {
    TempFolder temp;
    const fs::path plain = temp.path / "not-executable";
    std::ofstream(plain) << "data";
    // Read and write only, without execute, so starting it must fail.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> opened;
    // Records every address handed over. The check that it stays empty shows that none of these
    // failures reached the opener.
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        const char* name;
        std::wstring operation;
        std::wstring file;
        std::wstring folder;
        std::intptr_t result;
    } cases[] = {
        {"missing program", L"open", Wide((temp.path / "missing").string()), L"", 2},
        {"not executable", L"open", Wide(plain.string()), L"", 2},
        {"a folder", L"open", Wide(temp.path.string()), L"", 2},
        {"empty file", L"open", L"", L"", 2},
        {"file address", L"open", L"file:///bin/true", L"", 2},
        {"mail address", L"open", L"mailto:someone@example.com", L"", 2},
        {"no scheme", L"open", L"www.example.com", L"", 2},
        {"missing working folder", L"open", Wide(SHELL_PROBE_PATH), Wide((temp.path / "nowhere").string()),
         3},
        {"unknown operation", L"print", Wide(SHELL_PROBE_PATH), L"", 31},
        {"unknown operation on address", L"edit", L"https://example.com/", L"", 31},
    };
    for (const auto& c : cases) {
        // Results of 32 and below are failures: 2 for each unusable target, 3 for a missing
        // working folder, 31 for an unknown operation.
        EXPECT_EQ(ShellExecuteW(nullptr, c.operation, c.file, L"", c.folder, 5), c.result) << c.name;
    }
    EXPECT_TRUE(opened.empty());
    // Puts back the default opener for the tests that follow.
    SetUrlOpener({});
}

TEST(ShellExecute, WebAddressesGoToTheOpenerAsOneArgument) {
    std::vector<std::string> opened;
    bool answer = true;
    SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return answer;
    });
    struct Case {
        std::wstring operation;
        std::wstring file;
        std::string url;
    } cases[] = {
        {L"open", L"http://127.0.0.1:8680/pay?a=1&b=2", "http://127.0.0.1:8680/pay?a=1&b=2"},
        {L"open", L"https://example.com/a b;c|d", "https://example.com/a b;c|d"},
        {L"", L"HTTPS://example.com/", "HTTPS://example.com/"},
        {L"OPEN", L"https://example.com/中文", "https://example.com/中文"},
    };
    for (const auto& c : cases) {
        opened.clear();
        // The address reaches the opener as one whole string and the parameters are not added. An
        // empty operation and an upper-case OPEN both count as open.
        EXPECT_EQ(ShellExecuteW(nullptr, c.operation, c.file, L"ignored", L"", 5), 42) << c.url;
        EXPECT_EQ(opened, std::vector<std::string>{c.url});
    }
    answer = false;
    // An opener that answers false makes the call fail with 31.
    EXPECT_EQ(ShellExecuteW(nullptr, L"open", L"https://example.com/", L"", L"", 5), 31);
    SetUrlOpener({});
}

// The default opener starts "xdg-open" from PATH with the address as its one argument.
TEST(ShellExecute, DefaultOpenerRunsXdgOpenFromPath) {
    TempFolder temp;
    const fs::path out = temp.path / "opened";
    const fs::path script = temp.path / "xdg-open";
    {
        std::ofstream file(script);
        // The script writes $#|$1 to a .part file and then moves it into place, so the WaitFor
        // below never reads a half-written file.
        file << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << out.string() << ".part\"\nmv \""
             << out.string() << ".part\" \"" << out.string() << "\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    // An empty opener selects the default one, which is the subject here.
    SetUrlOpener({});
    {
        // The temp folder comes first in PATH, so this script is found before any other xdg-open.
        EnvScope path("PATH", temp.path.string() + ":/usr/bin:/bin");
        EXPECT_EQ(ShellExecuteW(nullptr, L"open", L"https://example.com/x y?q=$(id)", L"", L"", 5), 42);
    }
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "1" shows the script got one argument, and the spaces and $(id) arrived as literal text.
    EXPECT_EQ(text, "1|https://example.com/x y?q=$(id)");

    TempFolder empty;
    // With no xdg-open anywhere on PATH, the default opener fails with 31.
    EnvScope path("PATH", empty.path.string());
    EXPECT_EQ(ShellExecuteW(nullptr, L"open", L"https://example.com/", L"", L"", 5), 31);
}

TEST(ShellExecute, StartedProgramsAreReaped) {
    TempFolder temp;
    for (int i = 0; i < 3; ++i) {
        const fs::path out = temp.path / ("out" + std::to_string(i));
        EnvScope env("SHELL_PROBE_OUT", out.string());
        ASSERT_EQ(ShellExecuteW(nullptr, L"open", Wide(SHELL_PROBE_PATH), L"", L"", 5), 33);
        // Waits for each probe's output, so each program has run before reaping is checked.
        ASSERT_EQ(ReadProbe(out).size(), 2u);
    }
    // Polled, because the children may end and be reaped only after the calls return.
    EXPECT_TRUE(WaitFor([] { return ZombieChildren() == 0; }));
}
