/*
 * Removes a folder and everything below it with POSIX calls. lstat is used throughout, so links
 * are removed as themselves and never followed. It returns false only for an empty path; failures
 * on single entries are not reported.
 */
#include "updater/DeleteTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

bool DeleteTree(const std::string& folder) {
    if (folder.empty())
        return false;
    struct stat st {};
    // A path that is already missing counts as deleted.
    if (::lstat(folder.c_str(), &st) != 0)
        return true;
    if (!S_ISDIR(st.st_mode)) {
        // A link (or file) where the folder should be goes as itself; its target is never touched.
        ::unlink(folder.c_str());
        return true;
    }
    if (DIR* dir = ::opendir(folder.c_str())) {
        // All names are read and the directory is closed before any deletion, so readdir never
        // walks a directory that is changing.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            struct stat child {};
            // Entries that disappear meanwhile are skipped.
            if (::lstat(path.c_str(), &child) != 0)
                continue;
            if (S_ISDIR(child.st_mode))
                DeleteTree(path);
            else
                ::unlink(path.c_str());
        }
    }
    ::rmdir(folder.c_str());
    return true;
}
