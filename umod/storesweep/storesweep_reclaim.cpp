// The reclaim of a real run: the zone ownership table, the producers over the DDS segments and
// the per-node senders of VVCMD_GC_DDS_V2.
//
// Only what the scan could mark is a candidate: the producers walk the store's tables with the
// scan's own rule (dds_entry_kind) and bounds (dds_seg_l2_range). A sender sends nothing once the
// cluster differs from the run's snapshot or the run was given up: another node's kernel never saw
// the references the nodes of the snapshot tracked, so its check would let them pass.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>

#include "storesweep.h"

// Reclaim runs as two stages joined by one bounded queue for each node. Pool tasks, one for each
// store segment, look for pages still marked in the bitmap, gather their store addresses into
// private blocks by destination node and queue the full blocks. A detached sender thread for each
// node takes its whole queue at once, packs the addresses into requests and adds up what was
// freed. The zone table must be filled by get_dds_sd_map before the producers start, and
// init_rcl_qs must run before the sender threads, which lock their queue at once.
// dds_reclaim_launch waits for the producers first and the senders second, since an empty queue
// means the end only when nothing more can be added.
rcl_q_t rcl_qs[MAX_NODES];
uint32_t num_reclaim_ioctls[MAX_NODES];
// Histogram of request sizes for each node, counted in whole blocks' worth of addresses; the last
// column gathers requests of 15 blocks and more.
uint32_t ioctl_densities[MAX_NODES][16];

namespace {

// Producer tasks launched and not yet finished, guarded by active_reclaim_mtx.
int num_active_reclaims;
qor_mutex_t active_reclaim_mtx = {PTHREAD_MUTEX_INITIALIZER};
qor_cv_t active_reclaim_cv = {PTHREAD_COND_INITIALIZER};

bool online_in(uint16_t online, int nid)
{
    // The range test comes first, so a nibble that names no valid node is never used as a shift
    // into the online mask.
    return VALID_NID(nid) && (online >> nid) & 1;
}

} // namespace

unsigned lid_hash_on_id_func(const void *node, unsigned nbuckets)
{
    return static_cast<const lid_hash_node_t *>(node)->lhn_lid % nbuckets;
}

// Zero means equal, so the hash treats two nodes with the same id as one entry.
int lid_hash_on_id_comp(const void *a, const void *b)
{
    return static_cast<const lid_hash_node_t *>(a)->lhn_lid != static_cast<const lid_hash_node_t *>(b)->lhn_lid;
}

void lid_del_hash_entry(void *node)
{
    qor_free(node);
}

void reset_reclaim_counters(void)
{
    std::memset(num_reclaim_ioctls, 0, sizeof num_reclaim_ioctls);
    std::memset(ioctl_densities, 0, sizeof ioctl_densities);
    for (rcl_q_t &q : rcl_qs) {
        // add_rcl_q changes these two counters under the queue's lock, so they are reset under it
        // too. The blocks and the current count are left alone.
        qor_mutex_enter(&q.rcl_q_mtx);
        q.rcl_q_waits = 0;
        q.rcl_q_max_cnt = 0;
        qor_mutex_exit(&q.rcl_q_mtx);
    }
}

// ---------------------------------------------------------------------------------------------
// Zone ownership

