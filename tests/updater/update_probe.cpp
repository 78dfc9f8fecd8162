// The child process of the updater tests:
//   update_probe apply <install folder> <package> <step>   unpacks and applies the package, killing
//                                                          itself with SIGKILL after that journal step
//   update_probe download <install folder> <url> <bytes>   downloads with a file-size limit
//   update_probe recover <install folder> - <step>         finishes or undoes an interrupted update
//                                                          as the updater's start does, killing
//                                                          itself with SIGKILL after that step
//   update_probe client <install folder> <report> <step>   the client's start-up check, as a client
//                                                          started from the OstrelPlayer.exe there
//                                                          now; writes "<verdict> <inode>" to report
// Exits with the apply's, the download's or the recovery's result code. The configuration and registry come
// from the environment the test set.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/win/CodePage.h"
#include "platform/win/Process.h"
#include "updater/ClientProcesses.h"
#include "updater/SplitFileName.h"
#include "updater/StartUpCheck.h"
#include "updater/UnzipPackage.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateJournal.h"

int main(int argc, char** argv) {
    if (argc != 5)
        return 100;
    const std::string mode = argv[1];
    SetProgramPathForTests(std::string(argv[2]) + "/Update.exe");
    // Never the clients of whoever else runs on this machine.
    SetClientProcessControlForTests(
        {[](const std::string&) { return std::vector<pid_t>{}; }, [](pid_t) { return true; }});
    if (mode == "apply") {
        CUpdateEngine engine;
        engine.VersionInfo().versionCode = L"1.2.4";
        InstallLayout& layout = engine.Layout();
        if (UnzipPackage(layout.stagingFolder, argv[3], &layout.archiveModes) != UNZIP_DONE)
            return 101;
        if (!layout.BuildUpdateList())
            return 102;
        const int killAt = std::atoi(argv[4]);
        SetJournalStepHookForTests([killAt](int step) {
            if (step == killAt)
                ::raise(SIGKILL);
        });
        const int result = engine.ApplyUpdateList();
        DeleteTree(layout.stagingFolder);
        return result;
    }
    if (mode == "recover") {
        const int killAt = std::atoi(argv[4]);
        SetJournalStepHookForTests([killAt](int step) {
            if (step == killAt)
                ::raise(SIGKILL);
        });
        return RecoverInterruptedUpdate(argv[2]);
    }
    if (mode == "client") {
        const std::string program = std::string(argv[2]) + "/OstrelPlayer.exe";
        const FileIdentity running = IdentityOfFile(program);
        const int killAt = std::atoi(argv[4]);
        SetJournalStepHookForTests([killAt](int step) {
            if (step == killAt)
                ::raise(SIGKILL);
        });
        const StartUpVerdict verdict =
            CheckInstallAtStart(argv[2], program, running, std::chrono::seconds(60));
        std::ofstream(argv[3]) << verdict << " " << running.inode << "\n";
        return verdict;
    }
    if (mode == "download") {
        const rlimit limit{static_cast<rlim_t>(std::atoll(argv[4])),
                           static_cast<rlim_t>(std::atoll(argv[4]))};
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the process
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CUpdateEngine engine;
        NewVersionInfo& info = engine.VersionInfo();
        info.updateUrl = AnsiToWide(argv[3]);
        std::wstring folder = info.updateUrl;
        SplitFileName(folder, info.packageFileName);
        return engine.DownloadPackage();
    }
    return 100;
}
