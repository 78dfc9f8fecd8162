/*
 * Generates a throwaway PKI with OpenSSL: two self-signed CAs, server and client certificates
 * under each, and a server certificate for another address under the trusted CA, all with P-256
 * keys and SHA-256 signatures. Issue builds one certificate from a fresh key with the extensions
 * of its role, and WritePair stores it as PEM beside its key. Each CA is issued before the
 * certificates it signs, because Issue reads the issuer's key and subject.
 */
#include "testbed/TestCertificates.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testbed {
namespace {

// Deleters let every early return in Issue and the writers free the OpenSSL objects they hold.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using Cert = std::unique_ptr<X509, X509Deleter>;

enum class Role { kCa, kServer, kClient };

struct Issued {
    Pkey key;
    Cert cert;
};

Pkey MakeKey() {
    return Pkey(EVP_EC_gen("P-256"));
}

// The context names both issuer and subject, so "hash" derives the subject key identifier from
// cert's public key, which must already be set, and "keyid:always" copies the issuer's.
// X509_add_ext adds a copy, so the built extension is freed here.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for commonName of the given role; self-signed when issuer is null. The SAN is an
// IP address for servers.
Issued Issue(Role role, const std::string& commonName, const std::string& ipAddress, const Issued* issuer) {
    // One counter shared by every call gives each certificate of a run its own serial number.
    static std::atomic<long> serial{1};
    Issued out;
    out.key = MakeKey();
    out.cert.reset(X509_new());
    if (!out.key || !out.cert)
        return {};
    X509* cert = out.cert.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from an hour ago until 30 days (3600 × 24 × 30 seconds) ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, out.key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Ostrel Test"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer and is signed with its own key.
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    EVP_PKEY* issuerKey = issuer ? issuer->key.get() : out.key.get();
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));

    bool ok = AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    // Only issued certificates get an authority key identifier; it needs the CA's subject key
    // identifier, which was added when the CA was issued.
    if (issuer)
        ok = ok && AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    switch (role) {
        case Role::kCa:
            ok = ok && AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE") &&
                 AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
            break;
        case Role::kServer:
            ok = ok && AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
                 AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
                 AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth") &&
                 AddExtension(cert, issuerCert, NID_subject_alt_name, ("IP:" + ipAddress).c_str());
            break;
        case Role::kClient:
            ok = ok && AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
                 AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature") &&
                 AddExtension(cert, issuerCert, NID_ext_key_usage, "clientAuth");
            break;
    }
    // Any failed extension or signature yields an empty Issued, which callers detect through its
    // null cert.
    if (!ok || X509_sign(cert, issuerKey, EVP_sha256()) == 0)
        return {};
    return out;
}

bool WriteCert(const std::string& path, X509* cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(path.c_str(), "w"));
    return bio && PEM_write_bio_X509(bio.get(), cert) == 1;
}

// An unencrypted key when passphrase is empty, else encrypted PKCS#8.
bool WriteKey(const std::string& path, EVP_PKEY* key, const std::string& passphrase) {
    // The BIO's inner scope closes and flushes the file before chmod restricts it to its owner.
    bool ok;
    {
        std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(path.c_str(), "w"));
        if (!bio)
            return false;
        if (passphrase.empty()) {
            ok = PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        } else {
            ok = PEM_write_bio_PKCS8PrivateKey(bio.get(), key, EVP_aes_256_cbc(), passphrase.c_str(),
                                               static_cast<int>(passphrase.size()), nullptr, nullptr) == 1;
        }
    }
    return ok && chmod(path.c_str(), 0600) == 0;
}

bool WritePair(const std::string& folder, const std::string& stem, const Issued& issued,
               const std::string& passphrase, std::string& certPath, std::string& keyPath) {
    // The paths are set before writing, so out names them even when the write fails.
    certPath = folder + "/" + stem + ".crt";
    keyPath = folder + "/" + stem + ".key";
    return issued.cert && WriteCert(certPath, issued.cert.get()) &&
           WriteKey(keyPath, issued.key.get(), passphrase);
}

}  // namespace

bool MakeTestCertificates(const std::string& folder, const std::string& address,
                          const std::string& passphrase, TestCertificates& out) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    out = TestCertificates{};
    out.folder = folder;
    out.passphrase = passphrase;

    const Issued ca = Issue(Role::kCa, "Ostrel Test CA", "", nullptr);
    const Issued foreignCa = Issue(Role::kCa, "Ostrel Foreign CA", "", nullptr);
    // Failures of the other certificates are caught in WritePair, which rejects a null
    // certificate.
    if (!ca.cert || !foreignCa.cert)
        return false;
    const Issued server = Issue(Role::kServer, address, address, &ca);
    const Issued client = Issue(Role::kClient, "ostrel-client", "", &ca);
    const Issued foreignServer = Issue(Role::kServer, address, address, &foreignCa);
    const Issued foreignClient = Issue(Role::kClient, "foreign-client", "", &foreignCa);
    // Signed by the trusted CA but naming another address, so only a host check rejects it.
    const Issued wrongHost = Issue(Role::kServer, "127.254.254.254", "127.254.254.254", &ca);

    std::string unusedKey;
    out.caCert = folder + "/ca.crt";
    out.foreignCaCert = folder + "/foreign-ca.crt";
    // Server keys are written unencrypted and client keys under the pass phrase; the chain stops
    // at the first failed write.
    return WriteCert(out.caCert, ca.cert.get()) && WriteCert(out.foreignCaCert, foreignCa.cert.get()) &&
           WritePair(folder, "server", server, "", out.serverCert, out.serverKey) &&
           WritePair(folder, "client", client, passphrase, out.clientCert, out.clientKey) &&
           WritePair(folder, "foreign-server", foreignServer, "", out.foreignServerCert,
                     out.foreignServerKey) &&
           WritePair(folder, "foreign-client", foreignClient, passphrase, out.foreignClientCert,
                     out.foreignClientKey) &&
           WritePair(folder, "wrong-host", wrongHost, "", out.wrongHostCert, out.wrongHostKey);
}

bool InstallClientCertificates(const TestCertificates& set, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    // Overwrites an existing file and reports failure through its own error code instead of
    // throwing.
    const auto copy = [&](const std::string& from, const char* name) {
        std::error_code e;
        fs::copy_file(from, fs::path(folder) / name, fs::copy_options::overwrite_existing, e);
        return !e;
    };
    return !error && copy(set.caCert, "ca.crt") && copy(set.clientCert, "client.crt") &&
           copy(set.clientKey, "client.key");
}

}  // namespace testbed
