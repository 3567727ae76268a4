// The main job's driver: runs the system under a scratch root and says what it did.
//   vp_demo           the simulated array, the engine host with the provider and tlsrelay in front,
//                     driven once by a TLS client with its own certificate
//   vp_demo --serve   the same, kept up for a client of the user's own until interrupted
//   vp_demo --tools   the array tools' step alone
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config.h"
#include "demo.h"
#include "free_port.h"
#include "log.h"
#include "vasa_paths.h"

int main(int argc, char **argv) {
    bool serve = argc > 1 && std::strcmp(argv[1], "--serve") == 0;
    if (serve) {
        // Waited for by the chain; no other thread may take them.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    char tmpl[] = "/tmp/vasa-run-XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (!root) {
        std::perror("mkdtemp");
        return 1;
    }
    DemoRun run;
    run.root = root;
    std::string self = argv[0];
    run.build = self.substr(0, self.rfind('/')) + "/../..";
    run.engine_port = free_port();
    run.gateway_port = free_port();
    if (argc > 1 && std::strcmp(argv[1], "--tools") == 0) {
        std::printf("== scratch root: %s\n", root);
        return run_array_tools(run);
    }
    vp_set_path_root(root);
    for (std::string dir : {"/etc/zizuru", "/etc/zizuru/ssl", "/var/log/qor"}) {
        std::string path = std::string(root);
        size_t pos = 0;
        while ((pos = dir.find('/', pos + 1)) != std::string::npos) mkdir((path + dir.substr(0, pos)).c_str(), 0755);
        mkdir((path + dir).c_str(), 0755);
    }
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "4\n";
    // The capability schema where the default vp.schema.dir looks, as the installation puts it.
    std::error_code ec;
    std::filesystem::create_directories(vp_path(VP_PATH_SCHEMA_DIR), ec);
    std::filesystem::copy_file(VP_SCHEMA_FILE,
                               std::string(vp_path(VP_PATH_SCHEMA_DIR)) + "Vexa_KelmDefinedCapabilities.xml",
                               std::filesystem::copy_options::overwrite_existing, ec);
    // The configuration holds the configured password: for its owner only, as the stores are.
    int conf_fd = open(vp_path(VP_PATH_CONF_FILE), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (conf_fd < 0 || fchmod(conf_fd, 0600) != 0) {
        std::perror(vp_path(VP_PATH_CONF_FILE));
        return 1;
    }
    close(conf_fd);
    Credential cred;
    cred.username = "vpadmin";
    cred.password = "not-in-the-log";
    int rc = start_array(run, run.build + "/sim/qorcli/qorsim", cred);
    std::ofstream(vp_path(VP_PATH_CONF_FILE)) << "# demo configuration\n"
                                                 "vp.service_status = Enabled\n"
                                                 "vp.port = " << run.gateway_port << "\n"
                                                 "sslgw.server.hostname = 127.0.0.1\n"
                                                 "sslgw.serverside.port = " << run.engine_port << "\n"
                                                 "qor.server = " << run.array_addr << "\n"
                                                 "vp.configured.user = " << cred.username << "\n"
                                                 "vp.configured.password = " << cred.password << "\n";

    std::printf("== scratch root: %s\n== effective configuration\n", root);
    for (unsigned int key = 0; key < VASA_CONFIG_KEY_COUNT; ++key) {
        const char *value = get_config(key);
        if (key == VP_CONFIGURED_PASSWORD && value) value = "********";
        std::printf("  key %2u = %s\n", key, value ? value : "(none)");
    }
    log_debug(LOG_INFO, __FILE__, __LINE__, "demo: one log line written");
    std::printf("== log file %s:\n", vp_path(VP_PATH_LOG_FILE));
    std::ifstream log(vp_path(VP_PATH_LOG_FILE));
    for (std::string line; std::getline(log, line);) std::printf("  | %s\n", line.c_str());

    if (rc == 0) rc = login_array(cred);
    int chain_rc = rc == 0 ? run_chain(run, cred, serve) : 1;
    stop_array(run);
    int tools_rc = serve ? 0 : run_array_tools(run);
    return rc ? rc : chain_rc ? chain_rc : tools_rc;
}
