// Requests to the array kernel (qor/ioctl.h), carried to the model over the thread's connection.
#include "qor/ioctl.h"

#include <cstring>
#include <string>

#include "client.h"
#include "env.h"
#include "names.h"
#include "qor/console.h"
#include "qor/evtlog.h"

namespace {

void set_ertxt(iohdr_t *h, const std::string &text)
{
    qor_strncpy(h->io_ertxt, text.c_str(), sizeof h->io_ertxt);
}

// The text is printed with a length bounded by strnlen, so a buffer filled to its end without a
// terminator is not read past.
void report(const iohdr_t *h, int status)
{
    const char *name = arrayos::ioctl_name(h->io_cmd);
    arrayos::report_call("ioctl %s (0x%x) to node %d failed: status %d: %.*s", name ? name : "?", h->io_cmd, h->io_node,
                status, static_cast<int>(strnlen(h->io_ertxt, sizeof h->io_ertxt)), h->io_ertxt);
}

bool allowed(ioctl_errs_t set, int status)
{
    // The range test comes before IOCTL_ERR so that only statuses 0 to 63 are looked up in the
    // set; others pass only with all_ioctl_errs.
    return set == all_ioctl_errs || (status >= 0 && status < 64 && (set & IOCTL_ERR(status)));
}

// A failure before any node answered: every node of the mask failed with it.
int fail(iohdr_t *h, int status, const std::string &text, uint16_t nodes, int32_t *each)
{
    set_ertxt(h, text);
    h->io_status = static_cast<uint32_t>(status);
    // For mask 0x5 this fills each[0] and each[2]. With mask 0 nothing is written, so `each` may
    // then be null.
    for (int n = 0; n < MAX_NODES; ++n)
        if (nodes & (1u << n))
            each[n] = status;
    return status;
}

// Sends to one node or (nodes != 0) to every node of a mask; the statuses per node in `each`.
int send(void *req, uint16_t nodes, int32_t *each)
{
    auto *h = static_cast<iohdr_t *>(req);
    if (h == nullptr)
        return TE_INVAL;
    size_t size = h->io_total;
    // io_total sets both how many bytes are sent and how much reply fits, so it must cover at
    // least the header.
    if (size < sizeof(iohdr_t) || size > arrayos::wire::kMaxRequest)
        return fail(h, TE_INVAL, "request of " + std::to_string(size) + " bytes", nodes, each);
    // The reply overwrites the header as well, so the addressed node is kept and put back for
    // reports and reuse of the request.
    uint8_t node = h->io_node;
    std::string why;
    uint16_t kind = nodes ? arrayos::wire::kIoctlAll : arrayos::wire::kIoctl;
    // The reply comes back into the request itself (and the statuses of every node first).
    arrayos::wire::Header ans{};
    int32_t statuses[MAX_NODES] = {};
    // Only a request to a mask has the block of statuses in front of its reply.
    size_t head = nodes ? sizeof statuses : 0;
    if (!arrayos::client::exchange_fixed(kind, nodes, req, size, statuses, head, req, size, ans, why))
        return fail(h, TE_IOERR, "array device unavailable: " + why, nodes, each);
    if (nodes)
        std::memcpy(each, statuses, sizeof statuses);
    h->io_node = node;
    return static_cast<int>(ans.aux);
}

} // namespace

// Returns null both for a size smaller than the header and for a failed allocation. The result is
// to be given to ioctl_free.
void *ioctl_alloc(uint32_t cmd, size_t size)
{
    if (size < sizeof(iohdr_t))
        return nullptr;
    auto *h = static_cast<iohdr_t *>(qor_alloc(size));
    if (h == nullptr)
        return nullptr;
    h->io_node = IO_NODE_ANY;
    h->io_srcnid = static_cast<uint8_t>(arrayos::client::node());
    h->io_cmd = cmd;
    h->io_total = static_cast<uint32_t>(size);
    h->io_len = static_cast<uint32_t>(size);
    h->io_srcpid = qor_getpid();
    return h;
}

void ioctl_free(void *req)
{
    qor_free(req);
}

// Returns the status without reporting a failure.
int ioctl_call(void *req)
{
    return send(req, 0, nullptr);
}

int ioctl_check(void *req)
{
    // An empty set excuses no status, so every failure is reported.
    return ioctl_allow(req, 0);
}

// The set only silences the report; the status is returned either way.
int ioctl_allow(void *req, ioctl_errs_t set)
{
    int status = send(req, 0, nullptr);
    if (status != 0 && !allowed(set, status))
        report(static_cast<iohdr_t *>(req), status);
    return status;
}

int ioctl_allnodes(void *req, uint16_t nodes)
{
    // With every error allowed nothing is reported, and the caller learns only the first failing
    // status.
    return ioctl_allow_allnodes(req, nodes, all_ioctl_errs, nullptr);
}

int ioctl_allow_allnodes(void *req, uint16_t nodes, ioctl_errs_t set, uint16_t *failed)
{
    if (failed != nullptr)
        *failed = 0;
    nodes &= (1u << MAX_NODES) - 1;
    // An empty mask must stop here, because send() takes 0 to mean a request to the single node in
    // io_node.
    if (nodes == 0)
        return 0;
    int32_t each[MAX_NODES] = {};
    send(req, nodes, each);
    int first = 0;
    // The lowest-numbered failing node decides the result: mask 0x7 with statuses 0, 5, 9 gives
    // failed = 0x6 and returns 5.
    for (int n = 0; n < MAX_NODES; ++n) {
        if (!(nodes & (1u << n)) || each[n] == 0)
            continue;
        if (failed != nullptr)
            *failed = static_cast<uint16_t>(*failed | (1u << n));
        if (first == 0)
            first = each[n];
    }
    if (first != 0 && !allowed(set, first))
        report(static_cast<iohdr_t *>(req), first);
    return first;
}

int sc_open_try(void)
{
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The pause comes before the second and third attempts only, so neither a first success
        // nor the last failure waits.
        if (attempt > 0)
            sleep_check(1);
        if (arrayos::client::connect(why))
            return 0;
    }
    arrayos::report_call("sc_open_try: %s", why.c_str());
    return -1;
}
