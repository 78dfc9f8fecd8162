#include "updater/UpdateJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/win/CodePage.h"
#include "updater/DeleteTree.h"
#include "updater/DiskSync.h"
#include "updater/VersionValues.h"
#include "updater/ZipEntryName.h"

namespace {

std::mutex g_hookMutex;
std::function<void(int)> g_stepHook;

const char kLogName[] = "log";
// Slots are counted from 0 by one apply; a number this large is no slot of ours.
constexpr int kMaxSlot = 1 << 24;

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
    if (hex.empty() || hex.size() % 2 != 0)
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

// A record's check: CRC-32 of its text, started from the check of the record before it.
std::uint32_t ChainCheck(std::uint32_t previous, const std::string& body) {
    return static_cast<std::uint32_t>(
        ::crc32(previous, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

std::string CheckText(std::uint32_t check) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", check);
    return text;
}

bool ParseSlot(const std::string& text, int& slot) {
    if (text.empty() || text.size() > 8 || (text.size() > 1 && text[0] == '0'))
        return false;
    slot = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        slot = slot * 10 + (c - '0');
    }
    return slot < kMaxSlot;
}

std::vector<std::string> SplitFields(const std::string& body) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = body.find(' ', start);
        fields.push_back(body.substr(start, blank - start));
        if (blank == std::string::npos)
            return fields;
        start = blank + 1;
    }
}

struct Record {
    char kind = 0;
    int slot = 0;
    std::string path;   // relative to the install folder
    std::string aside;  // U: the ".tmp" path
    bool previous = false;
    std::string version, updaterVersion;  // C
};

// What the log says, once all of it has been read and checked.
struct Log {
    std::vector<Record> records;  // the planned changes, in order
    bool saved = false;           // "S": every saved copy was made durable and changes may have begun
    bool committed = false;       // "C": the update is complete
    Record commit;
};

// One record's fields; false for anything that is no record of ours.
bool ParseRecord(const std::vector<std::string>& f, Record& r) {
    if (f.empty() || f[0].size() != 1)
        return false;
    r.kind = f[0][0];
    switch (r.kind) {
        case 'D':
        case 'A':
            return f.size() == 2 && FromHex(f[1], r.path);
        case 'R':
        case 'X':
            return f.size() == 3 && ParseSlot(f[1], r.slot) && FromHex(f[2], r.path);
        case 'U':
            if (f.size() != 5 || (f[4] != "0" && f[4] != "1"))
                return false;
            r.previous = f[4] == "1";
            return ParseSlot(f[1], r.slot) && FromHex(f[2], r.path) && FromHex(f[3], r.aside) &&
                   r.aside == r.path + ".tmp";
        case 'S':
            return f.size() == 1;
        case 'C':
            return f.size() == 3 && FromHex(f[1], r.version) && FromHex(f[2], r.updaterVersion);
        default:
            return false;
    }
}

// A path of the log may name only what an apply changes: a place inside the install folder, outside
// the journal, reached through real folders only.
bool PathAllowed(const std::string& install, const std::string& relative) {
    if (!IsAllowedEntryName(relative))
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string segment = relative.substr(start, slash - start);
        if (segment.empty() || segment == "." || (start == 0 && segment == kJournalFolderName))
            return false;
        if (slash == std::string::npos)
            return true;
        struct stat st {};
        if (::lstat((install + "/" + relative.substr(0, slash)).c_str(), &st) != 0) {
            if (errno != ENOENT)
                return false;
        } else if (!S_ISDIR(st.st_mode)) {
            return false;  // a link (or a file) on the way
        }
        start = slash + 1;
    }
}

enum class LogRead { kRead, kMissing, kDamaged };

// Reads and checks the whole log before any of it is acted on. The order is that of an apply: planned
// changes, then "S", then "C", each at most once and every slot once.
LogRead ReadLog(const std::string& install, const std::string& journal, Log& log) {
    const int fd = ::open((journal + "/" + kLogName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LogRead::kMissing : LogRead::kDamaged;
    std::string text;
    char buffer[65536];
    bool readError = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = true;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (readError)
        return LogRead::kDamaged;
    std::uint32_t chain = 0;
    std::set<int> slots;
    std::size_t start = 0;
    // What follows the last line feed is a record whose write was cut: its change had not begun.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const std::size_t blank = line.rfind(' ');
        if (blank == std::string::npos)
            return LogRead::kDamaged;
        const std::string body = line.substr(0, blank);
        chain = ChainCheck(chain, body);
        Record r;
        if (line.substr(blank + 1) != CheckText(chain) || !ParseRecord(SplitFields(body), r) || log.committed)
            return LogRead::kDamaged;
        if (r.kind == 'C') {
            if (!log.saved)
                return LogRead::kDamaged;
            log.committed = true;
            log.commit = r;
            continue;
        }
        if (r.kind == 'S') {
            if (log.saved)
                return LogRead::kDamaged;
            log.saved = true;
            continue;
        }
        if (log.saved || !PathAllowed(install, r.path) || (r.kind == 'U' && !PathAllowed(install, r.aside)))
            return LogRead::kDamaged;
        if ((r.kind == 'R' || r.kind == 'X' || r.kind == 'U') && !slots.insert(r.slot).second)
            return LogRead::kDamaged;
        log.records.push_back(std::move(r));
    }
    return LogRead::kRead;
}

std::string SavedPath(const std::string& journal, int slot, const char* suffix = "") {
    return journal + "/" + std::to_string(slot) + suffix;
}

thread_local int g_stepCount = 0;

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
    // The journal's removal needs no sync of its own: a removal lost to a crash is made again.
    SyncFolder(install);
    return !LinkExists(journal);
}

