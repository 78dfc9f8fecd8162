// Removing a folder tree without following links.
#pragma once

#include <string>

// Removes the folder and everything in it, depth first, never entering a symbolic link (a link, also
// at folder itself, is removed as a link). What cannot be removed stays. False only for an empty text.
bool DeleteTree(const std::string& folder);
