// The kernel's page-table requests: a table page per node's view, the CRCs of data pages, the
// blocks two volumes differ in, and the reclaim operations of the data spaces.
#include <cstring>
#include <vector>

#include "kern.h"
#include "qor/ioctl.h"

namespace aosd {

namespace {

// Blocks one entry covers at each level.
const uint64_t kSpan[4] = {0, uint64_t{1} << 27, uint64_t{1} << 16, 32};

// A run's fields: runs are 28 + 4n bytes, so most of them lie unaligned in the request.
void run_fields(const uint8_t *run, uint64_t &first, uint32_t &cnt)
{
    std::memcpy(&first, run + offsetof(vv_vtte_datasum_t, tte_offset), sizeof first);
    std::memcpy(&cnt, run + offsetof(vv_vtte_datasum_t, tte_cmpcnt), sizeof cnt);
}

int not_usable(Call &c, uint32_t id)
{
    return c.fail(VGP_STATUS_VV_NOT_USABLE, "Volume with id %d not usable", static_cast<int>(id));
}

} // namespace

// Copies one table of a volume into the request as the target node sees it. The volume and the
// entries to hide are gathered under the lock, the table is read after it is released, and the
// hidden entries are then blanked in the answer.
int k_get_ptbl(Call &c)
{
    auto *r = c.as<vv_get_ptbl_t>();
    int lvl = r->vgp_lvl;
    uint64_t dbase = r->vgp_dbase;
    c.line.num("vid", r->vgp_vid).num("lvl", lvl).hex("dbase", dbase).hex("online", r->vgp_my_online);
    // The level indexes kSpan below, so it must be checked first.
    if (lvl < 1 || lvl > 3)
        return c.fail(TE_INVAL, "vgp_lvl %d is not 1 to 3", lvl);
    // A volume has a single level-1 table, which starts at 0. A lower table starts at a multiple
    // of what one entry above it covers: 2^27 blocks for level 2 and 65536 for level 3, so 0x10000
    // is accepted at level 3 and 0x8000 is not.
    if (lvl == 1 ? dbase != 0 : dbase % (kSpan[lvl] * PTBL_ENTRIES) != 0)
        return c.fail(TE_INVAL, "vgp_dbase 0x%llx is not the first block of a level-%d table",
                      static_cast<unsigned long long>(dbase), lvl);
    vvol_t v;
    std::vector<View> hidden;
    {
        std::lock_guard<std::mutex> g(c.m.mu);
        vvol_t *p = c.m.vv(r->vgp_vid);
        if (!c.m.usable(p))
            return not_usable(c, r->vgp_vid);
        // The caller's idea of which nodes are online must equal the model's, otherwise the
        // request is refused before any table is read.
        if (r->vgp_my_online != c.m.online)
            return c.fail(VGP_STATUS_CLUSTER, "Your online 0x%x My online 0x%x", r->vgp_my_online, c.m.online);
        // The fields the table read uses, not the whole 6 KiB record, while the lock is held.
        v.v_id = p->v_id;
        v.v_base = p->v_base;
        v.v_l1ptp = p->v_l1ptp;
        // A node's own view of levels 1 and 2; the owner (IO_NODE_ANY) holds every entry.
        if (lvl < 3 && r->vgp_hdr.io_node != IO_NODE_ANY)
            for (const View &w : c.m.views)
                if (w.vvid == v.v_id && w.level == lvl && !(w.nodes >> c.target & 1))
                    hidden.push_back(w);
    }
    // Straight into the request (its table sits at an odd offset: touched by memcpy only).
    uint8_t *ttes = reinterpret_cast<uint8_t *>(r) + offsetof(vv_get_ptbl_t, vgp_ttes);
    std::string error;
    if (!c.m.pages.table(v, lvl, dbase, ttes, error))
        return c.fail(TE_FAIL, "cannot read the page table: %s", error.c_str());
    for (const View &w : hidden) {
        // Both values are unsigned: without this test a block before the table would wrap to a
        // huge difference in the next step.
        if (w.vblock < dbase)
            continue;
        // At level 2 with dbase 0, block 0x30000 gives 0x30000 / 0x10000 = entry 3. An index past
        // the end belongs to another table and is ignored.
        uint64_t i = (w.vblock - dbase) / kSpan[lvl];
        if (i < PTBL_ENTRIES)
            std::memset(ttes + i * sizeof(vtte_t), 0, sizeof(vtte_t));
    }
    // Counted after the blanking, so the journal shows what the caller receives and not what the
    // owner holds.
    int used = 0;
    for (size_t i = 0; i < PTBL_ENTRIES; ++i) {
        uint64_t raw;
        std::memcpy(&raw, ttes + i * sizeof raw, sizeof raw);
        used += (raw & 7u) != VT_INV; // vt_type: the entry's low 3 bits
    }
    c.line.num("ttes", used);
    return 0;
}

// Writes a CRC for each page of the listed runs into the request itself. A first pass checks the
// layout of all runs and notes where they begin; only then does a second pass read pages and write
// results.
int k_calc(Call &c)
{
    auto *r = c.as<vv_get_ptbl_calc_t>();
    c.line.num("vid", r->vgpc_vid).num("runs", r->vgpc_cnt);
    // The runs must fill the request exactly.
    std::vector<size_t> at;
    size_t off = sizeof(vv_get_ptbl_calc_t);
    for (uint32_t i = 0; i < r->vgpc_cnt; ++i) {
        // A whole run header must fit before its fields are read. The runs are 28 + 4n bytes long,
        // so one of three pages takes 40 and the next begins 40 bytes further on.
        if (off + VTTE_DATASUM_SIZE(0) > c.size)
            return c.fail(TE_INVAL, "run %u begins past the request's %zu bytes", i, c.size);
        uint32_t cnt;
        uint64_t first;
        run_fields(c.req + off, first, cnt);
        // The count is bounded before it goes into the size of the run, which decides where the
        // next header is looked for.
        if (cnt < 1 || cnt > VGPC_MAX_RUN)
            return c.fail(TE_INVAL, "run %u has %u pages, not 1 to %d", i, cnt, VGPC_MAX_RUN);
        if (first % 32 != 0)
            return c.fail(TE_INVAL, "run %u begins at 0x%llx, not a page's first block", i,
                          static_cast<unsigned long long>(first));
        at.push_back(off);
        off += VTTE_DATASUM_SIZE(cnt);
        if (off > c.size)
            return c.fail(TE_INVAL, "run %u ends past the request's %zu bytes", i, c.size);
    }
    // Leftover bytes are refused as well, so a wrong vgpc_cnt cannot go unnoticed.
    if (off != c.size)
        return c.fail(TE_INVAL, "the runs end at byte %zu of a request of %zu", off, c.size);
    vvol_t v;
    {
        std::lock_guard<std::mutex> g(c.m.mu);
        vvol_t *p = c.m.vv(r->vgpc_vid);
        if (!c.m.usable(p))
            return not_usable(c, r->vgpc_vid);
        // The record is copied so that the slow part, reading and checksumming pages, runs without
        // the model's lock.
        v = *p;
    }
    // One buffer per thread: parallel requests do not overwrite each other's page, and 16 KiB stay
    // off the stack.
    static thread_local uint8_t page[16384];
    long pages = 0;
    for (size_t a : at) {
        uint32_t cnt;
        uint64_t first;
        run_fields(c.req + a, first, cnt);
        for (uint32_t k = 0; k < cnt; ++k) {
            // Pages of a run follow each other 32 blocks apart: a run from 64 has its third page,
            // k = 2, at 128.
            uint64_t vb = first + 32ull * k;
            std::string error;
            vtte_t e;
            if (!c.m.pages.entry(v, vb, e, error))
                return c.fail(TE_FAIL, "cannot read volume %u at 0x%llx: %s", v.v_id,
                              static_cast<unsigned long long>(vb), error.c_str());
            // Only VT_DTTE entries are accepted; an unmapped address or a VT_STTE entry ends the
            // request. CRCs already written for earlier pages stay in the buffer.
            if (e.vt_type != VT_DTTE)
                return c.fail(TE_INVAL, "no data page at 0x%llx of volume %u", static_cast<unsigned long long>(vb),
                              v.v_id);
            // A zero entry is checksummed as a page of zero bytes and page_bytes is not called for
            // it.
            if (vtte_is_zero(&e))
                std::memset(page, 0, sizeof page);
            else if (!c.m.pages.page_bytes(v, vb, page, error))
                return c.fail(TE_FAIL, "%s", error.c_str());
            uint32_t crc = c.m.pages.crc(page);
            // VTTE_DATASUM_SIZE(k) is the length of a run with k CRCs and so the offset of slot k:
            // 28 for the first, 36 for the third. The slot may be unaligned, hence memcpy.
            std::memcpy(c.req + a + VTTE_DATASUM_SIZE(k), &crc, 4);
            ++pages;
        }
    }
    c.line.num("pages", pages);
    return 0;
}

// Counts the blocks in which two volumes differ by comparing their page-table entries, without
// reading data. Both records are copied under the lock, and the tables are walked after it is
// released.
int k_ssdiff(Call &c)
{
    auto *r = c.as<vvssdf_t>();
    c.line.num("ss1", static_cast<int32_t>(r->vvssdf_ss1id))
        .num("ss2", static_cast<int32_t>(r->vvssdf_ss2id))
        .hex("va", r->vvssdf_va)
        .hex("len", r->vvssdf_len);
    // Cleared first so that a request that fails later does not carry the sender's value back as a
    // result.
    r->vvssdf_totaldiff = 0;
    vvol_t a, b;
    bool against = false;
    {
        std::lock_guard<std::mutex> g(c.m.mu);
        vvol_t *p = c.m.vv(r->vvssdf_ss1id);
        if (!c.m.usable(p))
            return not_usable(c, r->vvssdf_ss1id);
        a = *p;
        // Without a second id the volume is compared with its parent. If it has none either,
        // against stays false and every mapped entry of the first volume counts.
        uint32_t other = r->vvssdf_ss2id != NODSK ? r->vvssdf_ss2id : a.v_parent;
        if (other != NODSK) {
            vvol_t *q = c.m.vv(other);
            if (!c.m.usable(q))
                return not_usable(c, other);
            b = *q;
            against = true;
        }
    }
    // The start is rounded down to its page, and a page counts when its first block lies before
    // the end. With va 40 and len 30 the range is 32 to 70, which takes in the pages at 32 and 64.
    // A length of 0 means up to the volume's size.
    uint64_t from = r->vvssdf_va & ~uint64_t{31};
    uint64_t to = r->vvssdf_len ? r->vvssdf_va + r->vvssdf_len : a.v_virtsize;
    uint64_t diff = 0;
    std::string error;
    // Down the tables of both volumes where either has one; level-3 entries compared.
    std::vector<vtte_t> ta[4], tb[4];
    // Slot 0 stays empty so that the level itself is the index. Each level keeps its own buffer,
    // because the outer loops still need their table while the inner ones read the next.
    for (auto *t : {ta, tb})
        for (int l = 1; l <= 3; ++l)
            t[l].assign(PTBL_ENTRIES, vtte_t{});
    // Loads the same table of both volumes, so entries with equal index stand for equal blocks.
    // The second is skipped when there is nothing to compare with.
    auto read = [&](int l, uint64_t d) {
        return c.m.pages.table(a, l, d, ta[l].data(), error) &&
               (!against || c.m.pages.table(b, l, d, tb[l].data(), error));
    };
    // One volume having a table is enough to descend, since a range mapped on one side only is a
    // difference too. A pointer with a non-zero vt_adm_bid is not followed.
    auto below = [&](int l, uint64_t i) {
        auto follows = [](const vtte_t &e) { return e.vt_type == VT_DPTP && e.vt_adm_bid == 0; };
        return follows(ta[l][i]) || (against && follows(tb[l][i]));
    };
    if (!read(1, 0))
        return c.fail(TE_FAIL, "cannot read the page tables: %s", error.c_str());
    for (uint64_t i = 0; i < PTBL_ENTRIES; ++i) {
        uint64_t d2 = i * kSpan[1];
        // Subtrees wholly outside the range are passed over. An entry that ends exactly at from
        // holds none of its blocks, hence <= on that side.
        if (d2 >= to || d2 + kSpan[1] <= from || !below(1, i))
            continue;
        if (!read(2, d2))
            return c.fail(TE_FAIL, "cannot read the page tables: %s", error.c_str());
        for (uint64_t j = 0; j < PTBL_ENTRIES; ++j) {
            uint64_t d3 = d2 + j * kSpan[2];
            if (d3 >= to || d3 + kSpan[2] <= from || !below(2, j))
                continue;
            if (!read(3, d3))
                return c.fail(TE_FAIL, "cannot read the page tables: %s", error.c_str());
            for (uint64_t k = 0; k < PTBL_ENTRIES; ++k) {
                uint64_t vb = d3 + 32 * k;
                if (vb < from || vb >= to)
                    continue;
                // The whole entries are compared, so two entries that differ in any bit count as
                // 32 differing blocks, whatever the pages contain.
                bool differs = against ? std::memcmp(&ta[3][k], &tb[3][k], sizeof(vtte_t)) != 0
                                       : ta[3][k].vt_type != VT_INV;
                diff += differs ? 32 : 0;
            }
        }
    }
    r->vvssdf_totaldiff = diff;
    c.line.num("diff", static_cast<long long>(diff));
    return 0;
}

// Serves two operations on one request type: VRSD_GET_DOWNER answers with the volume's owner cycle
// and its regions, VRSD_DEFRAG_L2 checks the regions sent and journals them.
int k_reclaim(Call &c)
{
    auto *r = c.as<vvreclaim_t>();
    c.line.num("vid", r->vr_vvid).num("op", r->vr_op).hex("kern_id", r->vr_kern_id);
    size_t want = r->vr_op == VRSD_DEFRAG_L2 ? sizeof(vvreclaim_t) : VVRECLAIM_DOWNER_SIZE;
    if (r->vr_op != VRSD_DEFRAG_L2 && r->vr_op != VRSD_GET_DOWNER)
        return c.fail(TE_INVAL, "vr_op %u is not served", r->vr_op);
    // The command table admits a range of sizes because the operations differ, so the exact length
    // is settled here. The region loops below rely on it to stay inside the request.
    if (c.size != want)
        return c.fail(TE_INVAL, "request of %zu bytes, op %u takes %zu", c.size, r->vr_op, want);
    // The model's lock covers the volume and its owner cycle; the regions are journalled after it,
    // so that requests of many workers do not wait on each other's formatting.
    std::unique_lock<std::mutex> g(c.m.mu);
    vvol_t *v = c.m.vv(r->vr_vvid);
    if (!c.m.usable(v))
        return not_usable(c, r->vr_vvid);
    // A volume without a parent is matched by the converted form of its kernel id, any other by
    // v_kern_id as stored. The caller has to send the same form.
    uint64_t kid = v->v_parent == NODSK ? vv_id_tree_fam2usr(v->v_kern_id) : v->v_kern_id;
    if (r->vr_kern_id != kid)
        return c.fail(TE_INVAL, "vr_kern_id 0x%llx is not volume %u's 0x%llx",
                      static_cast<unsigned long long>(r->vr_kern_id), r->vr_vvid, static_cast<unsigned long long>(kid));
    if (r->vr_op == VRSD_GET_DOWNER) {
        const Downer *d = nullptr;
        // The search runs to the end, so when several cycles fit the base or the volume, the last
        // one in the list is used.
        for (const Downer &x : c.m.downers)
            if (x.vvid == v->v_base || x.vvid == v->v_id)
                d = &x;
        if (d == nullptr)
            return c.fail(TE_NOENT, "no data owner cycle for volume %u", r->vr_vvid);
        r->vr_op_sz = d->cycle;
        // The request has room for VR_DOWNER_REGIONS regions; further ones are left out, and
        // vr_sregion_num reports how many were written.
        size_t n = std::min<size_t>(d->regions.size(), VR_DOWNER_REGIONS);
        for (size_t i = 0; i < n; ++i) {
            r->vr_sregion[i].sr_start_block = d->regions[i].first;
            r->vr_sregion[i].sr_num_blks = d->regions[i].second;
        }
        r->vr_sregion_num = static_cast<uint16_t>(n);
        c.line.hex("cycle", d->cycle).num("regions", static_cast<long long>(n));
        return 0;
    }
    // From here on only the request is read, so v must not be used any more.
    g.unlock();
    if (r->vr_sregion_num > VR_MAX_REGIONS)
        return c.fail(TE_INVAL, "vr_sregion_num %u above %d", r->vr_sregion_num, VR_MAX_REGIONS);
    std::string regions;
    for (unsigned i = 0; i < r->vr_sregion_num; ++i) {
        // The longest piece is a comma, two numbers of up to 18 characters and a colon, 38 in all,
        // which fits with its terminating zero.
        char b[48];
        std::snprintf(b, sizeof b, "%s0x%llx:0x%llx", i ? "," : "",
                      static_cast<unsigned long long>(r->vr_sregion[i].sr_start_block),
                      static_cast<unsigned long long>(r->vr_sregion[i].sr_num_blks));
        regions += b;
    }
    c.line.num("count", r->vr_sregion_num).word("regions=" + regions);
    return 0;
}

} // namespace aosd
