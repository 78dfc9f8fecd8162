#include "platform/win/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win/CodePage.h"

extern char** environ;

namespace {

// Results as the shell gives them: above 32 is success.
constexpr std::intptr_t kStarted = 33;
constexpr std::intptr_t kOpenedAddress = 42;
constexpr std::intptr_t kOutOfMemory = 8;
constexpr std::intptr_t kFileNotFound = 2;
constexpr std::intptr_t kPathNotFound = 3;
constexpr std::intptr_t kBadFormat = 11;
constexpr std::intptr_t kNoAssociation = 31;

struct OpenerSlot {
    std::mutex mutex;
    UrlOpener opener;
};

OpenerSlot& GetOpenerSlot() {
    static OpenerSlot* slot = new OpenerSlot;
    return *slot;
}

bool IsAsciiAlpha(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// "scheme:" with a scheme of two or more characters: an address, not a path.
bool HasScheme(const std::wstring& text) {
    if (text.empty() || !IsAsciiAlpha(text[0])) {
        return false;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L':') {
            return i >= 2;
        }
        if (!IsAsciiAlpha(c) && !(c >= L'0' && c <= L'9') && c != L'+' && c != L'-' && c != L'.') {
            return false;
        }
    }
    return false;
}

// Waits for the child in the background so that it does not stay a zombie.
void ReapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child is reaped when this process ends.
    }
}

// Starts a program with an argument vector and no shell. searchPath: look the program up in PATH.
// Returns 0 or the errno of the failure.
int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
          bool searchPath) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return ENOMEM;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    int error = 0;
    if (!folder.empty()) {
        error = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    // The child inherits no descriptor of ours beyond the standard three, whether or not it was opened
    // close-on-exec (a library's socket, a lock that must die with this process).
    if (error == 0) {
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    // The child starts with no blocked signals and default handlers, whatever this thread has.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (error == 0) {
        error = posix_spawnattr_setsigmask(&attributes, &none);
    }
    if (error == 0) {
        error = posix_spawnattr_setsigdefault(&attributes, &all);
    }
    if (error == 0) {
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = 0;
    if (error == 0) {
        error = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                           : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error == 0) {
        ReapLater(pid);
    }
    return error;
}

bool OpenWithDesktop(const std::string& url) {
    return Spawn("xdg-open", {"xdg-open", url}, "", true) == 0;
}

std::intptr_t StartProgram(const std::wstring& file, const std::wstring& parameters,
                           const std::wstring& folder) {
    const std::string given = WideToUtf8(file);
    std::error_code ec;
    // A relative name is taken from the current folder (never from PATH), also when a working folder is
    // given: the child changes folder before the program is loaded.
    const std::filesystem::path program = std::filesystem::absolute(given, ec);
    if (ec) {
        return kFileNotFound;
    }
    struct stat info {};
    if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || access(program.c_str(), X_OK) != 0) {
        return kFileNotFound;
    }
    std::string workFolder;
    if (!folder.empty()) {
        workFolder = WideToUtf8(folder);
        struct stat folderInfo {};
        if (stat(workFolder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
            return kPathNotFound;
        }
    }
    std::vector<std::string> args;
    args.push_back(given);
    for (const auto& arg : SplitCommandLine(parameters)) {
        args.push_back(WideToUtf8(arg));
    }
    switch (Spawn(program.string(), args, workFolder, false)) {
        case 0:
            return kStarted;
        case ENOMEM:
        case EAGAIN:
            return kOutOfMemory;
        case ENOEXEC:
            return kBadFormat;
        default:
            return kFileNotFound;
    }
}

}  // namespace

std::intptr_t ShellExecuteW(HWND /*owner*/, const std::wstring& operation, const std::wstring& file,
                            const std::wstring& parameters, const std::wstring& folder, int /*showCommand*/) {
    // No operation means the default one, "open".
    if (!operation.empty() && !(operation.size() == 4 && StartsWithNoCase(operation, L"open"))) {
        return kNoAssociation;
    }
    if (file.empty()) {
        return kFileNotFound;
    }
    if (StartsWithNoCase(file, L"http://") || StartsWithNoCase(file, L"https://")) {
        UrlOpener opener;
        {
            OpenerSlot& slot = GetOpenerSlot();
            std::lock_guard<std::mutex> lock(slot.mutex);
            opener = slot.opener;
        }
        const std::string url = WideToUtf8(file);
        const bool started = opener ? opener(url) : OpenWithDesktop(url);
        return started ? kOpenedAddress : kNoAssociation;
    }
    // Other addresses (file:, mailto:, ...) are not opened.
    if (HasScheme(file)) {
        return kFileNotFound;
    }
    return StartProgram(file, parameters, folder);
}

void SetUrlOpener(UrlOpener opener) {
    OpenerSlot& slot = GetOpenerSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.opener = std::move(opener);
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& text) {
    // Blanks and tabs separate arguments outside double quotes. 2n backslashes before a quote give n
    // backslashes and the quote opens or closes a quoted part; 2n+1 give n backslashes and a literal
    // quote; backslashes elsewhere are literal. Inside a quoted part, two quotes give one literal quote.
    std::vector<std::wstring> args;
    std::wstring current;
    bool inArg = false;
    bool quoted = false;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        wchar_t c = text[i];
        if (!quoted && (c == L' ' || c == L'\t')) {
            if (inArg) {
                args.push_back(current);
                current.clear();
                inArg = false;
            }
            ++i;
            continue;
        }
        inArg = true;
        if (c == L'\\') {
            std::size_t count = 0;
            while (i < n && text[i] == L'\\') {
                ++count;
                ++i;
            }
            if (i < n && text[i] == L'"') {
                current.append(count / 2, L'\\');
                if (count % 2 == 1) {
                    current.push_back(L'"');
                    ++i;
                }
            } else {
                current.append(count, L'\\');
            }
            continue;
        }
        if (c == L'"') {
            if (quoted && i + 1 < n && text[i + 1] == L'"') {
                current.push_back(L'"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    if (inArg) {
        args.push_back(current);
    }
    return args;
}

std::wstring QuoteCommandLineArgument(const std::wstring& argument) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // 2n+1 backslashes before a quote give n backslashes and the quote itself.
            text.append(backslashes * 2 + 1, L'\\');
        } else {
            text.append(backslashes, L'\\');
        }
        backslashes = 0;
        text.push_back(c);
    }
    // 2n backslashes before the closing quote give n and leave the quote to close.
    text.append(backslashes * 2, L'\\');
    text.push_back(L'"');
    return text;
}
