// The zeep tests' provider: the simulated array with the test's seed, the provider's settings for a
// plain-HTTP client whose certificate is not checked, the engine host running the provider's
// library, and a directory for the bodies the scripts save for xmllint.
#ifndef VP_TESTS_ZEEP_HOST_H
#define VP_TESTS_ZEEP_HOST_H

#include <filesystem>
#include <memory>
#include <string>

#include "cert_fixture.h"
#include "host_process.h"
#include "sim_harness.h"

// "" when xmllint finds every body in `dir` valid against vasa.xsd, else the start of its report;
// `count` gets the number of bodies.
inline std::string zeep_invalid_bodies(const std::string &dir, size_t *count = nullptr) {
    std::string files;
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        files += " '" + entry.path().string() + "'";
        ++n;
    }
    if (count) *count = n;
    const std::string report = vptest::sh_out("xmllint --noout --schema '" VASA2_XSD "'" + files + " 2>&1; echo rc=$?");
    return report.find("rc=0") != std::string::npos ? "" : report.substr(0, 3000);
}

class ZeepHost {
public:
    // "" once the array and the host are up, else why not. The array's user u1 (password pw1) is
    // the provider's configured login.
    std::string start(const std::string &seed) {
        std::string error;
        if (!h.start(seed, error, 5,
                     "vp.service_status = Enabled\nvp.disable.client.certificate.check = yes\n"
                     "vp.configured.user = u1\nvp.configured.password = pw1\n"))
            return error.empty() ? "the array did not start" : error;
        outDir = h.root + "/bodies";
        std::filesystem::create_directories(outDir);
        host = std::make_unique<enginetest::HostProcess>(ENGINE_HOST, PROVIDER_LIB);
        return host->port() > 0 ? "" : "the engine host did not start";
    }
    // What `script` printed (standard error too) when run in SOAP `version` (11 or 12) with the
    // WSDL, the host's endpoint, the version, the bodies' directory and then `args`.
    std::string run(const char *script, int version, const std::string &args) const {
        return vptest::sh_out(std::string("/usr/bin/python3 '") + script + "' '" + VASA_WSDL +
                              "' http://127.0.0.1:" + std::to_string(host->port()) + "/vasa " +
                              std::to_string(version) + " '" + outDir + "' " + args + " 2>&1; true");
    }

    std::string invalid_bodies(size_t *count = nullptr) const { return zeep_invalid_bodies(outDir, count); }

    SimHarness h;
    std::string outDir;
    std::unique_ptr<enginetest::HostProcess> host;
};

#endif
