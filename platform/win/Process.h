// The program's own files and other processes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/win/WinTypes.h"

// The running program's full path and its folder (no trailing separator).
std::string GetProgramPath();
std::string GetProgramFolder();
// Overrides the program's path (tests run code as if installed elsewhere); empty restores it.
void SetProgramPathForTests(const std::string& path);

// The current user's processes whose executable's file name equals exeName (read from /proc/<pid>/exe).
std::vector<pid_t> FindProcessesByName(const std::string& exeName);
// Ends the process and waits until it is gone, at most timeoutMs. True when it is gone.
bool TerminateProcessAndWait(pid_t pid, DWORD timeoutMs);
[[noreturn]] void ExitProcess(UINT exitCode);
