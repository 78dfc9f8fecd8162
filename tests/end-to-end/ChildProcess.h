// A program started by a test: argument vector, extra environment, working folder, its input as a pipe
// the test can close, its output as a pipe read line by line or in a file. Ended and reaped when the
// object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // "NAME=value": added to this process's environment or replacing
    std::string folder;             // working folder; empty: this process's
    std::string outputFile;         // stdout and stderr go here; empty: stdout is a pipe for ReadLine
    bool inputPipe = false;         // stdin is a pipe (CloseInput ends it); else /dev/null
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // closes the input, then SIGTERM, then SIGKILL, and reaps
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const ChildOptions& options);
    pid_t Pid() const { return pid_; }

    // The next line of the output pipe without its newline; false at its end or after timeoutMs.
    bool ReadLine(std::string& line, int timeoutMs);
    void CloseInput();
    bool Signal(int signal);
    // Waits for the exit. False when it is still running after timeoutMs; status is waitpid's.
    bool Wait(int timeoutMs, int& status);
    bool Running();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool exited_ = false;
    int status_ = 0;
};

// "exit 0", "exit 3", "signal 11": a waitpid status for messages.
std::string DescribeStatus(int status);

}  // namespace e2e
