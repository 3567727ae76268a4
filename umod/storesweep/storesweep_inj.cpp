// Error injection: the points storesweep fires and the actions an armed injection runs.
#include <cstdio>
#include <cstring>

#include "storesweep.h"
#include "storesweep_env.h"
#include "storesweep_mcall.h"

namespace {

// Starts from a zeroed record, so fields not set here are zero, and bounds each text by the size
// of its array.
inj_point point(uint32_t id, const char *name, const char *description)
{
    inj_point p{};
    p.ifc_point.id = id;
    qor_strncpy(p.ifc_point.name, name, sizeof p.ifc_point.name);
    qor_strncpy(p.ifc_point.description, description, sizeof p.ifc_point.description);
    return p;
}

// The counterpart of point() for actions; run is the callback that the registry is given for this
// action.
inj_action action(uint32_t id, const char *name, const char *description, inj_action_func_t run)
{
    inj_action a{};
    a.ifc_action.id = id;
    qor_strncpy(a.ifc_action.name, name, sizeof a.ifc_action.name);
    qor_strncpy(a.ifc_action.description, description, sizeof a.ifc_action.description);
    a.ia_action = run;
    return a;
}

// An injection aimed at one device applies only where the firing names that device; storesweep
// fires without one.
bool not_for_context(const void *context, const qor_inj_t *inj)
{
    // NODSK means that the injection is not tied to a device, so it applies whatever the context
    // is.
    if (inj->inj_device_id == NODSK)
        return false;
    // A null context names no device and cannot match, which also keeps the pointer from being
    // read. Otherwise context must point to a uint32_t device id.
    return context == nullptr || inj->inj_device_id != *static_cast<const uint32_t *>(context);
}

int panic_node_action(void *context, qor_inj_t *inj, int node)
{
    if (not_for_context(context, inj))
        return 1;
    // The request may leave this process running, for instance when node is another one or the
    // request could not be allocated. The qor_panic below then ends the process, so this function
    // returns only for an injection that does not apply.
    panic_node(node);
    qor_panic("Node %d should have paniced by inj", node);
}

} // namespace

// Each id equals its index and the matching SS_INJ_ constant, for example 7 for
// SS_INJ_AFTER_DDC_SCAN; a new point needs all three to agree. The extern declaration in
// storesweep_mcall.h gives this const array external linkage.
const inj_point qord_inj_points[SS_INJ_POINT_CNT] = {
    point(0, "no_wait", "Execute action immediately"),
    point(1, "wait", "Trigger after -dcnt ms"),
    point(2, "loop_of_do_master_work", "At the infinite loop of do_master_work"),
    point(3, "after_mark_vv", "After marking vv to track changes"),
    point(4, "before_dds_scan", "Before scanning DDS for inuse crcs"),
    point(5, "before_get_ddcs", "Before getting list of DDC volumes"),
    point(6, "after_get_ddcs", "After getting list of DDC volumes"),
    point(7, "after_ddc_scan", "After scanning DDC volumes"),
    point(8, "before_reclaim", "Before launching reclaim threaads"),
    point(9, "after_reclaim", "After reclaim is done"),
    point(10, "process_reply", "Just before clearing reply"),
    point(11, "update_vv_config", "Start of update_vv_config"),
    point(12, "defer_removal_set", "After setting defer removal"),
    point(13, "defer_removal_unset", "After clearing defer removal"),
};

// An action callback gets no node number, so each node has its own function: ids 1 to 4 stand for
// nodes 0 to 3.
const inj_action qord_inj_actions[SS_INJ_ACTION_CNT] = {
    action(0, "panic", "Force storesweep panic", do_panic_storesweep),
    action(1, "panic_node0", "Force node panic", do_panic_node0),
    action(2, "panic_node1", "Force node panic", do_panic_node1),
    action(3, "panic_node2", "Force node panic", do_panic_node2),
    action(4, "panic_node3", "Force node panic", do_panic_node3),
    action(5, "sleep", "Sleep for a while", do_sleep),
};

void storesweep_init_inj(void)
{
    init_inj_context(qord_inj_points, SS_INJ_POINT_CNT, qord_inj_actions, SS_INJ_ACTION_CNT);
}

void storesweep_fire_inj(int n)
{
    // Whether anything is armed at n is the registry's to say under its own lock: the words
    // it keeps for that (inj_enabled, inj_point_num, inj_table) change under that lock.
    qor_real_inj(n, nullptr);
}

// Returns 1 when the injection is for a device; otherwise it does not return.
int do_panic_storesweep(void *context, qor_inj_t *inj, inj_action *)
{
    if (not_for_context(context, inj))
        return 1;
    qor_panic("Error injection forced panic");
}

int do_panic_node0(void *context, qor_inj_t *inj, inj_action *)
{
    return panic_node_action(context, inj, 0);
}

int do_panic_node1(void *context, qor_inj_t *inj, inj_action *)
{
    return panic_node_action(context, inj, 1);
}

int do_panic_node2(void *context, qor_inj_t *inj, inj_action *)
{
    return panic_node_action(context, inj, 2);
}

int do_panic_node3(void *context, qor_inj_t *inj, inj_action *)
{
    return panic_node_action(context, inj, 3);
}

// Returns 0 once the sleep is over. An inj_value of 30 asks for 30 seconds, while 0 or -5 asks for
// 60; storesweep_sleep then divides by QOR_INTERVALS.
int do_sleep(void *context, qor_inj_t *inj, inj_action *)
{
    if (not_for_context(context, inj))
        return 1;
    // A value that is not a positive count of seconds sleeps the default.
    unsigned secs = inj->inj_value > 0 ? static_cast<unsigned>(inj->inj_value) : unsigned{SS_INJ_SLEEP_SECS};
    qor_print("Error injection to force sleep %u seconds\n", secs);
    storesweep_sleep(secs);
    return 0;
}

void panic_node(int node)
{
    qor_print("Panicing node %d\n", node);
    auto *req = static_cast<inj_mod_t *>(ioctl_alloc(IJCMD_ADD, sizeof(inj_mod_t)));
    // Without memory no request goes out, and the caller has to deal with a node that is still up.
    if (req == nullptr)
        return;
    req->im_hdr.io_node = static_cast<uint8_t>(node);
    // These numbers select from the target node's own points and actions, not from the tables
    // above, where action 3 is "panic_node2".
    req->inj.inj_point = 0;
    req->inj.inj_action = 3;
    ioctl_check(req);
    ioctl_free(req);
}
