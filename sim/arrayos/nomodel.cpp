// The calls that reach the array kernel and the system manager, answering as an array whose
// kernel and system manager are not running: every attach fails after its tries, every request
// and call fails with its reason in the reply, no server can register. The management-call
// records themselves (mcall_alloc, the list replies) are built as on the array. The model that
// answers them replaces this file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env.h"
#include "qor/console.h"
#include "qor/cluster.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"

// Gives null for a size that cannot hold the header, since the header fields are written right
// away and ioctl_call() later writes its status and text there.
void *ioctl_alloc(uint32_t cmd, size_t size)
{
    if (size < sizeof(iohdr_t))
        return nullptr;
    iohdr_t *req = static_cast<iohdr_t *>(qor_alloc(size));
    if (req == nullptr)
        return nullptr;
    req->io_cmd = cmd;
    req->io_total = static_cast<uint32_t>(size);
    return req;
}

// The failure is left in the request as well as returned, so callers that read only the reply see
// it too. The request must not be null.
int ioctl_call(void *req)
{
    iohdr_t *hdr = static_cast<iohdr_t *>(req);
    hdr->io_status = TE_FAIL;
    std::snprintf(hdr->io_ertxt, sizeof hdr->io_ertxt, "the array kernel is not running");
    return TE_FAIL;
}

int ioctl_check(void *req)
{
    return ioctl_call(req);
}

// The set of tolerated errors has no effect: the call fails whatever it names.
int ioctl_allow(void *req, ioctl_errs_t)
{
    return ioctl_call(req);
}

int ioctl_allow_allnodes(void *req, uint16_t nodes, ioctl_errs_t, uint16_t *failed)
{
    // Every node asked for is reported as failed; bits at MAX_NODES and above are dropped.
    if (failed != nullptr)
        *failed = static_cast<uint16_t>(nodes & ((1u << MAX_NODES) - 1));
    // With no nodes asked for there is nothing to fail, so the result is 0 and the request is left
    // untouched.
    return nodes != 0 ? ioctl_call(req) : 0;
}

int ioctl_allnodes(void *req, uint16_t nodes)
{
    return ioctl_allow_allnodes(req, nodes, all_ioctl_errs, nullptr);
}

// Fails without writing to the caller's structure.
int cluster_read_node_cstate(cstate_t *)
{
    return TE_IOERR;
}

void ioctl_free(void *req)
{
    qor_free(req);
}

mcall_t *mcall_alloc(uint32_t opcode, size_t size)
{
    if (size < sizeof(mcall_t))
        return nullptr;
    // Rounded up to whole 64-byte units: 130 bytes get 192. mc_size keeps the exact length and
    // mc_bufsize the rounded one.
    size_t room = (size + 63) & ~size_t{63};
    auto *call = static_cast<mcall_t *>(qor_alloc(room));
    if (call == nullptr)
        return nullptr;
    call->mc_opcode = opcode;
    call->mc_size = static_cast<uint32_t>(size);
    call->mc_bufsize = static_cast<uint32_t>(room);
    return call;
}

void mcall_free(mcall_t *call)
{
    qor_free(call);
}

namespace {

// The common end of the management calls here. A null record gets the same status, just with
// nowhere to put the text.
int no_sysmgr(mcall_t *call)
{
    if (call == nullptr)
        return TE_IOERR;
    call->mc_status = TE_IOERR;
    std::snprintf(call->mc_ertxt, sizeof call->mc_ertxt, "the system manager is not running");
    return TE_IOERR;
}

} // namespace

int qormcall(mcall_t **call)
{
    return no_sysmgr(call != nullptr ? *call : nullptr);
}

int qorcall(mcall_t **call)
{
    return qormcall(call);
}

// Returns at once without waiting: only a full queue would be worth a retry, and that status does
// not arise here.
int qorcall_rty_mgmtipc_qfull(mcall_t **call, int, int)
{
    return qormcall(call);
}

int mgmtipc_call(const char *, mcall_t **call)
{
    return qormcall(call);
}

// Answers 0, as for a process that is not attached.
int check_user_domain(int, int)
{
    return 0;
}

// Returns at once; neither the hooks nor the handler is called.
int mcall_start_server(const char *, int, int, mcall_server_func_t, void *, void *, void *)
{
    return TE_IOERR;
}

