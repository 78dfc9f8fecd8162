// The updater's side of the hand-off with the client: ending running clients, starting the client,
// and the registry values Version and UpdaterVersion.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "updater/VersionValues.h"

inline constexpr const char* kClientExecutable = "OstrelPlayer.exe";

// Ends every running process whose executable is named exactly "OstrelPlayer.exe" and waits, bounded,
// until each is gone, so that its files are released before they are replaced. False when one is
// still running after the wait.
bool StopClientProcesses();

// Replaces how processes are found and ended (tests must not end clients they did not start; an empty
// function restores the real ones).
struct ClientProcessControl {
    std::function<std::vector<pid_t>(const std::string& exeName)> find;
    std::function<bool(pid_t pid)> terminate;
};
void SetClientProcessControlForTests(ClientProcessControl control);

// Starts folder/name with the parameters in the working folder. False only when name or folder is
// empty; whether the start succeeded is not reported.
bool LaunchProgram(const std::wstring& name, const std::wstring& folder, const std::wstring& parameters,
                   const std::wstring& workingFolder);
