/*
 * Ends running client processes through find and terminate functions that tests can replace, and
 * starts a program by path through the shell. The shared override is read under a mutex, and empty
 * functions fall back to the real process calls.
 */
#include "updater/ClientProcesses.h"

#include <mutex>

#include "platform/win/Process.h"
#include "platform/win/Shell.h"

namespace {

constexpr DWORD kEndWaitMs = 5000;

// Guards g_control between the test setter and the readers.
std::mutex g_controlMutex;
ClientProcessControl g_control;

// A copy is made under the lock and empty functions are filled in, so the callers run without
// holding it.
ClientProcessControl CurrentControl() {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    ClientProcessControl control = g_control;
    if (!control.find)
        control.find = [](const std::string& name) { return FindProcessesByName(name); };
    if (!control.terminate)
        control.terminate = [](pid_t pid) { return TerminateProcessAndWait(pid, kEndWaitMs); };
    return control;
}

}  // namespace

void SetClientProcessControlForTests(ClientProcessControl control) {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    g_control = std::move(control);
}

bool StopClientProcesses() {
    const ClientProcessControl control = CurrentControl();
    // Clients left running would hold their files while the install folder is rewritten.
    bool allGone = true;
    for (pid_t pid : control.find(kClientExecutable))
        allGone = control.terminate(pid) && allGone;
    return allGone;
}

bool LaunchProgram(const std::wstring& name, const std::wstring& folder, const std::wstring& parameters,
                   const std::wstring& workingFolder) {
    if (name.empty() || folder.empty())
        return false;
    std::wstring path = folder;
    // folder is not empty here, so back() exists; a '/' is added only if missing.
    if (path.back() != L'/')
        path += L'/';
    path += name;
    // The shell's result is not checked, so true means only that a path was built.
    ShellExecuteW(nullptr, L"open", path, parameters, workingFolder, 5 /* SW_SHOW */);
    return true;
}
