#include "updater/UpdateJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/CodePage.h"
#include "updater/DeleteTree.h"
#include "updater/DiskSync.h"
#include "updater/VersionValues.h"

namespace {

std::mutex g_hookMutex;
std::function<void(int)> g_stepHook;

const char kLogName[] = "log";
// A newer journal inside this one: an apply that began while this journal could not be settled.
const char kNextName[] = "next";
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

// Both paths name the same file (neither followed when it is a link).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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
    bool tornTail = false;  // something follows the last line that checks: a write never synced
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

// A path of the log may name only what an apply changes: a place below the install folder, outside the
// journal, reached through real folders only. Segments are split on '/' alone: a backslash, a colon or
// a byte that is no UTF-8 is an ordinary part of a name here, and a name may be as long as the file
// system allows. The writer plans no path this refuses, so the reader reads back whatever was written.
bool PathAllowed(const std::string& install, const std::string& relative) {
    if (relative.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string segment = relative.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == ".." ||
            (start == 0 && segment == kJournalFolderName))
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
// changes, then "S", then "C", each at most once and every slot once. The apply acts on no line before
// it is synced, so whatever follows the last line that checks (a line cut short, or lines whose pages
// a power loss did not keep) is a tail never synced; a line that does not check before one that does
// is damage.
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
    // Each line's check, chained over the text of every line before it as it stands.
    std::vector<std::string> bodies;
    std::size_t good = 0;  // the lines up to the last one that checks
    std::uint32_t chain = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const std::size_t blank = line.rfind(' ');
        bodies.push_back(line.substr(0, blank));
        chain = ChainCheck(chain, bodies.back());
        if (blank != std::string::npos && line.substr(blank + 1) == CheckText(chain))
            good = bodies.size();
        else
            bodies.back().clear();  // marks a line that does not check
    }
    log.tornTail = good < bodies.size() || start < text.size();
    std::set<int> slots;
    for (std::size_t i = 0; i < good; ++i) {
        Record r;
        if (bodies[i].empty() || !ParseRecord(SplitFields(bodies[i]), r) || log.committed)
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

// The names in a journal folder; false when it cannot be read.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

// What the journal folder holds must fit the records read. A saved copy in a slot that no record names
// (or any other file) says the log lost lines that were acted on. Before "S" nothing was changed yet:
// each saved copy is still its installed file, and no added file or made folder exists. With a tail
// that was never synced, every saved copy the records call for must be there: a commit that went on to
// remove them was on disk once.
bool FolderAgrees(const std::string& install, const std::string& journal, const Log& log) {
    std::map<int, const Record*> bySlot;
    for (const Record& r : log.records) {
        if (r.kind == 'R' || r.kind == 'X' || r.kind == 'U')
            bySlot[r.slot] = &r;
    }
    std::vector<std::string> names;
    if (!ListFolder(journal, names))
        return false;
    for (const std::string& name : names) {
        if (name == kLogName)
            continue;
        const std::size_t digits = std::min(name.find_first_not_of("0123456789"), name.size());
        const std::string suffix = name.substr(digits);
        int slot = 0;
        if (!ParseSlot(name.substr(0, digits), slot) || !bySlot.count(slot))
            return false;
        const Record& r = *bySlot[slot];
        const bool previous = r.kind == 'U' && r.previous;
        if (suffix != "" && suffix != ".back" && !(previous && (suffix == ".prev" || suffix == ".prev.back")))
            return false;
    }
    for (const Record& r : log.records) {
        const std::string target = install + "/" + r.path;
        const std::string saved = SavedPath(journal, r.slot);
        if (!log.saved) {
            if ((r.kind == 'A' || r.kind == 'D') && LinkExists(target))
                return false;
            if ((r.kind == 'R' || r.kind == 'X' || r.kind == 'U') && LinkExists(saved) &&
                !SameFile(saved, target))
                return false;
            if (r.kind == 'U' && r.previous && LinkExists(saved + ".prev") &&
                !SameFile(saved + ".prev", install + "/" + r.aside))
                return false;
        } else if (log.tornTail && !log.committed) {
            if ((r.kind == 'R' || r.kind == 'X' || r.kind == 'U') && !LinkExists(saved))
                return false;
            if (r.kind == 'U' && r.previous && !LinkExists(saved + ".prev"))
                return false;
        }
    }
    return true;
}

// Removes a journal folder whose work is done: its log first (a journal without its log holds nothing
// left to do), then the rest.
bool RemoveJournal(const std::string& journal) {
    if (!RecoveryStep(Gone(::unlink((journal + "/" + kLogName).c_str()))))
        return false;
    DeleteTree(journal);
    // The journal's removal needs no sync of its own: a removal lost to a crash is made again.
    SyncFolder(ParentOf(journal));
    return !LinkExists(journal);
}

// Removes everything in a journal folder but the entry keep.
bool RemoveEntriesBut(const std::string& journal, const char* keep) {
    std::vector<std::string> names;
    if (!ListFolder(journal, names))
        return false;
    bool ok = true;
    for (const std::string& name : names) {
        if (name == keep)
            continue;
        const std::string path = journal + "/" + name;
        if (IsRealFolder(path))
            DeleteTree(path);
        else
            ::unlink(path.c_str());
        ok = RecoveryStep(!LinkExists(path)) && ok;
    }
    return ok;
}

// A committed update: the install is the package's. The journals it was kept inside are of no use any
// more and go first, then its own saved files, then the version values are written; its log (with the
// commit record) stays until both values are written, so that the next start writes them.
bool FinishCommitted(const std::string& root, const std::string& journal, const Record& commit) {
    for (std::string outer = root; outer != journal; outer += std::string("/") + kNextName) {
        if (!RemoveEntriesBut(outer, kNextName))
            return false;
    }
    if (!RemoveEntriesBut(journal, kLogName) || !RecoveryStep(WriteVersion(Utf8ToWide(commit.version))) ||
        !RecoveryStep(WriteUpdaterVersion(Utf8ToWide(commit.updaterVersion)))) {
        return false;
    }
    return RemoveJournal(journal) && (journal == root || RemoveJournal(root));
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

enum class Settled {
    kRemoved,   // the journal was undone (or held nothing to do) and is gone
    kFinished,  // a commit was finished: every journal is gone
    kKept,      // the journal stays, and so do those it is inside of
};

// Settles the journal in folder journal (root, or a journal nested inside root) by its log. A newer
// journal inside it goes first: it was begun on the tree this one left, and while it stays, this one
// stays too. A log that does not read, a folder that does not agree with it or a step that failed keep
// the journal with every saved file for the next start.
Settled SettleJournal(const std::string& install, const std::string& root, const std::string& journal) {
    const std::string next = journal + "/" + kNextName;
    if (LinkExists(next)) {
        if (!IsRealFolder(next)) {
            ::unlink(next.c_str());  // not ours: a link or file is removed without being followed
        } else {
            const Settled newer = SettleJournal(install, root, next);
            if (newer != Settled::kRemoved)
                return newer;
        }
    }
    Log log;
    switch (ReadLog(install, journal, log)) {
        case LogRead::kMissing:
            // No log: nothing was changed yet, or the removal had begun.
            return RemoveJournal(journal) ? Settled::kRemoved : Settled::kKept;
        case LogRead::kDamaged:
            return Settled::kKept;
        case LogRead::kRead:
            break;
    }
    if (!FolderAgrees(install, journal, log))
        return Settled::kKept;
    if (log.committed)
        return FinishCommitted(root, journal, log.commit) ? Settled::kFinished : Settled::kKept;
    return UndoRecords(install, journal, log) && RemoveJournal(journal) ? Settled::kRemoved : Settled::kKept;
}

std::string RootOf(const std::string& install) {
    return install + "/" + kJournalFolderName;
}

// Settles whatever journal the install folder holds; true when none is left.
bool SettleAll(const std::string& install) {
    const std::string root = RootOf(install);
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(root.c_str());  // not ours: a link or file is removed without being followed
        return !LinkExists(root);
    }
    return SettleJournal(install, root, root) != Settled::kKept;
}

}  // namespace

void SetJournalStepHookForTests(std::function<void(int step)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_stepHook = std::move(hook);
}

UpdateJournal::UpdateJournal(std::string installFolder)
    : install_(std::move(installFolder)), root_(RootOf(install_)), folder_(root_) {}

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
    // What an earlier run left is finished or undone first, as a start does. A journal that stays (its
    // log does not read, its undo or its version values failed) is evidence, not a lock: it is kept as it
    // is, with its saved files, and this apply's journal goes inside it. Once this apply commits, the
    // install is the package's and the kept journal goes; when it is undone, the kept one is as it was.
    SettleAll(install_);
    folder_ = root_;
    while (LinkExists(folder_)) {
        if (!IsRealFolder(folder_))
            return false;
        folder_ += std::string("/") + kNextName;
    }
    if (::mkdir(folder_.c_str(), 0700) != 0)
        return false;
    const std::string logPath = folder_ + "/" + kLogName;
    log_ = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    logSize_ = 0;
    if (log_ >= 0 && SyncFolder(folder_) && SyncFolder(ParentOf(folder_)))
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
    logSize_ += line.size();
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
    if (!PathAllowed(install_, relative) || ::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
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
    if (!PathAllowed(install_, relative) || !MakeFolders(ParentOf(target)) || LinkExists(target))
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
    if (!PathAllowed(install_, relative))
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
    if (!PathAllowed(install_, relative) || ::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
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
    const off_t uncommitted = logSize_;
    if (!Append("C " + ToHex(commit.version) + " " + ToHex(commit.updaterVersion), true)) {
        // Nothing may act on a commit record that is not known to be on disk: the record is taken back,
        // and the apply fails, to be undone from its saved copies, which are all still there.
        TakeBack(uncommitted);
        return false;
    }
    Step(true);
    ::close(log_);
    log_ = -1;
    // A failed write of the version values keeps the journal, and the next start writes them.
    FinishCommitted(root_, folder_, commit);
    return true;
}

void UpdateJournal::TakeBack(off_t size) {
    const std::string path = folder_ + "/" + kLogName;
    if (log_ < 0)
        log_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (log_ < 0)
        return;
    if (::ftruncate(log_, size) == 0)
        SyncFileData(log_, path);
    ::close(log_);
    log_ = -1;
}

bool UpdateJournal::RollBack() {
    if (log_ >= 0) {
        ::close(log_);
        log_ = -1;
    }
    // Journals this one was kept inside are settled too, once it is undone: as a start would.
    SettleAll(install_);
    return !LinkExists(folder_);
}

RecoveryResult SettleLeftJournal(const std::string& installFolder) {
    g_stepCount = 0;
    if (installFolder.empty() || !LinkExists(RootOf(installFolder)))
        return RECOVERY_NONE;
    return SettleAll(installFolder) ? RECOVERY_SETTLED : RECOVERY_KEPT;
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
