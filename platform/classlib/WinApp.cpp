/*
 * Implements the application object. A process-wide pointer records the first one made, and its
 * name comes from the program file. Profile reads and writes become registry values under a key
 * built from the registry key, that name and a section. Run drives InitInstance and then
 * ExitInstance once, and AfxMessageBox takes its caption and owner from the recorded object.
 */
#include "platform/classlib/WinApp.h"

#include <atomic>

#include "platform/win/CodePage.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"
#include "platform/win/Window.h"

namespace {

// Holds the first live application: a later one never replaces it, and only the recorded one
// clears it.
std::atomic<CWinApp*> g_app{nullptr};

// The program file's name without its extension.
std::wstring NameFromProgramPath(const std::string& path) {
    // Example: "/opt/app/player.bin" gives "player"; ".hidden" stays whole, because a dot at
    // position 0 is not cut.
    std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return Utf8ToWide(name);
}

}  // namespace

CWinApp::CWinApp() : appName_(NameFromProgramPath(GetProgramPath())) {
    CWinApp* expected = nullptr;
    g_app.compare_exchange_strong(expected, this);
}

CWinApp::~CWinApp() {
    CWinApp* expected = this;
    g_app.compare_exchange_strong(expected, nullptr);
}

void CWinApp::SetRegistryKey(const std::wstring& key) {
    registryKey_ = key;
}

std::wstring CWinApp::ProfileKey(const std::wstring& section) const {
    // Example: registry key "Vendor", name "player" and section "Settings" give
    // "Software\Vendor\player\Settings".
    return L"Software\\" + registryKey_ + L"\\" + appName_ + L"\\" + section;
}

std::wstring CWinApp::GetProfileStringW(const std::wstring& section, const std::wstring& entry,
                                        const std::wstring& fallback) {
    if (registryKey_.empty())
        return fallback;
    std::optional<std::wstring> value = RegGetString(ProfileKey(section), entry);
    return value ? *value : fallback;
}

UINT CWinApp::GetProfileIntW(const std::wstring& section, const std::wstring& entry, int fallback) {
    if (registryKey_.empty())
        return static_cast<UINT>(fallback);
    // Only a number value counts; a text value (even "5") reads as missing.
    std::optional<DWORD> value = RegGetDword(ProfileKey(section), entry);
    // A negative fallback wraps when cast, so -1 is returned as 4294967295.
    return value ? static_cast<UINT>(*value) : static_cast<UINT>(fallback);
}

BOOL CWinApp::WriteProfileStringW(const std::wstring& section, const std::wstring& entry,
                                  const std::wstring& value) {
    if (registryKey_.empty())
        return FALSE;
    return RegSetString(ProfileKey(section), entry, value) ? TRUE : FALSE;
}

BOOL CWinApp::WriteProfileInt(const std::wstring& section, const std::wstring& entry, int value) {
    if (registryKey_.empty())
        return FALSE;
    // A negative value is stored as its 32-bit two's-complement pattern and reads back through
    // GetProfileIntW as that unsigned number.
    return RegSetDword(ProfileKey(section), entry, static_cast<DWORD>(value)) ? TRUE : FALSE;
}

int CWinApp::Run() {
    if (started_)
        return -1;
    started_ = true;
    // InitInstance's result is not checked: ExitInstance runs even when InitInstance returns
    // FALSE.
    InitInstance();
    return ExitInstance();
}

CWinApp* AfxGetApp() {
    return g_app.load();
}

int AfxMessageBox(const std::wstring& text, UINT type) {
    CWinApp* app = AfxGetApp();
    // A main window handle that is no longer a window gives a box without an owner.
    HWND owner = app && IsWindow(app->GetMainWnd()) ? app->GetMainWnd() : nullptr;
    return MessageBoxW(owner, text, app ? app->GetAppName() : std::wstring(), type);
}
