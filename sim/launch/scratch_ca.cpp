/*
 * Runs the openssl program through the shell to make a self-signed P-256 authority and leaf
 * certificates signed by it, as PEM files in one directory. The constructor writes the shared
 * openssl.cnf and the CA pair and keeps the outcome in ok_. issueServer and issueClient each build
 * an extension text for issue, which makes a key and a request and has the CA sign it. Failure
 * shows as ok_ false or as a ScratchCert with empty paths.
 */
#include "scratch_ca.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>

namespace {

bool run(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

ScratchCA::ScratchCA(const std::string &dir, const std::string &cn) : dir_(dir) {
    // req insists on a distinguished_name section, so [dn] has to exist, though -subj on the
    // command line overrides its CN.
    std::ofstream(dir_ + "/openssl.cnf") << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
                                            "[v3_ca]\nbasicConstraints = critical,CA:TRUE\n"
                                            "keyUsage = critical,keyCertSign,cRLSign\n"
                                            "subjectKeyIdentifier = hash\n";
    cert_.cert = dir_ + "/ca.pem";
    cert_.key = dir_ + "/ca.key";
    ok_ = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
              " -config '" + dir_ + "/openssl.cnf' -extensions v3_ca -subj '/CN=" + cn + "'"
              " -keyout '" + cert_.key + "' -out '" + cert_.cert + "'");
}

ScratchCert ScratchCA::issue(const std::string &cn, const std::string &ext, const std::string &name) {
    ScratchCert out{dir_ + "/" + name + ".pem", dir_ + "/" + name + ".key"};
    std::string extfile = dir_ + "/" + name + ".ext";
    std::ofstream(extfile) << "[x]\nbasicConstraints = CA:FALSE\n" << ext;
    std::string csr = dir_ + "/" + name + ".csr";
    // The chain stops at the first failure, so serial_ advances only when a signing is tried, and
    // no two signings by this CA share a serial number.
    bool ok = ok_ &&
              run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -config '" + dir_ +
                  "/openssl.cnf' -subj '/CN=" + cn + "' -keyout '" + out.key + "' -out '" + csr + "'") &&
              run("openssl x509 -req -in '" + csr + "' -CA '" + cert_.cert + "' -CAkey '" + cert_.key +
                  "' -set_serial " + std::to_string(serial_++) + " -days 2 -extfile '" + extfile +
                  "' -extensions x -out '" + out.cert + "'");
    if (!ok) return ScratchCert{};
    return out;
}

ScratchCert ScratchCA::issueServer(const std::string &host, const std::string &name) {
    struct in_addr probe;
    std::string san = inet_pton(AF_INET, host.c_str(), &probe) == 1 ? "IP:" + host : "DNS:" + host;
    return issue(host, "keyUsage = critical,digitalSignature,keyEncipherment\nextendedKeyUsage = serverAuth\n"
                       "subjectAltName = " + san + "\n",
                 name);
}

ScratchCert ScratchCA::issueClient(const std::string &cn, const std::string &name) {
    return issue(cn, "keyUsage = critical,digitalSignature,keyEncipherment\nextendedKeyUsage = clientAuth\n", name);
}
