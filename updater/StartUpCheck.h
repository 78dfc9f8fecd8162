// The client's side of an interrupted or running update, at its start: it never runs from a program
// file that an undo or a commit replaced.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/win/Process.h"

enum StartUpVerdict : int {
    START_GO_ON,      // the install is settled and the program file is the one this process runs
    START_AGAIN,      // the program file was replaced: start again from it, and end
    START_HAND_OVER,  // an apply or recovery still holds the install after the wait: end, it is theirs
};

// Waits, at most wait and while keepWaiting (when given) says so, for an apply or a recovery that holds
// the install folder; then, holding the folder itself, settles a journal left behind and compares the
// program file at programPath with running, the file this process was started from.
StartUpVerdict CheckInstallAtStart(const std::string& installFolder, const std::string& programPath,
                                   FileIdentity running, std::chrono::milliseconds wait,
                                   const std::function<bool()>& keepWaiting = {});
