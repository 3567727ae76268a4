// The system manager's listings, reports, task texts and LD owners; the record index and the
// families (mapaudit_sysmgr.h).
#include "mapaudit_sysmgr.h"

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "mapaudit_excp.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_ldmap.h"

// Loads the volume records of the selected families from sysmgr, indexes them by id and answers
// questions about ancestry and LD owners. get_vv_info turns requested names into family ids and
// fetches the records in chunks into vvs; init_mvid_lookup then fills mvid2vvol, which the base,
// child and copy walks follow. Bases are cached in mvid2base, and LD owners in a hash table that
// mapaudit_ld_owner_init must create first. Both id tables point into the record array, so they
// hold only while it stays in place. Further calls send reports and progress text to sysmgr.
vvol_t *mvid2vvol[MA_MAX_VVID];
vvol_t *mvid2base[MA_MAX_VVID];

namespace {

// Capacity of vvs in records.
uint32_t g_vvs_capacity;

// The LD owner cache: 4096 buckets, guarded by 64 mutexes chosen by id (an id's bucket and its
// mutex agree, since 64 divides 4096).
#define LD_OWNER_BUCKETS 4096
// Ids in one bucket differ by a multiple of 4096 and therefore of 64: 5 and 4101 share bucket 5
// and mutex 5.
#define LD_OWNER_MUTEXES 64
struct ld_owner {
    u_hash_link_t lo_link;
    uint32_t lo_ldid;
    uint8_t lo_owner;
};
u_hash_t *g_ld_owners;
qor_mutex_t ld_owner_mtx[LD_OWNER_MUTEXES];

unsigned ld_owner_hash(const void *node, unsigned nbuckets)
{
    return static_cast<const ld_owner *>(node)->lo_ldid % nbuckets;
}

// Tells equal from unequal only; the 1 says nothing about order.
int ld_owner_comp(const void *a, const void *b)
{
    return static_cast<const ld_owner *>(a)->lo_ldid == static_cast<const ld_owner *>(b)->lo_ldid ? 0 : 1;
}

// The ending zero is counted, so the filter travels as a complete C string. Without a filter
// nothing is added to the message.
uint32_t filter_len(int op, const char *value)
{
    return op != MCS_FILTER_DISABLED ? static_cast<uint32_t>(strlen(value)) + 1 : 0;
}

// "a|b" from the items.
std::string join(const std::vector<std::string> &items)
{
    std::string s;
    for (const std::string &i : items)
        s += i + "|";
    // Each item was given a bar, so the last one is surplus: "12|40|" becomes "12|40". An empty
    // list stays an empty string.
    if (!s.empty())
        s.pop_back();
    return s;
}

// A short name is padded with zeros, a null one gives an all-zero field, and one of MA_NAME_LEN
// characters or more fills the field without an ending zero.
void copy_name(char *dst, const char *src)
{
    memset(dst, 0, MA_NAME_LEN);
    if (src != nullptr)
        memcpy(dst, src, strnlen(src, MA_NAME_LEN));
}

// Records the error and the exit status itself, so a caller only has to pass the result on.
int attach_sysmgr()
{
    int rc = qoropen_sys_retry(5, 5, 1);
    if (rc != 0) {
        exit_code = MA_EXIT_SYSMGR;
        MA_ERROR("Unable to attach to sysmgr.\n");
    }
    return rc;
}

} // namespace

