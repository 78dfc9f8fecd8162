// The release package: the input is written as the downloaded zip file and unpacked into a fresh
// staging folder inside an install folder, as the updater does.
// Oracle: nothing outside the staging folder is created, changed or removed (a file of the install
// folder, a folder beside it, the package itself), the staging folder holds only plain files and
// folders, no crash, and no unbounded allocation (the shared limits) or write (a file size limit).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "updater/UnzipPackage.h"

namespace {

namespace fs = std::filesystem;

// Inputs above this are not unpacked: with deflate's ratio they could fill the memory file system.
constexpr std::size_t kMaxInput = 64 * 1024;

std::string Describe(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "gone";
    std::ostringstream out;
    out << std::oct << st.st_mode << ' ';
    if (S_ISLNK(st.st_mode))
        out << "-> " << fs::read_symlink(path).string();
    else if (S_ISREG(st.st_mode))
        out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
}

// Every path below root but those below skip, with its mode and content.
std::map<std::string, std::string> Snapshot(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        tree[it->path().string()] = Describe(it->path());
    }
    return tree;
}

bool OnlyFilesAndFolders(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::file_status status = it->symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            return false;
    }
    return true;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A write past the limit fails (EFBIG) instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16 << 20, 16 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput)
        return 0;
    const fs::path root = fuzz::ScratchFolder() / "package";
    fs::remove_all(root);
    const fs::path install = root / "install";
    const fs::path staging = install / "tmp";
    fs::create_directories(install / "skin");
    fs::create_directories(root / "outside");
    WriteText(install / "OstrelPlayer.exe", "installed client");
    WriteText(install / "skin" / "main.xml", "installed skin");
    WriteText(root / "outside" / "passwd", "not the updater's");
    fs::create_symlink("../outside", install / "linked");
    const fs::path package = install / "tmp.download" / "package.zip";
    fs::create_directories(package.parent_path());
    fuzz::WriteFile(package, data, size);

    const auto before = Snapshot(root, staging);
    const int result = UnzipPackage(staging.string(), package.string());
    fuzz::Check(result >= 0 && result <= 5, "a result code of the table");
    fuzz::Check(Snapshot(root, staging) == before, "nothing outside the staging folder changed");
    fuzz::Check(OnlyFilesAndFolders(staging), "the staging folder holds only files and folders");
    fs::remove_all(root);
    return 0;
}
