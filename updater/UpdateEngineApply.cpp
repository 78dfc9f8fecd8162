// Making the install folder match the staged package, all or nothing, through the journal.
#include "updater/ClientProcesses.h"
#include "updater/UpdateEngine.h"
#include "updater/UpdateJournal.h"
#include "updater/UpdateNotify.h"

namespace {

bool IsUpdaterFile(const std::string& name) {
    return name == "Update.exe" || name == "Update.pdb";
}

bool IsSetAsideFile(const std::string& name) {
    return name == "Update.exe.tmp" || name == "Update.pdb.tmp";
}

}  // namespace

// Plans one entry's changes in the journal.
bool CUpdateEngine::PlanEntry(UpdateJournal& journal, const UpdateEntry& entry) {
    const bool keepMode = !layout_.archiveModes.count(entry.sourcePath);
    switch (entry.action) {
        case ACTION_REPLACE:
            if (entry.sourcePath.empty() || entry.targetPath.empty())
                return false;
            // The running updater cannot be overwritten in place: its file is moved aside.
            if (IsUpdaterFile(entry.fileName))
                return journal.MoveAside(entry.targetPath, entry.sourcePath, keepMode);
            return journal.Replace(entry.sourcePath, entry.targetPath, keepMode);
        case ACTION_ADD:
            if (entry.sourcePath.empty())
                return false;
            return journal.Add(entry.sourcePath,
                               layout_.StripStagingSegment(entry.sourcePath, kStagingSegment));
        case ACTION_DELETE:
            if (IsSetAsideFile(entry.fileName) || entry.targetPath.empty())
                return true;
            if (IsUpdaterFile(entry.fileName))
                return journal.MoveAside(entry.targetPath, "", false);
            return journal.Delete(entry.targetPath);
    }
    return false;
}

int CUpdateEngine::ApplyUpdateList() {
    const std::vector<UpdateEntry>& list = layout_.updateList;
    if (list.empty())
        return APPLY_FAILED;
    // A close the user confirmed before this point wins, however late the run reaches it.
    if (!BeginApplyUnlessCancelled())
        return APPLY_FAILED;
    // The install folder is locked before the clients are stopped: a client that starts after the stop
    // waits at its start until the apply has ended, and never runs on files being replaced.
    UpdateJournal journal(layout_.installFolder);
    if (!journal.LockInstall())
        return APPLY_FAILED;
    // Files are never replaced under a running client.
    if (!StopClient() || !journal.Begin())
        return APPLY_FAILED;
    const std::size_t count = list.size();
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        journal.NextEntry();
        ok = PlanEntry(journal, list[i]);
    }
    ok = ok && journal.Execute([count](std::size_t i) {
        PostUpdateNotify(UPDATE_PROGRESS, static_cast<int>(90 + (10 * (i + 1)) / count));
    });
    if (!ok) {
        // What was replaced is restored: a half-updated client may not start at all. An undo that
        // failed keeps its journal, and the next start undoes again.
        journal.RollBack();
        return APPLY_FAILED;
    }
    if (!journal.Commit(versionInfo_.versionCode, kUpdaterVersion)) {
        journal.RollBack();
        return APPLY_FAILED;
    }
    return APPLY_DONE;
}
