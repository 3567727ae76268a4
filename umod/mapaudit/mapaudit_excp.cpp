// The claim pass over the exception tables (mapaudit_excp.h).
#include "mapaudit_excp.h"

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "mapaudit_claim.h"
#include "mapaudit_dds.h"
#include "mapaudit_defrag.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"
#include "mapaudit_tables.h"
#include "mapaudit_toc.h"

// Walks dispatched and not finished: each walked volume holds at most its level-1 walk and one
// walk per level-1 entry (2049), and a family has fewer than 65536 volumes, so a count this high
// is a completion counted twice or a walk never counted, whatever the pool size.
#define MAX_PTBL_WALK_COUNT (MA_MAX_VVID * (VTTE_PER_PAGE + 1))

// Supplies both arguments of a "%.*s": the precision bounds the read for a name that fills its
// field without a terminator.
#define VN(vv) MA_NAME_LEN, (vv)->v_name

namespace {

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// Virtual blocks one entry of a level covers.
const uint64_t kSpan[4] = {0, L1_ENTRY_BLOCKS, L2_ENTRY_BLOCKS, L3_ENTRY_BLOCKS};

// One volume still to visit. rwvv is the volume itself when it was reached as a read-write child;
// a read-only child inherits its parent's.
struct TreeEntry {
    vvol_t *vv, *bvv, *rwvv;
};
std::vector<TreeEntry> vv_tree_stack;
// Circular list whose empty state points at itself. Jobs are appended in walk order and waited for
// in that same order by the traversal's thread, so it needs no lock.
mo_dlist_t vv_tree_jobs = {&vv_tree_jobs, &vv_tree_jobs};
int vv_jobs_count, vv_jobs_done;

// Raised before a level-1 or level-2 walk is dispatched and lowered in clm_epg_cb; ptbl_walk_mtx
// guards it. Level-3 walks run inside their parent and are not counted.
int32_t ptbl_walk_count;
qor_mutex_t ptbl_walk_mtx;
qor_cv_t ptbl_walk_cv;

// Each volume's place in the traversal, set before its walk is issued: clashes are named in walk
// order whichever thread claimed first.
int32_t walk_pos[MA_MAX_VVID];

// The plain cast holds only while vjb_link is the first member of vv_dlist_t.
vv_dlist_t *elm_of(mo_dlist_t *n)
{
    return reinterpret_cast<vv_dlist_t *>(n);
}

arg_claim_epg_t *ace_of(mo_dlist_t *n)
{
    return reinterpret_cast<arg_claim_epg_t *>(reinterpret_cast<char *>(n) - offsetof(arg_claim_epg_t, ace_link));
}

// A table buffer kept by each thread between its walks: a level-2 walk reads all its level-3
// tables into one, without an allocation (and the zero-fill of one) per table.
struct SpareTable {
    uint8_t *page = nullptr;
    ~SpareTable() { qor_free(page); }
};
thread_local SpareTable spare_table;

// A recycled buffer still holds the previous table. claim_excp_page looks at it only after reading
// the new table in; when a walk is skipped nothing sets ace_cur_wrtbk, so the old content is not
// written to disk either.
uint8_t *take_table_buffer()
{
    uint8_t *p = spare_table.page;
    spare_table.page = nullptr;
    return p != nullptr ? p : static_cast<uint8_t *>(qor_alloc(PAGE_SIZE));
}

// Each thread keeps one buffer and frees a second. A level-1 buffer may come back on another
// thread than the one that took it, since the last level-2 walk to finish can run the parent's
// completion.
void give_table_buffer(uint8_t *p)
{
    if (spare_table.page == nullptr)
        spare_table.page = p;
    else
        qor_free(p);
}

// The index of the first nonzero word at or after i (n when none).
uint32_t next_used(const uint64_t *w, uint32_t i, uint32_t n)
{
    // Skips eight empty words at a time, then goes word by word. With only word 21 set and i = 0,
    // the first loop stops at 16 and the second at 21.
    while (i + 8 <= n && (w[i] | w[i + 1] | w[i + 2] | w[i + 3] | w[i + 4] | w[i + 5] | w[i + 6] | w[i + 7]) == 0)
        i += 8;
    while (i < n && w[i] == 0)
        i++;
    return i;
}

void dispatch_walk(void *arg)
{
    claim_excp_page(static_cast<arg_claim_epg_t *>(arg));
}

// A record of the family (by its base) with the id, else null.
vvol_t *family_record(const vvol_t *bvv, uint32_t id)
{
    // The base is matched by its address, so it is found whatever its own v_base holds.
    for (uint16_t i = 0; i < vvcnt; i++)
        if (vvs[i].v_id == id && (vvs[i].v_base == bvv->v_id || &vvs[i] == bvv))
            return &vvs[i];
    return nullptr;
}

// Two entries of volumes' data hold one page: both are kept, the clash is reported once.
void report_clash(const claim_clash_t &c, int sid, uint64_t blk, uint32_t vvid, uint64_t va)
{
    uint32_t ids[2] = {c.cc_first.pc_vvid, vvid};
    uint64_t vas[2] = {c.cc_first.pc_va, va};
    // Orders the two claims by walk position, then by address, so the line does not depend on
    // thread timing: a first claim from position 3 and a second from position 1 are swapped, and
    // position 1 is named first.
    const int32_t p0 = walk_pos[ids[0] % MA_MAX_VVID], p1 = walk_pos[ids[1] % MA_MAX_VVID];
    if (p1 < p0 || (p1 == p0 && vas[1] < vas[0])) {
        std::swap(ids[0], ids[1]);
        std::swap(vas[0], vas[1]);
    }
    const vvol_t *a = mvid2vvol[ids[0] % MA_MAX_VVID], *b = mvid2vvol[ids[1] % MA_MAX_VVID];
    log_info(0, log_fp,
             "%s vvoff 0x%llx L2H@0x%llx is corrupted at bit %d: claimed by VV '%.*s' va 0x%llx and VV '%.*s' va "
             "0x%llx, cannot fix.\n",
             space_labels[sid], ull(blk), ull(c.cc_l2h_off), static_cast<int>(c.cc_bit), MA_NAME_LEN,
             a != nullptr ? a->v_name : "?", ull(vas[0]), MA_NAME_LEN, b != nullptr ? b->v_name : "?", ull(vas[1]));
    // Counted as not fixable: neither entry is cleared.
    atomic_inc(&nfercnt);
}

// The entries of a table just read (step 5 of a table walk), and at level 3 its runs.
void walk_entries(arg_claim_epg_t *it)
{
    vvol_t *vv = it->ace_vv;
    vv_ptbl_walk_t *vpw = it->ace_vpw;
    const int lvl = it->ace_level;
    // Entries cleared in a stale snapshot are still fixed and counted in ercnt, but mostly not as
    // data loss in excp_ercnt.
    const int stale = vv->v_stale_sv ? 1 : 0;
    FILE *fp = it->ace_fp;
    vtte_t *tbl = reinterpret_cast<vtte_t *>(it->ace_excptbl);
    bool inv_gap = false;
    int total = 0, run_len = 0;
    uint64_t run_va = 0, prev_va = 0;
    bool have_prev = false;
    // ace_fix_idx already holds the parents' indices, copied in by arg_for_expect_fix, and zeros
    // for the deeper levels, so one call gives the limit for the whole table.
    const uint32_t beyond_at = first_beyond(vv->v_usr.vvsp_sz, it->ace_fix_idx, lvl);
    // The scan treats the table as 64-bit words, one per entry, so a word index is also an index
    // into tbl.
    const uint64_t *words = reinterpret_cast<const uint64_t *>(it->ace_excptbl);
    // Empty entries are neither walked nor reported, beyond the size or not.
    for (uint32_t i = next_used(words, 0, VTTE_PER_PAGE); i < VTTE_PER_PAGE; i = next_used(words, i + 1, VTTE_PER_PAGE)) {
        vtte_t *e = &tbl[i];
        const uint64_t va = it->ace_vvoff + i * kSpan[lvl];
        // Must be current before anything below uses it: clm_epg_level_3 takes its index from
        // here, and a child item copies it for its log name and for clearing its parent entry.
        it->ace_fix_idx[lvl] = i;
        if (i >= beyond_at) {
            if (!l2defrag)
                log_info(0, fp, "Level %d vtte type %d bid %d at fix_idx %d/%d/%d is beyond VV size 0x%llx.\n", lvl,
                         static_cast<int>(e->vt_type), static_cast<int>(e->vt_adm_bid),
                         static_cast<int>(it->ace_fix_idx[1]), static_cast<int>(it->ace_fix_idx[2]),
                         static_cast<int>(it->ace_fix_idx[3]), ull(vv->v_usr.vvsp_sz));
            // Passed with data_loss 0, as the volume cannot address these blocks. The entry is not
            // followed, so nothing below it is claimed.
            expect_fix(e, lvl, it->ace_vvoff, va, i, &it->ace_cur_wrtbk, vpw->vpw_fix_cnt, fp, 0, stale);
            continue;
        }
        if (e->vt_type != VT_INV) {
            if (lvl == 3) {
                const int valid = clm_epg_level_3(it, e, va, &it->ace_cur_wrtbk, vv);
                if (valid) {
                    // A run ends where an index was skipped: valid entries at 4, 5 and 9 log a run
                    // of 2 when 9 is reached, and 9 opens the next run.
                    if (run_len > 0 && (!have_prev || va != prev_va + L3_ENTRY_BLOCKS)) {
                        log_info(4, fp, "%sL%d DTTE@0x%llx: va(0x%llx) len(%d) total(%d)\n", trees[3], lvl,
                                 ull(it->ace_blk), ull(run_va), run_len, total);
                        run_len = 0;
                    }
                    if (run_len == 0)
                        run_va = va;
                    run_len++;
                    total++;
                }
                // Moves on for zero, shared and cleared entries as well; they do not end a run,
                // they are just left out of its length.
                prev_va = va;
                have_prev = true;
            } else if (e->vt_type == VT_DPTP && e->vt_adm_bid == SA_ID) {
                // The child keeps pointers to this entry and to ace_cur_wrtbk, so this item and
                // its buffer must outlive it. Level-3 children finish inside the issuing call;
                // level-2 children run on the pool, and the level-1 completion waits for them
                // before it gives the buffer back.
                arg_claim_epg_t *c = malloc_ace(lvl + 1);
                arg_for_clm_epg(c, vv, it->ace_bvv, it->ace_rwvv, e, lvl + 1, va, it);
                arg_for_expect_fix(c, e, lvl, it->ace_vvoff, va, it->ace_fix_idx, &it->ace_cur_wrtbk);
                atomic_inc(&vpw->vpw_excpcnt[SA_ID][lvl]);
                if (lvl == 1) {
                    // Level-2 items are linked here because the level-1 completion frees them.
                    // Level-3 items are not linked: they free themselves in clm_epg_cb.
                    dlist_add_back(&it->ace_root, &c->ace_link);
                    char name[MA_PATH_LEN];
                    set_clm_epg_logfile(c, name);
                    issue_claim_excp_page(c, name);
                } else {
                    issue_claim_excp_page(c, nullptr);
                }
            } else {
                if (!l2defrag)
                    log_info(0, fp, "Level %d vtte should have type VT_DPTP and bid %d.\n", lvl, 0);
                expect_fix(e, lvl, it->ace_vvoff, va, i, &it->ace_cur_wrtbk, vpw->vpw_fix_cnt, fp, !stale, stale);
            }
            continue;
        }
        // The estimate only counts space, and an entry of type VT_INV holds none, so its leftover
        // bits are ignored.
        if (sasdspace)
            continue;
        // This one nonzero form of an invalid entry is legitimate at level 3 and is left as it is;
        // any other is cleared below.
        if (lvl == 3 && memcmp(e, &prevdata_inv_vtte, sizeof *e) == 0) {
            // Thins the log: with 2048 entries, indices 0 to 3 and 2043 to 2047 are logged at
            // level 5 and the middle at level 6, with one gap line between.
            const bool edge = i < 4 || i >= VTTE_PER_PAGE - 5;
            if (!edge && !inv_gap) {
                log_info(5, fp, "%s ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n", trees[3]);
                inv_gap = true;
            }
            log_info(edge ? 5 : 6, fp, "%sL3 INV@0x%llx(%d): va 0x%llx, <prevdata_inv_tte>.\n", trees[3],
                     ull(it->ace_blk), static_cast<int>(i), ull(va));
            continue;
        }
        if (!l2defrag)
            log_info(0, fp, "Level %d vtte type VT_INV with  bid %d has other entries Non Zero.\n", lvl, 0);
        expect_fix(e, lvl, it->ace_vvoff, va, i, &it->ace_cur_wrtbk, vpw->vpw_fix_cnt, fp, !stale, stale);
    }
    if (lvl == 3) {
        // The loop logs a run only when the next one starts, so the last is logged here; a table
        // without valid entries gives length 0.
        log_info(4, fp, "%sL%d va:0x%llx len:%d\n", trees[3], lvl, ull(run_va), run_len);
        log_info(4, fp, "%sL%d DTTE@0x%llx: total(%d)\n", trees[3], lvl, ull(it->ace_blk), total);
    }
}

// Steps 3 of the traversal for one volume: its root entry and hatstat page, then its level-1
// walk issued. False when an error stopped the traversal.
bool walk_root(const TreeEntry &t, uint8_t *statpg, int32_t pos)
{
    vvol_t *vv = t.vv;
    const vtte_t root = vv->v_elroot;
    const bool thin = vv->v_tptype == VV_TPTYPE_TPVV || vv->v_tptype == VV_TPTYPE_TDVV;
    if (root.vt_type == VT_INV) {
        // An empty root is an error for a thin volume or for one with a parent. For others it
        // means no exception tables: no job is queued, and the traversal goes on to the children.
        if (thin || vv->v_parent != NODSK) {
            MA_ERROR("VV '%.*s' v_tptype %d should not have v_elroot vt_type %d.\n", VN(vv),
                     static_cast<int>(vv->v_tptype), static_cast<int>(root.vt_type));
            return false;
        }
        log_info(0, log_fp, "VV '%.*s' v_tptype %d has expected v_elroot vt_type %d.\n\n", VN(vv),
                 static_cast<int>(vv->v_tptype), static_cast<int>(root.vt_type));
        return true;
    }
    if (root.vt_type != VT_DPTP) {
        MA_ERROR("VV '%.*s' v_elroot vt_type %d is invalid.\n", VN(vv), static_cast<int>(root.vt_type));
        return false;
    }
    if (root.vt_adm_bid != SA_ID) {
        MA_ERROR("VV '%.*s' v_elroot vt_adm_bid %d is invalid\n", VN(vv), static_cast<int>(root.vt_adm_bid));
        return false;
    }
    const uint64_t blk = try_tte2dblk(&root);
    log_info(5, log_fp, "ROOT DPTP: dsk offset: 0x%llx.\n", ull(blk));
    // Claimed in every mode that claims: a fix that did not claim it would find it leaked and free it.
    if (!sasdspace && claim_page(blk, MA_META_VA, AR_TYPE_SA, 0, log_fp, vv->v_id) != CLAIM_OK) {
        MA_ERROR("VV '%.*s' has invalid vtte for hatstat page.\n", VN(vv));
        return false;
    }
    // Tables and stat pages are read and written through the base volume, whichever member of the
    // family they belong to.
    admvvio(t.bvv, DO_READ, blk, statpg, PAGE_SIZE);
    if (hat_vrfy_hatstatp(statpg) != 1) {
        // Without fixing, an invalid page ends the traversal, as the level-1 pointer is taken from
        // it. With fixing, the page is rebuilt from the volume's record, written back and counted
        // as one error.
        if (!adm_fix) {
            MA_ERROR("VV '%.*s' has no valid hatstat page to check and no SA/SD space usage.\n", VN(vv));
            return false;
        }
        if (recover_hatstat_page(statpg, vv) != 1) {
            MA_ERROR("Unable to fix VV '%.*s' hatstat page.\n", VN(vv));
            return false;
        }
        admvvio(t.bvv, DO_WRITE, blk, statpg, PAGE_SIZE);
        atomic_inc(&ercnt);
        log_info(6, log_fp, "Success fix hatstat for VV '%.*s'\n", VN(vv));
    }
    vv_dlist_t *elm = malloc_vv_elm(vv, t.bvv, t.rwvv);
    // Copied into the element because statpg is overwritten for the next volume while this walk
    // may still run; the level-1 item points at this copy through ace_vt.
    memcpy(&elm->vjb_l1_dptp, statpg + offsetof(excp_stat_hdr_t, esh_l1_dptp), sizeof(vtte_t));
    // Holds the traversal back while the pool is busy, before accounting memory and the level-1
    // item are allocated for another volume.
    throttle_ptbl_walk();
    if (sasdspace)
        init_bmap_account(vv);
    arg_claim_epg_t *l1 = malloc_ace(1);
    arg_for_clm_epg(l1, vv, t.bvv, t.rwvv, &elm->vjb_l1_dptp, 1, 0, nullptr);
    // The job list reaches the walk through vjb_epage: waiting and freeing both assert that it is
    // set.
    elm->vjb_epage = l1;
    walk_pos[vv->v_id % MA_MAX_VVID] = pos;
    enque_vv_ptbl_walk_jobs(elm);
    char name[MA_PATH_LEN];
    set_clm_epg_logfile(l1, name);
    issue_claim_excp_page(l1, name);
    return true;
}

// Steps 5 and 6: a child link checked and the child pushed. False when the tree is inconsistent
// (reported unless quiet).
bool push_child(const TreeEntry &t, uint32_t id, bool rw, std::set<uint32_t> &reached, std::vector<TreeEntry> &stack,
                bool quiet)
{
    if (id == NODSK)
        return true;
    if (!quiet)
        log_info(5, log_fp, rw ? "rw child is %d.\n" : "ro child is %d.\n", static_cast<int>(id));
    vvol_t *child = family_record(t.bvv, id);
    // A child must exist in the family, name this volume as its parent and not have been reached
    // before. The last test stops loops and double walks: if both links name id 7, the read-write
    // link pushes it and the read-only link fails.
    if (child == nullptr || child->v_parent != t.vv->v_id || reached.count(id) != 0) {
        if (!quiet)
            MA_ERROR("Inconsistent VV tree for VV '%.*s'.\n", VN(child != nullptr ? child : t.vv));
        return false;
    }
    // Marked when pushed, not when visited, so a second link to a volume still waiting on the
    // stack is refused too.
    reached.insert(id);
    stack.push_back({child, t.bvv, rw ? child : t.rwvv});
    return true;
}

// Steps 4 to 7 without their reads or lines: the volumes in the order the traversal takes them,
// up to the first inconsistent link.
std::vector<walk_vol_t> walk_order(vvol_t *vv, vvol_t *bvv, vvol_t *rwvv)
{
    // Must follow the same push order and stop conditions as claim_excp_pages, since
    // find_shared_tables is given this order before the real walks start. A volume whose links are
    // inconsistent is still listed, as it is still walked.
    std::vector<walk_vol_t> order;
    std::vector<TreeEntry> stack{{vv, bvv, rwvv}};
    std::set<uint32_t> reached{vv->v_id};
    while (!stack.empty()) {
        const TreeEntry t = stack.back();
        stack.pop_back();
        order.push_back({t.vv, t.bvv, t.rwvv});
        if (!whole_family || !push_child(t, t.vv->v_rwchild, true, reached, stack, true) ||
            !push_child(t, t.vv->v_rochild, false, reached, stack, true))
            break;
    }
    return order;
}

} // namespace

