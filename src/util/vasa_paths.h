// The fixed paths of the provider side, built in this one place.
//
// Every path keeps its fixed default ("/etc/zizuru/...", "/var/log/qor/..."). A test can move all
// of them under another root, in process with vp_set_path_root() or for child processes with the
// environment variable VASA_ROOT; nothing else in the tree spells one of these paths.
#ifndef VASA_PATHS_H
#define VASA_PATHS_H

#include <string>

enum VpPathId {
    VP_PATH_CONF_FILE,          // "/etc/zizuru/vasa.conf"
    VP_PATH_CONF_DIR,           // "/etc/zizuru/"
    VP_PATH_LOGLEVEL_FILE,      // "/etc/zizuru/loglevel"
    VP_PATH_HTTP_TRACING_FILE,  // "/etc/zizuru/http_tracing"
    VP_PATH_UID_FILE,           // "/etc/zizuru/vp.uid"
    VP_PATH_SSL_DIR,            // "/etc/zizuru/ssl/"
    VP_PATH_LOG_DIR,            // "/var/log/qor/"
    VP_PATH_LOG_FILE,           // "/var/log/qor/vasa.log"
    VP_PATH_QOR_API_LOG_FILE,   // "/var/log/qor/vasa_qor_api.log"
    VP_PATH_TRACE_DIR,          // "/var/log/qor/vasa_net_traces"
    VP_PATH_MSGBUS_LIB_DIR,     // "/opt/qor/lib"
    VP_PATH_SCHEMA_DIR,         // "/opt/zizuru/schema/"
    VP_PATH_HTTP_DOC_DIR,       // "/opt/zizuru/http_doc"
    VP_PATH_VASA_UPDATE_SCRIPT, // "/opt/zizuru/bin/vasa_update.sh"
    VP_PATH_VASA_RESTART_SCRIPT,// "/opt/zizuru/bin/vasa_restart.sh"
    VP_PATH_TOUCHFILES_DIR,     // "/var/opt/qor/touchfiles/"
    VP_PATH_QOR_CA_FILE,        // "/etc/zizuru/ssl/qor_ca.pem": trust anchor for the array's CLI server
    VP_PATH_STORE_KEY_FILE,     // "/etc/zizuru/ssl/vp_store.key": seals the passwords of the user maps
    VP_PATH_GATEWAY_KEY_FILE,   // "/etc/zizuru/ssl/vp_gateway.key": the gateway's key of this start
    VP_PATH_COUNT
};

// The path with the current root in front; the pointer stays valid for the life of the process.
const char *vp_path(VpPathId id);

// Any fixed absolute path (for example a configuration default) under the current root.
std::string vp_rooted(const char *fixed);

// The root in front of every fixed path: "" (the real locations) unless a test set one.
const std::string &vp_path_root();

// Tests only: put every fixed path under `root` ("" restores the real locations).
void vp_set_path_root(const std::string &root);

#endif