// On success the caller owns *data, which is null when the reply holds no values. On failure data,
// count and cursor are left untouched.
int send_show_mcall_sliced(uint32_t *cursor, uint32_t *count, int filter_op, int filter_field, const char *value,
                           int slice_field, void **data)
{
    uint32_t flen = filter_len(filter_op, value);
    mcall_t *mc = mcall_alloc(MCVV_SHOW_SLICED_DIRECT, sizeof(showvv_sliced_t) + flen);
    if (mc == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc MCVV_SHOW_SLICED_DIRECT, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(showvv_sliced_t) + flen));
    showvv_sliced_t *req = reinterpret_cast<showvv_sliced_t *>(mc);
    // Kept aside because request and reply share the message, and the reply's cursor is a
    // different one.
    uint32_t asked_cursor = *cursor;
    req->showvv_sliced_count = 0;
    req->showvv_sliced_hidden = 1;
    req->showvv_sliced_tree_chunk = 1;
    req->showvv_sliced_bulkvv = 1;
    req->showvv_sliced_cursor_id = asked_cursor;
    if (filter_op != MCS_FILTER_DISABLED) {
        req->showvv_sliced_f_op_list[0] = static_cast<uint32_t>(filter_op);
        req->showvv_sliced_f_field_list[0] = static_cast<uint32_t>(filter_field);
        memcpy(req->showvv_sliced_data, value, flen);
    }
    req->showvv_sliced_filter_size = flen;
    req->showvv_sliced_s_field_list[0] = static_cast<uint32_t>(slice_field);
    int rc = qormcall(&mc);
    if (rc != 0) {
        exit_code = MA_EXIT_SYSMGR;
        MA_ERROR("Sysmgr MCVV_SHOW_SLICED_DIRECT failed with: %s\n", mc->mc_ertxt);
        mcall_free(mc);
        return rc;
    }
    showvv_sliced_t *rep = reinterpret_cast<showvv_sliced_t *>(mc);
    // An empty answer to the first request means that nothing matched; to a later one it merely
    // ends the listing.
    if (rep->showvv_sliced_count == 0 && asked_cursor == 0) {
        exit_code = MA_EXIT_NOVOLS;
        MA_ERROR("No volumes to check.\n");
        mcall_free(mc);
        return 1;
    }
    uint64_t bytes = static_cast<uint64_t>(rep->showvv_sliced_count) * rep->showvv_sliced_record_size;
    // The reply's values begin behind the struct and the filter it carries. The arithmetic is done
    // in 64 bits, so a large count times the record size cannot wrap and pass the length test.
    uint64_t at = sizeof(showvv_sliced_t) + rep->showvv_sliced_filter_size;
    if (at + bytes > mc->mc_size) {
        exit_code = MA_EXIT_SYSMGR;
        MA_ERROR("Sysmgr MCVV_SHOW_SLICED_DIRECT failed with: a reply of %u bytes for %u values of %u bytes\n",
                 mc->mc_size, rep->showvv_sliced_count, rep->showvv_sliced_record_size);
        mcall_free(mc);
        return 1;
    }
    *data = nullptr;
    if (bytes != 0) {
        void *copy = qor_alloc(bytes);
        if (copy == nullptr)
            log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc sliced data, size 0x%llx.\n",
                         static_cast<unsigned long long>(bytes));
        // The values are copied because the message that holds them is freed before returning.
        memcpy(copy, reinterpret_cast<uint8_t *>(mc) + at, bytes);
        *data = copy;
    }
    *count = rep->showvv_sliced_count;
    *cursor = rep->showvv_sliced_cursor_id;
    mcall_free(mc);
    return 0;
}

