// arrayos_peer: one node's side of the multi-process tests, acting as QOR_NODE on QOR_ROOT's
// array through the library's calls.
//
//   slave            takes the next request posted to its node, prints it and replies 100 + node
//   track STORE      tracks STORE on its node, prints "tracking", then waits to be killed
//   serve NAME       serves NAME: opcode 3 is left unanswered, any other is echoed with
//                    "node N for node M pid P" after the header
//   master           returns once its node is the master: prints "master N"
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qor/cluster.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"

namespace {

int slave()
{
    int me = cluster_my_node_id();
    for (int tries = 0; tries < 100; ++tries) {
        auto *q = static_cast<vv_next_dds_req_t *>(ioctl_alloc(VVCMD_GET_NEXT_DDS_REQ, sizeof(vv_next_dds_req_t)));
        int status = ioctl_call(q);
        uint32_t mid = q->vnq_dds_mid;
        int32_t dry = q->vnq_dryrun;
        ioctl_free(q);
        if (status != 0) {
            std::printf("node %d: status %d\n", me, status);
            return 1;
        }
        if (mid == NODSK)
            continue; // the bounded wait ended: ask again
        std::printf("node %d took %u dryrun %d\n", me, mid, dry);
        std::fflush(stdout);
        auto *r = static_cast<vv_next_dds_rep_t *>(ioctl_alloc(VVCMD_SET_NEXT_DDS_REP, sizeof(vv_next_dds_rep_t)));
        r->vnr_dds_mid = mid;
        r->vnr_dryrun = dry;
        r->vnr_status = 100 + me;
        status = ioctl_call(r);
        ioctl_free(r);
        return status;
    }
    return 2;
}

int track(uint32_t store)
{
    auto *t = static_cast<vv_track_dds_t *>(ioctl_alloc(VVCMD_TRACK_DDS, sizeof(vv_track_dds_t)));
    t->vtd_vid = store;
    t->vtd_nid = static_cast<uint8_t>(cluster_my_node_id());
    t->vtd_pid = getpid();
    t->vtd_set = 1;
    int status = ioctl_call(t);
    std::printf(status == 0 ? "tracking\n" : "status %d: %s\n", status, t->vtd_hdr.io_ertxt);
    std::fflush(stdout);
    ioctl_free(t);
    if (status != 0)
        return 1;
    for (;;)
        pause();
}

void echo(mgmtipc_msg_t *msg, int, mcall_t **callp, void *)
{
    mcall_t *call = *callp;
    if (call->mc_opcode == 3)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "node %d for node %d pid %d", cluster_my_node_id(), msg->mm_srcnid,
                  msg->mm_srcpid);
    if (call->mc_size >= sizeof(mcall_t) + sizeof text)
        std::memcpy(reinterpret_cast<char *>(call) + sizeof(mcall_t), text, sizeof text);
    mgmtipc_reply(msg->mm_id, 0, 1, call, (call->mc_size + 63) / 64);
}

} // namespace

int main(int argc, char **argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "slave" && argc == 2)
        return slave();
    if (cmd == "track" && argc == 3)
        return track(static_cast<uint32_t>(std::stoul(argv[2])));
    if (cmd == "serve" && argc == 3) {
        int status = mcall_start_server(argv[2], 1, 1, echo, nullptr, nullptr, nullptr);
        std::printf("served: %d\n", status);
        return status == TE_BUSY ? 16 : 1;
    }
    if (cmd == "master" && argc == 2) {
        wait_for_this_node_master();
        std::printf("master %d\n", cluster_my_node_id());
        return 0;
    }
    std::fprintf(stderr, "usage: arrayos_peer slave | track STORE | serve NAME | master\n");
    return 2;
}
