// Changes to volumes that the kernel makes on the model's behalf: a snapshot deleted (its entries
// passing to the volume that inherits them, or waiting while its store defers deletions), and a
// reference added to a store page. Called with m.mu held.
#include <algorithm>

#include "call.h"

namespace aosd {

namespace {

// Splits the page number into its low 20 bits and the rest: page 0x123456 gives vt_addr_lo 0x23456
// and vt_addr_hi 0x1. vtte_page is used to read it back.
vtte_t shared_entry(uint64_t page)
{
    vtte_t e{};
    e.vt_type = VT_STTE;
    e.vt_adm_bid = 1; // the store's SD
    e.vt_addr_lo = static_cast<uint32_t>(page & 0xfffff);
    e.vt_addr_hi = static_cast<uint32_t>(page >> 20);
    return e;
}

// The node that handles writes to a store page: the owner of the LD holding the page's zone of
// 2^18 blocks of the store's SD (its backup while the owner is out), else the master.
int zone_node(Model &m, const vvol_t &store, uint64_t page)
{
    // The shift by 13 means 8192 pages of 32 blocks to a zone: page 20000 lies in zone 2. at is
    // the first zone of the region being looked at.
    uint64_t zone = page >> 13, at = 0;
    for (const Region &r : m.regions) {
        if (r.base != store.v_base || r.space != 1)
            continue;
        // Regions are taken as laid end to end in the order of m.regions. If the first has a
        // length of 2^19 it holds zones 0 and 1, and zone 2 is the first of the next.
        uint64_t zones = r.map.vlm_length >> 18;
        if (zone < at + zones) {
            const Ld *ld = m.ld(r.map.vlm_ldid);
            if (ld != nullptr && m.node_online(ld->owner))
                return ld->owner;
            if (ld != nullptr && m.node_online(ld->backup))
                return ld->backup;
            break;
        }
        at += zones;
    }
    return m.master;
}

// Takes v out of its family's chain. With read-only snapshots 1, 2, 3 in a row, removing 2 makes 3
// the v_rochild of 1 and 1 the parent of 3. A read-write child has no successor, so its parent's
// link is just cleared.
void unlink(Model &m, const vvol_t &v)
{
    if (vvol_t *p = m.vv(v.v_parent)) {
        if (p->v_rochild == v.v_id)
            p->v_rochild = v.v_rochild;
        if (p->v_rwchild == v.v_id)
            p->v_rwchild = NODSK;
    }
    if (vvol_t *ch = m.vv(v.v_rochild))
        ch->v_parent = v.v_parent;
}

} // namespace

// Points vblock of the volume at the store page and moves the reference counts along. The old
// entry is read before it is overwritten, since its page loses a reference.
bool add_reference(Model &m, uint32_t vvid, uint64_t vblock, uint64_t page, int node, std::string &why)
{
    vvol_t *v = m.vv(vvid);
    if (v == nullptr || v->v_dd_store || v->v_shared_vvid == NODSK) {
        why = "volume " + std::to_string(vvid) + " is no volume of a dedup group";
        return false;
    }
    vvol_t *store = m.vv(v->v_shared_vvid);
    if (store == nullptr) {
        why = "the store " + std::to_string(v->v_shared_vvid) + " of volume " + std::to_string(vvid) + " is unknown";
        return false;
    }
    Model::RefCount &rc = m.refs_of(store->v_id);
    vtte_t old;
    if (!m.pages.entry(*v, vblock, old, why) || !m.pages.set_entry(*v, vblock, shared_entry(page), why))
        return false;
    // If the block already pointed at the same page, the count goes down here and up again below,
    // and stays the same. A count is not taken below 0.
    if (old.vt_type == VT_STTE) {
        auto it = rc.refs.find(vtte_page(&old));
        if (it != rc.refs.end() && it->second > 0)
            --it->second;
    }
    ++rc.refs[page];
    // Read after set_entry has written, so the stamp kept with the counts is no older than this
    // change.
    rc.stamps[v->v_base] = m.pages.stamp(v->v_base);
    // A node given by the caller wins; a negative one means the node is worked out from the page.
    // Only that node's tracker for the store learns of the reference.
    int handler = node >= 0 ? node : zone_node(m, *store, page);
    auto t = m.trackers.find({store->v_id, handler});
    if (t != m.trackers.end()) {
        t->second.new_refs.insert(page);
        ++t->second.ref_count;
    }
    m.journal.add(Line(handler, 0, "reference")
                      .num("vid", vvid)
                      .hex("va", vblock)
                      .hex("page", page)
                      .num("store", store->v_id)
                      .num("tracked", t != m.trackers.end() ? 1 : 0));
    return true;
}

// Returns true both for a deletion done and for one put off; deferred tells them apart. False
// comes with the reason in why.
bool delete_volume(Model &m, uint32_t id, std::string &why, bool &deferred)
{
    deferred = false;
    vvol_t *p = m.vv(id);
    if (p == nullptr) {
        why = "no volume " + std::to_string(id);
        return false;
    }
    // A copy, since the record in m.vvols is erased before the end.
    vvol_t v = *p;
    // A read-write child always blocks the deletion, a read-only one only if the volume is a base.
    // A snapshot with a read-only child may go, because that child inherits its entries.
    if (v.v_rwchild != NODSK || (v.v_parent == NODSK && v.v_rochild != NODSK)) {
        why = "volume " + std::to_string(id) + " has snapshots of its own";
        return false;
    }
    if (v.v_shared_vvid != NODSK && !v.v_dd_store) {
        Deferral &d = m.deferrals[v.v_shared_vvid];
        if (d.active()) {
            // Asking twice for the same volume queues it once, so release_deletions does not try
            // it a second time.
            if (std::find(d.waiting.begin(), d.waiting.end(), id) == d.waiting.end())
                d.waiting.push_back(id);
            deferred = true;
            m.journal.add(Line(-1, 0, "delete").num("vid", id).num("store", v.v_shared_vvid).word("deferred"));
            return true;
        }
    }
    // A snapshot's entries pass to its read-only child where the child has none; the rest go.
    vvol_t *heir = v.v_parent != NODSK ? m.vv(v.v_rochild) : nullptr;
    // Collected first, because the loop below changes the entries that walk goes through.
    std::vector<std::pair<uint64_t, vtte_t>> entries;
    if (!m.pages.walk(v, [&](uint64_t vb, const vtte_t &e) { entries.emplace_back(vb, e); }, why))
        return false;
    long moved = 0, dropped = 0;
    for (const auto &ve : entries) {
        vtte_t mine;
        // Passed on only where the heir's own entry is VT_INV; an entry the heir already has stays
        // as it is.
        bool pass = heir != nullptr && m.pages.entry(*heir, ve.first, mine, why) && mine.vt_type == VT_INV;
        if (pass && !m.pages.set_entry(*heir, ve.first, ve.second, why))
            return false;
        // The third argument is false for an entry that has moved to the heir and true for one
        // that is dropped.
        if (!m.pages.clear_entry(v, ve.first, !pass, why))
            return false;
        ++(pass ? moved : dropped);
    }
    if (!m.pages.drop_volume(v, false, why))
        return false;
    // The entries were removed without adjusting the store's counts, so those are marked as no
    // longer valid.
    if (v.v_shared_vvid != NODSK)
        m.refcounts[v.v_shared_vvid].valid = false;
    // The neighbours' links are mended before the record goes. Erasing shifts the later records,
    // so reindex has to follow before volumes are looked up again.
    unlink(m, v);
    m.vvols.erase(std::remove_if(m.vvols.begin(), m.vvols.end(), [&](const vvol_t &x) { return x.v_id == id; }),
                  m.vvols.end());
    m.reindex();
    m.save_records();
    m.journal.add(Line(-1, 0, "delete").num("vid", id).num("moved", moved).num("dropped", dropped).word("done"));
    return true;
}

void release_deletions(Model &m, uint32_t store)
{
    // The list is swapped out first: if the deferral is still active, delete_volume puts the ids
    // back into d.waiting, which must not be the list being walked. A deletion that fails is
    // logged and not queued again.
    Deferral &d = m.deferrals[store];
    std::vector<uint32_t> waiting;
    waiting.swap(d.waiting);
    for (uint32_t id : waiting) {
        std::string why;
        bool deferred;
        if (!delete_volume(m, id, why, deferred))
            m.journal.add(Line(-1, 0, "delete").num("vid", id).word("failed").text("why", why));
    }
}

} // namespace aosd