// Appends one chunk of records to vvs. The array may move when it grows, so no pointer into it may
// be kept across calls, and the id tables are filled after the last one.
int send_show_mcall(uint32_t *cursor, uint32_t *capacity, int filter_op, int filter_field, const char *value)
{
    uint32_t flen = filter_len(filter_op, value);
    mcall_t *mc = mcall_alloc(MCVV_SHOW_DIRECT, sizeof(showvv_t) + flen);
    if (mc == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc MCVV_SHOW_DIRECT, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(showvv_t) + flen));
    showvv_t *req = reinterpret_cast<showvv_t *>(mc);
    uint32_t asked_cursor = *cursor;
    req->showvv_mapaudit = 1;
    req->showvv_count = 0;
    req->showvv_noadmstat = 1;
    req->showvv_hidden = 1;
    req->showvv_bulkvv = 1;
    req->showvv_tree_chunk = 1;
    req->showvv_chunking_count = 0xFFFF;
    req->showvv_cursor_id = asked_cursor;
    if (filter_op != MCS_FILTER_DISABLED) {
        req->showvv_f_op_list[0] = static_cast<uint32_t>(filter_op);
        req->showvv_f_field_list[0] = static_cast<uint32_t>(filter_field);
        memcpy(req->showvv_vvols, value, flen);
    }
    req->showvv_filter_size = flen;
    int rc = qormcall(&mc);
    if (rc != 0) {
        exit_code = MA_EXIT_SYSMGR;
        MA_ERROR("Sysmgr MCVV_SHOW_DIRECT failed with: %s\n", mc->mc_ertxt);
        mcall_free(mc);
        return rc;
    }
    showvv_t *rep = reinterpret_cast<showvv_t *>(mc);
    uint32_t n = rep->showvv_count;
    if (n == 0 && asked_cursor == 0) {
        exit_code = MA_EXIT_NOVOLS;
        MA_ERROR("No volumes to check.\n");
        mcall_free(mc);
        return 1;
    }
    uint64_t at = sizeof(showvv_t) + rep->showvv_filter_size;
    // The records must lie wholly inside the reply before they are copied; they start behind the
    // struct and the filter.
    if (at + static_cast<uint64_t>(n) * sizeof(vvol_t) > mc->mc_size) {
        exit_code = MA_EXIT_SYSMGR;
        MA_ERROR("Sysmgr MCVV_SHOW_DIRECT failed with: a reply of %u bytes for %u records\n", mc->mc_size, n);
        mcall_free(mc);
        return 1;
    }
    // vvcnt counts in 16 bits: a larger selection is refused rather than cut.
    if (static_cast<uint32_t>(vvcnt) + n > UINT16_MAX) {
        MA_ERROR("Too many volume records: %u and %u more, at most %u.\n", vvcnt, n, UINT16_MAX);
        mcall_free(mc);
        return 1;
    }
    // The capacity comes from an earlier count, and the array grows to exactly the new total when
    // that count falls short.
    if (*capacity < vvcnt + n) {
        vvol_t *grown = static_cast<vvol_t *>(qor_realloc(vvs, sizeof(vvol_t) * (vvcnt + n)));
        if (grown == nullptr)
            log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc vvs, size 0x%llx.\n",
                         static_cast<unsigned long long>(sizeof(vvol_t) * (vvcnt + n)));
        vvs = grown;
        *capacity = vvcnt + n;
    }
    memcpy(&vvs[vvcnt], reinterpret_cast<uint8_t *>(mc) + at, sizeof(vvol_t) * n);
    // The sum fits in 16 bits because a larger one was refused above.
    vvcnt = static_cast<uint16_t>(vvcnt + n);
    *cursor = rep->showvv_cursor_id;
    mcall_free(mc);
    return 0;
}

// Without names a single listing counts all volumes. With names, a first listing finds the family
// ids of the named volumes and a second counts the records of those families, so naming one
// snapshot brings in its whole family.
int get_vv_info(void)
{
    uint32_t cursor = 0, count = 0;
    void *data = nullptr;
    int op = MCS_FILTER_DISABLED, field = MCS_VV_END;
    std::string filter;
    int rc;
    if (vvlstcnt == 0) {
        rc = send_show_mcall_sliced(&cursor, &count, MCS_FILTER_DISABLED, MCS_VV_END, "", 0, &data);
    } else {
        std::vector<std::string> names;
        for (int32_t i = 0; i < vvlstcnt; i++)
            names.emplace_back(vvlist[i], strnlen(vvlist[i], MA_NAME_LEN));
        std::string name_filter = join(names);
        rc = send_show_mcall_sliced(&cursor, &count, MCS_FILTER_EQ, MCS_VV_NAME, name_filter.c_str(), MCS_VV_BSID,
                                    &data);
        if (rc != 0)
            return rc;
        // The families of the names, each once.
        std::vector<std::string> ids;
        std::set<uint32_t> seen;
        const uint8_t *p = static_cast<const uint8_t *>(data);
        for (uint32_t i = 0; data != nullptr && i < count; i++) {
            // Each value is taken as 4 bytes and copied, so the buffer's alignment does not
            // matter.
            uint32_t id;
            memcpy(&id, p + 4 * i, 4);
            // insert reports true only for a new id: values 12, 40 and 12 give the filter "12|40".
            if (seen.insert(id).second)
                ids.push_back(std::to_string(id));
        }
        qor_free(data);
        data = nullptr;
        filter = join(ids);
        op = MCS_FILTER_EQ;
        field = MCS_VV_BSID;
        // The second listing uses another filter, so it starts again from the first record.
        cursor = 0;
        rc = send_show_mcall_sliced(&cursor, &count, op, field, filter.c_str(), 0, &data);
    }
    // Only the count of the last listing is needed. Its values are released before rc is tested,
    // which covers both ways out.
    qor_free(data);
    if (rc != 0)
        return rc;
    // The old records are released only now, so a failed listing above leaves them in place.
    release_vv_records();
    g_vvs_capacity = count;
    vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t) * (count != 0 ? count : 1)));
    if (vvs == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc vvs, size 0x%llx.\n",
                     static_cast<unsigned long long>(sizeof(vvol_t) * count));
    cursor = 0;
    // Cursor 0 both starts the listing and marks its end, hence the test after the call and not
    // before it.
    do {
        rc = send_show_mcall(&cursor, &g_vvs_capacity, op, field, filter.c_str());
    } while (rc == 0 && cursor != 0);
    if (rc == 0) {
        for (uint16_t i = 0; i < vvcnt; i++) {
            // Ids index mvid2vvol and mvid2base directly, so they are bounded here once. NODSK as
            // parent marks a base and is let through.
            if (vvs[i].v_id >= MA_MAX_VVID || (vvs[i].v_parent != NODSK && vvs[i].v_parent >= MA_MAX_VVID)) {
                MA_ERROR("Volume '%.*s' has id %u or parent %u beyond the %u ids mapaudit indexes.\n", MA_NAME_LEN,
                         vvs[i].v_name, vvs[i].v_id, vvs[i].v_parent, MA_MAX_VVID);
                return 1;
            }
        }
    }
    return rc;
}

