// The program's own files and other processes.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

// The running program's full path and its folder (no trailing separator).
std::string GetProgramPath();
std::string GetProgramFolder();
// Overrides the program's path (tests run code as if installed elsewhere); empty restores it.
void SetProgramPathForTests(const std::string& path);

// Which file a path holds: its device and inode (the path itself, not a link's target; none when
// nothing is there).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOfFile(const std::string& path);
// The file the running program was started from, even when its path has since been given another file
// (with a path set for tests: the file that path holds now).
FileIdentity GetRunningProgramIdentity();

// The current user's processes (real user id) whose executable's file name equals exeName exactly
// (read from /proc/<pid>/exe, so names longer than 15 characters are found; a deleted executable
// still counts under its name).
std::vector<pid_t> FindProcessesByName(const std::string& exeName);
// Ends the process and waits until it is gone: SIGTERM, at most timeoutMs, then SIGKILL and at most
// two seconds more. Our own child is reaped. True when it is gone (also when it was gone already);
// false for pid 0 or below.
bool TerminateProcessAndWait(pid_t pid, DWORD timeoutMs);
// Flushes standard output streams and ends the process at once (no exit handlers, no destructors).
[[noreturn]] void ExitProcess(UINT exitCode);
