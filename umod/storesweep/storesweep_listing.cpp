// The system manager's two volume listings, the id filters they take and the volume-id hash.
#include <cstdio>
#include <cstring>

#include "storesweep.h"

namespace {

// The terminating NUL is counted and sent along. With MCS_FILTER_DISABLED the text is not read, so
// filter may then be null.
size_t filter_len(uint32_t filter_op, const char *filter)
{
    return filter_op != MCS_FILTER_DISABLED ? std::strlen(filter) + 1 : 0;
}

// A reply whose counts run past its own end is a failed call: its values are never read.
int bad_reply(const char *func, const char *what, const mcall_t *call, uint32_t count)
{
    // Sets the exit code and the error record together, as the other failures of the two listings
    // do; freeing the call is left to the caller.
    exit_code = SS_EXIT_SYSMGR;
    record_error(func, "Sysmgr %s failed with: a reply of %u bytes cannot hold %u records\n", what, call->mc_size,
                 count);
    return TE_INVAL;
}

} // namespace

// Fetches one page of a single field of the volumes. Callers start with *cursor 0 and pass back
// the value returned for the next page. On success *data is a new buffer of *count records that
// the caller owns; on failure cursor, count and data are left untouched.
int send_show_mcall_sliced_bulk(uint32_t *cursor, uint32_t *count, uint32_t filter_op, uint32_t filter_field,
                                const char *filter, uint32_t sliced_field, void **data, int bulk)
{
    static const char kFunc[] = "send_show_mcall_sliced";
    size_t flen = filter_len(filter_op, filter);
    // The filter text travels directly behind the fixed header, hence the extra flen bytes.
    mcall_t *call = ss_mcall_alloc(MCVV_SHOW_SLICED_DIRECT, sizeof(showvv_sliced_t) + flen);
    auto *q = reinterpret_cast<showvv_sliced_t *>(call);
    q->showvv_sliced_count = 0;
    q->showvv_sliced_hidden = 1;
    q->showvv_sliced_tree_chunk = 1;
    q->showvv_sliced_bulkvv = bulk ? 1 : 0;
    q->showvv_sliced_cursor_id = *cursor;
    if (filter_op != MCS_FILTER_DISABLED) {
        q->showvv_sliced_f_op_list[0] = filter_op;
        q->showvv_sliced_f_field_list[0] = filter_field;
        std::memcpy(q->showvv_sliced_data, filter, flen);
    }
    q->showvv_sliced_filter_size = static_cast<uint32_t>(flen);
    q->showvv_sliced_s_field_list[0] = sliced_field;
    uint32_t sent_cursor = *cursor;

    // The call is passed by address and may come back as a different buffer, so q has to be
    // derived again before the reply is read.
    int status = qormcall(&call);
    q = reinterpret_cast<showvv_sliced_t *>(call);
    if (status != 0) {
        exit_code = SS_EXIT_SYSMGR;
        record_error(kFunc, "Sysmgr MCVV_SHOW_SLICED_DIRECT failed with: %.*s\n", MC_ERTXT_LEN, call->mc_ertxt);
        mcall_free(call);
        return status;
    }
    uint32_t n = q->showvv_sliced_count, rsize = q->showvv_sliced_record_size;
    // An empty reply means that there are no volumes only when it answers the first request. With
    // a later cursor it is an ordinary empty page, returned as 0 with a count of 0.
    if (n == 0 && sent_cursor == 0) {
        exit_code = SS_EXIT_NOVOLS;
        record_error(kFunc, "No volumes to check.\n");
        mcall_free(call);
        return 1;
    }
    // The records lie behind the header and the filter area, whose size is taken from the reply.
    // The sums are 64-bit: 65536 records of 65536 bytes would wrap to 0 in 32 bits and pass the
    // check below.
    uint64_t head = sizeof(showvv_sliced_t) + static_cast<uint64_t>(q->showvv_sliced_filter_size);
    uint64_t bytes = static_cast<uint64_t>(n) * rsize;
    // Id fields are read as an array of uint32_t, so another record size would misplace each value
    // after the first.
    bool ids = sliced_field == MCS_VV_ID || sliced_field == MCS_VV_BSID;
    if (head + bytes > call->mc_size || (n > 0 && ids && rsize != sizeof(uint32_t))) {
        status = bad_reply(kFunc, "MCVV_SHOW_SLICED_DIRECT", call, n);
        mcall_free(call);
        return status;
    }
    *data = nullptr;
    // With no records, or with a record size of 0, *data stays null.
    if (bytes != 0) {
        *data = ss_alloc(bytes);
        std::memcpy(*data, reinterpret_cast<const uint8_t *>(call) + head, bytes);
    }
    *count = n;
    *cursor = q->showvv_sliced_cursor_id;
    mcall_free(call);
    return 0;
}