int talktosysmgr(int op, const char *name, const char *sname, int start, int valid, const upd_ss_stats_t *ss_stats,
                 uint32_t errcnt, uint32_t excp_errcnt)
{
    mcall_t *mc = mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t));
    if (mc == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc MCVV_MAPAUDIT_NOTIFY, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(mcall_ck_notify_t)));
    mcall_ck_notify_t *n = reinterpret_cast<mcall_ck_notify_t *>(mc);
    copy_name(n->name, name);
    copy_name(n->sname, sname);
    n->mapauditop = static_cast<uint32_t>(op);
    n->nid = static_cast<uint8_t>(cluster_my_node_id());
    n->pid = qor_my_thread_id();
    n->starting = start ? 1 : 0;
    n->recpdid = NODSK;
    n->recpdch = 0xFFF5;
    n->manual = manual_run ? 1 : 0;
    n->taskid = taskid;
    // fixing becomes 1 in check mode and 2 in fix mode. A valid result in fix mode adds 4 without
    // errors and 8 with them, giving 6 or 10.
    if (adm_fix) {
        n->fixing = 2;
        if (valid)
            n->fixing = static_cast<uint8_t>(n->fixing + (errcnt != 0 ? 8 : 4));
        // Placed after fixing has been worked out: with exception errors in a run that is not
        // manual, is_valid drops to 0 while fixing still says 6 or 10.
        if (valid && excp_errcnt != 0 && !manual_run)
            valid = 0;
    } else {
        n->fixing = 1;
    }
    n->is_valid = valid && mapaudit_var_report_invalid_meta == 0 ? 1 : 0;
    if (op == RETURN_SNAP_SPACE) {
        MA_ASSERT(ss_stats != NULL);
        n->ss_stats = *ss_stats;
    } else if (op == RETURN_DEFRAG_STATUS) {
        n->df_stats = mapaudit_defrag_stats;
    }
    int rc = attach_sysmgr();
    if (rc != 0) {
        // Nothing was sent: a start request without its answer is no leave to examine.
        mcall_free(mc);
        return rc;
    }
    int tries = op == REQUEST_CK_START ? 0 : 10;
    rc = qorcall_rty_mgmtipc_qfull(&mc, tries, tries);
    n = reinterpret_cast<mcall_ck_notify_t *>(mc);
    if (rc != 0) {
        // An I/O failure noted earlier stays the run's exit status.
        if (exit_code != MA_EXIT_IO)
            exit_code = MA_EXIT_SYSMGR;
        if (!sasdspace)
            MA_ERROR("Sysmgr MCVV_MAPAUDIT_NOTIFY failed with: %s\n", mc->mc_ertxt);
    } else if (op == REQUEST_CK_START && !n->is_valid) {
        // In the reply to a start request is_valid is sysmgr's consent, so 0 turns a call that
        // went through into a failure.
        MA_ERROR("Sysmgr refused the check of '%.*s'.\n", MA_NAME_LEN, n->name);
        rc = 1;
    }
    mcall_free(mc);
    return rc;
}

