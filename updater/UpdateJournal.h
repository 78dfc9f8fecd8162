// The journal that makes replacing the install folder all or nothing.
//
// It lives in the folder "tmp.journal" beside the staging folder. Every change is first planned: checked
// and written to the log; the whole log is synced before the first change is made. Every file about to
// be replaced or deleted is then hard-linked into the journal, and the journal folder synced once, before
// any change is made ("S" record), so every installed path holds either its old or its new file at any
// moment. A commit record, then the version values, then the journal's removal end a good apply. A log
// without its commit record is undone in reverse order, each record by the state its change left (a
// change not made undoes to nothing): after a failed step right away, after a crash or kill at the next
// start.
//
// The log is believed only when all of it reads: each line carries a CRC-32 chained over every line
// before it, so a changed, lost or moved line shows; every path in it must stay below the install folder
// (split on '/' only, no empty, "." or ".." segment, nothing inside the journal, no link or file on the
// way), and any name a file system holds is written as its bytes, so it reads back as itself. Nothing is
// acted on before its line is synced, so whatever follows the last line that checks is a tail never
// synced, as long as the journal folder agrees: a saved copy no record read names (or a change that only
// a lost "S" allowed) says lines were lost. A log that does not read is kept with every saved file, and
// nothing is changed.
//
// A kept journal is evidence, not a lock: the next apply puts its own journal inside it ("next"). That
// apply's commit removes both; its undo leaves the kept journal as it was. A committed journal whose
// version values could not be written is kept the same way, so that its values are still written when
// the later apply fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "updater/InstallLock.h"

inline constexpr const char* kJournalFolderName = "tmp.journal";

class UpdateJournal {
public:
    explicit UpdateJournal(std::string installFolder);
    ~UpdateJournal();
    UpdateJournal(const UpdateJournal&) = delete;
    UpdateJournal& operator=(const UpdateJournal&) = delete;

    // Takes the install folder's lock (waiting for it); Begin takes it when this was not called.
    bool LockInstall();
    // Creates the journal folder and its log. A journal left behind is settled first; one that stays
    // (kept, or committed with version values that cannot be written) gets this journal inside it.
    // False when the journal cannot be made.
    bool Begin();

    // Starts the next entry of the update list: Execute reports each entry before its changes.
    void NextEntry();
    // The changes, planned. Paths lie in the install folder (targets) or its staging folder (sources).
    // Each returns false when the change cannot be made (a file where a folder must go, a folder where
    // a file must go, a link on the way). keepMode: the staged file takes the mode of the file it
    // replaces.
    bool Replace(const std::string& source, const std::string& target, bool keepMode);
    // Makes the missing folders of target's folder, then moves source there; target must not exist.
    bool Add(const std::string& source, const std::string& target);
    bool Delete(const std::string& target);
    // The running updater's own files: target stays reachable as target + ".tmp" (an earlier ".tmp"
    // file is set aside first); with a source, the staged file then takes target's place, without one
    // target is gone afterwards.
    bool MoveAside(const std::string& target, const std::string& source, bool keepMode);

    // Makes the planned changes in order. False at the first that fails (RollBack then undoes).
    bool Execute(const std::function<void(std::size_t entry)>& beforeEntry);

    // Syncs the folders touched, writes and syncs the commit record, removes the saved files (and the
    // journals this one is inside of), records the version values and removes the journal. False when a
    // sync failed or the commit record could not be written and synced (nothing is committed then: the
    // record is taken back). When a version value cannot be written the journal stays with its commit
    // record for the next start, and the next apply keeps it until its own commit.
    bool Commit(const std::wstring& version, const std::wstring& updaterVersion);
    // Undoes every journaled change in reverse order and removes the journal, then settles the journals
    // it was inside of as a start does. False when this journal stays (its log does not read or a step of
    // the undo failed): the next start undoes again.
    bool RollBack();

    const std::string& Folder() const { return folder_; }

private:
    bool Append(const std::string& body, bool sync);
    // Cuts the log back to size bytes and syncs it.
    void TakeBack(off_t size);
    bool Step(bool ok);
    void Later(std::function<bool()> action);
    bool MakeFolders(const std::string& folder);
    std::string Relative(const std::string& path) const;
    std::string Saved(int slot, const char* suffix = "") const;

    std::string install_;
    std::string root_;    // the install folder's journal folder
    std::string folder_;  // this apply's journal: root_, or inside a journal kept there
    int log_ = -1;
    off_t logSize_ = 0;
    std::uint32_t chain_ = 0;  // the check of the last record written
    InstallLock lock_;         // held from LockInstall or Begin to the end
    int nextSlot_ = 0;
    std::set<std::string> touched_;
    std::set<std::string> plannedFolders_;
    std::vector<std::function<bool()>> saves_;  // the links into the journal, made before any change
    std::vector<std::vector<std::function<bool()>>> entries_;
};

enum RecoveryResult : int {
    RECOVERY_NONE,     // no journal
    RECOVERY_SETTLED,  // an interrupted update was finished or undone, and its journal removed
    RECOVERY_KEPT,     // the log does not read or a step failed: the journal stays for the next start
    RECOVERY_BUSY,     // an apply is under way in another process: its journal is left to it
};

// Looks for a journal left in the install folder: with its commit record the update is finished (the
// saved files removed, the version values written, the journal removed), without one it is undone. The
// updater calls it at its start, before it reads the installed version (the client: CheckInstallAtStart).
// An apply under way holds the install folder's lock: waitForApply waits for its end, else the result
// is RECOVERY_BUSY.
RecoveryResult RecoverInterruptedUpdate(const std::string& installFolder, bool waitForApply = true);
// The same with the install folder's lock held by the caller.
RecoveryResult SettleLeftJournal(const std::string& installFolder);

// Tests only: called after every record written and every change made on disk, by an apply and by a
// recovery, with the running count (from 1 at each Begin and each recovery).
void SetJournalStepHookForTests(std::function<void(int step)> hook);
