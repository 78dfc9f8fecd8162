/*
 * Protects and unprotects per-user strings with AES-256-GCM. LoadKey reads a 32-byte key file
 * named after the registry path. When asked to, it creates that file under a lock file and
 * rechecks after taking the lock. ProtectData draws a fresh random nonce for each call, seals the
 * text with the version prefix as additional data, and base64-encodes nonce, ciphertext and tag.
 * UnprotectData accepts only the canonical base64 of such a blob before it loads the key and
 * decrypts. Key bytes and key-file copies are zeroized after use.
 */
#include "platform/win/DataProtection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <vector>

#include <mbedtls/base64.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/gcm.h>
#include <mbedtls/platform_util.h>

#include "platform/win/AtomicFile.h"
#include "platform/win/Registry.h"

// Protected form: "v1:" + base64(nonce (12) | ciphertext | tag (16)), AES-256-GCM under the user's key
// with the version prefix as additional data. The key is 32 random bytes in the file beside the
// registry store, created on first use.

namespace {

constexpr char kPrefix[] = "v1:";
// sizeof counts the terminating NUL, so the length is 3.
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

class Random {
public:
    Random() {
        mbedtls_entropy_init(&entropy_);
        mbedtls_ctr_drbg_init(&drbg_);
        static const unsigned char personal[] = "ostrel data protection";
        // A failed seed leaves ok_ false, and Fill then fails without calling the generator.
        ok_ = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, personal, sizeof personal - 1) ==
              0;
    }
    ~Random() {
        mbedtls_ctr_drbg_free(&drbg_);
        mbedtls_entropy_free(&entropy_);
    }
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;
    bool Fill(unsigned char* out, size_t size) {
        return ok_ && mbedtls_ctr_drbg_random(&drbg_, out, size) == 0;
    }

private:
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context drbg_;
    bool ok_ = false;
};

class Gcm {
public:
    explicit Gcm(const unsigned char* key) {
        mbedtls_gcm_init(&ctx_);
        // kKeySize is in bytes; setkey takes bits, so 32 * 8 = 256 selects AES-256.
        ok_ = mbedtls_gcm_setkey(&ctx_, MBEDTLS_CIPHER_ID_AES, key, kKeySize * 8) == 0;
    }
    ~Gcm() { mbedtls_gcm_free(&ctx_); }
    Gcm(const Gcm&) = delete;
    Gcm& operator=(const Gcm&) = delete;
    bool ok() const { return ok_; }
    mbedtls_gcm_context* get() { return &ctx_; }

private:
    mbedtls_gcm_context ctx_;
    bool ok_ = false;
};

// Wipes the key when it leaves scope, on every return path of the callers.
struct Key {
    unsigned char bytes[kKeySize] = {};
    ~Key() { mbedtls_platform_zeroize(bytes, sizeof bytes); }
};

std::string KeyPath() {
    std::string registry = GetRegistryPath();
    // An empty registry path yields an empty key path, which LoadKey treats as "no key".
    return registry.empty() ? std::string() : registry + ".key";
}

bool ReadKey(const std::string& path, Key& key) {
    std::string contents;
    if (!ReadWholeFile(path, contents))
        return false;
    // Only exactly 32 bytes are accepted; any other size is refused, but the file is kept.
    bool ok = contents.size() == kKeySize;
    if (ok)
        std::memcpy(key.bytes, contents.data(), kKeySize);
    mbedtls_platform_zeroize(contents.data(), contents.size());
    return ok;
}

// The user's key; made when create is true and there is none yet. A key file of the wrong size is
// never replaced: texts protected with it would be lost.
bool LoadKey(Key& key, bool create) {
    std::string path = KeyPath();
    if (path.empty())
        return false;
    if (ReadKey(path, key))
        return true;
    // Any existing file at the key path blocks creation, even one ReadKey refused.
    if (!create || ::access(path.c_str(), F_OK) == 0)
        return false;
    std::string registry = GetRegistryPath();
    if (!MakePrivateFolderFor(registry))
        return false;
    // The lock is taken only after the folder exists, because the lock file lives beside the
    // registry store.
    FileLock lock(registry + ".lock", true);
    if (!lock.Held())
        return false;
    // A key written by another process between the first check and the lock is used rather than
    // overwritten.
    if (ReadKey(path, key))
        return true;  // another process made it meanwhile
    if (::access(path.c_str(), F_OK) == 0)
        return false;
    Random random;
    if (!random.Fill(key.bytes, kKeySize))
        return false;
    std::string contents(reinterpret_cast<const char*>(key.bytes), kKeySize);
    // The temporary string is wiped whether or not the write succeeded.
    bool written = WriteFileAtomically(path, contents, 0600);
    mbedtls_platform_zeroize(contents.data(), contents.size());
    return written;
}

}  // namespace

