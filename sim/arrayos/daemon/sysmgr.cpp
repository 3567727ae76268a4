// The system manager's management calls: the volume listings (whole and sliced, with their
// filters and cursor chunks), a volume's regions, LD records, the tools' notifications and task
// texts, the start-up state and the network interfaces.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "call.h"
#include "names.h"
#include "qor/mcall.h"

namespace aosd {

namespace {

using Handler = int (*)(Call &, std::vector<uint8_t> &);

// Record fields of fixed size may be filled to the last byte with no terminating zero, so the
// length is bounded by the field.
std::string text_of(const char *p, size_t n)
{
    return std::string(p, strnlen(p, n));
}

// The volumes a filter selects, as indexes into m.vvols in order.
int select(Call &c, uint32_t op, uint32_t field, const std::string &value, std::vector<size_t> &out)
{
    Model &m = c.m;
    if (op == MCS_FILTER_DISABLED) {
        for (size_t i = 0; i < m.vvols.size(); ++i)
            out.push_back(i);
        return 0;
    }
    if (op != MCS_FILTER_EQ)
        return c.fail(TE_INVAL, "filter operation %u is not served", op);
    // Splits at the bars: "510|7" gives 510 and 7, and "510|" gives 510 alone. A bar inside the
    // list still makes an empty item, as in "1||2", which fails below where ids are wanted.
    std::vector<std::string> items;
    for (size_t at = 0;;) {
        size_t bar = value.find('|', at);
        items.push_back(value.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        // A bar may end the list ("510|").
        if (bar == std::string::npos || bar + 1 == value.size())
            break;
        at = bar + 1;
    }
    std::set<uint32_t> ids;
    std::set<std::string> names;
    bool stores = false;
    for (const std::string &it : items) {
        if (field == MCS_VV_NAME) {
            names.insert(it);
            continue;
        }
        // The one value served here is "share", which stands for the dedup stores; it sets a flag
        // because there is nothing to look up later.
        if (field == MCS_VV_TPTYPE) {
            if (it != "share")
                return c.fail(TE_INVAL, "MCS_VV_TPTYPE value \"%s\" is not served", it.c_str());
            stores = true;
            continue;
        }
        char *end = nullptr;
        // The whole item has to be a decimal number of 32 bits: "12x" stops at the x and fails,
        // and 4294967296 is one too large.
        unsigned long v = std::strtoul(it.c_str(), &end, 10);
        if (it.empty() || *end != '\0' || v > 0xffffffffUL)
            return c.fail(TE_INVAL, "filter value \"%s\" is not a volume id", it.c_str());
        ids.insert(static_cast<uint32_t>(v));
    }
    // Going through the volumes and not through the items keeps the result in the order of m.vvols
    // and lists a volume once even if the filter names it twice. show's families and cursor depend
    // on that order.
    for (size_t i = 0; i < m.vvols.size(); ++i) {
        const vvol_t &v = m.vvols[i];
        bool hit = false;
        switch (field) {
        case MCS_VV_ID:
            hit = ids.count(v.v_id) != 0;
            break;
        case MCS_VV_NAME:
            hit = names.count(text_of(v.v_name, sizeof v.v_name)) != 0;
            break;
        case MCS_VV_BSID:
            hit = ids.count(v.v_base) != 0;
            break;
        // The ids are those of stores: a volume is hit by the store it refers to, and the store
        // itself is left out.
        case MCS_VV_DDGRP:
            hit = !v.v_dd_store && ids.count(v.v_shared_vvid) != 0;
            break;
        case MCS_VV_TPTYPE:
            hit = stores && v.v_dd_store;
            break;
        default:
            return c.fail(TE_INVAL, "filter field %u is not served", field);
        }
        if (hit)
            out.push_back(i);
    }
    return 0;
}

// The filter text after a listing body: its value, or the status of a malformed one.
int filter_text(Call &c, size_t body, uint32_t op, uint32_t size, std::string &value)
{
    // Without an operation and without text the value stays empty. Text sent along with a disabled
    // operation is still checked below.
    if (op == MCS_FILTER_DISABLED && size == 0)
        return 0;
    // Has to precede the look at p[size - 1], which would otherwise read outside the request.
    if (size == 0 || body + size > c.size)
        return c.fail(TE_INVAL, "a filter of %u bytes in a call of %zu", size, c.size);
    const char *p = reinterpret_cast<const char *>(c.req + body);
    // The zero must be the last byte and the only one: "ab" comes as 3 bytes, while a zero in the
    // middle makes strnlen stop early and the call fail.
    if (p[size - 1] != '\0' || strnlen(p, size) != size - 1)
        return c.fail(TE_INVAL, "the filter text is not %u bytes with its terminating zero", size);
    value = p;
    return 0;
}

// Answers one chunk of the listing: the request's head and filter text echoed, then whole volume
// records. The cursor is a position in the selection, not a volume id, and the selection is made
// anew for each call, so a cursor means something only together with the filter it was returned
// for.
int show(Call &c, std::vector<uint8_t> &reply)
{
    auto *q = c.as<showvv_t>();
    uint32_t op = q->showvv_f_op_list[0], field = q->showvv_f_field_list[0];
    std::string value;
    int status = filter_text(c, sizeof(showvv_t), op, q->showvv_filter_size, value);
    // Logged before the status is looked at, so the journal line of a refused filter shows its
    // operation and field too.
    c.line.num("op", op).num("field", field).text("filter", value).num("cursor", q->showvv_cursor_id);
    if (status != 0)
        return status;
    std::lock_guard<std::mutex> g(c.m.mu);
    std::vector<size_t> sel;
    if ((status = select(c, op, field, value, sel)) != 0)
        return status;
    // The caller can lower the model's chunk size but not raise it; a count of 0 leaves it as it
    // is.
    size_t limit = c.m.chunk;
    if (q->showvv_chunking_count != 0 && q->showvv_chunking_count < limit)
        limit = q->showvv_chunking_count;
    // A cursor beyond the selection is pulled back to its end, which gives an empty chunk and a
    // next cursor of 0.
    size_t from = std::min<size_t>(q->showvv_cursor_id, sel.size()), to = from;
    // Whole families: one more family while it fits, and always the first.
    while (to < sel.size()) {
        // With showvv_tree_chunk set, end moves past the neighbours with the same v_base. A family
        // is thus a run of adjacent selected volumes. Without the flag each step takes a single
        // volume.
        size_t end = to + 1;
        if (q->showvv_tree_chunk)
            while (end < sel.size() && c.m.vvols[sel[end]].v_base == c.m.vvols[sel[to]].v_base)
                ++end;
        // With a limit of 4 and families of 3 and 2, the first brings to to 3; the second would
        // make 5, so the chunk ends at 3 records. With a limit of 2 the family of 3 still goes out
        // whole, because to equals from on the first turn. Otherwise the listing could not get
        // past it.
        if (to > from && end - from > limit)
            break;
        to = end;
        if (to - from >= limit)
            break;
    }
    // The filter text is part of the echoed head; showvv finds the first record by adding
    // showvv_filter_size to the header size.
    size_t head = sizeof(showvv_t) + q->showvv_filter_size;
    reply.reserve(head + (to - from) * sizeof(vvol_t));
    reply.assign(c.req, c.req + head);
    for (size_t i = from; i < to; ++i) {
        const auto *rec = reinterpret_cast<const uint8_t *>(&c.m.vvols[sel[i]]);
        reply.insert(reply.end(), rec, rec + sizeof(vvol_t));
    }
    // Taken once the records are in, since growing the vector may move its bytes.
    auto *a = reinterpret_cast<showvv_t *>(reply.data());
    a->showvv_count = static_cast<uint32_t>(to - from);
    // 0 tells the caller that the listing is complete. It can't be mistaken for a position: while
    // volumes remain, at least one family was taken and to is above 0.
    a->showvv_cursor_id = to < sel.size() ? static_cast<uint32_t>(to) : 0;
    c.line.num("count", a->showvv_count).num("next", a->showvv_cursor_id);
    return 0;
}

// Answers one 32-bit value per selected volume instead of its record. There are no chunks here:
// all values go out in one reply, and the cursor returned is 0.
int show_sliced(Call &c, std::vector<uint8_t> &reply)
{
    auto *q = c.as<showvv_sliced_t>();
    uint32_t op = q->showvv_sliced_f_op_list[0], field = q->showvv_sliced_f_field_list[0];
    uint32_t slice = q->showvv_sliced_s_field_list[0];
    std::string value;
    int status = filter_text(c, sizeof(showvv_sliced_t), op, q->showvv_sliced_filter_size, value);
    c.line.num("op", op).num("field", field).text("filter", value).num("slice", slice);
    if (status != 0)
        return status;
    // MCS_VV_END is accepted as the absence of a slicing field and gives the volume ids, the same
    // as MCS_VV_ID.
    if (slice != MCS_VV_END && slice != MCS_VV_ID && slice != MCS_VV_BSID && slice != MCS_VV_STARTED)
        return c.fail(TE_INVAL, "slicing field %u is not served", slice);
    std::lock_guard<std::mutex> g(c.m.mu);
    std::vector<size_t> sel;
    if ((status = select(c, op, field, value, sel)) != 0)
        return status;
    size_t head = sizeof(showvv_sliced_t) + q->showvv_sliced_filter_size;
    reply.assign(c.req, c.req + head);
    reply.resize(head + 4 * sel.size());
    std::string values;
    for (size_t i = 0; i < sel.size(); ++i) {
        const vvol_t &v = c.m.vvols[sel[i]];
        uint32_t x = slice == MCS_VV_BSID ? v.v_base : slice == MCS_VV_STARTED ? v.v_started : v.v_id;
        // memcpy, as the filter text before the values can be of any length and leave them
        // unaligned.
        std::memcpy(reply.data() + head + 4 * i, &x, 4);
        values += (i ? "|" : "") + std::to_string(x);
    }
    auto *a = reinterpret_cast<showvv_sliced_t *>(reply.data());
    a->showvv_sliced_count = static_cast<uint32_t>(sel.size());
    a->showvv_sliced_record_size = 4;
    a->showvv_sliced_cursor_id = 0;
    c.line.num("count", a->showvv_sliced_count).text("values", values);
    return 0;
}

// Regions are kept by family base, so asking for a snapshot gives its own record but the regions
// of the whole family.
int showmp(Call &c, std::vector<uint8_t> &reply)
{
    auto *q = c.as<showvvmp_t>();
    std::string name = text_of(q->showvvmp_name, sizeof q->showvvmp_name);
    c.line.text("name", name);
    std::lock_guard<std::mutex> g(c.m.mu);
    vvol_t *v = c.m.vv_named(name);
    if (v == nullptr)
        return c.fail(TE_NOENT, "VV %s not found", name.c_str());
    // One list per space. The reply carries the regions grouped by space from 0 to 3, whatever
    // their order in m.regions.
    std::vector<vlmap_t> maps[4];
    for (const Region &r : c.m.regions)
        if (r.base == v->v_base && r.space >= 0 && r.space < 4)
            maps[r.space].push_back(r.map);
    reply.assign(c.req, c.req + sizeof(showvvmp_t));
    auto *a = reinterpret_cast<showvvmp_t *>(reply.data());
    a->showvvmp_vvol = *v;
    // Spaces 0 to 2 are counted one by one in showvvmp_snpcnt, space 3 in showvvmp_usrcnt. With 2,
    // 1, 0 and 4 regions, total is 3 and showvvmp_count 7.
    uint32_t total = 0;
    for (int s = 0; s < 3; ++s) {
        a->showvvmp_snpcnt[s] = static_cast<uint32_t>(maps[s].size());
        total += a->showvvmp_snpcnt[s];
    }
    a->showvvmp_usrcnt = static_cast<uint32_t>(maps[3].size());
    a->showvvmp_count = total + a->showvvmp_usrcnt;
    for (auto &list : maps)
        for (const vlmap_t &map : list) {
            size_t at = reply.size();
            reply.resize(at + sizeof map);
            std::memcpy(reply.data() + at, &map, sizeof map);
        }
    // The header is looked up again because the resizes above may have moved the reply and left a
    // pointing at old memory.
    reinterpret_cast<showvvmp_t *>(reply.data())->showvvmp_rgcnt = total + static_cast<uint32_t>(maps[3].size());
    c.line.num("regions", total + static_cast<long long>(maps[3].size()));
    return 0;
}

// An unknown LD is no error: the call succeeds with a count of 0 and no record after the header.
int showld(Call &c, std::vector<uint8_t> &reply)
{
    auto *q = c.as<showld_id_t>();
    c.line.num("ld", q->showld_id);
    std::lock_guard<std::mutex> g(c.m.mu);
    const Ld *ld = c.m.ld(q->showld_id);
    reply.assign(c.req, c.req + sizeof(showld_id_t));
    auto *a = reinterpret_cast<showld_id_t *>(reply.data());
    // Written before the resize below; a must not be used after it.
    a->showld_count = ld != nullptr ? 1 : 0;
    if (ld != nullptr) {
        // Starts as zeros, so the fields not set here go out as 0 and not as stack contents.
        ldsk_t rec{};
        std::snprintf(rec.l_name, sizeof rec.l_name, "ld%u", ld->id);
        rec.l_id = ld->id;
        rec.l_toc_owner = ld->owner;
        rec.l_toc_backup = ld->backup;
        reply.resize(sizeof(showld_id_t) + sizeof rec);
        std::memcpy(reply.data() + sizeof(showld_id_t), &rec, sizeof rec);
        c.line.num("owner", ld->owner).num("backup", ld->backup);
    }
    c.line.num("count", ld != nullptr ? 1 : 0);
    return 0;
}

// Indexed by mapauditop, so the order must follow the values of the operations. notify checks the
// range 1 to 11 before it uses the table.
const char *const kNotifyOps[] = {"",
                                  "REQUEST_CK_START",
                                  "RETURN_CK_STATUS",
                                  "RETURN_SNAP_SPACE",
                                  "RETURN_SPACE_ERR",
                                  "RETURN_DEFRAG_STATUS",
                                  "RETURN_DEDUP_STATS",
                                  "RETURN_DEDUP_DR_STATS",
                                  "RETURN_DEDUP_DR_VVDONE",
                                  "RETURN_DEDUP_DR_DONE",
                                  "RETURN_DEDUP_DR_VV_ERR",
                                  "RETURN_DEDUP_DR_ERR"};

// Writes the notification to the journal and echoes the request. Two operations do more:
// REQUEST_CK_START is answered with is_valid set, and RETURN_DEDUP_STATS updates the store's
// record.
int notify(Call &c, std::vector<uint8_t> &reply)
{
    auto *n = c.as<mcall_ck_notify_t>();
    if (n->mapauditop < REQUEST_CK_START || n->mapauditop > RETURN_DEDUP_DR_ERR)
        return c.fail(TE_INVAL, "mapauditop %u is not 1 to 11", n->mapauditop);
    std::string name = text_of(n->name, sizeof n->name), sname = text_of(n->sname, sizeof n->sname);
    c.line.word(kNotifyOps[n->mapauditop])
        .text("name", name)
        .text("sname", sname)
        .num("nid", n->nid)
        .num("starting", n->starting)
        .num("fixing", n->fixing)
        .num("is_valid", n->is_valid)
        .num("manual", n->manual)
        .num("taskid", n->taskid);
    switch (n->mapauditop) {
    case RETURN_SNAP_SPACE:
        c.line.num("sa", static_cast<long long>(n->ss_stats.uss_space[0]))
            .num("sd", static_cast<long long>(n->ss_stats.uss_space[1]))
            .num("sd2", static_cast<long long>(n->ss_stats.uss_space[2]));
        break;
    case RETURN_DEFRAG_STATUS: {
        const defrag_stats_t &d = n->df_stats;
        // One word per space, with the same order of indexes as for RETURN_SNAP_SPACE above: 0 is
        // sa, 1 is sd, 2 is sd2.
        for (int s = 0; s < 3; ++s) {
            std::string k = s == 0 ? "sa" : s == 1 ? "sd" : "sd2";
            char b[256];
            std::snprintf(b, sizeof b,
                          "%s=free_mb:%llu,chosen_mb:%llu,ioctl_mb:%llu,fail:%u,qfull:%u,ioctls:%u,cand:%u,part:%u,"
                          "full:%u,free_pct:%u",
                          k.c_str(), static_cast<unsigned long long>(d.dfs_tot_free_mb[s]),
                          static_cast<unsigned long long>(d.dfs_chosen_dfg_mb[s]),
                          static_cast<unsigned long long>(d.dfs_dfg_ioctl_mb[s]), d.dfs_fail_dfg_ioctl[s],
                          d.dfs_qfull_dfg_ioctl[s], d.dfs_tot_dfg_ioctl[s], d.dfs_l2_dfg_cand[s], d.dfs_l2_part_dfg[s],
                          d.dfs_l2_full_dfg[s], d.dfs_l2_free_pct[s]);
            c.line.word(b);
        }
        break;
    }
    case RETURN_DEDUP_STATS:
    case RETURN_DEDUP_DR_STATS:
        c.line.num("flags", n->dd_stats.dss_flags)
            .num("unique", static_cast<long long>(n->dd_stats.dss_unique_crcs))
            .num("dttes", static_cast<long long>(n->dd_stats.dss_num_dttes))
            .num("sttes", static_cast<long long>(n->dd_stats.dss_num_sttes))
            .num("zttes", static_cast<long long>(n->dd_stats.dss_num_zttes))
            .num("freed", static_cast<long long>(n->dd_stats.dss_blks_freed));
        break;
    default:
        break;
    }
    reply.assign(c.req, c.req + c.size);
    auto *a = reinterpret_cast<mcall_ck_notify_t *>(reply.data());
    // Set in the reply only; the journal has already recorded the value the caller sent.
    if (n->mapauditop == REQUEST_CK_START)
        a->is_valid = 1;
    // RETURN_DEDUP_DR_STATS is logged like this one but does not count as a run. A name that is
    // unknown or not a store changes nothing, and the call still succeeds. The lock is taken only
    // here because the rest works on the request alone.
    if (n->mapauditop == RETURN_DEDUP_STATS) {
        std::lock_guard<std::mutex> g(c.m.mu);
        vvol_t *v = c.m.vv_named(name);
        if (v != nullptr && v->v_dd_store) {
            // The store's own record closes a collection.
            ++v->v_gc_runs;
            v->v_last_ddscant = static_cast<int64_t>(std::time(nullptr));
            c.line.num("gc_runs", v->v_gc_runs);
            c.m.save_records();
        }
    }
    return 0;
}

// The text goes to the journal and nowhere else; the model keeps no task state for it.
int task_append(Call &c, std::vector<uint8_t> &reply)
{
    auto *t = c.as<task_appendstatus_t>();
    c.line.num("taskid", t->tsk_append_taskid)
        .num("update", t->tsk_append_update)
        .text("text", text_of(t->tsk_append_text, sizeof t->tsk_append_text));
    reply.assign(c.req, c.req + c.size);
    return 0;
}

// The request is copied whole, then the three state fields are overwritten from the model under
// its lock, so they belong together.
int startup(Call &c, std::vector<uint8_t> &reply)
{
    reply.assign(c.req, c.req + c.size);
    auto *a = reinterpret_cast<mc_startup_t *>(reply.data());
    std::lock_guard<std::mutex> g(c.m.mu);
    a->startup_mode = c.m.startup_mode;
    a->pfail_on = c.m.pfail_on;
    a->err = c.m.startup_err;
    c.line.num("mode", a->startup_mode).num("pfail", a->pfail_on).num("err", a->err);
    return 0;
}

// A negative net_node stands for no interface: the count is 0 and no record follows. Otherwise
// there is one record, with the node as its active_if.
int net_status(Call &c, std::vector<uint8_t> &reply)
{
    reply.assign(c.req, c.req + sizeof(mcnet_status_t));
    std::lock_guard<std::mutex> g(c.m.mu);
    auto *a = reinterpret_cast<mcnet_status_t *>(reply.data());
    a->nms_if_count = c.m.net_node >= 0 ? 1 : 0;
    if (c.m.net_node >= 0) {
        mcnet_if_t nif{};
        nif.active_if = static_cast<uint8_t>(c.m.net_node);
        reply.resize(sizeof(mcnet_status_t) + sizeof nif);
        std::memcpy(reply.data() + sizeof(mcnet_status_t), &nif, sizeof nif);
    }
    c.line.num("interfaces", c.m.net_node >= 0 ? 1 : 0).num("node", c.m.net_node);
    return 0;
}

// An opcode with its accepted sizes and its handler. sysmgr_call checks the size before it calls
// fn, which is why the handlers cast the request to their structure without a check of their own.
struct Op {
    uint32_t opcode;
    size_t min, max; // max 0: any size from min on
    Handler fn;
};

// The two listings have no upper size because filter text follows their header; filter_text checks
// that part. A new fixed-size call needs min and max set to the same size.
const Op kOps[] = {
    {MCVV_SHOW_DIRECT, sizeof(showvv_t), 0, show},
    {MCVV_SHOW_SLICED_DIRECT, sizeof(showvv_sliced_t), 0, show_sliced},
    {MCVV_SHOWMP, sizeof(showvvmp_t), sizeof(showvvmp_t), showmp},
    {MCLD_SHOW_ID, sizeof(showld_id_t), sizeof(showld_id_t), showld},
    {MCLD_SHOW_ID_DIRECT, sizeof(showld_id_t), sizeof(showld_id_t), showld},
    {MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t), sizeof(mcall_ck_notify_t), notify},
    {MC_STARTTASK_APPEND, sizeof(task_appendstatus_t), sizeof(task_appendstatus_t), task_append},
    {MC_STARTUP, sizeof(mc_startup_t), sizeof(mc_startup_t), startup},
    {MCNET_STATUS, sizeof(mcnet_status_t), sizeof(mcnet_status_t), net_status},
};

// The volume a call is for, for scripted conditions: a named volume's id, else -1.
int64_t volume_of(Model &m, const mcall_t *h, const uint8_t *rec, size_t size)
{
    // Only these two calls carry a volume name, so a rule with a vv condition sees -1 for the
    // others, and for a name the model does not know.
    std::string name;
    if (h->mc_opcode == MCVV_SHOWMP && size >= sizeof(showvvmp_t))
        name = text_of(reinterpret_cast<const showvvmp_t *>(rec)->showvvmp_name, 32);
    else if (h->mc_opcode == MCVV_MAPAUDIT_NOTIFY && size >= sizeof(mcall_ck_notify_t))
        name = text_of(reinterpret_cast<const mcall_ck_notify_t *>(rec)->name, 32);
    if (name.empty())
        return -1;
    // Takes m.mu itself, so it must be called without the lock; it is released again before the
    // handler takes it.
    std::lock_guard<std::mutex> g(m.mu);
    vvol_t *v = m.vv_named(name);
    return v != nullptr ? v->v_id : -1;
}

} // namespace

// Runs one management call from lookup to journal line. Unknown opcodes and wrong sizes fail
// before the scripts are asked, so they don't count towards a rule's nth. Whatever the outcome,
// reply ends as a record with its size, status and error text filled in, and the status is
// returned as well.
int sysmgr_call(Model &m, const Caller &caller, int fd, const uint8_t *rec, size_t size, std::vector<uint8_t> &reply)
{
    const auto *h = reinterpret_cast<const mcall_t *>(rec);
    const char *name = arrayos::mcall_name(h->mc_opcode);
    char unknown[32];
    if (name == nullptr) {
        // The buffer is a local of the whole function, because name is used until the journal line
        // is written.
        std::snprintf(unknown, sizeof unknown, "mcall-%u", h->mc_opcode);
        name = unknown;
    }
    Call c(m, caller, fd, const_cast<uint8_t *>(rec), size, name);
    const Op *op = nullptr;
    for (const Op &o : kOps)
        if (o.opcode == h->mc_opcode)
            op = &o;
    int status;
    if (op == nullptr) {
        status = c.fail(TE_NOCMD, "no management call with opcode %u", h->mc_opcode);
    } else if (size < op->min || (op->max != 0 && size > op->max)) {
        status = c.fail(TE_INVAL, "a call of %zu bytes, %s takes %zu", size, name, op->min);
    } else {
        Fired f = m.scripts.match(name, caller.node, volume_of(m, h, rec, size));
        // Runs before the handler and without m.mu held here, so an action's change to the model
        // already shows in this call's answer.
        run_fired(m, f);
        // A scripted answer replaces the handler, so none of the handler's effects on the model
        // happen. The text is passed through "%s" so that a percent sign in it is not read as a
        // format.
        if (f.answer) {
            c.line.word("scripted");
            status = c.fail(f.status, "%s", f.text.c_str());
        } else {
            status = op->fn(c, reply);
            // Only a successful answer is cut, and never into the header: a cut of 1 leaves
            // sizeof(mcall_t) bytes. A cut at or above the reply's size does nothing.
            if (status == 0 && f.cut != 0 && f.cut < reply.size()) {
                reply.resize(f.cut < sizeof(mcall_t) ? sizeof(mcall_t) : f.cut);
                c.line.num("cut", static_cast<long long>(reply.size()));
            }
        }
    }
    // On failure anything a handler had built is dropped and the request itself goes back, with
    // the status and text put into its header below.
    if (status != 0 || reply.size() < sizeof(mcall_t))
        reply.assign(rec, rec + size);
    if (reply.size() < sizeof(mcall_t))
        reply.resize(sizeof(mcall_t));
    auto *a = reinterpret_cast<mcall_t *>(reply.data());
    // Set after any cut, so the size word gives the shortened length; showvv relies on it to stop
    // at the last whole record.
    a->mc_size = static_cast<uint32_t>(reply.size());
    a->mc_status = static_cast<uint32_t>(status);
    // Copies the full width of the field, so c.reason has to be at least that large.
    std::memcpy(a->mc_ertxt, c.reason, sizeof a->mc_ertxt);
    c.line.num("status", status);
    m.journal.add(c.line);
    return status;
}

} // namespace aosd
