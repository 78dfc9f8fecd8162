// What a program under test was doing when its test failed: the debugger's back traces of all its
// threads, for a program that hangs or no longer answers input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// The processes of this user whose executable lies in folder.
std::vector<pid_t> ProcessesRunningFrom(const std::string& folder);
// The back traces of every thread of the process, from gdb; a note instead when gdb is missing.
std::string StacksOf(pid_t pid);

}  // namespace e2e
