#include "updater/InstallLayout.h"

#include "platform/win/FileSystem.h"
#include "platform/win/Process.h"
#include "updater/ClientProcesses.h"
#include "updater/SplitFileName.h"
#include "updater/UnzipPackage.h"
#include "updater/UpdateJournal.h"

namespace {

// The updater's working folders in the install folder: the staging folder, the download folder and the
// journal.
bool IsWorkingFolder(const std::string& relative) {
    const std::string first = relative.substr(0, relative.find('/'));
    return first == kStagingSegment + 1 || first == kDownloadFolderName || first == kJournalFolderName;
}

// What the updater needs to reach its server: replaced by a package that holds them, never deleted.
bool IsTransferFile(const std::string& relative) {
    return relative == "ca.crt" || relative == "client.crt" || relative == "client.key";
}

}  // namespace

InstallLayout::InstallLayout() : installFolder(GetModuleFolder()) {
    if (installFolder.empty())
        return;
    stagingFolder = installFolder + kStagingSegment;
    if (RecoverInterruptedUpdate(installFolder) != RECOVERY_NONE) {
        // What the interrupted run had staged or downloaded is of no use any more.
        DeleteTree(stagingFolder);
        DeleteTree(installFolder + "/" + kDownloadFolderName);
    }
    installedVersion = GetLocalVersion();
}

std::wstring InstallLayout::GetLocalVersion() const {
    return ReadLocalVersion();
}

std::string InstallLayout::StripStagingSegment(const std::string& stagedPath,
                                               const std::string& segment) const {
    if (stagedPath.empty())
        return "";
    const std::string prefix = installFolder + segment + "/";
    if (!installFolder.empty() && stagedPath.compare(0, prefix.size(), prefix) == 0)
        return installFolder + stagedPath.substr(installFolder.size() + segment.size());
    return stagedPath;
}

bool InstallLayout::BuildUpdateList() {
    updateList.clear();
    if (installFolder.empty() || stagingFolder.empty())
        return false;
    // An unreadable corner of the install folder would make its files look missing from the
    // package side or absent on the installed side; such a list is not built at all.
    bool installedComplete = false;
    bool stagedComplete = false;
    std::vector<ListedFile> installed = ListFilesWithVersion(installFolder, &installedComplete);
    if (!installedComplete)
        return false;
    // The working folders are no part of the install: the staged files would match themselves.
    const std::size_t prefix = installFolder.size() + 1;
    std::erase_if(installed, [&](const ListedFile& a) { return IsWorkingFolder(a.path.substr(prefix)); });
    if (installed.empty())
        return false;
    const std::vector<ListedFile> staged = ListFilesWithVersion(stagingFolder, &stagedComplete);
    if (staged.empty() || !stagedComplete)
        return false;

    std::set<std::string> stagedNames;
    for (const ListedFile& b : staged) {
        // A package file whose place is one of the working folders could not stay installed there: such
        // a package is refused rather than installed without it.
        if (IsWorkingFolder(b.path.substr(stagingFolder.size() + 1))) {
            updateList.clear();
            return false;
        }
        stagedNames.insert(b.name);
        const std::string target = StripStagingSegment(b.path, kStagingSegment);
        const ListedFile* match = nullptr;
        for (const ListedFile& a : installed) {
            if (a.name == b.name && a.path == target) {
                match = &a;
                break;
            }
        }
        if (match)
            updateList.push_back({b.path, match->path, b.name, ACTION_REPLACE});
        else
            updateList.push_back({b.path, "", b.name, ACTION_ADD});
    }
    for (const ListedFile& a : installed) {
        if (!stagedNames.count(a.name) && !IsTransferFile(a.path.substr(prefix)))
            updateList.push_back({"", a.path, a.name, ACTION_DELETE});
    }
    return true;
}

std::string GetModuleFolder() {
    // The whole path: a path cut to a fixed buffer could name an ancestor folder instead.
    std::string path = GetProgramPath();
    if (path.empty())
        return "";
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::vector<std::string> WalkFiles(const std::string& folder, bool* complete) {
    std::vector<std::string> paths;
    const bool ok =
        ::WalkFiles(folder, [&](const std::string& relative) { paths.push_back(folder + "/" + relative); });
    if (complete)
        *complete = ok;
    return paths;
}

std::vector<ListedFile> ListFilesWithVersion(const std::string& folder, bool* complete) {
    std::vector<ListedFile> files;
    if (folder.empty()) {
        if (complete)
            *complete = false;
        return files;
    }
    for (const std::string& path : WalkFiles(folder, complete)) {
        std::string folderPart = path;
        std::string name;
        if (SplitFileName(folderPart, name) == 1)
            files.push_back({name, path});
    }
    return files;
}