// Compares the entry's first block only, and a first block equal to the size still passes. With a
// size of three level-3 spans, index 3 gives 0 and index 4 gives -1.
int check_vtte_for_vsize(uint64_t size, const uint32_t idx[4])
{
    const uint64_t first = idx[1] * L1_ENTRY_BLOCKS + idx[2] * L2_ENTRY_BLOCKS + idx[3] * L3_ENTRY_BLOCKS;
    return first > size ? -1 : 0;
}

// Gives the index from which check_vtte_for_vsize would fail, without testing each entry. The
// indices deeper than level must be 0, because they add to the table's first block.
uint32_t first_beyond(uint64_t size, const uint32_t idx[4], int level)
{
    // The first blocks grow with the index: from the first entry beyond the size, all are.
    uint32_t idx0[4];
    memcpy(idx0, idx, sizeof idx0);
    idx0[level] = 0;
    // A table that starts beyond the size has no entry to keep; returning here also keeps the
    // unsigned subtraction below from wrapping.
    if (check_vtte_for_vsize(size, idx0) != 0)
        return 0;
    const uint64_t first = idx0[1] * L1_ENTRY_BLOCKS + idx0[2] * L2_ENTRY_BLOCKS + idx0[3] * L3_ENTRY_BLOCKS;
    // The + 1 keeps the entry that starts exactly at the size: with three spans left, 3 + 1 = 4,
    // so entries 0 to 3 stay and 4 is the first beyond.
    const uint64_t kept = (size - first) / kSpan[level] + 1;
    return kept < VTTE_PER_PAGE ? static_cast<uint32_t>(kept) : VTTE_PER_PAGE;
}