void mapaudit_task_update(const char *text, const vvol_t *vv)
{
    // Text goes out only when the volume belongs to this run's own task. Errors further down are
    // ignored, since losing progress text does not affect the check.
    if (taskid == 0 || text == nullptr || text[0] == '\0' || vv == nullptr || vv->v_ss_tskid != taskid)
        return;
    mcall_t *mc = mcall_alloc(MC_STARTTASK_APPEND, sizeof(task_appendstatus_t));
    if (mc == nullptr)
        return;
    task_appendstatus_t *t = reinterpret_cast<task_appendstatus_t *>(mc);
    t->tsk_append_taskid = taskid;
    t->tsk_append_update = 0;
    // Text longer than the field is cut to its size, without an ending zero.
    memcpy(t->tsk_append_text, text, strnlen(text, sizeof(t->tsk_append_text)));
    qorcall_rty_mgmtipc_qfull(&mc, 0, 0);
    mcall_free(mc);
}

void init_mvid_lookup(vvol_t *records, unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        // When two records carry the same id, the later one is kept. The table stores addresses,
        // so the records must not move afterwards.
        if (records[i].v_id < MA_MAX_VVID)
            mvid2vvol[records[i].v_id] = &records[i];
    }
}

void set_vv_base(vvol_t *vv, vvol_t *base)
{
    if (vv->v_id < MA_MAX_VVID)
        mvid2base[vv->v_id] = base;
}

void build_base_vvol(vvol_t *base)
{
    // The family's descendants through both child links, each once (sysmgr's links are data).
    std::vector<vvol_t *> todo{base};
    std::set<uint32_t> seen;
    while (!todo.empty()) {
        vvol_t *vv = todo.back();
        todo.pop_back();
        // A volume met before is dropped here, so the walk ends even if the child links form a
        // loop.
        if (!seen.insert(vv->v_id).second)
            continue;
        set_vv_base(vv, base);
        for (uint32_t child : {vv->v_rwchild, vv->v_rochild}) {
            // A child id beyond the table or without a loaded record is skipped.
            if (child < MA_MAX_VVID && mvid2vvol[child] != nullptr)
                todo.push_back(mvid2vvol[child]);
        }
    }
}

// The first question about any member fills mvid2base for the family; later ones are plain table
// reads.
vvol_t *get_base_vvol(vvol_t *vv)
{
    if (vv->v_id < MA_MAX_VVID && mvid2base[vv->v_id] == nullptr) {
        vvol_t *base = vv;
        // The step limit ends the climb if parent links form a loop, and a parent without a record
        // makes base null. In both cases nothing is cached and the assertion below fails.
        for (unsigned steps = 0; base != nullptr && base->v_parent != NODSK && steps < MA_MAX_VVID; steps++)
            base = base->v_parent < MA_MAX_VVID ? mvid2vvol[base->v_parent] : nullptr;
        if (base != nullptr && base->v_parent == NODSK) {
            build_base_vvol(base);
            // The path walked up belongs to the family too, whatever the child links say.
            for (vvol_t *p = vv; p != base && p != nullptr && mvid2base[p->v_id] == nullptr;
                 p = p->v_parent < MA_MAX_VVID ? mvid2vvol[p->v_parent] : nullptr)
                set_vv_base(p, base);
        }
    }
    vvol_t *base = vv->v_id < MA_MAX_VVID ? mvid2base[vv->v_id] : nullptr;
    MA_ASSERT(base != NULL);
    return base;
}

