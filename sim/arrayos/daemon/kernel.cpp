// The kernel's ioctl dispatch: the command table with each request's size, the node a request
// goes to, scripted answers, and the journal line.
#include <poll.h>

#include <cstdio>

#include "env.h"
#include "kern.h"
#include "names.h"
#include "qor/ioctl.h"

namespace aosd {

// Lets a waiting handler notice that its client has closed the connection. A negative fd means
// there is no connection to watch, and the answer is then false.
bool Call::peer_gone() const
{
    if (fd < 0)
        return false;
    // The timeout of 0 makes this a mere look. POLLHUP and POLLERR are reported without being
    // asked for; POLLRDHUP has to be requested.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Keeps the text in reason and hands the status back, so a handler can refuse in one return
// statement; kernel_call later copies the text into the header. Text that is too long is cut off.
int Call::fail(int status, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(reason, sizeof reason, fmt, ap);
    va_end(ap);
    return status;
}

long scaled_ms(long ms)
{
    // Integer division can reach 0, and a wait of nothing would turn waiting callers into busy
    // loops: 500 ms with a divisor of 1000 becomes 1.
    long v = ms / arrayos::interval_divisor();
    return v > 0 ? v : 1;
}

namespace {

using Handler = int (*)(Call &);

struct Cmd {
    uint32_t value;
    // Equal bounds mean a fixed size. Where they differ, the handler itself checks the length
    // against the counts or the operation in the request.
    size_t min, max;
    Handler fn;
    long vid_at;       // offset of the request's volume or store id, -1 for none
    bool any_node_ok;  // answered for a caller whose node left the cluster too
};

// The two GET_NEXT commands have no id offset because their store id is an output, not yet
// meaningful when the request arrives.
const Cmd kCmds[] = {
    {VVCMD_SSDIFF, sizeof(vvssdf_t), sizeof(vvssdf_t), k_ssdiff, offsetof(vvssdf_t, vvssdf_ss1id), false},
    {VVCMD_RECLAIM_OP, VVRECLAIM_DOWNER_SIZE, sizeof(vvreclaim_t), k_reclaim, offsetof(vvreclaim_t, vr_vvid), false},
    {IJCMD_ADD, sizeof(inj_mod_t), sizeof(inj_mod_t), k_inj, -1, false},
    {VACMD_GET, sizeof(mkaccess_t), sizeof(mkaccess_t), k_vacmd, -1, true},
    {SCCMD_CLUSTERWAITCHANGE, sizeof(cws_t), sizeof(cws_t), k_cws, -1, true},
    {VVCMD_GET_PTBL, sizeof(vv_get_ptbl_t), sizeof(vv_get_ptbl_t), k_get_ptbl, offsetof(vv_get_ptbl_t, vgp_vid), false},
    {VVCMD_TRACK_DDS, sizeof(vv_track_dds_t), sizeof(vv_track_dds_t), k_track, offsetof(vv_track_dds_t, vtd_vid), false},
    {VVCMD_GC_DDS, sizeof(vv_gc_dds_t), sizeof(vv_gc_dds_t), k_gc, offsetof(vv_gc_dds_t, vgd_vid), false},
    {VVCMD_DRAIN_DDC, sizeof(vv_dds_t), sizeof(vv_dds_t), k_drain, offsetof(vv_dds_t, vdd_mid), false},
    {VVCMD_SET_NEXT_DDS_REQ, sizeof(vv_next_dds_req_t), sizeof(vv_next_dds_req_t), k_set_req,
     offsetof(vv_next_dds_req_t, vnq_dds_mid), false},
    {VVCMD_SET_NEXT_DDS_REP, sizeof(vv_next_dds_rep_t), sizeof(vv_next_dds_rep_t), k_set_rep,
     offsetof(vv_next_dds_rep_t, vnr_dds_mid), false},
    {VVCMD_GET_NEXT_DDS_REQ, sizeof(vv_next_dds_req_t), sizeof(vv_next_dds_req_t), k_get_req, -1, false},
    {VVCMD_GET_NEXT_DDS_REP, sizeof(vv_next_dds_rep_t), sizeof(vv_next_dds_rep_t), k_get_rep, -1, false},
    {VVCMD_GET_PTBL_CALC, sizeof(vv_get_ptbl_calc_t), VGPC_MAX_SIZE, k_calc, offsetof(vv_get_ptbl_calc_t, vgpc_vid),
     false},
    {VVCMD_GC_DDS_V2, sizeof(vv_gc_dds_v2_t), VV_GC_DDS_V2_SIZE(VGD_V2_MAX_ADDRS), k_gc_v2,
     offsetof(vv_gc_dds_v2_t, vgd_vid), false},
    {VVCMD_GET_LOGPROC_LEN_V2, sizeof(vv_get_logproc_len_t), sizeof(vv_get_logproc_len_t), k_loglen,
     offsetof(vv_get_logproc_len_t, vgl_dds_mid), false},
    {VVCMD_DEFER_SSDEL, sizeof(vv_defer_ssdel_t), sizeof(vv_defer_ssdel_t), k_defer,
     offsetof(vv_defer_ssdel_t, vds_dds_mid), false},
};

} // namespace

// Runs one request from header to journal and writes the answer into the same buffer. The buffer
// must hold at least an iohdr_t, since the header is read before the size is tested.
int kernel_call(Model &m, const Caller &caller, int fd, uint8_t *req, size_t size)
{
    auto *h = reinterpret_cast<iohdr_t *>(req);
    const char *name = arrayos::ioctl_name(h->io_cmd);
    char unknown[32];
    if (name == nullptr) {
        std::snprintf(unknown, sizeof unknown, "ioctl-0x%x", h->io_cmd);
        name = unknown;
    }
    Call c(m, caller, fd, req, size, name);
    int status = 0;
    const Cmd *cmd = nullptr;
    for (const Cmd &k : kCmds)
        if (k.value == h->io_cmd)
            cmd = &k;
    // A bad node number sets the status now, and the empty branch below then skips command,
    // scripts and handler. That also keeps the shift by c.target within MAX_NODES.
    if (h->io_node != IO_NODE_ANY && h->io_node >= MAX_NODES)
        status = c.fail(TE_INVAL, "no node %d", h->io_node);
    c.target = h->io_node == IO_NODE_ANY ? caller.node : h->io_node;
    c.line.num("to", c.target);
    if (status != 0) {
    } else if (cmd == nullptr) {
        status = c.fail(TE_NOCMD, "no ioctl command 0x%x", h->io_cmd);
    } else if (size < cmd->min || size > cmd->max || size != h->io_total) {
        // The size must lie within the command's bounds and also equal the io_total the sender
        // wrote; either mismatch ends here, before a handler casts the buffer to its type.
        if (cmd->min == cmd->max)
            status = c.fail(TE_INVAL, "request of %zu bytes, %s takes %zu", size, name, cmd->min);
        else
            status = c.fail(TE_INVAL, "request of %zu bytes, %s takes %zu to %zu", size, name, cmd->min, cmd->max);
    } else {
        // Wider than the id so that -1 can mean "no id": an id of 0xffffffff becomes 4294967295
        // and stays distinct.
        int64_t vv = -1;
        if (cmd->vid_at >= 0) {
            uint32_t id;
            std::memcpy(&id, req + cmd->vid_at, 4);
            vv = id;
        }
        // Scripts are consulted before the cluster check, so a scripted answer also reaches a
        // caller whose node is down. Such an answer replaces the handler, which then does not run.
        Fired f = m.scripts.match(name, c.target, vv);
        run_fired(m, f);
        bool online = (m.online_now.load() >> c.target) & 1;
        if (f.answer) {
            c.line.word("scripted");
            status = c.fail(f.status, "%s", f.text.c_str());
        } else if (!online && !cmd->any_node_ok) {
            status = c.fail(MO_NODE_DOWN, "node %d is not in the cluster", c.target);
        } else {
            status = cmd->fn(c);
        }
    }
    // Refusals, scripted answers and handler results all come through here, so each request gets
    // its status in the header and one journal line.
    h->io_status = static_cast<uint32_t>(status);
    std::memcpy(h->io_ertxt, c.reason, sizeof h->io_ertxt);
    c.line.num("status", status);
    m.journal.add(c.line);
    return status;
}

} // namespace aosd
