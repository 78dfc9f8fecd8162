// The class library's application object: one per program, its start routine called once.
#pragma once

#include <string>

#include "platform/win/WinTypes.h"

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The start routine. Its return value is ignored: the program ends when it returns.
    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return 0; }

    // Profile values live under the current user's "Software\<registry key>\<application name>\<section>".
    // Texts are registry strings, numbers 32-bit registry numbers; a value of the other kind, a missing
    // value or an unnamed registry key reads as the fallback, and writes fail without a registry key.
    void SetRegistryKey(const std::wstring& key);
    const std::wstring& GetRegistryKey() const { return registryKey_; }
    // The program file's name without its extension.
    const std::wstring& GetAppName() const { return appName_; }
    void SetAppNameForTests(const std::wstring& name) { appName_ = name; }

    std::wstring GetProfileStringW(const std::wstring& section, const std::wstring& entry,
                                   const std::wstring& fallback = L"");
    UINT GetProfileIntW(const std::wstring& section, const std::wstring& entry, int fallback);
    BOOL WriteProfileStringW(const std::wstring& section, const std::wstring& entry,
                             const std::wstring& value);
    BOOL WriteProfileInt(const std::wstring& section, const std::wstring& entry, int value);

    // The program's main window: the owner of the class library's message boxes.
    void SetMainWnd(HWND hwnd) { mainWnd_ = hwnd; }
    HWND GetMainWnd() const { return mainWnd_; }

    // Runs InitInstance once, then ExitInstance. Returns ExitInstance's code; -1 on later calls.
    int Run();

private:
    std::wstring ProfileKey(const std::wstring& section) const;

    std::wstring registryKey_;
    std::wstring appName_;
    bool started_ = false;
    HWND mainWnd_ = nullptr;
};

// The one application object (the first made and still alive), or null.
CWinApp* AfxGetApp();
// The class library's message box: caption is the application's name, owner the main window (disabled
// while the box is open), when there is one.
int AfxMessageBox(const std::wstring& text, UINT type = 0);
