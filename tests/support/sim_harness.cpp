/*
 * Redirects the process's fixed paths into a temporary directory, puts the CA certificate and
 * capability schema there, then runs the simulator and points the configuration at it. The
 * constructor prepares the files, start loads the seed, launches and writes the configuration, and
 * the destructor undoes it all. The path root, VASA_ROOT and the configuration instance are
 * process-wide and are cleared rather than restored, so two harnesses must not overlap.
 */
#include "sim_harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "vasa_config.h"
#include "vasa_paths.h"

namespace {

// Makes each level in turn: "/etc/zizuru/ssl" gives "/etc", then "/etc/zizuru", then the whole
// path. The search starts one past pos to step over the leading slash that rel must have. Levels
// that exist already just make mkdir fail, which is ignored.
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
    // This has to come before the vp_path calls below, which would otherwise name the real
    // locations.
    vp_set_path_root(root);
    setenv("VASA_ROOT", root.c_str(), 1);
    launcher.reset(new SimLauncher(root + "/certs"));
    if (launcher->ok())
        std::system(("cp '" + launcher->ca().certFile() + "' '" + vp_path(VP_PATH_QOR_CA_FILE) + "'").c_str());
    // The capability schema where the default vp.schema.dir looks, as the installation puts it.
    std::error_code ec;
    std::filesystem::create_directories(vp_path(VP_PATH_SCHEMA_DIR), ec);
    std::filesystem::copy_file(VP_SCHEMA_FILE,
                               std::string(vp_path(VP_PATH_SCHEMA_DIR)) + "Vexa_KelmDefinedCapabilities.xml",
                               std::filesystem::copy_options::overwrite_existing, ec);
}

SimHarness::~SimHarness() {
    // The simulator stops first, because its log file lies under the root removed at the end.
    sim.stop();
    VasaConfig::destroyInstance();
    vp_set_path_root("");
    unsetenv("VASA_ROOT");
    std::system(("rm -rf '" + root + "'").c_str());
}

void SimHarness::writeConfig(const std::string &text) {
    std::ofstream(vp_path(VP_PATH_CONF_FILE)) << text;
    // Drops the loaded instance so that the next get_config reads the new text.
    VasaConfig::destroyInstance();
    // Loaded here, as a process loads it from its start-up thread before any other thread runs.
    get_config(QOR_SERVER);
}

bool SimHarness::start(const std::string &seed, std::string &error, int read_timeout_secs,
                       const std::string &extra_config) {
    if (!launcher->ok()) {
        error = "cannot make the test CA with openssl";
        return false;
    }
    if (!sim.loadSeedText(seed, error)) return false;
    config.log_file = root + "/var/log/qor/qorsim.log";
    if (!launcher->start(sim, config, error)) return false;
    // The address is taken from config only after the launch, and the configuration file needs it.
    addr = config.addr;
    writeConfig("qor.server = " + addr + "\nssl.read.timeout.secs = " + std::to_string(read_timeout_secs) + "\n" +
                extra_config);
    return true;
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