// Fetches one page of whole volume records and appends it to *vvs, so repeated calls with the
// returned cursor gather the full list in one array. *capacity and *count must describe that array
// on entry. A failure leaves the records gathered so far, and the cursor, as they were.
int send_show_mcall_bulk(uint32_t *cursor, uint32_t filter_op, uint32_t filter_field, const char *filter, vvol_t **vvs,
                         int *capacity, int *count, int bulk)
{
    static const char kFunc[] = "send_show_mcall";
    size_t flen = filter_len(filter_op, filter);
    mcall_t *call = ss_mcall_alloc(MCVV_SHOW_DIRECT, sizeof(showvv_t) + flen);
    auto *q = reinterpret_cast<showvv_t *>(call);
    q->showvv_mapaudit = 1;
    q->showvv_count = 0;
    q->showvv_noadmstat = 1;
    q->showvv_hidden = 1;
    q->showvv_bulkvv = bulk ? 1 : 0;
    q->showvv_tree_chunk = 1;
    q->showvv_chunking_count = 0xFFFF;
    q->showvv_cursor_id = *cursor;
    if (filter_op != MCS_FILTER_DISABLED) {
        q->showvv_f_op_list[0] = filter_op;
        q->showvv_f_field_list[0] = filter_field;
        std::memcpy(q->showvv_vvols, filter, flen);
    }
    q->showvv_filter_size = static_cast<uint32_t>(flen);
    uint32_t sent_cursor = *cursor;

    int status = qormcall(&call);
    q = reinterpret_cast<showvv_t *>(call);
    if (status != 0) {
        exit_code = SS_EXIT_SYSMGR;
        record_error(kFunc, "Sysmgr MCVV_SHOW_DIRECT failed with: %.*s\n", MC_ERTXT_LEN, call->mc_ertxt);
        mcall_free(call);
        return status;
    }
    uint32_t n = q->showvv_count;
    if (n == 0 && sent_cursor == 0) {
        exit_code = SS_EXIT_NOVOLS;
        record_error(kFunc, "No volumes to check.\n");
        mcall_free(call);
        return 1;
    }
    uint64_t head = sizeof(showvv_t) + static_cast<uint64_t>(q->showvv_filter_size);
    // Two limits: the records must lie inside the reply, and the grown array must stay below
    // INT32_MAX bytes. The second also keeps total within an int. Were a record 1000 bytes, the
    // list could hold 2147483 of them.
    if (head + static_cast<uint64_t>(n) * sizeof(vvol_t) > call->mc_size ||
        static_cast<uint64_t>(*count) + n > INT32_MAX / sizeof(vvol_t)) {
        status = bad_reply(kFunc, "MCVV_SHOW_DIRECT", call, n);
        mcall_free(call);
        return status;
    }
    int total = *count + static_cast<int>(n);
    // Grows to exactly the needed size. The array may move, so pointers into it, such as those
    // stored by build_vv_hash, are usable only if taken after the last page.
    if (*capacity < total) {
        *vvs = static_cast<vvol_t *>(ss_realloc(*vvs, sizeof(vvol_t) * static_cast<size_t>(total)));
        *capacity = total;
    }
    std::memcpy(*vvs + *count, reinterpret_cast<const uint8_t *>(call) + head, sizeof(vvol_t) * n);
    // The sender's pointer means nothing here; the counters are hung on it later.
    for (int i = *count; i < total; i++)
        (*vvs)[i].v_next = nullptr;
    *count = total;
    *cursor = q->showvv_cursor_id;
    mcall_free(call);
    return 0;
}

