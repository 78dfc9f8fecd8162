// Files and folders.
#pragma once

#include <functional>
#include <string>

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Deletes a file (not a folder). True when it is gone afterwards.
bool DeleteFileAt(const std::string& path);
// Creates the folder and every missing parent.
bool CreateFolderChain(const std::string& path);
// Copies a file, keeping its mode, replacing the target atomically (temporary file, fsync, rename).
bool CopyFileReplacing(const std::string& from, const std::string& to);
bool RenameFile(const std::string& from, const std::string& to);
// Calls visit for every file below root (relative path with '/', never following symbolic links).
// Symbolic links are reported as files, not entered.
bool WalkFiles(const std::string& root, const std::function<void(const std::string& relativePath)>& visit);
// Joins a folder and a name with '/'.
std::string JoinPath(const std::string& folder, const std::string& name);