// Clears the entry in memory only; clm_epg_cb writes the table if adm_fix is set. The entry may
// lie in the parent's buffer while sibling walks run: each has its own entry there, and the shared
// flag and counters are atomic.
void expect_fix(vtte_t *entry, int level, uint64_t table_va, uint64_t va, uint32_t idx, atomic_t *wrtbk,
                atomic_t *fix_cnt, FILE *fp, int data_loss, int stale)
{
    // Logged before the memset, which erases the values shown.
    if (!l2defrag)
        log_info(0, fp,
                 "Fixable lvl %d (bva 0x%llx) excp entry idx %d at va 0x%llx, dsk vtte type 0x%x, bid 0x%x, off 0x%llx "
                 "%s\n",
                 level, ull(table_va), static_cast<int>(idx), ull(va), static_cast<unsigned>(entry->vt_type),
                 static_cast<unsigned>(entry->vt_adm_bid), ull(try_tte2dblk(entry)), stale ? "(stale snap)" : "");
    atomic_set(wrtbk, 1);
    atomic_inc(&fix_cnt[level]);
    if (data_loss)
        atomic_inc(&excp_ercnt);
    // Each cleared entry counts once in the family's errors, whichever table it lies in.
    atomic_inc(&ercnt);
    memset(entry, 0, sizeof *entry);
}

