/*
 * Applies changes to the simulated cluster and clears what departed nodes and dead processes leave
 * in it. A new mask goes from set_online through drop_node_state before a new master is picked;
 * drop_dead_holders does similar clearing by process instead of by node. Cluster changes raise
 * cluster_gen, are journalled and then wake the waiters on changed. Nothing here locks mu, so
 * callers need to hold it. Volume lookups use two indexes of positions in vvols, which are out of
 * date after records are added or removed until reindex runs.
 */
#include "model.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "call.h"
#include "qor/evtlog.h"

namespace aosd {

Model::Model(const std::string &r) : root(r)
{
    journal.open(root + "/var/log/qor/arrayosd.journal");
    pages.open(root);
    kvars["disable_dedup_gc"] = 0;
    for (uint32_t &i : incn)
        i = 1;
}

void Model::set_online(uint16_t mask, const std::string &why)
{
    mask &= (1u << MAX_NODES) - 1;
    // Compared with the old mask, so this has to run before online is overwritten. Going from 0x1
    // to 0x3 raises only incn[1]; a node in both masks keeps its incarnation.
    for (int n = 0; n < MAX_NODES; ++n)
        if ((mask >> n & 1) && !(online >> n & 1))
            ++incn[n];
    uint16_t before = online;
    online = mask;
    online_now = mask;
    drop_node_state(static_cast<uint16_t>(before & ~mask));
    if (!node_online(master)) {
        // With 0x3 becoming 0x2, a master of 0 is replaced by 1. If the mask is empty no node
        // qualifies and master keeps its old number.
        for (int n = 0; n < MAX_NODES; ++n)
            if (node_online(n)) {
                master = static_cast<uint8_t>(n);
                break;
            }
    }
    ++cluster_gen;
    journal.add(Line(-1, 0, "cluster").hex("before", before).hex("online", online).num("master", master).text("why", why));
    evt_comp_printf(1, 0, 2, 0, 0, 0, 0, "Cluster online mask 0x%x (was 0x%x), master %d: %s", online, before, master,
                    why.c_str());
    changed.notify_all();
}

void Model::drop_node_state(uint16_t gone)
{
    if (gone == 0)
        return;
    for (auto it = trackers.begin(); it != trackers.end();) {
        if (!(gone >> it->first.second & 1)) {
            ++it;
            continue;
        }
        journal.add(Line(it->second.owner_node, it->second.pid, "node-left")
                        .word("VVCMD_TRACK_DDS")
                        .num("vid", it->first.first)
                        .num("node", it->first.second));
        it = trackers.erase(it);
    }
    for (int n = 0; n < MAX_NODES; ++n) {
        Mailbox &mb = mbox[n];
        if (!(gone >> n & 1) || (mb.state == Mailbox::kEmpty && mb.replies.empty()))
            continue;
        journal.add(Line(n, 0, "node-left").word("mailbox").num("node", n).num("mid", static_cast<int32_t>(mb.mid)));
        mb = Mailbox();
    }
    for (auto &d : deferrals) {
        const vvol_t *store = vv(d.first);
        // A deferral goes with the node that masters its store, not with the node recorded in the
        // deferral, so v_master is tested. A store without a record is passed over.
        if (!d.second.active() || store == nullptr || !(gone >> store->v_master & 1))
            continue;
        journal.add(Line(d.second.node, d.second.pid, "node-left")
                        .word("VVCMD_DEFER_SSDEL")
                        .num("vid", d.first)
                        .num("node", store->v_master));
        d.second.set = false;
        d.second.count = 0;
        release_deletions(*this, d.first);
    }
}

bool Model::set_master(int node)
{
    if (!node_online(node))
        return false;
    master = static_cast<uint8_t>(node);
    ++cluster_gen;
    journal.add(Line(-1, 0, "cluster").hex("online", online).num("master", master));
    evt_comp_printf(1, 0, 2, 0, 0, 0, 0, "Node %d is the cluster master", node);
    changed.notify_all();
    return true;
}

void Model::bump_incarnation(int node)
{
    ++incn[node];
    ++cluster_gen;
    journal.add(Line(-1, 0, "cluster").num("node", node).num("incarnation", incn[node]));
    changed.notify_all();
}

// The pointer goes into vvols, so it must not be kept across a change in the vector's size.
vvol_t *Model::vv(uint32_t id)
{
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : &vvols[it->second];
}

vvol_t *Model::vv_named(const std::string &name)
{
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &vvols[it->second];
}

const Ld *Model::ld(uint32_t id) const
{
    for (const Ld &l : lds)
        if (l.id == id)
            return &l;
    return nullptr;
}

void Model::reindex()
{
    by_id_.clear();
    by_name_.clear();
    for (size_t i = 0; i < vvols.size(); ++i) {
        by_id_[vvols[i].v_id] = i;
        // strnlen bounds the read, because a name that fills v_name has no terminating zero.
        by_name_[std::string(vvols[i].v_name, strnlen(vvols[i].v_name, sizeof vvols[i].v_name))] = i;
    }
}

bool process_alive(int pid)
{
    if (pid <= 0)
        return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is sought: in "7 (a) b) S 1" the state S is two characters after it.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

void Model::drop_dead_holders()
{
    for (auto it = trackers.begin(); it != trackers.end();) {
        if (process_alive(it->second.pid)) {
            ++it;
            continue;
        }
        journal.add(Line(it->second.owner_node, it->second.pid, "left-behind")
                        .word("VVCMD_TRACK_DDS")
                        .num("vid", it->first.first)
                        .num("node", it->first.second)
                        .text("prog", it->second.program));
        it = trackers.erase(it);
    }
    for (auto &d : deferrals) {
        if (!d.second.active() || process_alive(d.second.pid))
            continue;
        journal.add(Line(d.second.node, d.second.pid, "left-behind")
                        .word("VVCMD_DEFER_SSDEL")
                        .num("vid", d.first)
                        .num("count", d.second.count));
        d.second.set = false;
        d.second.count = 0;
        release_deletions(*this, d.first);
        // A request may be waiting for this deferral to end; the trackers dropped above wake
        // nobody.
        changed.notify_all();
    }
}

} // namespace aosd