namespace {

const char kSdMap[] = "get_dds_sd_map";

lid_hash_node_t *find_ld(uint32_t ldid)
{
    // Only the id needs a value, as the hash and compare functions read nothing else of the key.
    lid_hash_node_t key{};
    key.lhn_lid = ldid;
    return static_cast<lid_hash_node_t *>(hash_find(cur_dds->dvi_lid_hash, &key));
}

void add_ld(uint32_t ldid, uint8_t owner, uint8_t backup)
{
    auto *n = static_cast<lid_hash_node_t *>(ss_alloc(sizeof(lid_hash_node_t)));
    std::memset(n, 0, sizeof *n);
    n->lhn_lid = ldid;
    n->lhn_owner = owner;
    n->lhn_backup = backup;
    log_info(7, "%s: Add ld %d owner %d backup %d\n", "add_ld", static_cast<int>(ldid), owner, backup);
    // A node the table did not accept still belongs to this function, so it is freed here.
    if (hash_add(cur_dds->dvi_lid_hash, n) != 0)
        qor_free(n);
}

int get_ld_info(uint32_t ldid, uint8_t *owner, uint8_t *backup)
{
    const char *func = "get_ld_info";
    mcall_t *mc = ss_mcall_alloc(MCLD_SHOW_ID_DIRECT, sizeof(showld_id_t));
    reinterpret_cast<showld_id_t *>(mc)->showld_id = ldid;
    int status = qormcall(&mc);
    // The reply is read through mc again because qormcall gets the address of the pointer and may
    // set it to another buffer. get_dds_sd_map takes its q anew after the call for the same
    // reason.
    const auto *q = reinterpret_cast<const showld_id_t *>(mc);
    if (status != 0) {
        log_info(3, "%s: MCLD_SHOW_ID_DIRECT for id %d returned %d\n", func, static_cast<int>(ldid), status);
    } else if (q->showld_count != 1 || mc->mc_size < sizeof(showld_id_t) + sizeof(ldsk_t)) {
        log_info(3, "%s: MCLD_SHOW_ID_DIRECT for id %d cound %d\n", func, static_cast<int>(ldid),
                 static_cast<int>(q->showld_count));
        status = 1;
    } else {
        *owner = q->showld_ldsks[0].l_toc_owner;
        *backup = q->showld_ldsks[0].l_toc_backup;
        log_info(7, "%s: ldid %d owner %d backup %d\n", func, static_cast<int>(ldid), *owner, *backup);
    }
    mcall_free(mc);
    return status;
}

void grow_seqid_owners(void)
{
    dds_vv_inst_t *d = cur_dds;
    // One byte a zone, grown 256 zones at a time. The added bytes hold nothing meaningful until
    // add_seqid_owner writes them, so readers must stay below dvi_seqid_owners_cnt, not below the
    // size.
    int newsz = d->dvi_seqid_owners_sz + 256;
    log_info(7, "%s: oldsz %d newsz %d\n", "grow_seqid_owners", d->dvi_seqid_owners_sz, newsz);
    d->dvi_seqid_owners = static_cast<uint8_t *>(ss_realloc(d->dvi_seqid_owners, static_cast<size_t>(newsz)));
    d->dvi_seqid_owners_sz = newsz;
}

// Appends the zones of one mapping; 1 when its LD's owner is unknown.
int add_seqid_owner(const vlmap_t *map)
{
    dds_vv_inst_t *d = cur_dds;
    uint8_t owner, backup;
    if (get_ld_ownership(map->vlm_ldid, &owner, &backup) != 0) {
        log_info(0, "%s: DDS %s: the owner of LD %u is unknown\n", kSdMap, d->dvi_dds_name,
                 static_cast<unsigned>(map->vlm_ldid));
        return 1;
    }
    // Owner in the high nibble, backup in the low one: owner 2 with backup 3 gives 0x23, which
    // rcl_route takes apart again.
    uint8_t byte = static_cast<uint8_t>((owner << 4) | (backup & 0xF));
    // Adds one entry for each full 2^18 units of length, so a length of 0x80000 adds two. An
    // entry's position is the zone number page_ownership looks up, so mappings must be added in
    // the order of the reply and none may be skipped.
    for (uint32_t z = 0; z < map->vlm_length >> 18; z++) {
        if (d->dvi_seqid_owners_cnt == d->dvi_seqid_owners_sz)
            grow_seqid_owners();
        log_info(7, "%s: Add seqid %d owernship 0x%x\n", "add_seqid_owner", d->dvi_seqid_owners_cnt, byte);
        d->dvi_seqid_owners[d->dvi_seqid_owners_cnt++] = byte;
    }
    return 0;
}

} // namespace