// Returns 1 only for a nonzero, unshared entry in the volume's own data space; cleared, zero,
// shared and other-space entries give 0. The caller must have set ace_fix_idx[3].
int clm_epg_level_3(arg_claim_epg_t *item, vtte_t *e, uint64_t va, atomic_t *wrtbk, vvol_t *vv)
{
    vv_ptbl_walk_t *vpw = item->ace_vpw;
    FILE *fp = item->ace_fp;
    const int stale = vv->v_stale_sv ? 1 : 0;
    const uint32_t i = item->ace_fix_idx[3];
    const int zero = vtte_is_zero(e);
    const bool shared = e->vt_type == VT_STTE;
    auto clear = [&](int data_loss) {
        expect_fix(e, 3, item->ace_vvoff, va, i, wrtbk, vpw->vpw_fix_cnt, fp, data_loss, stale);
    };
    // A data entry must be all zero or lie outside space 0, while a shared entry passes with any
    // space. So a nonzero VT_DTTE with bid 0 is cleared, and a VT_STTE with bid 0 goes on.
    if (!((e->vt_type == VT_DTTE || e->vt_type == VT_STTE) && (shared || zero || e->vt_adm_bid != 0))) {
        if (!l2defrag)
            log_info(0, fp, "Level %d vtte entry has type %d, bid %d and is_zero_tte %d.\n", 3,
                     static_cast<int>(e->vt_type), static_cast<int>(e->vt_adm_bid), zero);
        clear(!stale);
        return 0;
    }
    if (shared && vv->v_dd_store) {
        log_info(0, fp, "Level %d vtte entry in DDS has type %d, bid %d. STTE not valid in DDS.\n", 3,
                 static_cast<int>(e->vt_type), static_cast<int>(e->vt_adm_bid));
        // Counted as data loss even for a stale volume, unlike the other clears here.
        clear(1);
        return 0;
    }
    // Logs indices 0 to 2 and 2045 to 2047 of 2048 one level earlier than the rest; ace_gap_logged
    // keeps the gap line to one per table.
    const bool edge = i < 3 || i >= VTTE_PER_PAGE - 3;
    if (!edge && !item->ace_gap_logged) {
        log_info(6, fp, "%s ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n", trees[3]);
        item->ace_gap_logged = 1;
    }
    if (zero)
        log_info(edge ? 6 : 7, fp, "%sL%d DTTE@0x%llx(%d): bid %d bva(0x%llx): va 0x%llx, SD/SD2 address <zero_tte>.\n",
                 trees[3], 3, ull(item->ace_blk), static_cast<int>(i), static_cast<int>(e->vt_adm_bid),
                 ull(item->ace_vvoff), ull(va));
    else
        log_info(edge ? 6 : 7, fp, "%sL%d %sTTE@0x%llx(%d): bid %d bva(0x%llx): va 0x%llx, SD/SD2 address 0x%llx.\n",
                 trees[3], 3, shared ? "S" : "D", ull(item->ace_blk), static_cast<int>(i),
                 static_cast<int>(e->vt_adm_bid), ull(item->ace_vvoff), ull(va), ull(try_tte2dblk(e)));
    const int kind = get_vv_ar_type(item->ace_bvv, vv);
    const int sid = ar_to_sid(kind);
    // The estimate claims nothing and accounts the page instead, further down. Zero entries name
    // no page, and shared ones are checked against the store.
    if (!sasdspace && !zero && !shared) {
        claim_clash_t clash;
        if (claim_excp_vtte(e, kind, va, 3, fp, vv->v_id, &clash) != CLAIM_OK) {
            // When the page already serves as metadata, the data entry gives way and is cleared.
            // When other data holds it, the clash is reported and the entry goes on to be counted.
            if (clash.cc_first.pc_va == MA_META_VA) {
                clear(!stale);
                return 0;
            }
            report_clash(clash, sid, try_tte2dblk(e), vv->v_id, va);
        }
    }
    if (sasdspace && !zero && !shared)
        do_bmap_account(vv, e, kind);
    // Tested before the shared case, so a shared entry that is all zero counts as a zero entry and
    // is not looked up in the store.
    if (zero) {
        atomic_inc(&vpw->vpw_ztte_cnt);
        return 0;
    }
    if (shared) {
        atomic_inc(&vpw->vpw_stte_cnt);
        // A shared entry whose page the store does not use is cleared; it has been counted in
        // vpw_stte_cnt by then.
        if (dd_mapaudit && !dds_mark_shared(e)) {
            log_info(0, fp, "SD off not in use in DDS 0x%x\n", static_cast<unsigned>(mapaudit_tte2dpg(e, 1)));
            clear(!stale);
        }
        return 0;
    }
    // An entry in another space than the volume's own stays in place, but is left out of the page
    // counts and the runs.
    if (static_cast<int>(e->vt_adm_bid) != sid)
        return 0;
    atomic_inc(&vpw->vpw_excpcnt[sid][3]);
    if (mapaudit_is_rempg(item, e, va))
        atomic_inc(&vpw->vpw_rempgs[sid][3]);
    if (dd_mapaudit && vv->v_dd_store)
        dds_mark_store_data(e, va);
    return 1;
}

