// The calls that reach the array kernel and the system manager, answering as an array whose
// kernel and system manager are not running: every attach fails after its tries, every request
// fails with its reason in the reply. The model that answers them replaces this file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env.h"
#include "qor/console.h"
#include "qor/cluster.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"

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

int ioctl_check(void *req)
{
    iohdr_t *hdr = static_cast<iohdr_t *>(req);
    hdr->io_status = TE_FAIL;
    std::snprintf(hdr->io_ertxt, sizeof hdr->io_ertxt, "the array kernel is not running");
    return TE_FAIL;
}

void ioctl_free(void *req)
{
    qor_free(req);
}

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

int cluster_my_node_id(void)
{
    return arrayos::my_node();
}