int get_ld_ownership(uint32_t ldid, uint8_t *owner, uint8_t *backup)
{
    if (const lid_hash_node_t *n = find_ld(ldid)) {
        // An LD whose lookup failed is kept as having no owner, so that it is asked for once.
        if (n->lhn_owner == 0xF)
            return 1;
        *owner = n->lhn_owner;
        *backup = n->lhn_backup;
        log_info(7, "%s: ldid %d owner %d backup %d\n", __func__, static_cast<int>(ldid), *owner, *backup);
        return 0;
    }
    int status = get_ld_info(ldid, owner, backup);
    if (status == 0 && VALID_NID(*owner))
        add_ld(ldid, *owner, *backup);
    else
        add_ld(ldid, 0xF, 0xF);
    // A lookup that succeeded but named no valid node counts as a failure too. The caller may use
    // owner and backup only when 0 is returned.
    return status == 0 && !VALID_NID(*owner) ? 1 : status;
}

// Appends to the ownership table at dvi_seqid_owners_cnt without resetting it, so the count must
// be 0 on entry for positions to match zone numbers. Returns nonzero at the first mapping whose
// owner is unknown; the entries added before it stay in the table.
int get_dds_sd_map(void)
{
    dds_vv_inst_t *d = cur_dds;
    mcall_t *mc = ss_mcall_alloc(MCVV_SHOWMP, sizeof(showvvmp_t));
    auto *q = reinterpret_cast<showvvmp_t *>(mc);
    qor_strncpy(q->showvvmp_name, d->dvi_dds_name, sizeof q->showvvmp_name);
    q->showvvmp_wwn = 0xFFFFFFFFFFFFFFF6ull;
    q->showvvmp_wwn_re = 0;
    q->showvvmp_mapaudit = 1;
    q->showvvmp_count = 0;
    q->showvvmp_hidden = 1;
    q->showvvmp_rgcnt = 0;
    int status = qormcall(&mc);
    q = reinterpret_cast<showvvmp_t *>(mc);
    if (status != 0) {
        log_info(3, "%s: MCVV_SHOWMP returned status %d\n", kSdMap, status);
        mcall_free(mc);
        return 1;
    }
    uint64_t first = 0, cnt = 0;
    if (mc->mc_size >= sizeof(showvvmp_t)) {
        first = q->showvvmp_snpcnt[0];
        cnt = q->showvvmp_snpcnt[1];
    }
    // The first snpcnt[0] mappings are skipped and the next snpcnt[1] are used. With counts 3 and
    // 5, entries 3 to 7 are read, so the reply must have room for 8.
    if (mc->mc_size < sizeof(showvvmp_t) || (mc->mc_size - sizeof(showvvmp_t)) / sizeof(vlmap_t) < first + cnt) {
        log_info(3, "%s: MCVV_SHOWMP reply of %u bytes cannot hold %llu mappings\n", kSdMap, mc->mc_size,
                 static_cast<unsigned long long>(first + cnt));
        mcall_free(mc);
        return 1;
    }
    log_info(5, "%s: snpcnt %d\n", kSdMap, static_cast<int>(cnt));
    status = 0;
    for (uint64_t i = 0; i < cnt && status == 0; i++) {
        vlmap_t map;
        std::memcpy(&map, &q->showvvmp_vlmaps[first + i], sizeof map);
        status = add_seqid_owner(&map);
    }
    mcall_free(mc);
    return status;
}

uint8_t page_ownership(uint32_t pg)
{
    const dds_vv_inst_t *d = cur_dds;
    uint32_t zone = pg >> SS_ZONE_SHIFT;
    return zone < static_cast<uint32_t>(d->dvi_seqid_owners_cnt) ? d->dvi_seqid_owners[zone] : SS_NO_OWNER;
}

int rcl_route(uint8_t ownership, uint16_t online, int own)
{
    // With ownership 0x23, the request goes to node 2 while its bit is set in online, to node 3
    // when only that one is online, and to own when neither is.
    int owner = ownership >> 4, backup = ownership & 0xF;
    if (online_in(online, owner))
        return owner;
    if (online_in(online, backup))
        return backup;
    return own;
}

// ---------------------------------------------------------------------------------------------
// Queues

rcl_blk_t *new_rcl_blk(void)
{
    auto *b = static_cast<rcl_blk_t *>(ss_alloc(sizeof(rcl_blk_t)));
    b->rcl_blk_nxt = nullptr;
    b->rcl_blk_cnt = 0;
    return b;
}