// Runs one table's walk: buffer, log, claim of the table's page, read, entries, completion. A
// skipped or failed table still reaches the completion step, because the parent's counts and the
// waiting traversal depend on it.
void claim_excp_page(arg_claim_epg_t *it)
{
    const int lvl = it->ace_level;
    vvol_t *vv = it->ace_vv;
    vv_ptbl_walk_t *vpw = it->ace_vpw;
    uint8_t *excptable = take_table_buffer();
    MA_ASSERT(excptable != NULL);
    it->ace_excptbl = excptable;
    char name[MA_PATH_LEN] = "";
    if (lvl <= 2) {
        set_clm_epg_logfile(it, name);
        // Opened for appending because the level-1 completion opens the same file again for its
        // summary.
        it->ace_fp = open_logfile(name, "a");
        MA_ASSERT_AS(it->ace_fp != NULL, "pepg->ace_fp != NULL");
    } else {
        // A level-3 walk runs on its parent's thread while the parent's log is open, so it borrows
        // the stream and must not close it.
        it->ace_fp = it->ace_par_arg->ace_fp;
    }
    FILE *fp = it->ace_fp;
    if (lvl == 1)
        log_info(5, fp, "\n");
    it->ace_blk = try_tte2dblk(it->ace_vt);
    log_info(4, fp, "%sL%d DPTP Table@0x%llx: bva(0x%llx): va 0x%llx. %.*s\n", trees[lvl - 1], lvl, ull(it->ace_blk),
             ull(it->ace_vvoff), ull(it->ace_vvoff), VN(vv));
    bool walk = true;
    if (sasdspace) {
        do_bmap_account(vv, it->ace_vt, AR_TYPE_SA);
    } else if (l2defrag && vv->v_readonly) {
        log_info(0, fp, "Skip ROSS %.*s exception ptbl for l2defrag.\n", VN(vv));
        walk = false;
    } else if (!walks_shared_table(it->ace_blk, vv, lvl, it->ace_vvoff)) {
        // Another entry names this table too (reported before the walks): both entries stay, and
        // the claimant that walks it was chosen then, not by which walk got here first.
        walk = false;
    }
    // The table's own page is claimed as metadata, at the level of the entry that names it, before
    // it is read. A table that cannot be claimed is not followed.
    if (walk && !sasdspace && claim_excp_vtte(it->ace_vt, AR_TYPE_SA, MA_META_VA, lvl - 1, fp, vv->v_id) != 0) {
        if (lvl == 1) {
            // No parent table holds the level-1 pointer, so there is no entry to clear; the status
            // makes wait_vv_ptbl_walk_jobs report the volume as failed.
            atomic_inc(&vpw->vpw_ret_stat);
            if (!l2defrag)
                log_info(0, fp, "VV '%.*s' has invalid L1 DPTP. \n", VN(vv));
        } else {
            const int stale = vv->v_stale_sv ? 1 : 0;
            // Clears the entry in the parent's table and sets the parent's write-back flag, using
            // what arg_for_expect_fix stored.
            expect_fix(it->ace_fix_vtte, it->ace_fix_lvl, it->ace_fix_base, it->ace_fix_va,
                       it->ace_fix_idx[it->ace_fix_lvl], it->ace_fix_wrtbk, vpw->vpw_fix_cnt, fp, !stale, stale);
        }
        walk = false;
    }
    if (walk) {
        admvvio(it->ace_bvv, DO_READ, it->ace_blk, excptable, PAGE_SIZE);
        walk_entries(it);
    }
    if (lvl <= 2) {
        // Closed before the completion step, which for level 1 reopens this file and for levels 1
        // and 2 may lead to the item being freed.
        close_logfile(fp, name);
        it->ace_fp = nullptr;
    }
    if (lvl == 1) {
        qor_mutex_enter(&it->ace_mtx);
        // Comparing the counts and setting the flag under one lock makes the completion run once.
        // With 3 children dispatched and 2 done, this thread leaves; the third child then sees the
        // flag and 3 of 3, and runs it. Until the flag is set, equal counts mean nothing, as more
        // children may follow.
        const bool all_done = it->ace_disp_count == it->ace_done_count;
        it->ace_disp_flag = 1;
        qor_mutex_exit(&it->ace_mtx);
        if (all_done)
            it->ace_cb(it->ace_cb_arg);
        // If children remain, the last of them may already be completing this item, so it is not
        // touched after the unlock.
        return;
    }
    it->ace_cb(it->ace_cb_arg);
}

void issue_claim_excp_page(arg_claim_epg_t *item, const char *log_name)
{
    FILE *ptbl_log = nullptr;
    switch (item->ace_level) {
    case 1:
        MA_ASSERT_AS(item->ace_par_arg == NULL, "par_epage == NULL");
        ptbl_log = log_fp;
        break;
    case 2:
        MA_ASSERT_AS(item->ace_par_arg != NULL, "par_epage != NULL");
        ptbl_log = item->ace_par_arg->ace_fp;
        // Counted before the dispatch: a child that finished at once would otherwise raise
        // ace_done_count past ace_disp_count.
        account_dispatch_cnt(item->ace_par_arg, 1);
        break;
    default:
        MA_ASSERT_AS(log_name == NULL, "ptbl_log == NULL");
        // Level-3 tables are walked inline, so a level-2 walk has finished all its tables when its
        // own loop ends, and no dispatch count is kept for them.
        claim_excp_page(item);
        return;
    }
    MA_ASSERT_AS(log_name != NULL, "ptbl_log != NULL && epage != NULL");
    log_info(-1, ptbl_log, "%s%s\n", log_file_tag, log_name);
    // Raised before the dispatch, so that the walk's own decrement finds a count above 0. There is
    // no throttling here: level-2 walks are issued from pool threads, and the count may pass the
    // pool size.
    account_ptbl_walk(1);
    if (qor_thdpool_dispatch(global_thdpool, dispatch_walk, item) != 0)
        qor_panic("qor_thdpool_dispatch failed");
}

