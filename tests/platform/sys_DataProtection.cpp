/*
 * Tests ProtectData and UnprotectData: protected text is "v1:" followed by base64 of a 12-byte
 * nonce, the ciphertext and a 16-byte tag, under a 32-byte key file kept beside the registry file.
 * The key file is made on the first ProtectData call and reused afterwards, and it is never made
 * or replaced while unprotecting. The tests cover round trips, the key file's mode and size, fresh
 * output for equal input, rejection of tampered, cut and malformed text, text made under another
 * key, and a damaged key file.
 */
#include "platform/win/DataProtection.h"

#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <mbedtls/base64.h>

#include "platform/win/FileSystem.h"
#include "sys_support.h"

namespace {

// The clear form of a digest from an earlier installation: exactly 32 hexadecimal characters.
bool LooksLikeClearDigest(const std::string& text) {
    // Used to prove that no protected output can be taken for the clear form stored by an earlier
    // installation.
    return text.size() == 32 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::string Base64Decode(const std::string& text) {
    // Decoded base64 is never longer than its input, so text.size() is room enough; on any decode
    // error the empty result later fails the size check.
    std::string out(text.size(), '\0');
    size_t length = 0;
    if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &length,
                              reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 0) {
        return std::string();
    }
    out.resize(length);
    return out;
}

std::string Base64Encode(const std::string& bytes) {
    // Base64 needs 4 bytes for every 3 plus padding, so twice the input plus 8 always fits; e.g.
    // 60 bytes encode to 80, with 128 available.
    std::string out(bytes.size() * 2 + 8, '\0');
    size_t length = 0;
    mbedtls_base64_encode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &length,
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.resize(length);
    return out;
}

class DataProtectionTest : public SysStoreTest {
protected:
    // The key lives next to the registry file, so pointing OSTREL_REGISTRY elsewhere selects
    // another key.
    std::string KeyPath() const { return RegistryPath() + ".key"; }
};

TEST_F(DataProtectionTest, RoundTrip) {
    // Covers empty input, a 32-character digest, non-ASCII bytes, an embedded NUL and a long
    // input.
    const std::string plains[] = {"", "0123456789abcdef0123456789abcdef", "中文密码",
                                  std::string("nul\0in", 6), std::string(10000, 'x')};
    for (const std::string& plain : plains) {
        std::string protectedText;
        ASSERT_TRUE(ProtectData(plain, protectedText));
        EXPECT_EQ(protectedText.rfind("v1:", 0), 0u);
        // Pre-filled so the check shows the output is replaced, not appended to.
        std::string back = "garbage";
        ASSERT_TRUE(UnprotectData(protectedText, back));
        EXPECT_EQ(back, plain);
    }
}

TEST_F(DataProtectionTest, KeyFileIsPrivateAndMadeOnce) {
    std::string a;
    ASSERT_TRUE(ProtectData("digest", a));
    EXPECT_EQ(ModeOf(KeyPath()), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "store"), 0700u);
    std::ifstream key(KeyPath(), std::ios::binary | std::ios::ate);
    // Opened at the end, tellg gives the file size: 32 bytes of key.
    EXPECT_EQ(key.tellg(), 32);
    std::string b;
    ASSERT_TRUE(ProtectData("digest", b));
    EXPECT_NE(a, b);  // a fresh nonce every time
    std::string plain;
    // The first text still opens after the second ProtectData call, so that call reused the key
    // instead of making a new one.
    EXPECT_TRUE(UnprotectData(a, plain));
}

TEST_F(DataProtectionTest, OutputNeverLooksLikeAClearDigest) {
    // A fixed seed makes the 300 hex inputs, each 0 to 63 characters long, repeat from run to run;
    // the set requires every output to differ even when inputs coincide.
    std::mt19937 random(12345);
    std::set<std::string> seen;
    for (int i = 0; i < 300; ++i) {
        std::string plain(random() % 64, '\0');
        for (char& c : plain)
            c = "0123456789abcdef"[random() % 16];
        std::string protectedText;
        ASSERT_TRUE(ProtectData(plain, protectedText));
        EXPECT_FALSE(LooksLikeClearDigest(protectedText)) << protectedText;
        EXPECT_TRUE(seen.insert(protectedText).second);
    }
}

