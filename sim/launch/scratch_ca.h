// A throw-away certificate authority (tests, the run command), made with the openssl program at
// run time, so that no private key is ever committed.
#ifndef SCRATCH_CA_H
#define SCRATCH_CA_H

#include <string>

struct ScratchCert {
    std::string cert;  // PEM file
    std::string key;   // PEM file, unencrypted
};

class ScratchCA {
public:
    // Makes "ca.pem" and "ca.key" (EC P-256) in `dir`, which must exist, with common name `cn`.
    explicit ScratchCA(const std::string &dir, const std::string &cn = "test-ca");
    bool ok() const { return ok_; }
    const std::string &certFile() const { return cert_.cert; }
    const std::string &keyFile() const { return cert_.key; }
    // A server certificate for a host name or an IPv4 address (its subjectAltName), files
    // "<name>.pem" and "<name>.key"; empty files on failure.
    ScratchCert issueServer(const std::string &host, const std::string &name);
    // A client certificate with common name `cn`.
    ScratchCert issueClient(const std::string &cn, const std::string &name);

private:
    ScratchCert issue(const std::string &cn, const std::string &ext, const std::string &name);
    std::string dir_;
    ScratchCert cert_;
    bool ok_ = false;
    int serial_ = 1;
};

#endif
