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
// before it, so a changed, lost or moved line shows; every path in it must pass the zip-name check and
// lead through no link. Only a last line without its line feed is a write cut short. A log that does not
// read is kept with every saved file, and nothing is changed.
#pragma once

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
    // Creates the journal folder and its log. A committed journal left behind (its version values could
    // not be written) is settled first; false when another one exists or the journal cannot be made.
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

    // Syncs the folders touched, writes the commit record, removes the saved files, records the version
    // values and removes the journal. False when a sync failed or the commit record could not be written
    // (nothing is committed then). When a version value cannot be written the journal stays with its
    // commit record for the next start, and the next apply settles it first.
    bool Commit(const std::wstring& version, const std::wstring& updaterVersion);
    // Undoes every journaled change in reverse order and removes the journal. False when the log does
    // not read or a step of the undo failed: the journal stays, and the next start undoes again.
    bool RollBack();

    const std::string& Folder() const { return folder_; }

private:
    bool Append(const std::string& body, bool sync);
    bool Step(bool ok);
    void Later(std::function<bool()> action);
    bool MakeFolders(const std::string& folder);
    std::string Relative(const std::string& path) const;
    std::string Saved(int slot, const char* suffix = "") const;

    std::string install_;
    std::string folder_;
    int log_ = -1;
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
    RECOVERY_KEPT,     // a step failed: the journal stays for the next start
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