// Every saved file of a committed update: the tree is the new one, the old files are of no use.
bool RemoveSavedFiles(const std::string& journal) {
    DIR* dir = ::opendir(journal.c_str());
    if (dir == nullptr)
        return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != kLogName)
            names.push_back(name);
    }
    ::closedir(dir);
    bool ok = true;
    for (const std::string& name : names) {
        const std::string path = journal + "/" + name;
        if (IsRealFolder(path))
            DeleteTree(path);
        else
            ::unlink(path.c_str());
        ok = RecoveryStep(!LinkExists(path)) && ok;
    }
    return ok;
}

// A committed update: its saved files go, then the version values are written; the journal (its log
// with the commit record) stays until both values are written, so that the next start writes them.
bool FinishCommitted(const std::string& install, const std::string& journal, const Record& commit) {
    if (!RemoveSavedFiles(journal) || !RecoveryStep(WriteVersion(Utf8ToWide(commit.version))) ||
        !RecoveryStep(WriteUpdaterVersion(Utf8ToWide(commit.updaterVersion)))) {
        return false;
    }
    return RemoveJournal(install, journal);
}

// Puts a saved file back at target and keeps the saved copy, so that an undo interrupted at any point
// finds every copy again. A missing copy was lost: the undo cannot be completed.
bool RestoreSaved(const std::string& saved, const std::string& target) {
    if (!LinkExists(saved))
        return false;
    const std::string back = saved + ".back";
    if (!Gone(::unlink(back.c_str())))
        return false;
    return RecoveryStep(::linkat(AT_FDCWD, saved.c_str(), AT_FDCWD, back.c_str(), 0) == 0) &&
           RecoveryStep(::rename(back.c_str(), target.c_str()) == 0);
}

// Removes a file of ours; a folder in its place is not ours and stays.
bool RemoveOurFile(const std::string& path) {
    if (!LinkExists(path) || IsRealFolder(path))
        return true;
    return RecoveryStep(Gone(::unlink(path.c_str())));
}

// Undoes the records in reverse order by the state each change left, so that undoing again after an
// interrupted undo ends the same way. True when every record is undone and the folders are synced.
bool UndoRecords(const std::string& install, const std::string& journal, const Log& log) {
    // Before "S" no change was made: only links into the journal, which goes with it.
    if (!log.saved)
        return true;
    std::set<std::string> touched;
    bool ok = true;
    for (auto it = log.records.rbegin(); it != log.records.rend(); ++it) {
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
    // A folder the undo removed has nothing left to sync.
    for (const std::string& folder : touched)
        ok = (SyncFolder(folder) || !LinkExists(folder)) && ok;
    return ok;
}

// Finishes or undoes the journal by its log, then removes it. False when the log does not read or a
// step failed: the journal stays, with every saved file, for the next start.
bool SettleJournal(const std::string& install, const std::string& journal) {
    Log log;
    switch (ReadLog(install, journal, log)) {
        case LogRead::kMissing:
            // No log: nothing was changed yet, or the removal had begun.
            return RemoveJournal(install, journal);
        case LogRead::kDamaged:
            return false;
        case LogRead::kRead:
            break;
    }
    if (log.committed)
        return FinishCommitted(install, journal, log.commit);
    return UndoRecords(install, journal, log) && RemoveJournal(install, journal);
}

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
}

bool UpdateJournal::LockInstall() {
    if (!lock_.Held() && !install_.empty())
        lock_ = InstallLock::Wait(install_);
    return lock_.Held();
}

