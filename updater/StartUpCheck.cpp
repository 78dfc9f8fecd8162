#include "updater/StartUpCheck.h"

#include "updater/InstallLock.h"
#include "updater/UpdateJournal.h"

StartUpVerdict CheckInstallAtStart(const std::string& installFolder, const std::string& programPath,
                                   FileIdentity running, std::chrono::milliseconds wait,
                                   const std::function<bool()>& keepWaiting) {
    const InstallLock lock = InstallLock::WaitAtMost(installFolder, wait, keepWaiting);
    if (!lock.Held() && lock.Busy())
        return START_HAND_OVER;
    // A folder that cannot be locked at all (not readable) has no apply or recovery in it either.
    if (lock.Held())
        SettleLeftJournal(installFolder);
    return IdentityOfFile(programPath) == running ? START_GO_ON : START_AGAIN;
}
