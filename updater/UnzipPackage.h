// Unpacking the release package into the staging folder, and removing a folder tree.
#pragma once

#include <set>
#include <string>

#include "updater/DeleteTree.h"

// Result codes of UnzipPackage.
enum UnzipResult : int {
    UNZIP_NO_PATH = 0,       // package path or staging folder empty, or no package file
    UNZIP_NO_STAGING = 1,    // the staging folder could not be created
    UNZIP_OPEN_FAILED = 2,   // the archive or an entry could not be opened
    UNZIP_BAD_ENTRY = 3,     // directory or entry information unreadable, or a name not allowed
    UNZIP_WRITE_FAILED = 4,  // a folder or file could not be made, or an entry's data is damaged
    UNZIP_DONE = 5,
};

// Unpacks every entry of the zip file at packagePath into stagingFolder (which is made afresh; its
// parent must exist). Entry names must stay inside the folder and symbolic-link entries are refused,
// both before anything is written. A file counts as written only when its data passed the checksum
// and has the entry's size. Unix-made entries keep their executable bits (0644 plus the x bits); the
// staged paths whose mode came from the archive are added to archiveModes when given. Progress
// 70..79 is posted before each entry.
int UnzipPackage(const std::string& stagingFolder, const std::string& packagePath,
                 std::set<std::string>* archiveModes = nullptr);