// Gives only the verdict and sends no answer. The size is tested first, so the opcode is read only
// from a whole header.
int mcall_check_inputs(mgmtipc_msg_t *msg, mcall_t *call, uint32_t first, uint32_t last)
{
    if (msg == nullptr || call == nullptr || call->mc_size < sizeof(mcall_t))
        return TE_INVAL;
    return call->mc_opcode < first || call->mc_opcode > last ? TE_INVAL : 0;
}

mcall_t *get_ph(mgmtipc_msg_t *msg)
{
    return msg != nullptr ? static_cast<mcall_t *>(msg->mm_call) : nullptr;
}

void mcall_logentry(int, mcall_t *, int) {}

// The buffers are not looked at, and the id is never matched to anything.
int mgmtipc_reply(uint64_t, int, int, ...)
{
    return TE_IOERR;
}

int mcall_invlen(mcall_t *call, uint32_t size)
{
    return call == nullptr || call->mc_size != size;
}

// Leaves room for eight elements after the header: at 24 bytes each, 192 bytes more. The count
// starts at 0 and the caller raises it as it fills elements.
int init_reply(mcall_reply_t *r, uint32_t hdr_size, uint32_t elem_size)
{
    if (r == nullptr || elem_size == 0)
        return EINVAL;
    r->mr_hdr_size = hdr_size;
    r->mr_elem_size = elem_size;
    r->mr_count = 0;
    r->mr_room = 8;
    r->mr_buf = static_cast<uint8_t *>(qor_alloc(hdr_size + size_t{r->mr_room} * elem_size));
    return r->mr_buf != nullptr ? 0 : ENOMEM;
}

// Needs a list from init_reply(), as doubling a room of 0 stays 0. The old buffer and room remain
// in use if memory runs out.
int grow_reply(mcall_reply_t *r)
{
    uint32_t room = r->mr_room * 2;
    auto *grown = static_cast<uint8_t *>(qor_realloc(r->mr_buf, r->mr_hdr_size + size_t{room} * r->mr_elem_size));
    if (grown == nullptr)
        return ENOMEM;
    r->mr_buf = grown;
    r->mr_room = room;
    return 0;
}

// Joins the call's header and the first count elements into a new record that takes the call's
// place, so the caller's earlier pointer is no longer valid.
int data(int, uint32_t count, mcall_t **call, mcall_reply_t *r)
{
    int rc = 0;
    // Refuses a count above what the list holds, and a header area too small to hold the count
    // after mcall_t or larger than the call it is copied from.
    if (call == nullptr || *call == nullptr || r == nullptr || r->mr_buf == nullptr || count > r->mr_count ||
        r->mr_hdr_size < sizeof(mcall_t) + 4 || r->mr_hdr_size > (*call)->mc_size)
        rc = EINVAL;
    if (rc == 0) {
        size_t size = r->mr_hdr_size + size_t{count} * r->mr_elem_size;
        mcall_t *rec = mcall_alloc((*call)->mc_opcode, size);
        if (rec == nullptr) {
            rc = ENOMEM;
        } else {
            // Kept aside because the header copy below overwrites the new record's mc_bufsize with
            // the old call's.
            uint32_t room = rec->mc_bufsize;
            std::memcpy(rec, *call, r->mr_hdr_size);
            // The count goes in the last 4 bytes of the header area, right before the first
            // element.
            std::memcpy(reinterpret_cast<uint8_t *>(rec) + r->mr_hdr_size - 4, &count, 4);
            std::memcpy(reinterpret_cast<uint8_t *>(rec) + r->mr_hdr_size, r->mr_buf + r->mr_hdr_size,
                        size_t{count} * r->mr_elem_size);
            rec->mc_size = static_cast<uint32_t>(size);
            rec->mc_bufsize = room;
            qor_free(*call);
            *call = rec;
        }
    }
    // The elements are already in the new record if one was made, so the list's buffer is no
    // longer needed.
    qor_free(r->mr_buf);
    r->mr_buf = nullptr;
    return rc;
}

// Waits as a real series of tries would, between them but not after the last: tries of 3 sleeps
// twice, 1 or less not at all.
int qoropen_sys_retry(int tries, int secs, int)
{
    for (int i = 1; i < tries; i++)
        sleep_check(static_cast<unsigned>(secs));
    return ECONNREFUSED;
}

int sc_open_try(void)
{
    return ENODEV;
}

// Still works without the array, since the node number comes from the simulated environment.
int cluster_my_node_id(void)
{
    return arrayos::my_node();
}
