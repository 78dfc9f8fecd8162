/*
 * Screens zip entry names so unpacked files stay under the staging folder, and turns separators
 * into '/'.
 */
#include "updater/ZipEntryName.h"

bool IsAllowedEntryName(const std::string& name) {
    if (name.empty() || name.size() >= kEntryNameBufferSize)
        return false;
    if (name.find('\0') != std::string::npos)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // Rejects a drive prefix such as "C:"; only an ASCII letter before the colon counts.
    if (name.size() >= 2 && name[1] == ':' &&
        ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        return false;
    std::size_t start = 0;
    // Looping while start <= size also checks the last segment. For example, "a/.." checks "a",
    // then ".." from index 2, which is rejected.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string EntryPathFromName(const std::string& name) {
    std::string path = name;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}
