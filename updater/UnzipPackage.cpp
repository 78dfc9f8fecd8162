#include "updater/UnzipPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <minizip/unzip.h>

#include "updater/DiskSync.h"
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

std::uint32_t LittleEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// minizip reads the ZIP64 extra field only when a 32-bit size equals (unsigned long)-1, which on 64-bit
// Linux it never does: its 64-bit entry information keeps 4294967295 for sizes held there (zip -fz,
// entries over 4 GiB). The sizes are read from the entry's extra field here instead.
void ApplyZip64Sizes(unz_file_info64& info, const unsigned char* extra, std::size_t length) {
    constexpr std::uint64_t kInExtra = 0xFFFFFFFFu;
    std::size_t at = 0;
    while (length - at >= 4) {
        const std::uint32_t id = LittleEndian(extra + at, 2);
        const std::size_t size = LittleEndian(extra + at + 2, 2);
        at += 4;
        if (size > length - at)
            return;
        if (id == 0x0001) {
            std::size_t field = at;
            auto take = [&](ZPOS64_T& value) {
                if (value != kInExtra || at + size - field < 8)
                    return;
                value = static_cast<ZPOS64_T>(LittleEndian(extra + field, 4)) |
                        (static_cast<ZPOS64_T>(LittleEndian(extra + field + 4, 4)) << 32);
                field += 8;
            };
            take(info.uncompressed_size);
            take(info.compressed_size);
            return;
        }
        at += size;
    }
}

// minizip refuses an archive without entries, which is only its end-of-central-directory record (and
// its comment). True for such an archive: the record ends the file exactly, and it counts no entries
// and an empty directory.
bool IsArchiveWithoutEntries(const std::string& path) {
    constexpr std::size_t kRecordSize = 22;
    constexpr std::size_t kMaxComment = 0xFFFF;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    std::vector<unsigned char> tail;
    if (::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kRecordSize)) {
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        const std::size_t length = std::min(size, kRecordSize + kMaxComment);
        tail.resize(length);
        if (::pread(fd, tail.data(), length, static_cast<off_t>(size - length)) !=
            static_cast<ssize_t>(length))
            tail.clear();
    }
    ::close(fd);
    if (tail.size() < kRecordSize)
        return false;
    for (std::size_t at = tail.size() - kRecordSize + 1; at-- > 0;) {
        const unsigned char* r = tail.data() + at;
        if (r[0] != 'P' || r[1] != 'K' || r[2] != 5 || r[3] != 6)
            continue;
        if (at + kRecordSize + LittleEndian(r + 20, 2) != tail.size())
            continue;  // not the record that ends the file: a signature inside the comment
        return LittleEndian(r + 4, 2) == 0 && LittleEndian(r + 6, 2) == 0 && LittleEndian(r + 8, 2) == 0 &&
               LittleEndian(r + 10, 2) == 0 && LittleEndian(r + 12, 4) == 0;
    }
    return false;
}

// A folder of the staging tree: made when missing; one that is there already (an archive listing a
// folder twice, or its files first) is fine as long as it is a real folder.
bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folders above an entry. Many archivers (Python's zipfile, zip -D, the desktop's own compressed
// folders) write no entries for folders that hold files, or write them after the files.
bool MakeParentFolders(const std::string& stagingFolder, const std::string& relative) {
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        if (slash == 0 || relative[slash - 1] == '/')
            continue;  // an empty segment names the folder above again
        if (!MakeFolder(stagingFolder + "/" + relative.substr(0, slash)))
            return false;
    }
    return true;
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
    if (!archive) {
        // An archive without entries unpacks to an empty staging folder; the update list then fails.
        return IsArchiveWithoutEntries(packagePath) ? UNZIP_DONE : UNZIP_OPEN_FAILED;
    }
    ArchiveCloser closer{archive};
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK)
        return UNZIP_BAD_ENTRY;
    const std::uint64_t count = global.number_entry;

    std::vector<char> buffer(256 * 1024);
    std::vector<unsigned char> extra(0xFFFF);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (UpdateCancelRequested())
            return UNZIP_OPEN_FAILED;  // the dialog is closing: stop before the next entry
        if (i > 0 && unzGoToNextFile(archive) != UNZ_OK)
            return UNZIP_BAD_ENTRY;  // the directory ended before its own entry count
        unz_file_info64 info{};
        // One byte more than a usable name, so that a name of 512 bytes or more shows in size_filename
        // instead of being cut silently.
        char nameBuffer[kEntryNameBufferSize + 1] = {};
        if (unzGetCurrentFileInfo64(archive, &info, nameBuffer, kEntryNameBufferSize, extra.data(),
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK) {
            return UNZIP_BAD_ENTRY;
        }
        ApplyZip64Sizes(info, extra.data(), std::min<std::size_t>(info.size_file_extra, extra.size()));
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

        const std::string relative = EntryPathFromName(name);
        const std::string path = stagingFolder + "/" + relative;
        const char last = name.back();
        if (last == '/' || last == '\\') {
            unzCloseCurrentFile(archive);
            if (!MakeParentFolders(stagingFolder, relative))
                return UNZIP_WRITE_FAILED;
            continue;
        }
        if (!MakeParentFolders(stagingFolder, relative)) {
            unzCloseCurrentFile(archive);
            return UNZIP_WRITE_FAILED;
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
    // A sync that fails is a write that failed.
    if (!SyncFileSystem(stagingFolder))
        return UNZIP_WRITE_FAILED;
    return UNZIP_DONE;
}
