// Certificates made at test time: a test CA, a server certificate for a loopback address, a client
// certificate with a pass-phrase-protected key, and the pieces for negative cases (a CA nobody
// trusts, certificates it signed, a server certificate naming another address).
#pragma once

#include <string>

namespace testbed {

struct TestCertificates {
    std::string folder;
    std::string passphrase;  // protects clientKey and foreignClientKey

    std::string caCert;      // "ca.crt": the test CA (what the client trusts, what the server requires)
    std::string serverCert;  // "server.crt": names the address (IP SAN), signed by the test CA
    std::string serverKey;   // "server.key": unencrypted
    std::string clientCert;  // "client.crt": signed by the test CA, for client authentication
    std::string clientKey;   // "client.key": encrypted PKCS#8 PEM (AES-256-CBC, the pass phrase)

    std::string foreignCaCert;      // "foreign-ca.crt": a CA that neither side trusts
    std::string foreignServerCert;  // "foreign-server.crt"/".key": names the address, signed by it
    std::string foreignServerKey;
    std::string foreignClientCert;  // "foreign-client.crt"/".key": signed by it, key encrypted
    std::string foreignClientKey;
    std::string wrongHostCert;  // "wrong-host.crt"/".key": signed by the test CA, names another address
    std::string wrongHostKey;
};

// Writes the whole set into folder (created when missing) for a server at address (an IPv4 address).
// False when something could not be made or written.
bool MakeTestCertificates(const std::string& folder, const std::string& address,
                          const std::string& passphrase, TestCertificates& out);

// Copies the client's three files ("ca.crt", "client.crt", "client.key") from the set into folder,
// the program folder of a client under test. False when a copy fails.
bool InstallClientCertificates(const TestCertificates& set, const std::string& folder);

}  // namespace testbed