vvol_t *mapaudit_get_vv_copyof(vvol_t *vv)
{
    if (vv->v_parent == NODSK)
        return nullptr;
    vvol_t *p = vv;
    for (unsigned steps = 0; steps < MA_MAX_VVID; steps++) {
        vvol_t *parent = p->v_parent < MA_MAX_VVID ? mvid2vvol[p->v_parent] : nullptr;
        MA_ASSERT_AS(parent != NULL, "vv != NULL");
        // A writable volume is a copy of its direct parent. A read-only one climbs past read-only
        // parents to a writable one or the base: with base B, read-only r1 below it and read-only
        // r2 below r1, r2 gives B.
        if (!vv->v_readonly || !parent->v_readonly || parent->v_parent == NODSK)
            return parent;
        p = parent;
    }
    // Reached only when the climb took MA_MAX_VVID steps without an end, which means the parent
    // links form a loop.
    MA_ASSERT_AS(false, "vv != NULL");
    return nullptr;
}

// Must run before the first owner lookup and before threads use the cache: the table is created
// once, but the mutexes are initialised at each call.
void mapaudit_ld_owner_init(void)
{
    if (g_ld_owners == nullptr)
        g_ld_owners = u_hash_init(LD_OWNER_BUCKETS, ld_owner_hash, ld_owner_comp);
    for (qor_mutex_t &m : ld_owner_mtx)
        qor_mutex_init(&m);
}

uint8_t mapaudit_get_ld_toc_owner(uint32_t ldid)
{
    qor_mutex_t *m = &ld_owner_mtx[ldid % LD_OWNER_MUTEXES];
    ld_owner key{};
    key.lo_ldid = ldid;
    qor_mutex_enter(m);
    ld_owner *found = static_cast<ld_owner *>(hash_find(g_ld_owners, &key));
    // The owner is read while the mutex is held. An int is used so that -1 can mean "not cached"
    // beside all the values of a uint8_t.
    int owner = found != nullptr ? found->lo_owner : -1;
    qor_mutex_exit(m);
    // The mutex has to be free by now, because mapaudit_get_ld_info stores its answer through
    // mapaudit_set_ld_toc_owner, which enters the same one.
    return owner >= 0 ? static_cast<uint8_t>(owner) : mapaudit_get_ld_info(ldid);
}

void mapaudit_set_ld_toc_owner(uint32_t ldid, uint8_t node)
{
    ld_owner *e = static_cast<ld_owner *>(qor_alloc(sizeof(ld_owner)));
    // Without memory the owner is simply not cached, and the next lookup asks sysmgr again.
    if (e == nullptr)
        return;
    e->lo_ldid = ldid;
    e->lo_owner = node;
    qor_mutex_t *m = &ld_owner_mtx[ldid % LD_OWNER_MUTEXES];
    qor_mutex_enter(m);
    int rc = hash_add(g_ld_owners, e);
    qor_mutex_exit(m);
    // An entry the table did not take still belongs to this function. One it took is freed by
    // mapaudit_sysmgr_reset.
    if (rc != 0)
        qor_free(e);
}

uint8_t mapaudit_get_ld_info(uint32_t ldid)
{
    if (check_user_domain(0, 8) == 0 && qoropen_sys_retry(5, 5, 1) != 0) {
        MA_ERROR("Unable to attach to sysmgr.\n");
        return MA_LD_OWNER_UNKNOWN;
    }
    mcall_t *mc = mcall_alloc(MCLD_SHOW_ID, sizeof(showld_id_t));
    if (mc == nullptr)
        return MA_LD_OWNER_UNKNOWN;
    showld_id_t *q = reinterpret_cast<showld_id_t *>(mc);
    q->showld_id = ldid;
    q->showld_count = 0;
    int rc = qorcall_rty_mgmtipc_qfull(&mc, 0, 0);
    q = reinterpret_cast<showld_id_t *>(mc);
    uint8_t owner = MA_LD_OWNER_UNKNOWN;
    // The owner is read only when the reply holds at least one whole LD record. Only such an
    // answer is cached, so an unknown owner is asked for again next time.
    if (rc == 0 && q->showld_count != 0 && mc->mc_size >= sizeof(showld_id_t) + sizeof(ldsk_t)) {
        owner = q->showld_ldsks[0].l_toc_owner;
        mapaudit_set_ld_toc_owner(ldid, owner);
    }
    mcall_free(mc);
    return owner;
}