// The usual entry, with bulk set to 1; a caller that needs 0 uses the _bulk form directly.
int send_show_mcall_sliced(uint32_t *cursor, uint32_t *count, uint32_t filter_op, uint32_t filter_field,
                           const char *filter, uint32_t sliced_field, void **data)
{
    return send_show_mcall_sliced_bulk(cursor, count, filter_op, filter_field, filter, sliced_field, data, 1);
}

int send_show_mcall(uint32_t *cursor, uint32_t filter_op, uint32_t filter_field, const char *filter, vvol_t **vvs,
                    int *capacity, int *count)
{
    return send_show_mcall_bulk(cursor, filter_op, filter_field, filter, vvs, capacity, count, 1);
}

// Joins the ids with '|': 7 and 42 are written as "7|42|", and the last bar is then replaced by
// the NUL, giving "7|42". A count of 0 gives an empty string. The caller owns the result.
char *build_id_filter(const uint32_t *ids, uint32_t count)
{
    // 12 characters an id: up to 10 digits and the '|'.
    char *filter = static_cast<char *>(ss_alloc(12 * static_cast<size_t>(count) + 1));
    size_t at = 0;
    for (uint32_t i = 0; i < count; i++)
        at += static_cast<size_t>(std::snprintf(filter + at, 13, "%u|", ids[i]));
    filter[at > 0 ? at - 1 : 0] = '\0';
    return filter;
}

// ---------------------------------------------------------------------------------------------
// The volume-id hash

namespace {

unsigned vid_hash_on_id_func(const void *node, unsigned nbuckets)
{
    return static_cast<const vid_hash_node_t *>(node)->vhn_vid % nbuckets;
}

// Tells only equal (0) from different (1); it gives no order. Like the bucket function it reads
// nothing but vhn_vid.
int vid_hash_on_id_comp(const void *a, const void *b)
{
    return static_cast<const vid_hash_node_t *>(a)->vhn_vid != static_cast<const vid_hash_node_t *>(b)->vhn_vid;
}

} // namespace

// The nodes point into vvs and do not copy the records, so the array must neither move nor be
// freed while the hash is in use.
u_hash_t *build_vv_hash(vvol_t *vvs, int count)
{
    u_hash_t *hash = u_hash_init(SS_VID_BUCKETS, vid_hash_on_id_func, vid_hash_on_id_comp);
    if (hash == nullptr)
        qor_panic("storesweep: no memory for the volume hash");
    for (int i = 0; i < count; i++) {
        auto *node = static_cast<vid_hash_node_t *>(ss_alloc(sizeof(vid_hash_node_t)));
        node->vhn_vid = vvs[i].v_id;
        node->vhn_vv = &vvs[i];
        if (hash_add(hash, node) != 0)
            qor_free(node); // a second record of one id: the first stays
    }
    return hash;
}

// Returns null for an unknown id and for a hash that was not built. The record found still belongs
// to the array behind the hash.
vvol_t *find_vv(uint32_t id, u_hash_t *hash)
{
    if (hash == nullptr)
        return nullptr;
    // A key on the stack with just the id is enough, because both callbacks look at that field
    // alone.
    vid_hash_node_t key{};
    key.vhn_vid = id;
    auto *node = static_cast<vid_hash_node_t *>(hash_find(hash, &key));
    return node != nullptr ? node->vhn_vv : nullptr;
}

// Frees the hash node only; the volume record it points to is part of the caller's array.
void vid_del_hash_entry(void *node)
{
    qor_free(node);
}
