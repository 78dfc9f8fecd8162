#include "updater/UpdateJournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/win/CodePage.h"
#include "updater/DeleteTree.h"
#include "updater/VersionValues.h"

namespace {

std::mutex g_hookMutex;
std::function<void(int)> g_stepHook;

const char kLogName[] = "log";

bool LinkExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Paths go into the log as hex, so any byte of a file name (blanks, line feeds) survives.
std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2 + 1);
    for (unsigned char c : bytes) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex.empty() ? "-" : hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    bytes.clear();
    if (hex == "-")
        return true;
    if (hex.size() % 2 != 0)
        return false;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

struct Record {
    char kind = 0;
    int slot = 0;
    std::string path;   // relative to the install folder
    std::string aside;  // U: the ".tmp" path
    bool previous = false;
    std::string version, updaterVersion;  // C
};

// The complete records of the log. A last line without its line feed was cut while being written:
// its change had not begun.
bool ReadRecords(const std::string& logPath, std::vector<Record>& records) {
    const int fd = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::istringstream line(text.substr(start, end - start));
        Record record;
        std::string kind, a, b, c;
        line >> kind;
        if (kind.size() != 1)
            break;
        record.kind = kind[0];
        bool ok = true;
        switch (record.kind) {
            case 'D':
            case 'A':
                ok = static_cast<bool>(line >> a) && FromHex(a, record.path);
                break;
            case 'R':
            case 'X':
                ok = static_cast<bool>(line >> record.slot >> a) && FromHex(a, record.path);
                break;
            case 'U': {
                int previous = 0;
                ok = static_cast<bool>(line >> record.slot >> a >> b >> previous) &&
                     FromHex(a, record.path) && FromHex(b, record.aside);
                record.previous = previous != 0;
                break;
            }
            case 'C':
                ok = static_cast<bool>(line >> a >> b) && FromHex(a, record.version) &&
                     FromHex(b, record.updaterVersion);
                break;
            default:
                ok = false;
        }
        if (!ok)
            break;
        records.push_back(std::move(record));
    }
    return true;
}

std::string SavedPath(const std::string& journal, int slot, const char* suffix = "") {
    return journal + "/" + std::to_string(slot) + suffix;
}

int g_stepCount = 0;

void RunHook(int step) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_stepHook;
    }
    if (hook)
        hook(step);
}

// A change of the recovery made on disk: counted like the apply's steps.
bool RecoveryStep(bool ok) {
    if (ok)
        RunHook(++g_stepCount);
    return ok;
}

bool Gone(int result) {
    return result == 0 || errno == ENOENT;
}

bool RemoveJournal(const std::string& install, const std::string& journal) {
    // The log goes first: a journal without its log holds nothing left to do.
    if (!RecoveryStep(Gone(::unlink((journal + "/" + kLogName).c_str()))))
        return false;
    DeleteTree(journal);
    SyncFolder(install);
    return !LinkExists(journal);
}

// The version values of a committed update; the journal (and its commit record) stays until both are
// written, so that a failed write is made again by the next start.
bool FinishCommitted(const std::string& install, const std::string& journal, const Record& commit) {
    if (!RecoveryStep(WriteVersion(Utf8ToWide(commit.version))) ||
        !RecoveryStep(WriteUpdaterVersion(Utf8ToWide(commit.updaterVersion)))) {
        return false;
    }
    return RemoveJournal(install, journal);
}

// Puts back a saved file; done when there is nothing saved any more (restored before, or never saved).
bool RestoreSaved(const std::string& saved, const std::string& target) {
    if (!LinkExists(saved))
        return true;
    return RecoveryStep(::rename(saved.c_str(), target.c_str()) == 0);
}

// Removes a file of ours; a folder in its place is not ours and stays.
bool RemoveOurFile(const std::string& path) {
    if (!LinkExists(path) || IsRealFolder(path))
        return true;
    return RecoveryStep(Gone(::unlink(path.c_str())));
}

// Undoes the records in reverse order by the state each change left, so that undoing again after an
// interrupted undo ends the same way. True when every record is undone.
bool UndoRecords(const std::string& install, const std::string& journal, const std::vector<Record>& records) {
    std::set<std::string> touched;
    bool ok = true;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const Record& r = *it;
        const std::string target = install + "/" + r.path;
        const std::string saved = SavedPath(journal, r.slot);
        touched.insert(ParentOf(target));
        switch (r.kind) {
            case 'D': {
                // A folder the apply made; what someone else put in it keeps it, as it does no harm.
                const int removed = ::rmdir(target.c_str());
                ok = RecoveryStep(Gone(removed) || errno == ENOTEMPTY || errno == EEXIST) && ok;
                break;
            }
            case 'A':
                ok = RemoveOurFile(target) && ok;
                break;
            case 'R':
            case 'X':
                // The saved old file goes back over whatever the path holds now.
                ok = RestoreSaved(saved, target) && ok;
                break;
            case 'U': {
                const std::string aside = install + "/" + r.aside;
                ok = RestoreSaved(saved, target) && ok;
                // The ".tmp" path gets back what it held: its previous file, or nothing.
                if (r.previous)
                    ok = RestoreSaved(SavedPath(journal, r.slot, ".prev"), aside) && ok;
                else
                    ok = RemoveOurFile(aside) && ok;
                break;
            }
            default:
                break;
        }
    }
    for (const std::string& folder : touched)
        SyncFolder(folder);
    return ok;
}

