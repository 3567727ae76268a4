// Page tables and the two bitmaps: DDC tables walked (fetched in storesweep_fetch.cpp), the store's
// own tables read from its admin space device, and the store pages marked and cleared.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "storesweep.h"
#include "storesweep_env.h"
#include "storesweep_mcall.h"

uint8_t *dds_crc_bmap, *ddc_crc_bmap;

namespace {

uint8_t *map_bmap(void)
{
    void *p = mmap(nullptr, SS_BMAP_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        qor_panic("storesweep: no memory for the page bitmaps");
    return static_cast<uint8_t *>(p);
}

const uint64_t kCover[] = {0, 1ull << SS_L1_COVER_SHIFT, 1ull << SS_L2_COVER_SHIFT, 1ull << SS_L3_COVER_SHIFT};

// Gives the run up after a failed kernel request: the walks stop at their next entry and the run
// unwinds (tracking and deferral ended), rather than leave them set in the kernel. A request
// refused because the cluster changed is that change, not a failed fetch.
void ptbl_failed(dds_vv_inst_t *d)
{
    if (is_cluster_unchanged())
        atomic_set(&d->dvi_ptbl_failed, 1);
    ss_set_run_status(d, TE_FAIL);
    ss_abandon(d);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Bitmaps

void alloc_crc_bmaps(void)
{
    if (dds_crc_bmap == nullptr)
        dds_crc_bmap = map_bmap();
    if (ddc_crc_bmap == nullptr)
        ddc_crc_bmap = map_bmap();
}

void clear_crc_bmap(uint8_t *bmap)
{
    // Only the pages a run wrote cost anything, where a fill would write all 512 MiB. Those in
    // memory are zeroed where they are: dropped, the next run's walks would fault each of them in
    // again, waiting on one another for the page table. The rest are dropped, which also drops
    // any that were swapped out.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in(SS_BMAP_BYTES / page);
    if (mincore(bmap, SS_BMAP_BYTES, in.data()) != 0) {
        if (madvise(bmap, SS_BMAP_BYTES, MADV_DONTNEED) != 0)
            std::memset(bmap, 0, SS_BMAP_BYTES);
        return;
    }
    for (size_t i = 0; i < in.size();) {
        size_t j = i;
        bool resident = in[i] & 1;
        while (j < in.size() && static_cast<bool>(in[j] & 1) == resident)
            j++;
        uint8_t *at = bmap + i * page;
        size_t len = (j - i) * page;
        if (resident || madvise(at, len, MADV_DONTNEED) != 0)
            std::memset(at, 0, len);
        i = j;
    }
}

void init_crc_bmap(void)
{
    dds_vv_inst_t *d = cur_dds;
    if (dds_crc_bmap != nullptr)
        clear_crc_bmap(dds_crc_bmap);
    d->dvi_dds_crc_bmap = dds_crc_bmap;
    d->dvi_ddc_crc_bmap = nullptr;
}

// Bits change with one atomic operation on their byte: the segments and families that share a
// byte need no lock, and the byte's old value tells how the count of set bits moves. The callers
// add their counts once a table, and OR (or clear) the bits of consecutive pages of one byte
// together: eight threads adding to the same words at every entry were most of the scans' time.
int set_crc_bits(uint8_t *bmap, uint32_t byte, uint8_t mask)
{
    uint8_t was = __atomic_fetch_or(&bmap[byte], mask, __ATOMIC_RELAXED);
    return __builtin_popcount(static_cast<unsigned>(mask & ~was));
}

int clear_crc_bits(uint8_t *bmap, uint32_t byte, uint8_t mask)
{
    uint8_t was = __atomic_fetch_and(&bmap[byte], static_cast<uint8_t>(~mask), __ATOMIC_RELAXED);
    return __builtin_popcount(static_cast<unsigned>(mask & was));
}

int mark_sdpg_inuse(uint32_t pg)
{
    dds_vv_inst_t *d = cur_dds;
    log_info(9, "%s: sdpg 0x%x\n", __func__, pg);
    int set = set_crc_bits(d->dvi_dds_crc_bmap, pg >> 3, static_cast<uint8_t>(1u << (pg & 7)));
    log_info(9, "CRC: 0x%x ind %d bit %d\n", pg, static_cast<int>(pg >> 3), static_cast<int>(pg & 7));
    return set;
}

int unmark_sdpg_inuse(uint32_t pg)
{
    return clear_crc_bits(cur_dds->dvi_dds_crc_bmap, pg >> 3, static_cast<uint8_t>(1u << (pg & 7)));
}

void dump_crcs(void)
{
    dds_vv_inst_t *d = cur_dds;
    if (loglevel < 9)
        return;
    qor_print("Dump CRCs Begin:\n");
    const uint64_t *words = reinterpret_cast<const uint64_t *>(d->dvi_dds_crc_bmap);
    for (uint64_t w = 0; w < SS_BMAP_BYTES / 8; w++) {
        for (uint64_t v = words[w]; v != 0; v &= v - 1)
            qor_print("0x%x\n", static_cast<unsigned>(w * 64 + static_cast<unsigned>(__builtin_ctzll(v))));
    }
    qor_print("Dump CRCs End.\n");
}

// ---------------------------------------------------------------------------------------------
// DDC walks

void update_pervv_stats(int ind, vvol_t *vv, const vtte_t *e, uint32_t pg)
{
    (void)ind;
    per_vv_stats_t *st = vv_stats(vv);
    dds_vv_inst_t *d = cur_dds;
    switch (e->vt_type) {
    case VT_DCOW:
        st->pvs_dcows++;
        break;
    case VT_STTE:
        st->pvs_sttes++;
        if (d->dvi_ddc_crc_bmap != nullptr && !crc_bit(d->dvi_ddc_crc_bmap, pg)) {
            st->pvs_unique_crcs++;
            d->dvi_ddc_crc_bmap[pg >> 3] = static_cast<uint8_t>(d->dvi_ddc_crc_bmap[pg >> 3] | (1u << (pg & 7)));
        }
        break;
    case VT_DTTE:
        if (vtte_is_zero(e))
            st->pvs_zttes++;
        else
            __atomic_add_fetch(&st->pvs_dttes, 1, __ATOMIC_RELAXED);
        break;
    default:
        qor_panic("Unexpected tte type: %d", e->vt_type);
    }
}

int walk_ptbl(int ind, vvol_t *vv, int lvl, uint64_t dbase, uint64_t vsize)
{
    dds_vv_inst_t *d = cur_dds;
    vtte_t *tbl = nullptr;
    int status = get_ptbl(vv, lvl, dbase, &tbl, vsize, &cstate);
    if (tbl == nullptr) {
        if (status != 0) {
            ptbl_failed(d);
            return status;
        }
        log_info(3, "get_ptbl for vv id %d lvl %d dbase 0x%llx returned %d\n", static_cast<int>(vv->v_id), lvl,
                 static_cast<unsigned long long>(dbase), status);
        if (vv->v_rochild != NODSK) {
            ss_abandon(d);
            ss_event("GC: DDS vv %s (id %d) Abandon run in walk_ptbl vid %d lvl %d status %d\n", d->dvi_dds_name,
                     static_cast<int>(d->dvi_dds_vvid), static_cast<int>(vv->v_id), lvl, status);
        }
        return status;
    }
    switch (lvl) {
    case 1:
        atomic_inc(&d->dvi_ddc_l1s);
        break;
    case 2:
        atomic_inc(&d->dvi_ddc_l2s);
        break;
    case 3:
        atomic_inc(&d->dvi_ddc_l3s);
        break;
    default:
        log_info(0, "Bad ptbl level: %d\n", lvl);
        qor_panic("Bad ptbl level %d", lvl);
    }

    uint64_t blk = dbase;
    int32_t met = 0, cleared = 0; // shared-page references and bits they cleared, added at the end
    uint32_t byte = 0;            // the byte whose bits `mask` gathers
    uint8_t mask = 0;
    for (int i = 0; i < SS_PTBL_ENTRIES && status == 0; i++, blk += kCover[lvl]) {
        if (ss_abandoned(d)) {
            log_info(3, "walk_ptbl loop abandoned\n");
            break;
        }
        if (blk >= vsize) {
            log_info(9, "walk_ptbl loop beyond vv size. vv %s id %d size 0x%llx off 0x%llx level %d ind %d\n",
                     vv->v_name, static_cast<int>(vv->v_id), static_cast<unsigned long long>(vsize),
                     static_cast<unsigned long long>(blk), lvl, i);
            break;
        }
        const vtte_t *e = &tbl[i];
        // Empty, and at level 3 also a range whose previous data is invalid: nothing is there.
        if (e->vt_type == VT_INV)
            continue;
        if (loglevel >= 9)
            log_info(9, "%s: vv %s id %d dbase 0x%llx vsize 0x%llx type %d ind %d level %d\n", __func__, vv->v_name,
                     static_cast<int>(vv->v_id), static_cast<unsigned long long>(dbase),
                     static_cast<unsigned long long>(vsize), e->vt_type, i, lvl);
        if (lvl < 3) {
            status = walk_ptbl(ind, vv, lvl + 1, blk, vsize);
            continue;
        }
        switch (e->vt_type) {
        case VT_STTE: {
            uint32_t pg = tte2pg(e);
            met++;
            if (mask != 0 && pg >> 3 != byte) {
                cleared += clear_crc_bits(d->dvi_dds_crc_bmap, byte, mask);
                mask = 0;
            }
            byte = pg >> 3;
            mask = static_cast<uint8_t>(mask | 1u << (pg & 7));
            update_pervv_stats(ind, vv, e, pg);
            break;
        }
        case VT_DTTE:
        case VT_DCOW:
            update_pervv_stats(ind, vv, e, 0);
            break;
        default:
            // A reference the walk cannot read: its page may be in use, so nothing may be freed.
            ss_abandon(d);
            ss_set_run_status(d, TE_FAIL);
            ss_event("GC: DDS %s (id %d) Abandon run bad tte type %d vid %d\n", d->dvi_dds_name,
                     static_cast<int>(d->dvi_dds_vvid), e->vt_type, static_cast<int>(vv->v_id));
            status = TE_FAIL;
            break;
        }
    }
    if (mask != 0)
        cleared += clear_crc_bits(d->dvi_dds_crc_bmap, byte, mask);
    if (met != 0) {
        atomic_add(met, &d->dvi_ddc_crcs_found);
        atomic_add(-cleared, &d->dvi_num_crc_bits);
    }
    qor_free(tbl);
    return status;
}

// ---------------------------------------------------------------------------------------------
// The store's own tables

void count_dds_other(const vtte_t *e)
{
    dds_vv_inst_t *d = cur_dds;
    atomic_inc(&d->dvi_dds_skipped[e->vt_type & 7]);
    if (vtte_is_zero(e))
        __atomic_add_fetch(&d->dvi_dds_stats.pvs_zttes, 1, __ATOMIC_RELAXED);
    else if (e->vt_type == VT_DCOW)
        __atomic_add_fetch(&d->dvi_dds_stats.pvs_dcows, 1, __ATOMIC_RELAXED);
}

int open_dds_vvsa(void)
{
    dds_vv_inst_t *d = cur_dds;
    std::string path = storesweep_vvsa_path(d->dvi_dds_vvid);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        log_info(3, "%s: open of %s failed\n", __func__, path.c_str());
    return fd;
}

int admvvio(int fd, uint64_t blk, void *buf, size_t len)
{
    // pread takes the position itself: a seek of its own would be one more call a table.
    off_t pos = static_cast<off_t>(blk * 512);
    if (blk > static_cast<uint64_t>(INT64_MAX) / 512 - len) {
        log_info(3, "Unsable to seek vvsa to pos 0x%llx errno %d\n", static_cast<unsigned long long>(blk * 512),
                 errno);
        return 1;
    }
    size_t got = 0;
    while (got < len) {
        ssize_t n = pread(fd, static_cast<char *>(buf) + got, len - got, pos + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < len) {
        log_info(3, "Incomplete read cnt 0x%x errno %d\n", static_cast<unsigned>(got), errno);
        return 1;
    }
    return 0;
}

int read_dds_ptbl(int fd, const vtte_t *e, vtte_t *tbl)
{
    dds_vv_inst_t *d = cur_dds;
    int rc = admvvio(fd, tte2dblk(e), tbl, SS_PTBL_BYTES);
    if (rc == 0)
        return 0;
    log_info(0, "%s: admvvio returned %d\n", "get_dds_ptbl", rc);
    ss_set_run_status(d, TE_FAIL);
    ss_abandon(d);
    ss_event("GC: DDS vv %s (id %d) Abandon run admvvio returned %d\n", d->dvi_dds_name,
             static_cast<int>(d->dvi_dds_vvid), rc);
    return 1;
}

vtte_t *get_dds_ptbl(int fd, const vtte_t *e)
{
    // Unzeroed: the read fills it.
    auto *t = static_cast<vtte_t *>(ss_realloc(nullptr, SS_PTBL_BYTES));
    if (read_dds_ptbl(fd, e, t) == 0)
        return t;
    qor_free(t);
    return nullptr;
}