void free_rcl_blks(rcl_blk_t *list)
{
    while (list != nullptr) {
        rcl_blk_t *next = list->rcl_blk_nxt;
        qor_free(list);
        list = next;
    }
}

void add_rcl_q(rcl_q_t *q, rcl_blk_t *blk)
{
    blk->rcl_blk_nxt = nullptr;
    qor_mutex_enter(&q->rcl_q_mtx);
    // A full queue holds the producer back until the sender takes the list, which bounds the
    // memory waiting to be sent. The test is repeated after each wake-up because another producer
    // may have taken the room first.
    while (q->rcl_q_cnt >= SS_RCL_Q_MAX) {
        q->rcl_q_waits++;
        qor_cv_wait(&q->rcl_q_cv, &q->rcl_q_mtx);
    }
    if (q->rcl_q_tail != nullptr)
        q->rcl_q_tail->rcl_blk_nxt = blk;
    else
        q->rcl_q_head = blk;
    q->rcl_q_tail = blk;
    if (++q->rcl_q_cnt > q->rcl_q_max_cnt)
        q->rcl_q_max_cnt = q->rcl_q_cnt;
    // One condition variable serves the sender waiting for work, producers waiting for room and
    // wait_node_ioctls_done, so all are woken and each tests its own condition again.
    qor_cv_broadcast(&q->rcl_q_cv);
    qor_mutex_exit(&q->rcl_q_mtx);
}

void add_reclaim_list(rcl_blk_t **blks, uint8_t ownership, uint64_t addr)
{
    int dst = rcl_route(ownership, cstate.cs_online, my_node);
    SS_ASSERT(VALID_NID(dst));
    rcl_blk_t *b = blks[dst];
    b->rcl_blk_va[b->rcl_blk_cnt++] = addr;
    // A full block is replaced at once, so there is room for an address on each entry. Once
    // queued, the old block belongs to the sender, which may free it at any moment, and must not
    // be touched here.
    if (b->rcl_blk_cnt == SS_RCL_BLK_ADDRS) {
        blks[dst] = new_rcl_blk();
        add_rcl_q(&rcl_qs[dst], b);
    }
}

void init_rcl_qs(void)
{
    for (rcl_q_t &q : rcl_qs) {
        qor_mutex_init(&q.rcl_q_mtx);
        qor_cv_init(&q.rcl_q_cv);
        q.rcl_q_head = q.rcl_q_tail = nullptr;
        q.rcl_q_state = rcl_q_idle;
        q.rcl_q_cnt = q.rcl_q_waits = q.rcl_q_max_cnt = 0;
    }
}

void wait_node_ioctls_done(void)
{
    for (rcl_q_t &q : rcl_qs) {
        qor_mutex_enter(&q.rcl_q_mtx);
        // Both tests are needed: an empty list only shows that the sender took the blocks, while
        // the idle state shows that it came back from sending them.
        while (q.rcl_q_head != nullptr || q.rcl_q_state != rcl_q_idle)
            qor_cv_wait(&q.rcl_q_cv, &q.rcl_q_mtx);
        qor_mutex_exit(&q.rcl_q_mtx);
    }
}

// ---------------------------------------------------------------------------------------------
// Senders

