#include "updater/UnzipPackage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <minizip/unzip.h>

#include "updater/UpdateNotify.h"
#include "updater/ZipEntryName.h"

namespace {

constexpr int kUnixMadeBy = 3;  // the "version made by" host of Unix archivers

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

struct ArchiveCloser {
    unzFile archive;
    ~ArchiveCloser() { unzClose(archive); }
};

// Copies the open entry's data into path. minizip reports damaged deflate data as a negative read on
// every call, and a checksum mismatch only when the entry is closed; both fail the entry, as does a
// size other than the directory's.
int WriteEntry(unzFile archive, const std::string& path, const unz_file_info64& info, mode_t mode,
               std::vector<char>& buffer) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return UNZIP_WRITE_FAILED;
    bool ok = true;
    std::uint64_t total = 0;
    for (;;) {
        const int read = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (read < 0) {
            ok = false;
            break;
        }
        if (read == 0)
            break;
        if (!WriteAll(fd, buffer.data(), static_cast<std::size_t>(read))) {
            ok = false;
            break;
        }
        total += static_cast<std::uint64_t>(read);
    }
    if (ok && mode != 0 && ::fchmod(fd, mode) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    // Closing also checks the CRC, which minizip does only after the data was read to its end.
    const int closed = unzCloseCurrentFile(archive);
    if (!ok || closed != UNZ_OK || total != info.uncompressed_size)
        return UNZIP_WRITE_FAILED;
    return UNZIP_DONE;
}

}  // namespace

int UnzipPackage(const std::string& stagingFolder, const std::string& packagePath,
                 std::set<std::string>* archiveModes) {
    if (packagePath.empty() || stagingFolder.empty())
        return UNZIP_NO_PATH;
    struct stat packageStat {};
    if (::stat(packagePath.c_str(), &packageStat) != 0 || !S_ISREG(packageStat.st_mode))
        return UNZIP_NO_PATH;
    struct stat stagingStat {};
    if (::lstat(stagingFolder.c_str(), &stagingStat) == 0)
        DeleteTree(stagingFolder);
    if (::mkdir(stagingFolder.c_str(), 0755) != 0)
        return UNZIP_NO_STAGING;

    unzFile archive = unzOpen64(packagePath.c_str());
    if (!archive)
        return UNZIP_OPEN_FAILED;
    ArchiveCloser closer{archive};
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK)
        return UNZIP_BAD_ENTRY;
    const std::uint64_t count = global.number_entry;

    std::vector<char> buffer(256 * 1024);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (UpdateCancelRequested())
            return UNZIP_OPEN_FAILED;  // the dialog is closing: stop before the next entry
        if (i > 0 && unzGoToNextFile(archive) != UNZ_OK)
            return UNZIP_BAD_ENTRY;  // the directory ended before its own entry count
        unz_file_info64 info{};
        // One byte more than a usable name, so that a name of 512 bytes or more shows in size_filename
        // instead of being cut silently.
        char nameBuffer[kEntryNameBufferSize + 1] = {};
        if (unzGetCurrentFileInfo64(archive, &info, nameBuffer, kEntryNameBufferSize, nullptr, 0, nullptr,
                                    0) != UNZ_OK) {
            return UNZIP_BAD_ENTRY;
        }
        if (info.size_filename >= kEntryNameBufferSize)
            return UNZIP_BAD_ENTRY;
        const std::string name(nameBuffer, info.size_filename);
        if (!IsAllowedEntryName(name))
            return UNZIP_BAD_ENTRY;
        const bool unixMade = (info.version >> 8) == kUnixMadeBy;
        const mode_t unixMode = unixMade ? static_cast<mode_t>((info.external_fa >> 16) & 0xFFFF) : 0;
        // zip -y stores a link as a small file holding the link's target; only the mode tells.
        if (S_ISLNK(unixMode))
            return UNZIP_BAD_ENTRY;

        if (unzOpenCurrentFile(archive) != UNZ_OK)
            return UNZIP_OPEN_FAILED;
        PostUpdateNotify(UPDATE_PROGRESS, static_cast<int>(70 + (10 * i) / count));

        const std::string path = stagingFolder + "/" + EntryPathFromName(name);
        const char last = name.back();
        if (last == '/' || last == '\\') {
            const std::string folder = path.substr(0, path.size() - 1);
            unzCloseCurrentFile(archive);
            if (::mkdir(folder.c_str(), 0755) != 0)
                return UNZIP_WRITE_FAILED;
            continue;
        }
        // Executable bits and withheld read rights (a private key's 0600) are kept; nothing of the
        // archive's mode makes a file writable for others or unwritable for the user.
        const mode_t mode = (unixMode & 07777) != 0 ? static_cast<mode_t>((unixMode & 0755) | 0600) : 0;
        const int written = WriteEntry(archive, path, info, mode, buffer);
        if (written != UNZIP_DONE)
            return written;
        if (archiveModes && mode != 0)
            archiveModes->insert(path);
    }
    // The staged files are renamed into the install folder later; their data must be on disk by then.
    const int folderFd = ::open(stagingFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::syncfs(folderFd);
        ::close(folderFd);
    }
    return UNZIP_DONE;
}

bool DeleteTree(const std::string& folder) {
    if (folder.empty())
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode)) {
        // A link (or file) where the folder should be goes as itself; its target is never touched.
        ::unlink(folder.c_str());
        return true;
    }
    if (DIR* dir = ::opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            struct stat child {};
            if (::lstat(path.c_str(), &child) != 0)
                continue;
            if (S_ISDIR(child.st_mode))
                DeleteTree(path);
            else
                ::unlink(path.c_str());
        }
    }
    ::rmdir(folder.c_str());
    return true;
}
