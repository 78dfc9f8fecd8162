/*
 * Finds the running processes whose executable lies in a given folder by reading /proc, and
 * collects back traces of all threads of one process by running gdb in batch mode with its output
 * sent to a file in a temporary folder. A missing gdb, a temporary folder that could not be made,
 * or a gdb that does not finish gives a one-line note instead of the traces.
 */
#include "tests/end-to-end/ProgramStacks.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/end-to-end/ChildProcess.h"
#include "tests/end-to-end/TempFolder.h"

namespace e2e {

namespace fs = std::filesystem;

std::vector<pid_t> ProcessesRunningFrom(const std::string& folder) {
    std::vector<pid_t> found;
    // A trailing slash is added so that folder "/tmp/a" does not match an executable under
    // "/tmp/ab".
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        const std::string exe = fs::read_symlink(it->path() / "exe", linkError).string();
        // Processes whose exe link cannot be read, such as those of other users, are skipped.
        if (!linkError && exe.compare(0, prefix.size(), prefix) == 0)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::string StacksOf(pid_t pid) {
    if (::access("/usr/bin/gdb", X_OK) != 0)
        return "(no gdb to show the stacks of process " + std::to_string(pid) + ")\n";
    // tmp is declared before gdb, so gdb is ended and reaped before the folder holding its output
    // is removed.
    TempFolder tmp;
    ChildProcess gdb;
    ChildOptions options;
    // The program's file by its process: an updater that replaced itself runs from a deleted file.
    options.argv = {"/usr/bin/gdb",
                    "-batch",
                    "-nx",
                    "-ex",
                    "thread apply all bt",
                    "/proc/" + std::to_string(pid) + "/exe",
                    std::to_string(pid)};
    options.outputFile = tmp / "stacks.txt";
    int status = 0;
    if (!tmp.Made() || !gdb.Start(options) || !gdb.Wait(60000, status))
        return "(gdb did not show the stacks of process " + std::to_string(pid) + ")\n";
    // The file is read before tmp removes it on return.
    return ReadTextFile(options.outputFile);
}

}  // namespace e2e