namespace {

// Whether a request may still go: the run goes on and the cluster is the snapshot's.
bool may_send(dds_vv_inst_t *d)
{
    if (ss_abandoned(d))
        return false;
    if (is_cluster_unchanged())
        return true;
    log_info(3, "%s: Abandon run due to cluster state change\n", "node_send_recl_ioctls");
    // Giving the run up here also stops the other senders and the producers at their own
    // ss_abandoned tests.
    ss_abandon(d);
    return false;
}

int issue_reclaim_ioctl(int nid, vv_gc_dds_v2_t *r)
{
    dds_vv_inst_t *d = cur_dds;
    int bucket = r->vgd_cnt / SS_RCL_BLK_ADDRS;
    ioctl_densities[nid][bucket > 15 ? 15 : bucket]++;
    num_reclaim_ioctls[nid]++;
    r->vgd_hdr.io_node = static_cast<uint8_t>(nid);
    // The same request is sent several times for a large batch, so the previous part's result is
    // cleared before it could be added again.
    r->vgd_freed_cnt = 0;
    int status = ioctl_allow(r, all_ioctl_errs);
    if (status != 0) {
        log_info(9, "%s: nid %d status %d\n", __func__, nid, status);
        return status;
    }
    // The senders of different nodes add to the same total.
    qor_mutex_enter(&stats_mtx);
    d->dvi_blks_freed += r->vgd_freed_cnt;
    qor_mutex_exit(&stats_mtx);
    log_info(9, "%s: nid %d\n", __func__, nid);
    return 0;
}

// Sends what the request holds, when it still may; the status (1 when it may not).
int send_batch_part(int nid, vv_gc_dds_v2_t *r)
{
    dds_vv_inst_t *d = cur_dds;
    if (!may_send(d))
        return 1;
    int status = issue_reclaim_ioctl(nid, r);
    if (status != 0 && r->vgd_hdr.io_status != MO_NODE_DOWN)
        log_info(3, "%s: nid %d status %d io_status %d\n", "node_send_recl_ioctls", nid, status,
                 static_cast<int>(r->vgd_hdr.io_status));
    // What that request held stays allocated: the run did not do what it found to do.
    if (status != 0)
        atomic_set(&d->dvi_reclaim_failed, 1);
    // Empties the request so that the next part fills it from the start.
    r->vgd_cnt = 0;
    return status;
}

void *node_recl_ioctl_thread(void *arg)
{
    int nid = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
    SS_ASSERT(VALID_NID(nid));
    rcl_q_t *q = &rcl_qs[nid];
    for (;;) {
        qor_mutex_enter(&q->rcl_q_mtx);
        while (q->rcl_q_head == nullptr) {
            q->rcl_q_state = rcl_q_idle;
            qor_cv_broadcast(&q->rcl_q_cv);
            qor_cv_wait(&q->rcl_q_cv, &q->rcl_q_mtx);
        }
        rcl_blk_t *list = q->rcl_q_head;
        int count = q->rcl_q_cnt;
        q->rcl_q_head = q->rcl_q_tail = nullptr;
        q->rcl_q_cnt = 0;
        // Producers wait only while the count is at SS_RCL_Q_MAX, so nobody needs waking for room
        // when the queue was shorter.
        if (count > SS_RCL_Q_MAX - 1)
            qor_cv_broadcast(&q->rcl_q_cv);
        // Set under the same lock that emptied the list. If it were set later,
        // wait_node_ioctls_done could find an empty, idle queue and return while these blocks were
        // still unsent.
        q->rcl_q_state = rcl_q_active;
        qor_mutex_exit(&q->rcl_q_mtx);
        node_send_recl_ioctls(nid, list, count);
    }
    return nullptr;
}

} // namespace

