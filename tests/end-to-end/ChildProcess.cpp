/*
 * Starts a child program with posix_spawn and talks to it over pipes. Its stdin is either a pipe
 * the parent writes or /dev/null. Its stdout is either a pipe read line by line through ReadLine
 * or a file that also takes stderr. The environment is the parent's, with any entry the caller
 * gives replacing the inherited one of the same name. Wait reaps the child without blocking and
 * records the exit once, so Signal, Running and the destructor afterwards all see it as gone.
 */
#include "tests/end-to-end/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll with a negative timeout would wait with no end once the deadline
// has passed.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The name and its '=' are compared, so an extra "PATH=..." drops the inherited PATH but not
// "PATHX=...". Extras are appended after the kept entries.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra) {
            replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced)
            out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

// The pointers point into the strings' own buffers and end with the null entry posix_spawn needs,
// so texts must outlive the result unchanged.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

// Input is closed first, so a child that reads until end of input can end by itself. Only if it
// has not ended does SIGTERM follow, then SIGKILL after five seconds.
ChildProcess::~ChildProcess() {
    CloseInput();
    if (pid_ > 0 && !exited_) {
        int status = 0;
        Signal(SIGTERM);
        if (!Wait(5000, status)) {
            Signal(SIGKILL);
            Wait(10000, status);
        }
    }
    if (output_ >= 0)
        close(output_);
}

bool ChildProcess::Start(const ChildOptions& options) {
    if (pid_ > 0 || options.argv.empty())
        return false;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (options.inputPipe && pipe2(input, O_CLOEXEC) != 0)
        return false;
    // The pipe for stdout is made only when no output file is given. If it fails, the input pipe
    // already made is closed.
    if (options.outputFile.empty() && pipe2(output, O_CLOEXEC) != 0) {
        if (input[0] >= 0)
            close(input[0]), close(input[1]);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inputPipe) {
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (options.outputFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Once the file is open as descriptor 1, stderr is duplicated from it, so both streams
        // land in the same file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!options.folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    }
    std::vector<std::string> args = options.argv;
    std::vector<std::string> env = MergedEnvironment(options.env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const bool started = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);

    // The parent closes the child's ends of the pipes. ReadLine can then see end of output once
    // the child closes it, and the child sees end of input after CloseInput.
    if (input[0] >= 0)
        close(input[0]);
    if (output[1] >= 0)
        close(output[1]);
    if (!started) {
        if (input[1] >= 0)
            close(input[1]);
        if (output[0] >= 0)
            close(output[0]);
        return false;
    }
    pid_ = pid;
    input_ = input[1];
    output_ = output[0];
    return true;
}

// Returns a line without its newline and keeps the rest buffered for the next call. Gives false on
// timeout, at end of output, or when stdout went to a file.
bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return true;
        }
        if (output_ < 0)
            return false;
        pollfd p{output_, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0)
            return false;
        char chunk[4096];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

bool ChildProcess::Signal(int signal) {
    return pid_ > 0 && !exited_ && kill(pid_, signal) == 0;
}

// Checks every 20 ms, and a timeout of 0 checks once. After the exit is seen, the saved status
// comes back without another waitpid.
bool ChildProcess::Wait(int timeoutMs, int& status) {
    if (pid_ <= 0)
        return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!exited_) {
        pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            break;
        }
        if (done < 0 || RemainingMs(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    status = status_;
    return true;
}

// False before Start and once the child has exited. The Wait call also reaps a child that has just
// ended.
bool ChildProcess::Running() {
    int status = 0;
    return pid_ > 0 && !Wait(0, status);
}

std::string DescribeStatus(int status) {
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace e2e
