// Server mode: the master and slave protocol, the node table and the cluster monitor.
//
// The master and slave protocol and its node table are not built yet: "-b" ends with an error
// line. The cluster monitor runs in both modes and gives a running collection up when the
// cluster's membership changes.
#include "storesweep.h"
#include "storesweep_env.h"

uint8_t network_node = SS_NO_NETWORK_NODE;

void init_ninfo(void)
{
}

void get_network_node(void)
{
    network_node = SS_NO_NETWORK_NODE;
}

namespace {

// The thread's body: waits for changes with the request launch_cluster_monitor made.
void *monitor_cluster(void *arg)
{
    const char *func = "monitor_cluster";
    auto *r = static_cast<cws_t *>(arg);
    for (;;) {
        uint32_t before = r->cws_online;
        if (ioctl_check(r) != 0) {
            r->cws_online = before;
            storesweep_sleep(SS_STEP_SECS);
            continue;
        }
        if (r->cws_online == before && is_cluster_unchanged())
            continue;
        qor_mutex_enter(&cur_dds_mtx);
        if (cur_dds != nullptr && !ss_abandoned(cur_dds)) {
            ss_event("GC: DDS %s (id %d) Abandon run cluster state change cur 0x%x cws 0x%x\n", cur_dds->dvi_dds_name,
                     static_cast<int>(cur_dds->dvi_dds_vvid), before, r->cws_online);
            ss_abandon(cur_dds);
        }
        qor_mutex_exit(&cur_dds_mtx);
        log_info(3, "%s: Master %d onlines 0x%x\n", func, static_cast<int>(r->cws_master), r->cws_online);
    }
    return nullptr;
}

} // namespace

void launch_cluster_monitor(void)
{
    cstate_t now;
    uint8_t master = 0;
    auto *r = static_cast<cws_t *>(ioctl_alloc(SCCMD_CLUSTERWAITCHANGE, sizeof(cws_t)));
    if (r == nullptr)
        qor_panic("storesweep: no memory for the cluster wait");
    r->cws_online = get_cluster_state(&now, &master) == 0 ? now.cs_online : cstate.cs_online;
    // Logged here, so that the line keeps its place before the run's.
    log_info(3, "%s: cws_online 0x%x\n", "monitor_cluster", r->cws_online);
    crthread_detached(monitor_cluster, r, "monitor_cluster");
}

void execute_server(void)
{
    log_info(3, "Executing in Server Mode ");
    exit_code = SS_EXIT_ERROR;
    SS_ERROR("Server mode is not available in this build.\n");
}