// Takes over the list and frees its blocks on each path, sent or not. Returns 0 when the requests
// it made succeeded, and nonzero when one failed or could not go.
int node_send_recl_ioctls(int nid, rcl_blk_t *list, int count)
{
    const char *func = __func__;
    dds_vv_inst_t *d = cur_dds;
    log_info(9, "%s: nid %d elem_cnt %d\n", func, nid, count);
    if (!may_send(d)) {
        free_rcl_blks(list);
        return 1;
    }
    if (is_log_proc_clogged(cstate.cs_online, d->dvi_dds_vvid)) {
        log_info(3, "%s: Abandon run due to log_proc_clogged true\n", func);
        ss_abandon(d);
        log_info(5, "%s: Free mylist %p\n", func, static_cast<void *>(list));
        free_rcl_blks(list);
        return 1;
    }
    // Sized as if each block were full, up to the limit of one request. Partly filled blocks just
    // leave room, and the send after the loop takes what remains.
    long want = static_cast<long>(count) * SS_RCL_BLK_ADDRS;
    int n = want > VGD_V2_MAX_ADDRS ? VGD_V2_MAX_ADDRS : static_cast<int>(want);
    auto *r = static_cast<vv_gc_dds_v2_t *>(ioctl_alloc(VVCMD_GC_DDS_V2, VV_GC_DDS_V2_SIZE(n)));
    if (r == nullptr)
        qor_panic("storesweep: no memory for a reclaim request of %d addresses", n);
    r->vgd_vid = d->dvi_dds_vvid;
    r->vgd_check_tracking = 1;
    r->vgd_cnt = 0;
    int status = 0;
    while (list != nullptr && status == 0 && !ss_abandoned(d)) {
        rcl_blk_t *b = list;
        for (int i = 0; i < b->rcl_blk_cnt && status == 0; i++) {
            log_info(9, "%s: nid %d addr 0x%llx ind %d\n", func, nid, static_cast<unsigned long long>(b->rcl_blk_va[i]),
                     r->vgd_cnt);
            // Address number vgd_cnt goes 8 * vgd_cnt bytes past vgd_va; the increment counts it
            // before the test for a full request.
            std::memcpy(reinterpret_cast<uint8_t *>(r) + offsetof(vv_gc_dds_v2_t, vgd_va) + 8 * r->vgd_cnt++,
                        &b->rcl_blk_va[i], sizeof(uint64_t));
            // Full: n is 16384 unless the batch is smaller.
            if (r->vgd_cnt == n)
                status = send_batch_part(nid, r);
        }
        list = b->rcl_blk_nxt;
        qor_free(b);
    }
    // If the loop ended because the run was given up, status is still 0, but may_send then refuses
    // this last part and the result becomes 1.
    if (status == 0 && r->vgd_cnt > 0)
        status = send_batch_part(nid, r);
    ioctl_free(r);
    // Holds the blocks not reached after a failure or an abandoned run, and is null otherwise.
    free_rcl_blks(list);
    return status;
}

void launch_rcl_threads(void)
{
    char name[32];
    // Each possible node gets a thread, online or not; one whose queue stays empty just sleeps.
    // The threads never return, so a second call would put two senders on each queue.
    for (int n = 0; n < MAX_NODES; n++) {
        std::snprintf(name, sizeof name, "node_recl_ioctl_thread_%d", n);
        crthread_detached(node_recl_ioctl_thread, reinterpret_cast<void *>(static_cast<uintptr_t>(n)), name);
    }
}

// ---------------------------------------------------------------------------------------------
// Producers

