// Making what the updater wrote durable. Every result is checked: a sync that fails before the commit
// fails the apply. Tests can make a sync fail.
#pragma once

#include <functional>
#include <string>

// fsync of a folder's entries.
bool SyncFolder(const std::string& folder);
// fdatasync of an open file; path names it for the test hook.
bool SyncFileData(int fd, const std::string& path);
// syncfs of the file system that holds the folder.
bool SyncFileSystem(const std::string& folder);

// Tests only: a sync of a path for which fails returns true is reported as failed (without syncing).
void SetSyncFaultForTests(std::function<bool(const std::string& path)> fails);