uint32_t mapaudit_get_a_lid(const vvol_t *vv, uint64_t blkoff, const vlmap_t *map, uint64_t maplen)
{
    if (vv->v_subdiv == 0 || map == nullptr)
        return NODSK;
    // With a step of 65536, block 200000 falls into entry 3. An offset beyond the map gives NODSK,
    // as do a missing map and a step of 0.
    uint64_t i = blkoff / vv->v_subdiv;
    return i < maplen ? map[i].vlm_ldid : NODSK;
}

uint32_t mapaudit_get_lid(const vvol_t *vv, uint64_t blkoff, int space)
{
    switch (space) {
    case AR_TYPE_SD:
        return mapaudit_get_a_lid(vv, blkoff, sddmap, sddmap_len);
    case AR_TYPE_SD2:
        return mapaudit_get_a_lid(vv, blkoff, sd2dmap, sd2dmap_len);
    case 0:
        // For a thin volume the user map repeats over the address range: with 4 entries of 65536
        // blocks, block 300000 becomes 37856 and falls into entry 0. The two nonzero tests keep
        // the modulo from dividing by 0.
        if ((vv->v_tptype == VV_TPTYPE_TPVV || vv->v_tptype == VV_TPTYPE_TDVV) && vv->v_subdiv != 0 &&
            usrdmap_len != 0)
            blkoff %= static_cast<uint64_t>(vv->v_subdiv) * usrdmap_len;
        return mapaudit_get_a_lid(vv, blkoff, usrdmap, usrdmap_len);
    default:
        return NODSK;
    }
}

// 1 when the LD behind the user address and the LD holding the page have different owners. If
// either LD cannot be found, the page counts as not remote.
int mapaudit_is_rempg(const arg_claim_epg_t *ctx, const vtte_t *e, uint64_t vva)
{
    uint32_t base_lid = mapaudit_get_lid(ctx->ace_bvv, vva, 0);
    if (base_lid == NODSK)
        return 0;
    uint64_t dblk = tte2dblk(e, 0);
    uint32_t sd_lid = NODSK;
    // vt_adm_bid says whether the page lies in SD or SD2 and so which map applies; another value
    // leaves sd_lid at NODSK.
    if (e->vt_adm_bid == SD_ID)
        sd_lid = mapaudit_get_lid(ctx->ace_bvv, dblk, AR_TYPE_SD);
    else if (e->vt_adm_bid == SNP_SD_ID)
        sd_lid = mapaudit_get_lid(ctx->ace_bvv, dblk, AR_TYPE_SD2);
    if (sd_lid == NODSK)
        return 0;
    int base_owner = mapaudit_get_ld_toc_owner(base_lid);
    int sd_owner = mapaudit_get_ld_toc_owner(sd_lid);
    const char *name = ctx->ace_vv->v_name;
    log_info(9, log_fp, "base_lid %d sd_lid %d base_owner %d sd_owner %d vv %.*s vva 0x%llx\n",
             static_cast<int>(base_lid), static_cast<int>(sd_lid), base_owner, sd_owner, MA_NAME_LEN, name,
             static_cast<unsigned long long>(vva));
    if (base_owner == sd_owner)
        return 0;
    log_info(5, log_fp, "VV %.*s (id %d) remote page va 0x%llx base_lid %d sd lid %d base_owner %d sd_owner %d\n",
             MA_NAME_LEN, name, static_cast<int>(ctx->ace_vv->v_id), static_cast<unsigned long long>(vva),
             static_cast<int>(base_lid), static_cast<int>(sd_lid), base_owner, sd_owner);
    return 1;
}

// Clears only the pointers; the records they led to are not freed here.
void mapaudit_index_reset(void)
{
    memset(mvid2vvol, 0, sizeof(mvid2vvol));
    memset(mvid2base, 0, sizeof(mvid2base));
}

void mapaudit_sysmgr_reset(void)
{
    mapaudit_index_reset();
    g_vvs_capacity = 0;
    if (g_ld_owners != nullptr) {
        // The entries came from qor_alloc, so qor_free is passed along to release them with the
        // table. The null afterwards lets mapaudit_ld_owner_init create a new one.
        u_hash_free(g_ld_owners, qor_free);
        g_ld_owners = nullptr;
    }
}