namespace {

void reclaim_done(void)
{
    qor_mutex_enter(&active_reclaim_mtx);
    if (--num_active_reclaims <= 0)
        qor_cv_broadcast(&active_reclaim_cv);
    qor_mutex_exit(&active_reclaim_mtx);
}

// Lets the walk stop early, once the marked pages counted by the scan have all been met. The count
// falls only when a table is finished, so a table in progress does not see its own finds.
int bits_left(void)
{
    return atomic_read(&cur_dds->dvi_num_crc_bits) > 0;
}

int dds_reclaim_l3(dds_walk_t *w, const vtte_t *t, uint64_t base)
{
    dds_vv_inst_t *d = cur_dds;
    auto **blks = static_cast<rcl_blk_t **>(w->dw_arg);
    int32_t taken = 0, queued = 0; // candidates of this table, counted once it is done
    for (int k = 0; k < SS_PTBL_ENTRIES && bits_left(); k++) {
        if (dds_entry_kind(&t[k], 3) != SS_DDS_MARK)
            continue;
        if (ss_abandoned(d)) {
            log_info(3, "%s: Abandon run set in l3 loop\n", __func__);
            break;
        }
        uint32_t pg = tte2pg(&t[k]);
        if (!crc_bit(d->dvi_dds_crc_bmap, pg))
            continue;
        // The address sent is the place in the store that entry k maps, not the page it refers to:
        // entry 5 lies 5 << SS_L3_COVER_SHIFT past base.
        uint64_t addr = base + (static_cast<uint64_t>(k) << SS_L3_COVER_SHIFT);
        taken++;
        // A zone the table does not hold has no known owner: no node's kernel can be trusted to
        // have tracked its references.
        if (pg >> SS_ZONE_SHIFT >= static_cast<uint32_t>(d->dvi_seqid_owners_cnt)) {
            // Counts each such page but logs only the first.
            if (atomic_add_return(1, &d->dvi_unrouted) == 1)
                log_info(0, "%s: DDS %s page 0x%x lies beyond the %d zones of the ownership table: not freed\n",
                         __func__, d->dvi_dds_name, pg, d->dvi_seqid_owners_cnt);
            continue;
        }
        add_reclaim_list(blks, page_ownership(pg), addr);
        queued++;
        if (loglevel >= 9)
            log_info(9, "%s: tte_dpg 0x%x ind %d bit %d start_off 0xx%llx l3idx %d\n", __func__, pg,
                     static_cast<int>(pg >> 3), static_cast<int>(pg & 7), static_cast<unsigned long long>(base), k);
    }
    // Pages without a known zone were met too, so they leave the remaining count but are not
    // reported as queued. With 10 marked pages, 2 of them beyond the table, the first count falls
    // by 10 and the second rises by 8.
    atomic_add(-taken, &d->dvi_num_crc_bits);
    atomic_add(queued, &d->dvi_unused_crcs);
    return 0;
}

void dds_reclaim(void *arg)
{
    dds_vv_inst_t *d = cur_dds;
    // Private to this task, so addresses are added without a lock; only the hand-over of a block
    // touches a shared queue.
    rcl_blk_t *blks[MAX_NODES];
    for (rcl_blk_t *&b : blks)
        b = new_rcl_blk();
    dds_walk_t w = {"dds_reclaim", 0, dds_reclaim_l3, bits_left, blks};
    if (dds_walk_segment(&d->dvi_dds_segs[reinterpret_cast<uintptr_t>(arg)], &w) < 0) {
        ss_set_run_status(d, TE_FAIL);
        ss_abandon(d);
        ss_event("GC: DDS vv %s (id %d) Abandon run in dds_reclaim\n", d->dvi_dds_name,
                 static_cast<int>(d->dvi_dds_vvid));
    }
    // What the walk collected goes out even when it stopped early.
    for (int n = 0; n < MAX_NODES; n++) {
        if (blks[n]->rcl_blk_cnt > 0)
            add_rcl_q(&rcl_qs[n], blks[n]);
        else
            qor_free(blks[n]);
    }
    // Must stay last: the launcher starts waiting on the queues once the count reaches 0, and
    // blocks added after that could be missed.
    reclaim_done();
}

void ddc_wait_reclaims_done(void)
{
    log_info(7, "Waiting for all launched ddc reclaims to finish.\n");
    qor_mutex_enter(&active_reclaim_mtx);
    while (num_active_reclaims > 0)
        qor_cv_wait(&active_reclaim_cv, &active_reclaim_mtx);
    qor_mutex_exit(&active_reclaim_mtx);
    log_info(7, "Done waiting for all launched ddc recliams to finish.\n");
}

} // namespace

void dds_reclaim_launch(void)
{
    dds_vv_inst_t *d = cur_dds;
    int64_t t0 = static_cast<int64_t>(std::time(nullptr));
    log_info(3, "Reclaim phase start\n");
    uint32_t bits = static_cast<uint32_t>(atomic_read(&d->dvi_num_crc_bits));
    log_info(3, "%s: Potential free space: %s Pages %d\n", __func__,
             readable_str(static_cast<uint64_t>(bits) * 32, 1), static_cast<int>(bits));
    for (int i = 0; i < max_dds_segs; i++) {
        // Counted before the dispatch, so a task that finishes quickly cannot take the count below
        // zero.
        qor_mutex_enter(&active_reclaim_mtx);
        num_active_reclaims++;
        qor_mutex_exit(&active_reclaim_mtx);
        if (qor_thdpool_dispatch(global_thdpool, dds_reclaim, reinterpret_cast<void *>(static_cast<uintptr_t>(i))) !=
            0) {
            log_info(0, "Unable to launch reclaim for seg %d\n", i);
            std::exit(SS_EXIT_POOL);
        }
    }
    ddc_wait_reclaims_done();
    wait_node_ioctls_done();
    log_info(3, "Reclaim phase end\n");
    d->dvi_reclaim_secs = static_cast<int>(static_cast<int64_t>(std::time(nullptr)) - t0);
}