// Writes back a finished table and releases what its level owns. For level 1 it runs after the
// walk and all its level-2 children have ended, on whichever thread finished last.
void clm_epg_cb(arg_claim_epg_t *it)
{
    const int lvl = it->ace_level;
    if (lvl == 1) {
        qor_mutex_enter(&it->ace_mtx);
        const bool counts = it->ace_disp_count == it->ace_done_count, own = it->ace_disp_flag == 1;
        qor_mutex_exit(&it->ace_mtx);
        MA_ASSERT_AS(counts, "epage->ace_disp_count == epage->ace_done_count");
        MA_ASSERT_AS(own, "epage->ace_disp_flag == 1");
        // The children are done, so their pointers into this table's buffer are no longer used.
        free_ace_list(&it->ace_root);
    }
    // Level-2 walks may clear entries of the level-1 table, so its write must wait until they have
    // all finished.
    if (atomic_read(&it->ace_cur_wrtbk) != 0 && adm_fix)
        admvvio(it->ace_bvv, DO_WRITE, it->ace_blk, it->ace_excptbl, PAGE_SIZE);
    give_table_buffer(it->ace_excptbl);
    // Cleared because free_ace also releases ace_excptbl, while the buffer now belongs to the
    // thread's spare slot or is freed.
    it->ace_excptbl = nullptr;
    if (lvl == 3) {
        free_ace(it);
        return;
    }
    if (lvl == 2) {
        arg_claim_epg_t *par = it->ace_par_arg;
        qor_mutex_enter(&par->ace_mtx);
        par->ace_done_count++;
        // Decided under the parent's lock together with the increment, so just one child can see
        // the last count with the flag set.
        const bool finished = par->ace_disp_flag == 1 && par->ace_disp_count == par->ace_done_count;
        qor_mutex_exit(&par->ace_mtx);
        account_ptbl_walk(-1);
        // The parent's completion releases this item: nothing of it is touched afterwards.
        if (finished)
            par->ace_cb(par->ace_cb_arg);
        return;
    }
    char name[MA_PATH_LEN];
    set_clm_epg_logfile(it, name);
    it->ace_fp = open_logfile(name, "a");
    MA_ASSERT_AS(it->ace_fp != NULL, "epage->ace_fp != NULL");
    // The counters are final here, as the children that update them have finished.
    summ_stat_clm_epg(it);
    close_logfile(it->ace_fp, name);
    it->ace_fp = nullptr;
    vv_ptbl_walk_t *vpw = it->ace_vpw;
    account_ptbl_walk(-1);
    qor_mutex_enter(&vpw->vpw_mtx);
    // Set last: once the traversal's thread has seen the flag for all jobs, it may free this item
    // and vpw.
    vpw->vpw_done_flag = 1;
    qor_cv_signal(&vpw->vpw_done_cv);
    qor_mutex_exit(&vpw->vpw_mtx);
}

// A level-1 item owns the volume's counters in vpw; deeper items borrow them from their parent.
// The counts, flags and indices are not set here and rely on qor_alloc returning zeroed memory.
arg_claim_epg_t *malloc_ace(int level)
{
    MA_ASSERT(level >= 1 && level <= 3);
    arg_claim_epg_t *epage = static_cast<arg_claim_epg_t *>(qor_alloc(sizeof(arg_claim_epg_t)));
    MA_ASSERT(epage != NULL);
    dlist_init(&epage->ace_root);
    dlist_init(&epage->ace_link);
    qor_mutex_init(&epage->ace_mtx);
    epage->ace_level = level;
    if (level == 1) {
        vv_ptbl_walk_t *vpw = static_cast<vv_ptbl_walk_t *>(qor_alloc(sizeof(vv_ptbl_walk_t)));
        MA_ASSERT(vpw != NULL);
        qor_mutex_init(&vpw->vpw_mtx);
        qor_cv_init(&vpw->vpw_done_cv);
        epage->ace_vpw = vpw;
    }
    return epage;
}

// entry is kept as a pointer, not copied, so it must stay in place until the walk is over. va is
// the first virtual block the table covers.
void arg_for_clm_epg(arg_claim_epg_t *item, vvol_t *vv, vvol_t *bvv, vvol_t *rwvv, vtte_t *entry, int level,
                     uint64_t va, arg_claim_epg_t *parent)
{
    item->ace_vv = vv;
    item->ace_bvv = bvv;
    item->ace_rwvv = rwvv;
    item->ace_vt = entry;
    item->ace_level = level;
    item->ace_vvoff = va;
    item->ace_cb = clm_epg_cb;
    item->ace_cb_arg = item;
    item->ace_par_arg = parent;
    if (level == 1) {
        MA_ASSERT_AS(parent == NULL, "par_pepg == NULL");
        MA_ASSERT(item->ace_vpw != NULL);
    } else {
        MA_ASSERT_AS(parent != NULL, "par_pepg != NULL");
        item->ace_vpw = parent->ace_vpw;
        MA_ASSERT_AS(item->ace_vpw != NULL, "epage->ace_vpw != NULL");
    }
}

void arg_for_expect_fix(arg_claim_epg_t *item, vtte_t *entry, int level, uint64_t table_va, uint64_t va,
                        const uint32_t idx[4], atomic_t *wrtbk)
{
    item->ace_fix_vtte = entry;
    item->ace_fix_lvl = level;
    item->ace_fix_base = table_va;
    item->ace_fix_va = va;
    item->ace_fix_wrtbk = wrtbk;
    // Copied because the parent's loop moves its own indices on while a level-2 child is still
    // running.
    memcpy(item->ace_fix_idx, idx, sizeof item->ace_fix_idx);
}

// Only level 1 frees vpw, so a level-1 item must be freed after its children have stopped using
// it.
void free_ace(arg_claim_epg_t *item)
{
    if (item->ace_level == 1)
        qor_free(item->ace_vpw);
    item->ace_vpw = nullptr;
    qor_free(item->ace_excptbl);
    qor_free(item);
}

void free_ace_list(mo_dlist_t *list)
{
    for (mo_dlist_t *n = dlist_rm_front(list); n != nullptr; n = dlist_rm_front(list))
        free_ace(ace_of(n));
}

void account_dispatch_cnt(arg_claim_epg_t *parent, int delta)
{
    qor_mutex_enter(&parent->ace_mtx);
    parent->ace_disp_count += delta;
    qor_mutex_exit(&parent->ace_mtx);
}

// Forgets the list without freeing its elements, so jobs of an earlier traversal must have gone
// through cleanup_vv_ptbl_walk_jobs first.
void init_vv_ptbl_walk_jobs(void)
{
    dlist_init(&vv_tree_jobs);
    vv_tree_stack.clear();
    vv_jobs_count = vv_jobs_done = 0;
}

vv_dlist_t *malloc_vv_elm(vvol_t *vv, vvol_t *bvv, vvol_t *rwvv)
{
    vv_dlist_t *vv_elm = static_cast<vv_dlist_t *>(qor_alloc(sizeof(vv_dlist_t)));
    MA_ASSERT(vv_elm != NULL);
    dlist_init(&vv_elm->vjb_link);
    vv_elm->vjb_vv = vv;
    vv_elm->vjb_bvv = bvv;
    vv_elm->vjb_rwvv = rwvv;
    return vv_elm;
}

void enque_vv_ptbl_walk_jobs(vv_dlist_t *elm)
{
    MA_ASSERT_AS(elm != NULL, "vv_elm != NULL");
    dlist_add_back(&vv_tree_jobs, &elm->vjb_link);
    vv_jobs_count++;
}