TEST_F(DataProtectionTest, TamperedTextFails) {
    std::string protectedText;
    ASSERT_TRUE(ProtectData("0123456789abcdef0123456789abcdef", protectedText));
    std::string blob = Base64Decode(protectedText.substr(3));
    // For the 32-byte plain text: 12 bytes of nonce, 32 of ciphertext (as long as the plain text)
    // and 16 of tag.
    ASSERT_EQ(blob.size(), 12u + 32u + 16u);
    // One flipped bit in the nonce, the first and last ciphertext bytes, and the tag.
    for (size_t offset : {size_t(0), size_t(11), size_t(12), size_t(43), size_t(44), blob.size() - 1}) {
        std::string bad = blob;
        bad[offset] = static_cast<char>(bad[offset] ^ 0x01);
        std::string plain = "unchanged";
        EXPECT_FALSE(UnprotectData("v1:" + Base64Encode(bad), plain)) << offset;
        // A failed unprotect leaves the output string untouched.
        EXPECT_EQ(plain, "unchanged");
    }
    // Dropping the last byte shortens the tag, which must fail; the untouched original still opens
    // afterwards.
    std::string cut = blob.substr(0, blob.size() - 1);
    std::string plain;
    EXPECT_FALSE(UnprotectData("v1:" + Base64Encode(cut), plain));
    EXPECT_TRUE(UnprotectData(protectedText, plain));
}

TEST_F(DataProtectionTest, OtherFormsFail) {
    std::string good;
    ASSERT_TRUE(ProtectData("digest", good));
    std::string body = good.substr(3);
    // Only the exact lowercase "v1:" prefix followed by unbroken base64 is accepted: no blanks,
    // line breaks, extra padding or characters outside base64; the 27-byte body is shorter than
    // the 28 bytes of nonce and tag.
    const std::string forms[] = {
        "",
        "v1:",
        "0123456789abcdef0123456789abcdef",
        body,  // no version prefix
        "v2:" + body,
        "V1:" + body,
        " v1:" + body,
        good + "\n",
        good.substr(0, 3) + body.substr(0, 20) + "\n" + body.substr(20),  // a line break inside
        good + "=",
        "v1:" + Base64Encode(std::string(27, 'a')),  // shorter than nonce and tag
        "v1:!!!!",
    };
    for (const std::string& form : forms) {
        std::string plain;
        EXPECT_FALSE(UnprotectData(form, plain)) << form;
    }
}

TEST_F(DataProtectionTest, AnotherUsersKeyFails) {
    std::string protectedText;
    ASSERT_TRUE(ProtectData("digest", protectedText));
    {
        TempDir other;
        // Inside this block the key path points into another folder; the guard restores it at the
        // block's end, after which the first key opens the text again.
        EnvGuard registry("OSTREL_REGISTRY", other / "registry");
        std::string plain;
        EXPECT_FALSE(UnprotectData(protectedText, plain));  // no key there: none is made by reading
        EXPECT_FALSE(FileExists(other / "registry.key"));
        std::string mine;
        ASSERT_TRUE(ProtectData("other", mine));  // now a key of its own
        EXPECT_FALSE(UnprotectData(protectedText, plain));
    }
    std::string plain;
    EXPECT_TRUE(UnprotectData(protectedText, plain));
    EXPECT_EQ(plain, "digest");
}

TEST_F(DataProtectionTest, DamagedKeyFileIsNotReplaced) {
    std::string protectedText;
    ASSERT_TRUE(ProtectData("digest", protectedText));
    { std::ofstream(KeyPath(), std::ios::binary | std::ios::trunc) << "short"; }
    std::string plain;
    EXPECT_FALSE(UnprotectData(protectedText, plain));
    EXPECT_FALSE(ProtectData("digest", protectedText));
    std::ifstream key(KeyPath(), std::ios::binary | std::ios::ate);
    EXPECT_EQ(key.tellg(), 5);
}

}  // namespace
