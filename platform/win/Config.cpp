/*
 * Reads settings from one key=value file and keeps the parsed map in a process-wide Cache guarded
 * by a single mutex. GetConfigValue stats the configured path and parses again only when device,
 * inode, size or modification time differ from the cached ones. It clears the cache whenever the
 * file cannot be stat'd or read. WriteConfigFile does not touch the cache; the next lookup notices
 * the new file through its stat.
 */
#include "platform/win/Config.h"

#include <sys/stat.h>
#include <map>
#include <mutex>

#include "platform/win/AtomicFile.h"

namespace {

struct Cache {
    std::string path;
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec mtime = {};
    std::map<std::string, std::string> values;
};

std::mutex g_cacheMutex;
Cache g_cache;

std::string Trim(const std::string& s) {
    // Only space, tab and carriage return count as blanks, so " a=b\t" becomes "a=b".
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return std::string();
    size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Lines "key=value"; blanks around the key are dropped, the value is kept as written (only the line
// ending goes: a pass phrase may begin or end with a blank); a later line wins over an earlier one.
std::map<std::string, std::string> ParseConfig(const std::string& contents) {
    std::map<std::string, std::string> values;
    for (std::string line : SplitLines(contents)) {
        // A trailing carriage return is dropped first so it never ends up in a value; other
        // trailing blanks stay part of the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string trimmed = Trim(line);
        // Only a '#' as the first non-blank character makes a comment; a later '#' stays in the
        // value.
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // The '=' is looked for in the untrimmed line, so " key = v" gives key "key" and value "
        // v".
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trim(line.substr(0, eq));
        if (!key.empty())
            values[key] = line.substr(eq + 1);
    }
    return values;
}

// A reset cache has present false, so it never matches and the next lookup reads the file.
bool SameFile(const Cache& cache, const std::string& path, const struct stat& st) {
    return cache.present && cache.path == path && cache.device == st.st_dev && cache.inode == st.st_ino &&
           cache.size == st.st_size && cache.mtime.tv_sec == st.st_mtim.tv_sec &&
           cache.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

std::string GetConfigPath() {
    return UserConfigFile("OSTREL_CONFIG", "config.ini");
}

std::string GetConfigValue(const std::string& key, const std::string& fallback) {
    std::string path = GetConfigPath();
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    struct stat st;
    // Resetting here means a file that comes back with the same identity is still parsed again.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        g_cache = Cache();
        return fallback;
    }
    // The read happens under the lock, so other callers wait and then see the new values.
    if (!SameFile(g_cache, path, st)) {
        std::string contents;
        if (!ReadWholeFile(path, contents)) {
            g_cache = Cache();
            return fallback;
        }
        g_cache.path = path;
        g_cache.present = true;
        g_cache.device = st.st_dev;
        g_cache.inode = st.st_ino;
        g_cache.size = st.st_size;
        g_cache.mtime = st.st_mtim;
        g_cache.values = ParseConfig(contents);
    }
    auto it = g_cache.values.find(key);
    return it == g_cache.values.end() ? fallback : it->second;
}

bool WriteConfigFile(const std::string& path, const std::string& contents) {
    if (!MakePrivateFolderFor(path))
        return false;
    return WriteFileAtomically(path, contents, 0600);
}