bool UpdateJournal::Begin() {
    g_stepCount = 0;
    if (install_.empty() || !LockInstall())
        return false;
    if (LinkExists(folder_)) {
        // Only a committed journal may be left when an apply begins (the start undoes any other): its
        // tree is the one this apply starts from, and this apply's commit writes the version values.
        Log log;
        if (!IsRealFolder(folder_) || ReadLog(install_, folder_, log) != LogRead::kRead || !log.committed)
            return false;
        if (!FinishCommitted(install_, folder_, log.commit) && !RemoveJournal(install_, folder_))
            return false;
    }
    if (::mkdir(folder_.c_str(), 0700) != 0)
        return false;
    const std::string logPath = folder_ + "/" + kLogName;
    log_ = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (log_ >= 0 && SyncFolder(folder_) && SyncFolder(install_))
        return true;
    if (log_ >= 0) {
        ::close(log_);
        log_ = -1;
        ::unlink(logPath.c_str());
    }
    ::rmdir(folder_.c_str());
    return false;
}

bool UpdateJournal::Append(const std::string& body, bool sync) {
    const std::uint32_t check = ChainCheck(chain_, body);
    const std::string line = body + " " + CheckText(check) + "\n";
    // One write per record, so a kill leaves whole records only. After a failed write the log takes no
    // more records: one that followed a cut line would read as damaged.
    if (log_ < 0 || ::write(log_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        if (log_ >= 0)
            ::close(log_);
        log_ = -1;
        return false;
    }
    chain_ = check;
    return !sync || SyncFileData(log_, folder_ + "/" + kLogName);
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
    const std::string saved = Saved(slot);
    saves_.push_back([this, target, saved] {
        return Step(::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, saved.c_str(), 0) == 0);
    });
    const mode_t mode = keepMode && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0;
    Later([this, source, target, mode] {
        return (mode == 0 || ::chmod(source.c_str(), mode) == 0) &&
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
    const std::string saved = Saved(slot);
    saves_.push_back([this, target, saved] {
        return Step(::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, saved.c_str(), 0) == 0);
    });
    Later([this, target] { return Step(::unlink(target.c_str()) == 0); });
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
    const std::string saved = Saved(slot);
    const std::string savedPrevious = Saved(slot, ".prev");
    saves_.push_back([this, target, aside, previous, saved, savedPrevious] {
        return (!previous ||
                Step(::linkat(AT_FDCWD, aside.c_str(), AT_FDCWD, savedPrevious.c_str(), 0) == 0)) &&
               Step(::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, saved.c_str(), 0) == 0);
    });
    const mode_t mode = keepMode && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0;
    Later([this, target, source, aside, previous, mode] {
        if (previous && !Step(::unlink(aside.c_str()) == 0))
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
    if (log_ < 0 || !SyncFileData(log_, folder_ + "/" + kLogName) || !Step(true))
        return false;
    for (const auto& save : saves_) {
        if (!save())
            return false;
    }
    // One sync of the journal folder makes every saved copy durable before the first rename over its
    // file (a sync per file would slow a large apply); "S" says so, and from here a missing copy is
    // a lost one.
    if (!SyncFolder(folder_) || !Append("S", true) || !Step(true))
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
    // The changes must be on disk before the commit record: a sync that fails fails the apply.
    for (const std::string& folder : touched_) {
        if (!SyncFolder(folder))
            return false;
    }
    Record commit;
    commit.kind = 'C';
    commit.version = WideToUtf8(version);
    commit.updaterVersion = WideToUtf8(updaterVersion);
    const bool appended =
        Append("C " + ToHex(commit.version) + " " + ToHex(commit.updaterVersion), true) && Step(true);
    if (log_ >= 0)
        ::close(log_);
    log_ = -1;
    // A record that reached the log commits even when its sync failed: the next start reads it so.
    Log log;
    if (!appended && (ReadLog(install_, folder_, log) != LogRead::kRead || !log.committed))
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
    return SettleJournal(install_, folder_);
}

RecoveryResult SettleLeftJournal(const std::string& installFolder) {
    g_stepCount = 0;
    if (installFolder.empty())
        return RECOVERY_NONE;
    const std::string journal = installFolder + "/" + kJournalFolderName;
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0)
        return RECOVERY_NONE;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(journal.c_str());  // not ours: a link or file is removed without being followed
        return RECOVERY_SETTLED;
    }
    return SettleJournal(installFolder, journal) ? RECOVERY_SETTLED : RECOVERY_KEPT;
}

RecoveryResult RecoverInterruptedUpdate(const std::string& installFolder, bool waitForApply) {
    if (installFolder.empty() || !LinkExists(installFolder + "/" + kJournalFolderName))
        return RECOVERY_NONE;
    const InstallLock lock =
        waitForApply ? InstallLock::Wait(installFolder) : InstallLock::Try(installFolder);
    if (!lock.Held())
        return RECOVERY_BUSY;
    return SettleLeftJournal(installFolder);
}
