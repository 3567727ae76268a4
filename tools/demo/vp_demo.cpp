// The main job's driver: runs what exists of the system under a scratch root and says what it did.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/common.h"
#include "config.h"
#include "log.h"
#include "vasa_paths.h"

int demo_array(const std::string &root, const std::string &qorsim, const std::string &addr, const Credential &cred);
int demo_provider(const std::string &root, const std::string &host_binary, const std::string &service);

int main(int, char **argv) {
    char tmpl[] = "/tmp/vasa-run-XXXXXX";
    const char *root = mkdtemp(tmpl);
    if (!root) {
        std::perror("mkdtemp");
        return 1;
    }
    vp_set_path_root(root);
    for (std::string dir : {"/etc/zizuru", "/etc/zizuru/ssl", "/var/log/qor"}) {
        std::string path = std::string(root);
        size_t pos = 0;
        while ((pos = dir.find('/', pos + 1)) != std::string::npos) mkdir((path + dir.substr(0, pos)).c_str(), 0755);
        mkdir((path + dir).c_str(), 0755);
    }
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "4\n";
    std::ofstream(vp_path(VP_PATH_CONF_FILE)) << "# demo configuration\n"
                                                 "vp.port = 9997\n"
                                                 "qor.server = 127.0.0.1\n"
                                                 "vp.configured.user = vpadmin\n"
                                                 "vp.configured.password = not-in-the-log\n";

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

    std::string self = argv[0];
    std::string build = self.substr(0, self.rfind('/')) + "/../..";
    Credential cred;
    cred.username = get_config(VP_CONFIGURED_USER);
    cred.password = get_config(VP_CONFIGURED_PASSWORD);
    int rc = demo_array(root, build + "/sim/qorcli/qorsim", get_config(QOR_SERVER), cred);
    int provider_rc = demo_provider(root, build + "/engine/vasa_engine_host", build + "/src/vasa_api/libprovsvc.so");
    return rc ? rc : provider_rc;
}
