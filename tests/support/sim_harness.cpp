#include "sim_harness.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "vasa_config.h"
#include "vasa_paths.h"

namespace {

void make_dirs(const std::string &root, const std::string &rel) {
    std::string path = root;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = rel.find('/', pos + 1);
        path = root + rel.substr(0, next);
        mkdir(path.c_str(), 0755);
        pos = next;
    }
}

}  // namespace

SimHarness::SimHarness() {
    char tmpl[] = "/tmp/vp-sim-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    root = dir ? dir : "/tmp";
    for (const char *rel : {"/etc/zizuru/ssl", "/var/log/qor", "/certs"}) make_dirs(root, rel);
    vp_set_path_root(root);
    setenv("VASA_ROOT", root.c_str(), 1);
    ca.reset(new TestCA(root + "/certs"));
    if (ca->ok()) std::system(("cp '" + ca->certFile() + "' '" + vp_path(VP_PATH_QOR_CA_FILE) + "'").c_str());
}

SimHarness::~SimHarness() {
    sim.stop();
    VasaConfig::destroyInstance();
    vp_set_path_root("");
    unsetenv("VASA_ROOT");
    std::system(("rm -rf '" + root + "'").c_str());
}

void SimHarness::writeConfig(const std::string &text) {
    std::ofstream(vp_path(VP_PATH_CONF_FILE)) << text;
    VasaConfig::destroyInstance();
    // Loaded here, as a process loads it from its start-up thread before any other thread runs.
    get_config(QOR_SERVER);
}

bool SimHarness::start(const std::string &seed, std::string &error, int read_timeout_secs,
                       const std::string &extra_config) {
    if (!ca->ok()) {
        error = "cannot make the test CA with openssl";
        return false;
    }
    if (!sim.loadSeedText(seed, error)) return false;
    std::mt19937 rng(static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(std::time(nullptr)));
    for (int attempt = 0; attempt < 20; ++attempt) {
        addr = "127." + std::to_string(64 + rng() % 64) + "." + std::to_string(rng() % 256) + "." +
               std::to_string(2 + rng() % 252);
        TestCert cert = ca->issueServer(addr, "server" + std::to_string(attempt));
        if (cert.cert.empty()) {
            error = "cannot issue a server certificate with openssl";
            return false;
        }
        config.addr = addr;
        config.port = 5783;
        config.cert_file = cert.cert;
        config.key_file = cert.key;
        config.log_file = root + "/var/log/qor/qorsim.log";
        if (sim.start(config, error)) {
            writeConfig("qor.server = " + addr + "\nssl.read.timeout.secs = " + std::to_string(read_timeout_secs) +
                        "\n" + extra_config);
            return true;
        }
    }
    return false;
}

std::vector<std::string> SimHarness::commands() const {
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (!e.login) out.push_back(e.text);
    return out;
}

void SimHarness::answer(const std::string &match, const std::string &reply, int count) {
    SimFault f;
    f.match = match;
    f.reply = reply;
    f.count = count;
    sim.addFault(f);
}
