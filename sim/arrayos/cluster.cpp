// Cluster state (qor/cluster.h), read from the kernel model.
#include "qor/cluster.h"

#include <cstring>
#include <string>

#include "client.h"
#include "env.h"
#include "qor/console.h"
#include "qor/evtlog.h"

int cluster_read_node_cstate(cstate_t *cs)
{
    if (cs == nullptr)
        return TE_INVAL;
    arrayos::client::Answer ans;
    std::string why;
    // The size test guards the memcpy below: the daemon's cstate_t must have exactly the caller's
    // size.
    if (!arrayos::client::exchange(arrayos::wire::kCstate, 0, 0, nullptr, 0, nullptr, 0, ans, why) ||
        ans.payload.size() != sizeof *cs) {
        arrayos::report_call("cluster_read_node_cstate: %s", why.c_str());
        return TE_IOERR;
    }
    std::memcpy(cs, ans.payload.data(), sizeof *cs);
    return 0;
}

int cluster_my_node_id(void)
{
    // Follows the calling thread's override, so two threads may get different ids.
    return arrayos::client::node();
}

void wait_for_this_node_master(void)
{
    // Returns only on an answer with aux 1. A failed exchange has dropped the connection, so each
    // retry connects anew and the wait can outlast a daemon restart.
    for (;;) {
        arrayos::client::Answer ans;
        std::string why;
        if (arrayos::client::exchange(arrayos::wire::kMaster, 0, 0, nullptr, 0, nullptr, 0, ans, why)) {
            if (ans.h.aux == 1)
                return;
        } else {
            // No kernel to ask: look again after a while.
            sleep_check(1);
        }
    }
}
