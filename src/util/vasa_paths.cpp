#include "vasa_paths.h"

#include <cstdlib>
#include <mutex>

namespace {

const char *const kFixed[VP_PATH_COUNT] = {
    "/etc/zizuru/vasa.conf",
    "/etc/zizuru/",
    "/etc/zizuru/loglevel",
    "/etc/zizuru/http_tracing",
    "/etc/zizuru/vp.uid",
    "/etc/zizuru/ssl/",
    "/var/log/qor/",
    "/var/log/qor/vasa.log",
    "/var/log/qor/vasa_qor_api.log",
    "/var/log/qor/vasa_net_traces",
    "/opt/qor/lib",
    "/opt/zizuru/schema/",
    "/opt/zizuru/http_doc",
    "/opt/zizuru/bin/vasa_update.sh",
    "/opt/zizuru/bin/vasa_restart.sh",
    "/var/opt/qor/touchfiles/",
};

struct PathTable {
    std::string root;
    std::string full[VP_PATH_COUNT];
    void build(const std::string &r) {
        root = r;
        for (int i = 0; i < VP_PATH_COUNT; ++i) full[i] = root + kFixed[i];
    }
};

std::mutex g_mutex;

PathTable &table() {
    // Built before main's threads start, from VASA_ROOT; changed later only by tests.
    static PathTable *t = [] {
        auto *p = new PathTable;
        const char *env = std::getenv("VASA_ROOT");
        p->build(env ? env : "");
        return p;
    }();
    return *t;
}

}  // namespace

const char *vp_path(VpPathId id) {
    if (id < 0 || id >= VP_PATH_COUNT) return "";
    return table().full[id].c_str();
}

std::string vp_rooted(const char *fixed) {
    if (!fixed) return std::string();
    if (fixed[0] != '/') return fixed;
    return table().root + fixed;
}

const std::string &vp_path_root() { return table().root; }

void vp_set_path_root(const std::string &root) {
    std::lock_guard<std::mutex> lock(g_mutex);
    table().build(root);
}
