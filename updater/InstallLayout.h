// The install folder of a run, its staging folder "tmp", the installed version and the update list
// that makes the install folder match the unpacked package.
//
// Paths are the file system's own bytes with '/' between folders; names compare exactly, as Linux file
// systems do.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct ListedFile {
    std::string name;  // the file name, always holding a '.'
    std::string path;  // its full path
};

enum UpdateAction : std::int32_t {
    ACTION_REPLACE = 0,  // staged file over the installed one
    ACTION_ADD = 1,      // staged file to its place under the install folder, making folders
    ACTION_DELETE = 2,   // an installed file whose name the package lacks
};

struct UpdateEntry {
    std::string sourcePath;  // the staged file; "" for a deletion
    std::string targetPath;  // the installed file; "" for an addition
    std::string fileName;
    UpdateAction action = ACTION_REPLACE;
};

inline constexpr const char* kStagingSegment = "/tmp";
// The download folder beside the staging folder: the package never lands on an installed file.
inline constexpr const char* kDownloadFolderName = "tmp.download";

class InstallLayout {
public:
    // The install folder is the updater's own folder. An update that was interrupted there (a crash,
    // a kill) is finished or undone first, before the installed version is read.
    InstallLayout();

    // Fills the update list from the install folder and the staging folder; false when either is
    // unknown, empty or could not be read completely, or when a staged file's place lies in one of the
    // updater's working folders (tmp, tmp.download, tmp.journal). The working folders are not listed as
    // installed, and ca.crt, client.crt and client.key of the install folder are never deleted.
    bool BuildUpdateList();
    std::wstring GetLocalVersion() const;

    // The installed path of a staged one: installFolder + "/tmp/x" becomes installFolder + "/x"; other
    // paths come back unchanged.
    std::string StripStagingSegment(const std::string& stagedPath, const std::string& segment) const;

    std::string installFolder;  // no trailing separator; "" when unknown
    std::vector<UpdateEntry> updateList;
    std::wstring installedVersion;
    std::string stagingFolder;  // installFolder + "/tmp"
    // Staged files whose mode came from the archive; the others take the mode of the file they replace.
    std::set<std::string> archiveModes;
};

// The folder of the updater's own executable, read in full; "" when it cannot be read.
std::string GetModuleFolder();

// Full paths of every file below folder, depth first, each folder's entries in name order. Symbolic
// links are listed as files and never entered. complete (when given) says whether every folder could
// be read.
std::vector<std::string> WalkFiles(const std::string& folder, bool* complete = nullptr);
// The listed files whose name holds a '.'.
std::vector<ListedFile> ListFilesWithVersion(const std::string& folder, bool* complete = nullptr);
