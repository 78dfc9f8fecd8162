/*
 * Opens a stored web address in the user's browser and reports any failure. OnClicked calls
 * ShellOpenUrl. ShellOpenUrl first filters the text through WebAddress, then hands it to the
 * desktop's opener. If the opener returns 32 or less, it reads the .htm file type's open command
 * from the registry and starts that program itself, with the address as the last quoted argument.
 * A final result of 32 or less leads to a warning beep and a message box whose text comes from
 * OpenErrorText.
 */
#include "ui/HyperLink.h"

#include <cwctype>
#include <mutex>
#include <vector>

#include "platform/classlib/WinApp.h"
#include "platform/win/Registry.h"
#include "platform/win/Shell.h"

namespace {

// Returned when the address is refused or the browser command is empty; OpenErrorText maps 2 to
// its file-not-found text.
constexpr std::intptr_t kFileNotFound = 2;
// Registry values longer than this many characters are cut to this length by ReadRegistryDefault.
constexpr std::size_t kMaxRegistryText = 260;
constexpr UINT kIconExclamation = MB_ICONWARNING;

// Holds the test beep handler; the mutex lets SetBeepHandlerForTests and Beep run on different
// threads.
struct BeepSlot {
    std::mutex mutex;
    std::function<void(UINT)> handler;
};

BeepSlot& Beeps() {
    // Allocated once and never deleted, so the slot is never destroyed and stays usable while
    // other statics are torn down at exit.
    static BeepSlot* slot = new BeepSlot;
    return *slot;
}

// Compares only the first prefix.size() characters, lowering both sides with towlower; text
// shorter than the prefix never matches.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(text[i])) != std::towlower(static_cast<wint_t>(prefix[i])))
            return false;
    }
    return true;
}

}  // namespace

const wchar_t* const CHyperLink::kClassesRoot = L"Software\\Classes";

std::optional<std::wstring> CHyperLink::WebAddress(const std::wstring& url) {
    std::wstring address = url;
    if (StartsWithNoCase(address, L"www."))
        address = L"http://" + address;
    std::size_t hostStart = 0;
    if (StartsWithNoCase(address, L"http://")) {
        hostStart = 7;
    } else if (StartsWithNoCase(address, L"https://")) {
        hostStart = 8;
    } else {
        return std::nullopt;
    }
    if (address.size() == hostStart || address[hostStart] == L'/' || address[hostStart] == L'\\')
        return std::nullopt;
    // The address travels as one quoted argument: a quote or a control character could end it early.
    for (wchar_t c : address) {
        // Below 0x20 covers tab, newline and the other C0 controls; 0x7F is DEL.
        if (c == L'"' || c < 0x20 || c == 0x7F)
            return std::nullopt;
    }
    return address;
}

void CHyperLink::OnClicked() {
    m_overControl = false;
    const std::intptr_t result = ShellOpenUrl(m_url, SW_SHOW);
    // Opener results above 32 mean success, so m_visited reflects only the outcome of the latest
    // click.
    m_visited = result > 32;
    if (!m_visited) {
        Beep(kIconExclamation);
        ReportOpenError(result);
    }
}

std::intptr_t CHyperLink::ShellOpenUrl(const std::wstring& url, int showCommand) {
    const std::optional<std::wstring> address = WebAddress(url);
    if (!address)
        return kFileNotFound;
    // The first try passes the whole checked address to the opener, with empty parameters and
    // directory.
    const std::intptr_t shellResult = ShellExecuteW(nullptr, L"open", *address, L"", L"", showCommand);
    if (shellResult > 32)
        return shellResult;

    std::wstring fileType;
    // Fallback: the default value of .htm under Software\Classes names a file type, and that
    // type's shell\open\command holds the browser command line.
    if (ReadRegistryDefault(kClassesRoot, L".htm", fileType) != 0)
        return shellResult;
    std::wstring command;
    if (ReadRegistryDefault(kClassesRoot, fileType + L"\\shell\\open\\command", command) != 0)
        return shellResult;
    // The command is cut at its placeholder, the quoted form first, so 'browser.exe -x "%1"'
    // becomes 'browser.exe -x '; with no placeholder the whole command is kept and the address is
    // appended to it.
    std::size_t cut = command.find(L"\"%1\"");
    if (cut == std::wstring::npos)
        cut = command.find(L"%1");
    if (cut != std::wstring::npos)
        command.erase(cut);

    // The browser is started with an argument vector (program, its own arguments, the address);
    // nothing of it goes through a shell. Each argument is quoted so that it splits back to itself:
    // an address ending in a backslash stays the address that was checked.
    const std::vector<std::wstring> words = SplitCommandLine(command);
    if (words.empty())
        return kFileNotFound;
    std::wstring parameters;
    // words[0] is the program; words 1 onward are quoted again and joined with spaces, ahead of
    // the address.
    for (std::size_t i = 1; i < words.size(); ++i)
        parameters += QuoteCommandLineArgument(words[i]) + L" ";
    parameters += QuoteCommandLineArgument(*address);
    return ShellExecuteW(nullptr, L"open", words[0], parameters, L"", showCommand);
}

long CHyperLink::ReadRegistryDefault(const std::wstring& rootKey, const std::wstring& subKey,
                                     std::wstring& out) {
    // Reads the unnamed default value of rootKey\subKey; a missing value returns 2, and success
    // returns 0.
    const std::optional<std::wstring> value = RegGetString(rootKey + L"\\" + subKey, L"");
    if (!value)
        return static_cast<long>(kFileNotFound);
    out = value->substr(0, kMaxRegistryText);
    return 0;
}

// Maps an opener result of 32 or less to message-box text, where newlines break the box's lines;
// any unlisted value is shown as its number.
std::wstring CHyperLink::OpenErrorText(std::intptr_t value) {
    switch (value) {
        case 0:
            return L"The operating system is out\nof memory or resources.";
        case 2:
            return L"The specified file was not found.";
        case 3:
            return L"The specified path was not found.";
        case 5:
            return L"The operating system denied\naccess to the specified file.";
        case 8:
            return L"There was not enough memory to complete the operation.";
        case 11:
            return L"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
        case 26:
            return L"A sharing violation occurred. ";
        case 27:
            return L"The filename association is\nincomplete or invalid.";
        case 28:
            return L"The DDE transaction could not\nbe completed because the request timed out.";
        case 29:
            return L"The DDE transaction failed.";
        case 30:
            return L"The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
                   L"processed.";
        case 31:
            return L"There is no application associated\nwith the given filename extension.";
        case 32:
            return L"The specified dynamic-link library was not found.";
        default:
            return L"Unknown Error (" + std::to_wstring(value) + L") occurred.";
    }
}

void CHyperLink::ReportOpenError(std::intptr_t value) {
    const std::wstring text = OpenErrorText(value);
    // Beep does nothing unless a test handler is installed.
    Beep(kIconExclamation);
    AfxMessageBox(text, kIconExclamation);
}

void CHyperLink::SetBeepHandlerForTests(std::function<void(UINT)> handler) {
    BeepSlot& slot = Beeps();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.handler = std::move(handler);
}

void CHyperLink::Beep(UINT type) {
    std::function<void(UINT)> handler;
    {
        BeepSlot& slot = Beeps();
        std::lock_guard<std::mutex> lock(slot.mutex);
        // The handler is copied under the lock and called outside it, so a handler that calls
        // SetBeepHandlerForTests does not deadlock on the mutex.
        handler = slot.handler;
    }
    if (handler)
        handler(type);
}
