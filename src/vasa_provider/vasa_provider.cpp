/*
 * Start-up walks the table of vasa_start_steps from top to bottom and ends the process at the
 * first step that fails; shut-down walks the same table from the bottom up and then stops the
 * remaining periodic threads. The order of the table is therefore the order of dependencies: the
 * configuration comes before the switches read from it, and the session manager before the thread
 * that serves it. A running flag makes a repeated start or stop do nothing.
 */
#include "vasa_provider.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "vasa_certificate_manager.h"
#include "vasa_config.h"
#include "vasa_modes.h"
#include "vasa_paths.h"
#include "vasa_provider_info.h"
#include "vasa_provider_steps.h"
#include "vasa_session_manager.h"
#include "vasa_task/vasa_task_container.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_thread/vasa_thread.h"

namespace {

const char kMsgbusPrefix[] = "libmsgbus.so";
const char kMonitorFunction[] = "logmgr_spawn_monitorthread";
const char kMonitorIdentity[] = "vasa_axis2_server";
const size_t kPathSize = 256;
const size_t kIdentitySize = 256;

// dlsym returns an untyped address, so the compiler cannot check this signature: it has to match
// the library's function exactly.
typedef int (*monitor_fn)(char *identity, int flags);

// Set only after every step has succeeded. It is a plain bool without a lock, so start-up and
// shut-down must not run at the same time.
bool g_running = false;

// The check is switched off only when the setting is exactly "yes" and both a user and a password
// are configured. A missing setting, "Yes" or "true" leaves it on, and so does a missing user or
// password, even after "yes".
void set_vp_disable_client_cert(VasaConfig *) {
    const char *check = get_config(VP_DISABLE_CLIENT_CERTIFICATE_CHECK);
    vp_disable_client_cert = check && std::strcmp(check, "yes") == 0;
    if (!vp_disable_client_cert) return;
    const char *user = get_config(VP_CONFIGURED_USER);
    if (!user) {
        vp_disable_client_cert = false;
        return;
    }
    vp_configured_user = user;
    const char *password = get_config(VP_CONFIGURED_PASSWORD);
    if (!password) {
        vp_disable_client_cert = false;
        return;
    }
    vp_configured_password = password;
    VP_LOG(LOG_WARNING, "Checking client certificate is disabled!");
}

// On-host mode likewise needs exactly "yes" together with an address; without the address the flag
// goes back to false and start-up continues in normal mode.
void set_vp_on_host(VasaConfig *) {
    const char *on_host = get_config(VP_ON_HOST);
    vp_on_host = on_host && std::strcmp(on_host, "yes") == 0;
    if (!vp_on_host) return;
    const char *ip = get_config(VP_ON_HOST_IP);
    if (!ip) {
        vp_on_host = false;
        return;
    }
    vp_on_host_ip = ip;
    VP_LOG(LOG_SEVERE, "[WARNING]: Running vasa provider on a host!");
}

// The first regular file of the messaging library folder whose name begins with the library's
// name, as "<folder>/<name>" in `path`: 1, else 0.
int get_qor_lib_name(char *path, size_t size) {
    const char *dir = vp_path(VP_PATH_MSGBUS_LIB_DIR);
    DIR *d = opendir(dir);
    if (!d) {
        VP_LOG(LOG_WARNING, " Cannot open QOR DIR : %s", dir);
        return 0;
    }
    int found = 0;
    while (struct dirent *e = readdir(d)) {
        // The size minus one leaves out the terminating zero, so this is a prefix test:
        // "libmsgbus.so.1" matches. Symbolic links are passed over because their type is not
        // DT_REG. readdir promises no order, so with several matching files any of them may come
        // first.
        if (e->d_type != DT_REG || std::strncmp(e->d_name, kMsgbusPrefix, sizeof kMsgbusPrefix - 1) != 0) continue;
        // snprintf returns the length the full text needs, so a result equal to `size` already
        // means a cut: 256 bytes hold 255 characters and the zero.
        int n = std::snprintf(path, size, "%s/%s", dir, e->d_name);
        // A path cut to fit would name another file.
        if (n < 0 || static_cast<size_t>(n) >= size) {
            VP_LOG(LOG_WARNING, "QOR library path too long, skipped : %s", e->d_name);
            continue;
        }
        VP_LOG(LOG_FINER, "FOUND QOR library : %s", path);
        found = 1;
        break;
    }
    closedir(d);
    return found;
}

// Starts the messaging library's log monitor when the library is there; start-up goes on without.
bool start_msgbus_monitor() {
    // Each way out answers true, because a missing library, a failed load or a missing function
    // must not stop the provider.
    char path[kPathSize];
    if (!get_qor_lib_name(path, sizeof path)) return true;
    VP_LOG(LOG_INFO, "*** READY to load library ***");
    // Stays loaded for the life of the process.
    void *lib = dlopen(path, RTLD_NOW);
    if (!lib) {
        const char *why = dlerror();
        VP_LOG(LOG_WARNING, "##### Cannot load library error : %s", why ? why : path);
        return true;
    }
    // A null from dlsym is not by itself proof of an error, so dlerror decides. This call clears
    // any older message that would otherwise be taken for a failure of the lookup.
    dlerror();
    auto spawn = reinterpret_cast<monitor_fn>(dlsym(lib, kMonitorFunction));
    if (const char *why = dlerror()) {
        VP_LOG(LOG_WARNING, "##### Cannot load symbol error: %s", why);
        return true;
    }
    // The function takes a non-const char pointer, so it is handed a writable copy instead of the
    // constant. The zero fill and the size minus one keep the text terminated.
    char identity[kIdentitySize] = {0};
    std::strncpy(identity, kMonitorIdentity, sizeof identity - 1);
    spawn(identity, 0);
    VP_LOG(LOG_FINER, "*** DONE calling logmgr_spawn_monitorthread ***");
    return true;
}

}  // namespace

