/*
 * Joins a movable root to the table of fixed paths. One immutable PathTable is current at a time,
 * reached through an atomic pointer, so lookups take no lock; changing the root builds a new table
 * and swaps the pointer.
 */
#include "vasa_paths.h"

#include <atomic>
#include <cstdlib>
#include <vector>
#include <mutex>

namespace {

// The entries must stand in the order of VpPathId, which indexes them.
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
    "/etc/zizuru/ssl/qor_ca.pem",
    "/etc/zizuru/ssl/vp_store.key",
    "/etc/zizuru/ssl/vp_gateway.key",
};

struct PathTable {
    std::string root;
    std::string full[VP_PATH_COUNT];
    explicit PathTable(const std::string &r) : root(r) {
        // Plain joining, with no slash added: the root "/tmp/t" gives
        // "/tmp/t/etc/zizuru/vasa.conf".
        for (int i = 0; i < VP_PATH_COUNT; ++i) full[i] = root + kFixed[i];
    }
};

std::mutex g_mutex;

// Built before main's threads start, from VASA_ROOT; replaced later only by tests. A replaced table
// is kept, so that a path handed out earlier (a watcher thread holds some) stays valid.
std::atomic<PathTable *> &current() {
    static std::atomic<PathTable *> t{[] {
        const char *env = std::getenv("VASA_ROOT");
        return new PathTable(env ? env : "");
    }()};
    return t;
}

PathTable &table() { return *current().load(std::memory_order_acquire); }

}  // namespace

const char *vp_path(VpPathId id) {
    if (id < 0 || id >= VP_PATH_COUNT) return "";
    return table().full[id].c_str();
}

std::string vp_rooted(const char *fixed) {
    if (!fixed) return std::string();
    // A relative path is returned as it stands, without the root.
    if (fixed[0] != '/') return fixed;
    return table().root + fixed;
}

const std::string &vp_path_root() { return table().root; }

void vp_set_path_root(const std::string &root) {
    static std::vector<PathTable *> *replaced = new std::vector<PathTable *>;
    // Serialises callers that change the root, so each replaced table is recorded once.
    std::lock_guard<std::mutex> lock(g_mutex);
    replaced->push_back(&table());
    // The release pairs with the acquire in table(): a reader that sees the new pointer also sees
    // its finished strings.
    current().store(new PathTable(root), std::memory_order_release);
}
