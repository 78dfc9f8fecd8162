// The configuration file: host names and secrets that are settings, not constants.
// Lines "key=value"; '#' starts a comment. The file is $OSTREL_CONFIG if set, else
// $XDG_CONFIG_HOME/ostrel/config.ini (~/.config when unset). It should be mode 0600.
//
// Keys: ApiHost, PayHost, WebHost, ChatUrl, KeyPassphrase, ChatKey.
#pragma once

#include <string>

std::string GetConfigPath();
// The value, or fallback when the key is missing. Blanks around keys are dropped, a value is kept as
// written (a pass phrase may begin or end with a blank); a later line wins. The file is read again when it
// changed (file identity, size or modification time). Safe from any thread.
std::string GetConfigValue(const std::string& key, const std::string& fallback = "");
// Writes the file with mode 0600, atomically, creating its folder (0700) when missing (used by the run
// command and tests).
bool WriteConfigFile(const std::string& path, const std::string& contents);