// The table is built at the first call and shared by start-up and shut-down, so a step changed
// through the reference changes for both. Going backwards, shut-down joins the housekeeping thread
// before it cleans the sessions; moving either step would break that. The lambdas must stay
// without captures to convert to the plain function pointers of VasaStartStep.
std::vector<VasaStartStep> &vasa_start_steps() {
    static std::vector<VasaStartStep> steps = {
        {"configuration", [] { return VasaConfig::getInstance() != nullptr; }, "No configuration instance found",
         nullptr},
        {"client-certificate switch", [] { set_vp_disable_client_cert(VasaConfig::getInstance()); return true; },
         nullptr, nullptr},
        {"on-host switch", [] { set_vp_on_host(VasaConfig::getInstance()); return true; }, nullptr, nullptr},
        {"certificate manager", [] { return VasaCertificateManager::getInstance() != nullptr; },
         "System is exiting due to un-initialized certificate manager instance...", nullptr},
        // Shut-down destroys every session; the manager itself stays, so that a request still
        // running can give its session back.
        {"session manager", [] { return VasaSessionManager::getInstance() != nullptr; },
         "System is exiting due to un-initialized session manager instance...",
         [] { VasaSessionManager::getInstance()->clean(); }},
        {"provider information", [] { return VasaProviderInfo::getInstance() != nullptr; },
         "System is exiting due to un-initialized provider info instance...", nullptr},
        {"task counter", [] { return VasaTaskID::getInstance() != nullptr; },
         "System is exiting due to un-initialized Vasa Task Counter...", nullptr},
        {"task container", [] { return VasaTaskContainer::getInstance() != nullptr; },
         "System is exiting due to un-initialized Vasa Task Container...", nullptr},
        {"messaging-library monitor", start_msgbus_monitor, nullptr, nullptr},
        // A thread that cannot be created ends the process without a line.
        {"session housekeeping thread", [] { return VasaSessionManager::getInstance()->startHouseKeepingThread(); },
         nullptr, [] { VasaSessionManager::getInstance()->joinHouseKeepingThread(); }},
    };
    return steps;
}

extern "C" void vasa_provider_init(void) {
    if (g_running) return;
    for (const VasaStartStep &step : vasa_start_steps()) {
        if (!step.run || step.run()) continue;
        if (step.exitLine) VP_LOG(LOG_SEVERE, "%s", step.exitLine);
        // std::exit flushes the standard streams only after the exit handlers and static
        // destructors have run; flushing here gets buffered output out before them.
        std::fflush(nullptr);
        // The shut-down entries of the steps already done are not run. A parent process sees the
        // code -1 as 255.
        std::exit(-1);
    }
    g_running = true;
}

extern "C" void vasa_provider_free(void) {
    if (!g_running) return;
    const std::vector<VasaStartStep> &steps = vasa_start_steps();
    // A step with an empty `run` was skipped at start-up, so its shut-down is skipped as well.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (it->run && it->shutdown) it->shutdown();
    // Whatever else the provider started (compaction, clean-up, cache threads) ends here too.
    VasaPeriodicThread::stopAll();
    // Cleared last, after which vasa_provider_init can run the whole table again.
    g_running = false;
}