// Finishes or undoes the journal by its log, then removes it. False when a step failed: the journal
// stays for the next start.
bool SettleJournal(const std::string& install, const std::string& journal) {
    std::vector<Record> records;
    if (!ReadRecords(journal + "/" + kLogName, records)) {
        // No log: nothing was changed yet, or the removal had begun. A log that cannot be read stays.
        return !LinkExists(journal + "/" + kLogName) && RemoveJournal(install, journal);
    }
    for (const Record& r : records) {
        if (r.kind == 'C')
            return FinishCommitted(install, journal, r);
    }
    return UndoRecords(install, journal, records) && RemoveJournal(install, journal);
}

bool HasCommitRecord(const std::string& journal) {
    std::vector<Record> records;
    ReadRecords(journal + "/" + kLogName, records);
    for (const Record& r : records) {
        if (r.kind == 'C')
            return true;
    }
    return false;
}

// The install folder's lock: held by an apply from its first record to its end and by a recovery, so
// that a program starting meanwhile never settles the journal of an apply under way.
int LockFolder(const std::string& folder, bool wait) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

struct FolderLock {
    int fd;
    ~FolderLock() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

void SetJournalStepHookForTests(std::function<void(int step)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_stepHook = std::move(hook);
}

UpdateJournal::UpdateJournal(std::string installFolder)
    : install_(std::move(installFolder)), folder_(install_ + "/" + kJournalFolderName) {}

UpdateJournal::~UpdateJournal() {
    if (log_ >= 0)
        ::close(log_);
    if (lock_ >= 0)
        ::close(lock_);
}

bool UpdateJournal::Begin() {
    g_stepCount = 0;
    if (install_.empty())
        return false;
    if (lock_ < 0)
        lock_ = LockFolder(install_, true);
    if (lock_ < 0 || ::mkdir(folder_.c_str(), 0700) != 0)
        return false;
    log_ =
        ::open((folder_ + "/" + kLogName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (log_ < 0) {
        ::rmdir(folder_.c_str());
        return false;
    }
    SyncFolder(folder_);
    SyncFolder(install_);
    return true;
}

bool UpdateJournal::Append(const std::string& record, bool sync) {
    const std::string line = record + "\n";
    // One write per record, so a kill leaves whole records only.
    if (log_ < 0 || ::write(log_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return false;
    return !sync || ::fdatasync(log_) == 0;
}

bool UpdateJournal::Step(bool ok) {
    if (ok)
        RunHook(++g_stepCount);
    return ok;
}

void UpdateJournal::NextEntry() {
    entries_.emplace_back();
}

void UpdateJournal::Later(std::function<bool()> action) {
    if (entries_.empty())
        entries_.emplace_back();
    entries_.back().push_back(std::move(action));
}

std::string UpdateJournal::Relative(const std::string& path) const {
    const std::string prefix = install_ + "/";
    if (install_.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return "";
    return path.substr(prefix.size());
}

std::string UpdateJournal::Saved(int slot, const char* suffix) const {
    return SavedPath(folder_, slot, suffix);
}

bool UpdateJournal::MakeFolders(const std::string& folder) {
    if (folder == install_)
        return true;
    const std::string relative = Relative(folder);
    if (relative.empty())
        return false;
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = relative.find('/', end + 1);
        const std::string part = relative.substr(0, end);
        const std::string path = install_ + "/" + part;
        if (plannedFolders_.count(path))
            continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            // A link would lead the copy out of the install folder; a file blocks the folder.
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        if (errno != ENOENT || !Append("D " + ToHex(part), false))
            return false;
        plannedFolders_.insert(path);
        touched_.insert(ParentOf(path));
        touched_.insert(path);
        Later([this, path] { return Step(::mkdir(path.c_str(), 0755) == 0); });
    }
    return true;
}

bool UpdateJournal::Replace(const std::string& source, const std::string& target, bool keepMode) {
    const std::string relative = Relative(target);
    struct stat st {};
    if (relative.empty() || ::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    const int slot = nextSlot_++;
    if (!Append("R " + std::to_string(slot) + " " + ToHex(relative), false))
        return false;
    touched_.insert(ParentOf(target));
    const mode_t mode = keepMode && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0;
    Later([this, source, target, saved = Saved(slot), mode] {
        return Step(::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, saved.c_str(), 0) == 0) &&
               (mode == 0 || ::chmod(source.c_str(), mode) == 0) &&
               Step(::rename(source.c_str(), target.c_str()) == 0);
    });
    return true;
}

bool UpdateJournal::Add(const std::string& source, const std::string& target) {
    const std::string relative = Relative(target);
    if (relative.empty() || !MakeFolders(ParentOf(target)) || LinkExists(target))
        return false;
    if (!Append("A " + ToHex(relative), false))
        return false;
    touched_.insert(ParentOf(target));
    Later([this, source, target] {
        return Step(::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0);
    });
    return true;
}

bool UpdateJournal::Delete(const std::string& target) {
    const std::string relative = Relative(target);
    if (relative.empty())
        return false;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return errno == ENOENT;  // already gone counts as done
    if (S_ISDIR(st.st_mode))
        return false;
    const int slot = nextSlot_++;
    if (!Append("X " + std::to_string(slot) + " " + ToHex(relative), false))
        return false;
    touched_.insert(ParentOf(target));
    Later([this, target, saved = Saved(slot)] { return Step(::rename(target.c_str(), saved.c_str()) == 0); });
    return true;
}

bool UpdateJournal::MoveAside(const std::string& target, const std::string& source, bool keepMode) {
    const std::string aside = target + ".tmp";
    const std::string relative = Relative(target);
    struct stat st {};
    if (relative.empty() || ::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    struct stat asideStat {};
    const bool previous = ::lstat(aside.c_str(), &asideStat) == 0;
    // A folder in the way cannot be replaced by a file.
    if (previous && S_ISDIR(asideStat.st_mode))
        return false;
    const int slot = nextSlot_++;
    if (!Append("U " + std::to_string(slot) + " " + ToHex(relative) + " " + ToHex(Relative(aside)) + " " +
                    (previous ? "1" : "0"),
                false)) {
        return false;
    }
    touched_.insert(ParentOf(target));
    const mode_t mode = keepMode && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0;
    Later([this, target, source, aside, previous, mode, saved = Saved(slot),
           savedPrevious = Saved(slot, ".prev")] {
        if (previous && !Step(::rename(aside.c_str(), savedPrevious.c_str()) == 0))
            return false;
        if (!Step(::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, saved.c_str(), 0) == 0))
            return false;
        // The running program's file stays what it is: one more name for the same inode.
        if (!Step(::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), 0) == 0))
            return false;
        if (source.empty())
            return Step(::unlink(target.c_str()) == 0);
        return (mode == 0 || ::chmod(source.c_str(), mode) == 0) &&
               Step(::rename(source.c_str(), target.c_str()) == 0);
    });
    return true;
}

bool UpdateJournal::Execute(const std::function<void(std::size_t entry)>& beforeEntry) {
    // Every record is on disk before the first change; undoing reads the state each change left, so a
    // record whose change never happened undoes to nothing.
    if (log_ < 0 || ::fdatasync(log_) != 0 || !Step(true))
        return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (beforeEntry)
            beforeEntry(i);
        for (const auto& action : entries_[i]) {
            if (!action())
                return false;
        }
    }
    return true;
}

bool UpdateJournal::Commit(const std::wstring& version, const std::wstring& updaterVersion) {
    for (const std::string& folder : touched_)
        SyncFolder(folder);
    SyncFolder(folder_);
    Record commit;
    commit.kind = 'C';
    commit.version = WideToUtf8(version);
    commit.updaterVersion = WideToUtf8(updaterVersion);
    const bool appended =
        Append("C " + ToHex(commit.version) + " " + ToHex(commit.updaterVersion), true) && Step(true);
    ::close(log_);
    log_ = -1;
    // A record that reached the log commits even when its sync failed: the next start reads it so.
    if (!appended && !HasCommitRecord(folder_))
        return false;
    // A failed write of the version values keeps the journal, and the next start writes them.
    FinishCommitted(install_, folder_, commit);
    return true;
}

bool UpdateJournal::RollBack() {
    if (log_ >= 0) {
        ::close(log_);
        log_ = -1;
    }
    std::vector<Record> records;
    ReadRecords(folder_ + "/" + kLogName, records);
    return UndoRecords(install_, folder_, records) && RemoveJournal(install_, folder_);
}

RecoveryResult RecoverInterruptedUpdate(const std::string& installFolder, bool waitForApply) {
    g_stepCount = 0;
    if (installFolder.empty())
        return RECOVERY_NONE;
    const std::string journal = installFolder + "/" + kJournalFolderName;
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0)
        return RECOVERY_NONE;
    const FolderLock lock{LockFolder(installFolder, waitForApply)};
    if (lock.fd < 0)
        return RECOVERY_BUSY;
    if (::lstat(journal.c_str(), &st) != 0)
        return RECOVERY_NONE;  // the apply that held the lock has ended
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(journal.c_str());  // not ours: a link or file is removed without being followed
        return RECOVERY_SETTLED;
    }
    return SettleJournal(installFolder, journal) ? RECOVERY_SETTLED : RECOVERY_KEPT;
}
