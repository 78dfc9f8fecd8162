// Files and folders.
#pragma once

#include <functional>
#include <string>

// Something that is not a folder is at path (a symbolic link counts as a file, even a dangling one).
bool FileExists(const std::string& path);
// A folder is at path (following symbolic links).
bool FolderExists(const std::string& path);
// Deletes a file (not a folder; a symbolic link itself, not its target). True when it is gone afterwards.
bool DeleteFileAt(const std::string& path);
// Creates the folder and every missing parent.
bool CreateFolderChain(const std::string& path);
// Copies a regular file, keeping its permission bits, replacing the target atomically (temporary file
// in the target's folder, fsync, rename). Symbolic links are not followed: a link as the source fails,
// a link at the target is replaced, not written through.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// Renames within one file system; an existing target is replaced.
bool RenameFile(const std::string& from, const std::string& to);
// Calls visit for every file below root (relative path with '/', never following symbolic links).
// Symbolic links are reported as files, not entered. Each folder's entries come in name order. False
// when root is no folder or part of the tree could not be read (what could be read is still visited).
bool WalkFiles(const std::string& root, const std::function<void(const std::string& relativePath)>& visit);
// Joins a folder and a name with '/'.
std::string JoinPath(const std::string& folder, const std::string& name);
