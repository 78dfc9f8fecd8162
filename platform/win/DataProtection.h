// Per-user data protection: AES-256-GCM with a random key in a 0600 file beside the registry store.
// The protected text is a versioned base64 form that never looks like 32 hexadecimal characters:
// "v1:" + base64(nonce 12 | ciphertext | tag 16). The key file is GetRegistryPath() + ".key", made on
// first protection (never by UnprotectData).
#pragma once

#include <string>

// False when the key cannot be read or made (a damaged key file is never replaced).
bool ProtectData(const std::string& plain, std::string& protectedText);
// False for a tampered text, a text made with another key, or one not in the protected form.
bool UnprotectData(const std::string& protectedText, std::string& plain);