bool ProtectData(const std::string& plain, std::string& protectedText) {
    Key key;
    if (!LoadKey(key, true))
        return false;
    Gcm gcm(key.bytes);
    if (!gcm.ok())
        return false;
    // Layout is nonce, ciphertext, tag; GCM ciphertext has the plaintext's length, so a 5-byte
    // text gives 12 + 5 + 16 = 33 bytes.
    std::vector<unsigned char> blob(kNonceSize + plain.size() + kTagSize);
    Random random;
    if (!random.Fill(blob.data(), kNonceSize))
        return false;
    unsigned char* cipher = blob.data() + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    // The prefix is authenticated as additional data, so a blob decrypts only together with the
    // same "v1:" label.
    if (mbedtls_gcm_crypt_and_tag(gcm.get(), MBEDTLS_GCM_ENCRYPT, plain.size(), blob.data(), kNonceSize,
                                  reinterpret_cast<const unsigned char*>(kPrefix), kPrefixLength,
                                  reinterpret_cast<const unsigned char*>(plain.data()), cipher, kTagSize,
                                  tag) != 0) {
        return false;
    }
    size_t needed = 0;
    // This first call with no buffer only reports the size needed, which includes room for a
    // terminating NUL; resize then trims the string to the written length.
    mbedtls_base64_encode(nullptr, 0, &needed, blob.data(), blob.size());
    std::string encoded(needed, '\0');
    size_t written = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(encoded.data()), encoded.size(), &written,
                              blob.data(), blob.size()) != 0) {
        return false;
    }
    encoded.resize(written);
    protectedText = kPrefix + encoded;
    return true;
}

bool UnprotectData(const std::string& protectedText, std::string& plain) {
    if (protectedText.compare(0, kPrefixLength, kPrefix) != 0)
        return false;
    std::string encoded = protectedText.substr(kPrefixLength);
    // Four base64 characters decode to at most three bytes; the +3 adds slack, so 40 characters
    // give a 33-byte buffer.
    std::vector<unsigned char> blob(encoded.size() / 4 * 3 + 3);
    size_t length = 0;
    if (encoded.empty() ||
        mbedtls_base64_decode(blob.data(), blob.size(), &length,
                              reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size()) != 0) {
        return false;
    }
    // A blob needs at least the 12-byte nonce and the 16-byte tag, so 28 bytes decode to an empty
    // text.
    if (length < kNonceSize + kTagSize)
        return false;
    // Only the canonical encoding is accepted (the decoder would also take line breaks and blanks).
    std::string canonical(encoded.size() + 1, '\0');
    size_t canonicalLength = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(canonical.data()), canonical.size(),
                              &canonicalLength, blob.data(), length) != 0 ||
        canonical.compare(0, canonicalLength, encoded) != 0 || canonicalLength != encoded.size()) {
        return false;
    }

    Key key;
    if (!LoadKey(key, false))
        return false;
    Gcm gcm(key.bytes);
    if (!gcm.ok())
        return false;
    // Decoded length minus 28 bytes: 44 decoded bytes give a 16-byte text.
    size_t plainSize = length - kNonceSize - kTagSize;
    std::string out(plainSize, '\0');
    const unsigned char* cipher = blob.data() + kNonceSize;
    // The tag sits right after the ciphertext. On a tag mismatch the call fails, out is dropped,
    // and plain is left as it was.
    if (mbedtls_gcm_auth_decrypt(gcm.get(), plainSize, blob.data(), kNonceSize,
                                 reinterpret_cast<const unsigned char*>(kPrefix), kPrefixLength,
                                 cipher + plainSize, kTagSize, cipher,
                                 reinterpret_cast<unsigned char*>(out.data())) != 0) {
        return false;
    }
    plain = std::move(out);
    return true;
}