// Waits for the volumes in walk order and returns 1 if any had an invalid level-1 pointer. Cleared
// entries do not make it fail.
int wait_vv_ptbl_walk_jobs(void)
{
    int rc = 0;
    for (mo_dlist_t *n = vv_tree_jobs.next; n != &vv_tree_jobs; n = n->next) {
        vv_dlist_t *vv_elm = elm_of(n);
        MA_ASSERT(vv_elm->vjb_epage != NULL);
        vv_ptbl_walk_t *vpw = vv_elm->vjb_epage->ace_vpw;
        MA_ASSERT(vpw != NULL);
        qor_mutex_enter(&vpw->vpw_mtx);
        // The flag is tested first because a walk may have ended before this thread came to wait;
        // the loop also covers wakeups without a finished walk.
        while (!vpw->vpw_done_flag)
            qor_cv_wait(&vpw->vpw_done_cv, &vpw->vpw_mtx);
        qor_mutex_exit(&vpw->vpw_mtx);
        if (atomic_read(&vpw->vpw_ret_stat) != 0) {
            log_info(0, log_fp, "failed  %s volume check for VV '%.*s'.\n", vv_elm->vjb_vv->v_readonly ? "ro" : "rw",
                     VN(vv_elm->vjb_vv));
            rc = 1;
        }
        vv_jobs_done++;
        // The volume marks no more pages once its walk has ended, so its remaining requests can go
        // out now. Read-only volumes were skipped and have none from this walk.
        if (l2defrag && !vv_elm->vjb_vv->v_readonly)
            flush_defrag_ioctls(vv_elm->vjb_vv);
    }
    MA_ASSERT(vv_jobs_count == vv_jobs_done);
    return rc;
}

// Valid only after the wait, which the assertion checks: running walks still use these items.
void cleanup_vv_ptbl_walk_jobs(void)
{
    MA_ASSERT(vv_jobs_count == vv_jobs_done);
    for (mo_dlist_t *n = dlist_rm_front(&vv_tree_jobs); n != nullptr; n = dlist_rm_front(&vv_tree_jobs))
        free_vv_elm(elm_of(n));
}

void free_vv_elm(vv_dlist_t *elm)
{
    MA_ASSERT_AS(elm->vjb_epage != NULL, "vv_elm->vjb_epage != NULL");
    free_ace(elm->vjb_epage);
    qor_free(elm);
}

void init_ptbl_walk(void)
{
    // The mutex and condition variable are made once per process and the count is reset for each
    // traversal, when no walk may be outstanding.
    static bool made;
    if (!made) {
        qor_mutex_init(&ptbl_walk_mtx);
        qor_cv_init(&ptbl_walk_cv);
        made = true;
    }
    ptbl_walk_count = 0;
}

// Waits until fewer walks are outstanding than the pool has threads: with 4 threads and 4 walks,
// it returns when the count drops to 3. It reserves nothing; issue_claim_excp_page raises the
// count later.
void throttle_ptbl_walk(void)
{
    qor_mutex_enter(&ptbl_walk_mtx);
    while (ptbl_walk_count >= global_thdpool_sz)
        qor_cv_wait(&ptbl_walk_cv, &ptbl_walk_mtx);
    qor_mutex_exit(&ptbl_walk_mtx);
}

void account_ptbl_walk(int delta)
{
    MA_ASSERT(delta != 0);
    qor_mutex_enter(&ptbl_walk_mtx);
    if (delta < 0)
        MA_ASSERT(ptbl_walk_count > 0);
    ptbl_walk_count += delta;
    MA_ASSERT(ptbl_walk_count < MAX_PTBL_WALK_COUNT);
    // Only a decrease can let a throttled traversal go on.
    if (delta < 0)
        qor_cv_broadcast(&ptbl_walk_cv);
    qor_mutex_exit(&ptbl_walk_mtx);
}

// For a volume vol1, level 1 gives vol1.cep.L1_0 and the level-2 table under entry 5 gives
// vol1.cep.L1_0.L2_5, with .gc added during a store scan. Level 3 has no log of its own and
// asserts.
void set_clm_epg_logfile(const arg_claim_epg_t *item, char *buf)
{
    const char *gc = dds_gc_scan ? ".gc" : "";
    std::string name = std::string(mapaudit_log_dir) + std::string(item->ace_vv->v_name, strnlen(item->ace_vv->v_name, MA_NAME_LEN));
    if (item->ace_level == 1)
        name += std::string(".cep.L1_0") + gc;
    else if (item->ace_level == 2)
        name += ".cep.L1_0.L2_" + std::to_string(item->ace_fix_idx[1]) + gc;
    else
        MA_ASSERT_AS(false, "level >= 1 && level <= 2");
    qor_strncpy(buf, name.c_str(), MA_PATH_LEN);
}

// Logs the volume's totals and reports them to sysmgr. Pages are turned into MB by dividing by 64
// and rounding down, so 130 pages show as 2 MB.
void summ_stat_clm_epg(arg_claim_epg_t *item)
{
    MA_ASSERT(item->ace_level == 1);
    vv_ptbl_walk_t *vpw = item->ace_vpw;
    vvol_t *vv = item->ace_vv;
    FILE *fp = item->ace_fp;
    const int l1 = atomic_read(&vpw->vpw_excpcnt[SA_ID][1]), l2 = atomic_read(&vpw->vpw_excpcnt[SA_ID][2]),
              sd = atomic_read(&vpw->vpw_excpcnt[SD_ID][3]), sd2 = atomic_read(&vpw->vpw_excpcnt[SNP_SD_ID][3]);
    const int z = atomic_read(&vpw->vpw_ztte_cnt), s = atomic_read(&vpw->vpw_stte_cnt);
    log_info(0, fp,
             "VV '%.*s' uses  %d/%d/%d/%d L1/L2/L3SD/L3SD2 %d Z_L3  %d STTE excp entries,\nthis amounts to %d MB SA %d MB "
             "SD %d MB SD2 space.\n",
             VN(vv), l1, l2, sd, sd2, z, s, (l1 + l2) / 64, sd / 64, sd2 / 64);
    log_info(0, fp, "VV '%.*s' has %d/%d/%d/%d L1/L2/L3SD/L3SD2 remote pages.\n", VN(vv),
             atomic_read(&vpw->vpw_rempgs[SA_ID][1]), atomic_read(&vpw->vpw_rempgs[SA_ID][2]),
             atomic_read(&vpw->vpw_rempgs[SD_ID][3]), atomic_read(&vpw->vpw_rempgs[SNP_SD_ID][3]));
    if (mapaudit_output_fs != nullptr)
        fprintf(mapaudit_output_fs, "summ_stat_clm_epg:\tVV %.*s %d/%d/%d/%d\t%d\t%d\t%d\t%d\n", VN(vv), l1, l2, sd, sd2,
                z, s, (l1 + l2) / 64, (sd + sd2) / 64);
    upd_ss_stats_t st;
    // Reported in blocks rather than MB; the SA figure covers the tables named by level-1 and
    // level-2 entries.
    st.uss_space[SA_ID] = uint64_t{ADM_PAGE_BLOCKS} * static_cast<uint64_t>(l1 + l2);
    st.uss_space[SD_ID] = uint64_t{ADM_PAGE_BLOCKS} * static_cast<uint64_t>(sd);
    st.uss_space[SNP_SD_ID] = uint64_t{ADM_PAGE_BLOCKS} * static_cast<uint64_t>(sd2);
    talktosysmgr(RETURN_SNAP_SPACE, item->ace_bvv->v_name, vv->v_name, 0, 0, &st,
                 static_cast<uint32_t>(atomic_read(&ercnt)), static_cast<uint32_t>(atomic_read(&excp_ercnt)));
    if (!error_recorded()) {
        const int f1 = atomic_read(&vpw->vpw_fix_cnt[1]), f2 = atomic_read(&vpw->vpw_fix_cnt[2]),
                  f3 = atomic_read(&vpw->vpw_fix_cnt[3]);
        if (f1 != 0 || f2 != 0 || f3 != 0)
            log_info(0, fp, "VV '%.*s' has incorrect L1/L2/L3 excp entries %d/%d/%d\n", VN(vv), f1, f2, f3);
    }
    if (sasdspace) {
        bmp_stats_t *b = bmp_stat[vv->v_id % MA_MAX_VVID];
        if (!error_recorded() && b != nullptr) {
            auto part = [&](int sp) {
                // The total includes the full bitmaps, so 10 with 4 of them full prints as 6/4.
                return static_cast<unsigned>(atomic_read(&b->bst_ctr[sp]) - atomic_read(&b->bst_full_ctr[sp]));
            };
            auto full = [&](int sp) { return static_cast<unsigned>(atomic_read(&b->bst_full_ctr[sp])); };
            log_info(-1, fp, "VV '%.*s' uses SA %u/%u, SD %u/%u, SD2 %u/%u partial/full L2BMAPS\n", VN(vv), part(0),
                     full(0), part(1), full(1), part(2), full(2));
        }
        // Released also after an error: the accounting would outlive the walk.
        free_bmap_account(vv);
    }
    if (!error_recorded())
        log_info(0, fp, "\n");
}

