// Which zip entry names may be unpacked: names stay inside the staging folder.
#pragma once

#include <cstddef>
#include <string>

// Names are read into a buffer of this size, so a usable name has at most 511 bytes.
inline constexpr std::size_t kEntryNameBufferSize = 512;

// True for a name that may be unpacked: not empty, shorter than the name buffer, no NUL, no leading
// '/' or '\', no drive ("X:"), no ".." segment between either separator.
bool IsAllowedEntryName(const std::string& name);

// The name with '\' turned into '/', the separator of the file system here.
std::string EntryPathFromName(const std::string& name);
