// DDC page tables through the kernel, the one fetch of storesweep's walks and of sharetally's:
// levels 1 and 2 merged over the online nodes, level 3 from the table's owner. It depends only on
// the platform and on storesweep_record.o, so that sharetally links it without the run record.
#include <cstring>

#include "storesweep.h"

// Fills only the holes of dst: an entry that is not VT_INV stays, so the first node to supply an
// entry wins. If node 0 has VT_INV at index 5 and nodes 1 and 2 both have a mapping there, node
// 1's is kept.
void merge_ptbl(vtte_t *dst, const vtte_t *src)
{
    for (int i = 0; i < SS_PTBL_ENTRIES; i++) {
        if (dst[i].vt_type == VT_INV && src[i].vt_type != VT_INV)
            dst[i] = src[i];
    }
}

namespace {

void log_l2_table(const vvol_t *vv, uint64_t dbase, const vtte_t *t)
{
    // Leaves before the loop, which would otherwise format a line for each mapped entry.
    if (loglevel < 9)
        return;
    int inv = 0;
    for (int i = 0; i < SS_PTBL_ENTRIES; i++) {
        const vtte_t *e = &t[i];
        if (e->vt_type == VT_INV) {
            inv++;
            continue;
        }
        log_info(9, "Vid %d lvl %d dbase 0x%llx Idx: %d Type: %s Flags: 0x%x Bid: %d Block: 0x%llx\n",
                 static_cast<int>(vv->v_id), 2, static_cast<unsigned long long>(dbase), i, tte_type2str(e->vt_type),
                 e->vt_flags, static_cast<int>(e->vt_adm_bid), static_cast<unsigned long long>(tte2dblk(e)));
    }
    log_info(9, "Vid %d lvl %d dbase 0x%llx inv_ttes %d\n", static_cast<int>(vv->v_id), 2,
             static_cast<unsigned long long>(dbase), inv);
}

// Sends the request as the caller has filled it; vv, lvl and dbase serve only the log line here,
// so they must match the fields already in r.
int ptbl_request(vv_get_ptbl_t *r, const vvol_t *vv, int lvl, uint64_t dbase)
{
    int status = ioctl_allow(r, all_ioctl_errs);
    if (status != 0) {
        log_info(3, "get_ptbl name %s id %d lvl %d dbase 0x%llx status %d\n", vv->v_name, static_cast<int>(vv->v_id),
                 lvl, static_cast<unsigned long long>(dbase), status);
    }
    return status;
}

// The request's entries lie unaligned in it: each answer is copied out before it is read.
int get_l1l2_ptbl(const vvol_t *vv, int lvl, uint64_t dbase, vv_get_ptbl_t *r, vtte_t *merged, const cstate_t *cs)
{
    auto *node = static_cast<vtte_t *>(ss_alloc(SS_PTBL_BYTES));
    int status = 0;
    for (int n = 0; n < MAX_NODES; n++) {
        if (!(cs->cs_online & (1u << n)))
            continue;
        // One request serves all the nodes: only the target changes between sends, while volume,
        // level and offset stay as get_ptbl set them.
        r->vgp_hdr.io_node = static_cast<uint8_t>(n);
        // One failing node fails the whole fetch. A table merged from the other nodes alone could
        // show a mapped entry as VT_INV.
        if ((status = ptbl_request(r, vv, lvl, dbase)) != 0)
            break;
        std::memcpy(node, r->vgp_ttes, SS_PTBL_BYTES);
        merge_ptbl(merged, node);
        log_info(9, "get_ptbl name %s id %d lvl %d dbase 0x%llx ind %d merge\n", vv->v_name,
                 static_cast<int>(vv->v_id), lvl, static_cast<unsigned long long>(dbase), n);
    }
    qor_free(node);
    return status;
}

} // namespace

// Returns 0 with a table, 0 with *tbl null when dbase lies past the volume, or the failing status
// with *tbl null. Callers must therefore test the pointer as well as the status. A returned table
// belongs to the caller, to be released with qor_free.
int get_ptbl(const vvol_t *vv, int lvl, uint64_t dbase, vtte_t **tbl, uint64_t vsize, const cstate_t *cs)
{
    *tbl = nullptr;
    // The size itself is already outside: with vsize 0x1000, offset 0xfff is fetched and 0x1000 is
    // not.
    if (dbase >= vsize) {
        log_info(9, "walk_ptbl beyond vv size. vv %s size 0x%llx off 0x%llx\n", vv->v_name,
                 static_cast<unsigned long long>(vsize), static_cast<unsigned long long>(dbase));
        return 0;
    }
    auto *r = static_cast<vv_get_ptbl_t *>(ioctl_alloc(VVCMD_GET_PTBL, sizeof(vv_get_ptbl_t)));
    if (r == nullptr)
        qor_panic("storesweep: no memory for a page-table request");
    r->vgp_vid = vv->v_id;
    r->vgp_lvl = lvl;
    r->vgp_dbase = dbase;
    r->vgp_my_online = cs->cs_online;
    auto *t = static_cast<vtte_t *>(ss_alloc(SS_PTBL_BYTES));
    int status;
    if (lvl == 3) {
        // A level 3 table comes from a single answer, so nothing is merged and any node may be
        // addressed.
        r->vgp_hdr.io_node = IO_NODE_ANY;
        if ((status = ptbl_request(r, vv, lvl, dbase)) == 0)
            std::memcpy(t, r->vgp_ttes, SS_PTBL_BYTES);
    } else {
        status = get_l1l2_ptbl(vv, lvl, dbase, r, t, cs);
    }
    ioctl_free(r);
    if (status != 0) {
        qor_free(t);
        return status;
    }
    // Logged after the merge, so the count of VT_INV entries covers all the online nodes together.
    if (lvl == 2)
        log_l2_table(vv, dbase, t);
    *tbl = t;
    return 0;
}

