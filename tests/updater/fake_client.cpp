// A stand-in for the client, copied into test folders as "OstrelPlayer.exe". Each start records its
// arguments, working folder and inherited descriptors in "started-<pid>.txt" beside itself; what it
// does next is read from "mode" beside itself: "exit" ends at once, "ignore-term" ignores SIGTERM and
// waits, anything else (or none) waits until a signal ends it.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string OwnFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string text(path, static_cast<std::size_t>(n));
    return text.substr(0, text.rfind('/'));
}

std::string InheritedDescriptors() {
    std::string fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return "?";
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(name) <= 2 || std::stoi(name) == own)
            continue;
        char target[4096] = {};
        const ssize_t n = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
        fds += name + "=" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0) + " ";
    }
    ::closedir(dir);
    return fds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = OwnFolder();
    std::string mode;
    std::getline(std::ifstream(folder + "/mode"), mode);
    if (mode == "ignore-term")
        ::signal(SIGTERM, SIG_IGN);
    {
        char cwd[4096] = {};
        if (!::getcwd(cwd, sizeof cwd))
            cwd[0] = '\0';
        std::ostringstream record;
        record << "args:";
        for (int i = 1; i < argc; ++i)
            record << " " << argv[i];
        record << "\ncwd: " << cwd << "\nfds: " << InheritedDescriptors() << "\n";
        const std::string path = folder + "/started-" + std::to_string(::getpid()) + ".txt";
        std::ofstream(path + ".part") << record.str();
        ::rename((path + ".part").c_str(), path.c_str());
    }
    if (mode == "exit")
        return 0;
    for (;;)
        ::pause();
}
