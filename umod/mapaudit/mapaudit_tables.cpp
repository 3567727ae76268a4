// The shared table pages of a family, found before the claim pass (mapaudit_tables.h).
#include "mapaudit_tables.h"

#include <string.h>

#include <unordered_map>

#include "mapaudit_claim.h"
#include "mapaudit_excp.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_toc.h"

namespace {

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// One entry naming a table page: the volume, its place in the walk, the level of the table it
// names (0: the volume's hatstat page) and the first virtual block of that table.
struct Claim {
    const vvol_t *vv;
    int32_t pos;
    int level;
    uint64_t va;
};

struct Share {
    Claim first;
    uint32_t others = 0;
    bool mixed = false; // claimants name the page at different levels
};

// Main thread only while it is built, read-only while the walks run.
std::unordered_map<uint64_t, Share> shares;
uint32_t shared_pages;

const char *const kKind[4] = {"hatstat page", "L1 table", "L2 table", "L3 table"};

// What the reads see of the volumes, in walk order.
class Finder {
public:
    // Notes an entry naming the page at blk; true when the page was not named before (its
    // entries are then read, when it has any to read).
    bool note(uint64_t blk, const Claim &c)
    {
        auto it = shares.find(blk);
        if (it == shares.end()) {
            shares.emplace(blk, Share{c});
            return true;
        }
        Share &s = it->second;
        if (s.others++ == 0)
            shared_pages++;
        s.mixed = s.mixed || s.first.level != c.level;
        atomic_inc(&nfercnt);
        log_info(0, log_fp, "SA vvoff 0x%llx is the %s of va 0x%llx of VV '%.*s' and the %s of va 0x%llx of VV '%.*s', "
                            "cannot fix.\n",
                 ull(blk), kKind[s.first.level], ull(s.first.va), MA_NAME_LEN, s.first.vv->v_name, kKind[c.level],
                 ull(c.va), MA_NAME_LEN, c.vv->v_name);
        return false;
    }

    // The table at blk of level (1 or 2) of a volume and the tables below it that a walk reaches:
    // the same entries as the walk takes (type, space id, size), read from the base's admin volume.
    void table(const walk_vol_t &w, int32_t pos, uint64_t blk, int level, uint64_t va, const uint32_t idx[4])
    {
        if (!readable(w.wv_bvv, blk))
            return;
        admvvio(w.wv_bvv, DO_READ, blk, page_, PAGE_SIZE);
        const vtte_t *tbl = reinterpret_cast<const vtte_t *>(page_);
        std::vector<std::pair<uint32_t, vtte_t>> kids;
        const uint32_t beyond = first_beyond(w.wv_vv->v_usr.vvsp_sz, idx, level);
        for (uint32_t i = 0; i < beyond; i++)
            if (tbl[i].vt_type == VT_DPTP && tbl[i].vt_adm_bid == SA_ID)
                kids.emplace_back(i, tbl[i]);
        // The page buffer is reused below: the children are taken first.
        const uint64_t span = level == 1 ? L1_ENTRY_BLOCKS : L2_ENTRY_BLOCKS;
        for (const auto &k : kids) {
            const uint64_t child = try_tte2dblk(&k.second), cva = va + k.first * span;
            if (claim_page_free(child, AR_TYPE_SA) == 0)
                continue;
            if (!note(child, Claim{w.wv_vv, pos, level + 1, cva}) || level == 2)
                continue;
            uint32_t cidx[4] = {0, k.first, 0, 0};
            table(w, pos, child, level + 1, cva, cidx);
        }
    }

    // A volume as the traversal takes it (step 3): false where the traversal stops.
    bool volume(const walk_vol_t &w, int32_t pos)
    {
        const vvol_t *vv = w.wv_vv;
        const vtte_t root = vv->v_elroot;
        if (root.vt_type == VT_INV)
            return true;
        if (root.vt_type != VT_DPTP || root.vt_adm_bid != SA_ID)
            return false;
        const uint64_t stat = try_tte2dblk(&root);
        if (claim_page_free(stat, AR_TYPE_SA) == 0 || !readable(w.wv_bvv, stat))
            return false;
        // Read as this volume's hatstat page whoever else names it: the walk reads it so too.
        note(stat, Claim{vv, pos, 0, 0});
        admvvio(w.wv_bvv, DO_READ, stat, page_, PAGE_SIZE);
        vtte_t l1;
        if (!l1_of(vv, l1))
            return false;
        if (l2defrag && vv->v_readonly)
            return true;
        const uint64_t blk = try_tte2dblk(&l1);
        if (claim_page_free(blk, AR_TYPE_SA) == 0 || !note(blk, Claim{vv, pos, 1, 0}))
            return true;
        const uint32_t idx[4] = {0, 0, 0, 0};
        table(w, pos, blk, 1, 0, idx);
        return true;
    }

private:
    static bool readable(const vvol_t *bvv, uint64_t blk)
    {
        return blk + ADM_PAGE_BLOCKS <= mapaudit_get_vsz(bvv, SA_ID);
    }
    // The level-1 pointer the walk takes from the hatstat page in page_: the page's own when it
    // is valid, else in fix mode the one its rebuild would take; false where the walk stops.
    bool l1_of(const vvol_t *vv, vtte_t &l1) const
    {
        excp_stat_hdr_t h;
        memcpy(&h, page_, sizeof h);
        if (hat_chksum_stat_pg(const_cast<uint8_t *>(page_), 0) == 1 && h.esh_version == 0 && h.esh_magic == ESH_MAGIC &&
            h.esh_l1_dptp.vt_type == VT_DPTP && h.esh_l1_dptp.vt_adm_bid == SA_ID) {
            l1 = h.esh_l1_dptp;
            return true;
        }
        l1 = vv->v_l1ptp;
        return adm_fix && l1.vt_type == VT_DPTP && l1.vt_adm_bid == SA_ID;
    }

    uint8_t page_[PAGE_SIZE];
};

} // namespace

void find_shared_tables(const std::vector<walk_vol_t> &order)
{
    release_shared_tables();
    auto *f = new Finder;
    for (size_t pos = 0; pos < order.size(); pos++)
        if (!f->volume(order[pos], static_cast<int32_t>(pos)))
            break;
    delete f;
}

bool walks_shared_table(uint64_t blk, const vvol_t *vv, int level, uint64_t va)
{
    auto it = shares.find(blk);
    if (it == shares.end() || it->second.others == 0)
        return true;
    const Share &s = it->second;
    return !s.mixed && s.first.vv == vv && s.first.level == level && s.first.va == va;
}

uint32_t shared_table_count(void)
{
    return shared_pages;
}

void release_shared_tables(void)
{
    shares.clear();
    shared_pages = 0;
}