// Rebuilds the page around the level-1 pointer kept in the volume's record. Returns 1 when the new
// page verifies; the negative codes mean that pointer cannot be used and the page was left
// untouched.
int recover_hatstat_page(uint8_t *page, const vvol_t *vv)
{
    tte_ptr_t ptr;
    memcpy(&ptr, &vv->v_l1ptp, sizeof ptr);
    // The address of a kernel page header is never followed in the checker's own memory.
    if (ptr.mptr_type == VT_MPG) {
        log_info(6, log_fp, "VV '%.*s' l1ptp 0x%llx is a kernel page, not followed\n", VN(vv),
                 ull(tte2ptr(&vv->v_l1ptp)));
        return -8;
    }
    if (vv->v_l1ptp.vt_adm_bid != SA_ID) {
        qor_print("Can not use toc l1ptp, for it is not from SA VV\n");
        return -7;
    }
    if (vv->v_l1ptp.vt_type != VT_DPTP) {
        log_info(6, log_fp, "Unrecognize vt type of hatstat for VV '%.*s'\n", VN(vv));
        return -1;
    }
    // Only the fields the page is known by: nothing of the invalid page is kept.
    memset(page, 0, PAGE_SIZE);
    excp_stat_hdr_t h;
    memset(&h, 0, sizeof h);
    h.esh_version = 0;
    h.esh_magic = ESH_MAGIC;
    h.esh_l1_dptp = vv->v_l1ptp;
    memcpy(h.esh_vvname, vv->v_name, MA_NAME_LEN < sizeof h.esh_vvname ? MA_NAME_LEN : sizeof h.esh_vvname);
    memcpy(page, &h, sizeof h);
    // The checksum goes in last, over the finished header; a field changed afterwards would make
    // the verification fail.
    hat_chksum_stat_pg(page, 1);
    return hat_vrfy_hatstatp(page);
}

uint64_t tte2ptr(const vtte_t *ptr)
{
    uint64_t raw;
    memcpy(&raw, ptr, sizeof raw);
    // Drops the low three bits, which are not part of the address: 0x1007 becomes 0x1000.
    return raw & ~uint64_t{7};
}

// Visits the volumes depth first on this thread while the pool walks their tables, then waits for
// all walks. Returns 1 when an error was recorded or a volume failed.
int claim_excp_pages(vvol_t *vv, vvol_t *bvv, vvol_t *rwvv)
{
    uint8_t *statpg = static_cast<uint8_t *>(qor_alloc(PAGE_SIZE));
    MA_ASSERT(statpg != NULL);
    init_ptbl_walk();
    init_vv_ptbl_walk_jobs();
    // Outside the estimate every walk claims: which tables two entries name is settled first.
    if (!sasdspace)
        find_shared_tables(walk_order(vv, bvv, rwvv));
    vv_tree_stack.push_back({vv, bvv, rwvv});
    std::set<uint32_t> reached{vv->v_id};
    int32_t pos = 0;
    while (!vv_tree_stack.empty()) {
        const TreeEntry t = vv_tree_stack.back();
        vv_tree_stack.pop_back();
        if (fakesa_new && elroot_fs != nullptr)
            write_elroot(elroot_fs, t.vv, &t.vv->v_elroot);
        log_info(0, log_fp, "Check exception pages for volume '%.*s', bvv '%.*s', rwss '%.*s', id %d (size 0x%llx).\n",
                 VN(t.vv), VN(t.bvv), VN(t.rwvv), static_cast<int>(t.vv->v_id), ull(t.vv->v_usr.vvsp_sz));
        // Leaving the loop does not return: walks already issued still use their items and must be
        // waited for below.
        if (!walk_root(t, statpg, pos++))
            break;
        if (!whole_family)
            break;
        // The read-only child pushed last is visited first.
        if (!push_child(t, t.vv->v_rwchild, true, reached, vv_tree_stack, false) ||
            !push_child(t, t.vv->v_rochild, false, reached, vv_tree_stack, false))
            break;
    }
    vv_tree_stack.clear();
    // A record of the family that no link reaches would never be walked: its pages would look
    // leaked to the bitmap checks, which free them.
    if (whole_family && vv == bvv && !error_recorded()) {
        for (uint16_t i = 0; i < vvcnt; i++) {
            if (vvs[i].v_base == bvv->v_id && reached.count(vvs[i].v_id) == 0) {
                MA_ERROR("Inconsistent VV tree for VV '%.*s'.\n", VN(&vvs[i]));
                break;
            }
        }
    }
    // Waiting, freeing the jobs and releasing the shared-table choices must keep this order,
    // because running walks still ask walks_shared_table.
    const int rc = wait_vv_ptbl_walk_jobs();
    cleanup_vv_ptbl_walk_jobs();
    release_shared_tables();
    qor_free(statpg);
    return rc != 0 || error_recorded() ? 1 : 0;
}
