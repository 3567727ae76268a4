// The kernel's dedup store controls: tracking new references, draining, deferring snapshot
// deletion, the log backlog, and the two collection requests that free store pages.
#include <algorithm>
#include <set>

#include "kern.h"
#include "qor/ioctl.h"

namespace aosd {

namespace {

// The store a request names, usable and a dedup store; null with the status set.
vvol_t *store_of(Call &c, uint32_t id, int &status)
{
    // Usability is settled before v_dd_store is read, so the two refusals stay apart:
    // VGP_STATUS_VV_NOT_USABLE for the volume itself, TE_INVAL for a usable volume that is no
    // store. The handlers below take m.mu before calling and hold it for as long as they use the
    // returned pointer.
    vvol_t *v = c.m.vv(id);
    if (!c.m.usable(v)) {
        status = c.fail(VGP_STATUS_VV_NOT_USABLE, "Volume with id %d not usable", static_cast<int>(id));
        return nullptr;
    }
    if (!v->v_dd_store) {
        status = c.fail(TE_INVAL, "volume %u is not a dedup store", id);
        return nullptr;
    }
    return v;
}

// Both tests are needed: a VT_DTTE entry can also be a zero entry, which k_calc checksums as zero
// bytes without reading a page. free_addresses counts such an entry as unmapped and leaves it
// alone.
bool is_data(const vtte_t &e)
{
    return e.vt_type == VT_DTTE && !vtte_is_zero(&e);
}

} // namespace

// Counts, for each page, the VT_STTE entries that name it across the volumes of the store's group.
// The result is cached per store and rebuilt only when the group or one of its stamps has changed.
// The reference points into refcounts, so m.mu must stay held while it is used.
Model::RefCount &Model::refs_of(uint32_t store)
{
    RefCount &rc = refcounts[store];
    // One stamp per v_base: volumes with the same base share an entry. Comparing whole maps
    // catches a volume that joined or left as well as a changed table: {10:5, 12:7} against {10:5,
    // 12:8} or against {10:5} both force a recount.
    std::map<uint32_t, int64_t> stamps;
    for (const vvol_t &v : vvols)
        if (in_group(v, store))
            stamps[v.v_base] = pages.stamp(v.v_base);
    if (rc.valid && stamps == rc.stamps)
        return rc;
    // The walk below only adds, so counts left from the previous build would be doubled without
    // this.
    rc.refs.clear();
    for (const vvol_t &v : vvols) {
        if (!in_group(v, store))
            continue;
        std::string error;
        // Entries are counted, not volumes: a page that one volume names at two addresses gets 2.
        // Other entry types, the store's own VT_DTTE entries among them, add nothing.
        pages.walk(v, [&](uint64_t, const vtte_t &e) {
            if (e.vt_type == VT_STTE)
                ++rc.refs[vtte_page(&e)];
        }, error);
    }
    // These are the stamps read before the walk. Were one to move during it, the next call would
    // find the maps unequal and count again.
    rc.stamps = stamps;
    rc.valid = true;
    return rc;
}

// Starts (vtd_set 1) or stops (vtd_set 0) the recording of new references to a store. The tracker
// kept here is what k_gc and k_gc_v2 look up when a collection asks for check_tracking.
int k_track(Call &c)
{
    auto *r = c.as<vv_track_dds_t>();
    c.line.num("vid", r->vtd_vid).num("nid", r->vtd_nid).num("vtd_pid", r->vtd_pid).num("set", r->vtd_set);
    std::lock_guard<std::mutex> g(c.m.mu);
    int status = 0;
    if (store_of(c, r->vtd_vid, status) == nullptr)
        return status;
    // A process can track only in its own name. tracking_of later compares the stored pid with the
    // caller's, so a tracker registered for someone else would be of no use to its creator.
    if (r->vtd_nid != c.caller.node || r->vtd_pid != c.caller.pid)
        return c.fail(TE_INVAL, "vtd_nid %d and vtd_pid %d are not the caller's (node %d, pid %d)", r->vtd_nid,
                      r->vtd_pid, c.caller.node, c.caller.pid);
    // The key pairs the store with the target node, so one store can have a tracker on several
    // nodes at once, but a single one on each.
    auto key = std::make_pair(static_cast<uint32_t>(r->vtd_vid), c.target);
    auto it = c.m.trackers.find(key);
    if (r->vtd_set == 1) {
        if (it != c.m.trackers.end()) {
            // A live holder blocks a new start, even when it is the caller itself; it has to stop
            // first. A dead holder's entry does not block, and the new tracker is then stored by
            // key, not through the iterator.
            if (process_alive(it->second.pid))
                return c.fail(TE_BUSY, "store %u is tracked on node %d by pid %d (%s)", r->vtd_vid, c.target,
                              it->second.pid, it->second.program.c_str());
            c.m.drop_dead_holders();
        }
        // A fresh Tracker replaces whatever was under the key, so no references recorded for an
        // earlier holder carry over into this run.
        Tracker t;
        t.owner_node = c.caller.node;
        t.pid = c.caller.pid;
        t.program = c.caller.program;
        c.m.trackers[key] = t;
        r->vtd_mem_alloced = 0;
        r->vtd_new_refs = 0;
        r->vtd_num_wszs = 0;
        return 0;
    }
    if (r->vtd_set != 0)
        return c.fail(TE_INVAL, "vtd_set %d is neither 1 (start) nor 0 (stop)", r->vtd_set);
    if (it == c.m.trackers.end() || it->second.pid != c.caller.pid)
        return c.fail(TE_NOTRACK, "store %u is not tracked on node %d by pid %d", r->vtd_vid, c.target, c.caller.pid);
    // The figure is computed, not measured: 4096 bytes plus 64 per distinct entry in new_refs, so
    // 100 entries report 10496. The totals must be copied out before the erase below, which ends
    // the life of it->second.
    r->vtd_mem_alloced = 4096 + 64 * it->second.new_refs.size();
    r->vtd_new_refs = it->second.ref_count;
    r->vtd_num_wszs = it->second.wszs;
    c.line.num("new_refs", r->vtd_new_refs);
    c.m.trackers.erase(it);
    return 0;
}

// Checks the store and changes nothing in the model. The answer is store_of's status, which stays
// 0 when the store passes.
int k_drain(Call &c)
{
    auto *r = c.as<vv_dds_t>();
    c.line.num("vid", r->vdd_mid);
    std::lock_guard<std::mutex> g(c.m.mu);
    int status = 0;
    store_of(c, r->vdd_mid, status);
    return status;
}

// Holds back or lets go the snapshot deletions of a store. Two independent controls share one
// Deferral, a flag (SET and RESET) and a counter (INCR and DECR), and active() decides from the
// record whether deletions still wait.
int k_defer(Call &c)
{
    auto *r = c.as<vv_defer_ssdel_t>();
    c.line.num("vid", r->vds_dds_mid).num("op", r->vds_op).num("snap", static_cast<int32_t>(r->vds_snap_mid));
    std::lock_guard<std::mutex> g(c.m.mu);
    int status = 0;
    vvol_t *store = store_of(c, r->vds_dds_mid, status);
    if (store == nullptr)
        return status;
    // Deferral is accepted only at the store's master, judged by the node the request goes to, not
    // by the caller's own node.
    if (c.target != store->v_master)
        return c.fail(TE_INVAL, "node %d is not the master node %d of store %u", c.target, store->v_master,
                      r->vds_dds_mid);
    // One record per store, shared by all callers: the flag and count carry over from request to
    // request.
    Deferral &d = c.m.deferrals[r->vds_dds_mid];
    switch (r->vds_op) {
    case VV_SSDEL_DEFER_SET:
        d.set = true;
        break;
    case VV_SSDEL_DEFER_RESET:
        d.set = false;
        break;
    case VV_SSDEL_INCR:
        ++d.count;
        break;
    case VV_SSDEL_DECR:
        // The count stops at 0. A surplus DECR is accepted without effect, so the next INCR brings
        // the count to 1 and the deferral takes hold.
        if (d.count > 0)
            --d.count;
        break;
    default:
        return c.fail(TE_INVAL, "vds_op %u", r->vds_op);
    }
    // The record remembers the last process to change it, whichever operation that was, not the
    // one that first set the deferral.
    d.pid = c.caller.pid;
    d.node = c.caller.node;
    c.line.word(d.active() ? "deferred" : "released");
    // Runs after the record is updated and with m.mu still held, so no other request can renew the
    // deferral between the test and the release.
    if (!d.active())
        release_deletions(c.m, r->vds_dds_mid);
    c.m.changed.notify_all();
    return 0;
}

int k_loglen(Call &c)
{
    auto *r = c.as<vv_get_logproc_len_t>();
    c.line.num("vid", r->vgl_dds_mid);
    std::lock_guard<std::mutex> g(c.m.mu);
    int status = 0;
    if (store_of(c, r->vgl_dds_mid, status) == nullptr)
        return status;
    // The backlog is kept per node and store. A pair without an entry answers 0, and find is used
    // so that asking does not add one.
    auto it = c.m.log_len.find({c.target, r->vgl_dds_mid});
    r->vgl_log_len = it == c.m.log_len.end() ? 0 : it->second;
    c.line.num("len", r->vgl_log_len);
    return 0;
}

namespace {

// Frees store addresses; the protected pages stay. m.mu held. The blocks freed.
uint64_t free_addresses(Call &c, const vvol_t &store, const std::vector<uint64_t> &vas,
                        const std::set<uint64_t> *protect)
{
    Model &m = c.m;
    // Fetched once for the whole batch, because refs_of may have to walk every volume of the
    // group. The counts therefore describe the references as they stood before the first free.
    Model::RefCount &rc = m.refs_of(store.v_id);
    uint64_t freed = 0;
    for (uint64_t va : vas) {
        std::string error;
        vtte_t e;
        // Each address gets its own journal line with its outcome. A failure skips that address
        // and the batch goes on, so the total can be lower than the request asked for.
        Line l(c.caller.node, c.caller.pid, "gc-address");
        l.num("vid", store.v_id).hex("va", va);
        if (!m.pages.entry(store, va, e, error)) {
            m.journal.add(l.word("unreadable").text("why", error));
            continue;
        }
        if (!is_data(e)) {
            m.journal.add(l.word("kept-unmapped"));
            continue;
        }
        uint64_t page = vtte_page(&e);
        l.hex("page", page);
        // The set holds pages, not addresses, so the test has to wait until the entry has been
        // read. A null set means that the request did not ask for tracking.
        if (protect != nullptr && protect->count(page)) {
            m.journal.add(l.word("kept-referenced"));
            continue;
        }
        if (!m.pages.clear_entry(store, va, true, error)) {
            m.journal.add(l.word("unfreed").text("why", error));
            continue;
        }
        // A page is 32 blocks, so three freed addresses add 96.
        freed += 32;
        m.journal.add(l.word("freed"));
        // The reference count does not hold the free back; it is looked up afterwards, and a page
        // still counted gets a second journal line with the number of references.
        auto ref = rc.refs.find(page);
        if (ref != rc.refs.end() && ref->second > 0)
            m.journal.add(Line(c.caller.node, c.caller.pid, "freed-while-referenced")
                              .num("vid", store.v_id)
                              .hex("va", va)
                              .hex("page", page)
                              .num("refs", ref->second));
    }
    return freed;
}

// The caller's tracking of a store for a collection that asks for it: null with the status set
// when the caller does not track the store on the node.
const Tracker *tracking_of(Call &c, uint32_t store, int &status)
{
    // Both the node and the pid must match: a tracker of the same process on another node does not
    // count here. The pointer leads into the trackers map and lasts only while m.mu is held and
    // the entry stays.
    auto it = c.m.trackers.find({store, c.target});
    if (it == c.m.trackers.end() || it->second.pid != c.caller.pid) {
        status = c.fail(TE_NOTRACK, "store %u is not tracked on node %d by pid %d: nothing freed", store, c.target,
                        c.caller.pid);
        return nullptr;
    }
    return &it->second;
}

} // namespace

// Frees the pages that region bitmaps mark. The request is checked as a whole, turned into a flat
// list of addresses and handed to free_addresses, so a refused request frees nothing.
int k_gc(Call &c)
{
    auto *r = c.as<vv_gc_dds_t>();
    c.line.num("vid", r->vgd_vid).num("cnt", r->vgd_cnt).num("check_tracking", r->vgd_check_tracking);
    r->vgd_freed_cnt = 0;
    std::lock_guard<std::mutex> g(c.m.mu);
    int status = 0;
    vvol_t *store = store_of(c, r->vgd_vid, status);
    if (store == nullptr)
        return status;
    if (r->vgd_cnt < 0 || r->vgd_cnt > VGD_MAX_REGIONS)
        return c.fail(TE_INVAL, "vgd_cnt %d is not 0 to %d", r->vgd_cnt, VGD_MAX_REGIONS);
    std::vector<uint64_t> vas;
    // A region covers 2048 pages, one bit each in 32 words of 64 bits, which makes 2048 * 32 =
    // 65536 blocks.
    for (int i = 0; i < r->vgd_cnt; ++i) {
        const vv_gc_reg_t &g2 = r->vgd_regions[i];
        int bits = 0, first = -1;
        for (int w = 0; w < 32; ++w) {
            uint64_t word;
            std::memcpy(&word, g2.vgr_bmap + 8 * w, 8);
            bits += __builtin_popcountll(word);
            // This is the index of the first non-zero word, not of a bit: with only bit 130 set,
            // bits is 1 and first is 2.
            if (word != 0 && first < 0)
                first = w;
        }
        // Each address is this offset plus a multiple of 32, so checking the start aligns them
        // all.
        if (g2.vgr_soff % 32 != 0)
            return c.fail(TE_INVAL, "region %d: vgr_soff 0x%llx is not a page's first block", i,
                          static_cast<unsigned long long>(g2.vgr_soff));
        // The sender's own totals must agree with the bitmap. In an empty region vgr_first_ind is
        // not looked at, since there is no first word.
        if (bits != g2.vgr_nbits || (bits > 0 && first != g2.vgr_first_ind))
            return c.fail(TE_INVAL, "region %d: vgr_nbits %d and vgr_first_ind %d, the bitmap has %d bits from word %d",
                          i, g2.vgr_nbits, g2.vgr_first_ind, bits, first);
        // Bits count from the low end of each byte: bit 10 is mask 0x04 of byte 1 and stands for
        // the address vgr_soff + 320.
        for (int b = 0; b < 2048; ++b)
            if (g2.vgr_bmap[b / 8] >> (b % 8) & 1)
                vas.push_back(g2.vgr_soff + 32ull * b);
    }
    for (uint64_t va : vas)
        if (va >= store->v_virtsize)
            return c.fail(TE_INVAL, "address 0x%llx lies beyond store %u", static_cast<unsigned long long>(va),
                          store->v_id);
    std::set<uint64_t> protect;
    if (r->vgd_check_tracking) {
        // The tracker on the target node is the condition for going on; the loop below then
        // gathers the new references from the caller's trackers on every node.
        if (tracking_of(c, store->v_id, status) == nullptr)
            return status;
        // The region request is the store's whole collection: every tracker of the caller counts.
        for (const auto &t : c.m.trackers)
            if (t.first.first == store->v_id && t.second.pid == c.caller.pid)
                protect.insert(t.second.new_refs.begin(), t.second.new_refs.end());
    }
    r->vgd_freed_cnt = free_addresses(c, *store, vas, r->vgd_check_tracking ? &protect : nullptr);
    c.line.num("addresses", static_cast<long long>(vas.size())).num("freed", static_cast<long long>(r->vgd_freed_cnt));
    return 0;
}

// The same collection as k_gc, but with a plain list of addresses behind the header in place of
// bitmaps.
int k_gc_v2(Call &c)
{
    auto *r = c.as<vv_gc_dds_v2_t>();
    c.line.num("vid", r->vgd_vid).num("cnt", r->vgd_cnt).num("check_tracking", r->vgd_check_tracking);
    r->vgd_freed_cnt = 0;
    // The count is bounded before it enters the size formula, and the size is checked before the
    // list is copied, so the copy stays inside the request. Bytes beyond the list are allowed.
    if (r->vgd_cnt < 0 || r->vgd_cnt > VGD_V2_MAX_ADDRS || c.size < VV_GC_DDS_V2_SIZE(r->vgd_cnt))
        return c.fail(TE_INVAL, "vgd_cnt %d does not fit a request of %zu bytes", r->vgd_cnt, c.size);
    std::lock_guard<std::mutex> g(c.m.mu);
    int status = 0;
    vvol_t *store = store_of(c, r->vgd_vid, status);
    if (store == nullptr)
        return status;
    std::vector<uint64_t> vas(static_cast<size_t>(r->vgd_cnt));
    std::memcpy(vas.data(), reinterpret_cast<const uint8_t *>(r) + offsetof(vv_gc_dds_v2_t, vgd_va), vas.size() * 8);
    // There is no region start to vouch for alignment here, so each address is tested: 64 passes,
    // 65 is refused. The loop ends before the first free.
    for (uint64_t va : vas)
        if (va % 32 != 0 || va >= store->v_virtsize)
            return c.fail(TE_INVAL, "address 0x%llx is no page of store %u", static_cast<unsigned long long>(va),
                          store->v_id);
    // Only the tracker on the target node protects pages, whereas k_gc joins those of all nodes.
    // It is used in place, under the lock taken above.
    const Tracker *t = nullptr;
    if (r->vgd_check_tracking && (t = tracking_of(c, store->v_id, status)) == nullptr)
        return status;
    r->vgd_freed_cnt = free_addresses(c, *store, vas, t != nullptr ? &t->new_refs : nullptr);
    c.line.num("freed", static_cast<long long>(r->vgd_freed_cnt));
    return 0;
}

} // namespace aosd
