// The volumes of a run from the system manager: the store lookup, the dedup group's volumes and
// the list of all stores.
#include <cstdio>
#include <cstring>

#include "storesweep.h"

namespace {

// The array is taken by reference so that sizeof gives its 16 bytes, enough for the ten digits of
// the largest id.
void id_text(uint32_t id, char (&text)[16])
{
    std::snprintf(text, sizeof text, "%u", id);
}

// The records of the ids (released here) from full listings repeated until the cursor is back at
// 0, into an array made for that many; on a failure nothing is handed back.
int records_of(void *ids, uint32_t nids, vvol_t **vvs, int *capacity, int *count)
{
    char *filter = build_id_filter(static_cast<const uint32_t *>(ids), nids);
    qor_free(ids);
    int cap = static_cast<int>(nids), cnt = 0;
    // Room for one record is asked for even with no ids, so the allocation is never of size zero.
    auto *arr = static_cast<vvol_t *>(ss_alloc(sizeof(vvol_t) * (nids > 0 ? nids : 1)));
    uint32_t cursor = 0;
    int status;
    // The test comes after the call because a cursor of 0 both starts a listing and marks its end.
    do {
        status = send_show_mcall(&cursor, MCS_FILTER_EQ, MCS_VV_ID, filter, &arr, &cap, &cnt);
    } while (status == 0 && cursor != 0);
    qor_free(filter);
    if (status != 0) {
        log_info(3, "send_show_mcall returned status %d\n", status);
        qor_free(arr);
        arr = nullptr;
        cap = cnt = 0;
    }
    *vvs = arr;
    *capacity = cap;
    *count = cnt;
    return status;
}

} // namespace

// Index -1 stands for the store, so one loop tests it and its volumes alike. The first one whose
// state is not 1 or whose mapaudit is not 0 is logged and ends the check.
int all_vvs_normal(const vvol_t *store, const vvol_t *ddcs, int count)
{
    for (int i = -1; i < count; i++) {
        const vvol_t *v = i < 0 ? store : &ddcs[i];
        if (v->v_state != 1 || v->v_mapaudit != 0) {
            log_info(3, "%s: vv %.*s id %d state %d mapaudit %d\n", __func__, SS_NAME_LEN, v->v_name,
                     static_cast<int>(v->v_id), v->v_state, static_cast<int>(v->v_mapaudit));
            return 0;
        }
    }
    return 1;
}

// Must run on fresh records before alloc_vv_structs and release_ddc_list, which take a non-null
// v_next for an allocated statistics block.
void init_ddc_vvs(vvol_t *vvs, int count)
{
    for (int i = 0; i < count; i++) {
        vvs[i].v_visited = 0;
        vvs[i].v_next = nullptr;
    }
}

// Hangs a per_vv_stats_t on each record's v_next, keeping one that is already there;
// release_ddc_list frees them.
void alloc_vv_structs(vvol_t *vvs, int count)
{
    for (int i = 0; i < count; i++) {
        if (vvs[i].v_next == nullptr)
            vvs[i].v_next = ss_alloc(sizeof(per_vv_stats_t));
    }
}

// Works in two steps: the ids of the volumes whose group is store_id, then their full records. On
// success the caller owns *vvs. If the first step fails the outputs are left untouched.
int get_ddc_vvs(uint32_t store_id, vvol_t **vvs, int *capacity, int *count)
{
    char store[16];
    id_text(store_id, store);
    uint32_t cursor = 0, nids = 0;
    void *ids = nullptr;
    int status = send_show_mcall_sliced(&cursor, &nids, MCS_FILTER_EQ, MCS_VV_DDGRP, store, MCS_VV_ID, &ids);
    if (status != 0) {
        log_info(3, "Second send_show_mcall_sliced returned status %d\n", status);
        return status;
    }
    status = records_of(ids, nids, vvs, capacity, count);
    if (status != 0)
        return status;
    log_info(5, "Found %d vvs\n", static_cast<int>(nids));
    init_ddc_vvs(*vvs, *count);
    return 0;
}

// Takes count before capacity, the reverse of get_ddc_vvs. Finding no stores is a success with a
// null list and a count of 0.
int get_dds_vvs(vvol_t **vvs, int *count, int *capacity)
{
    *vvs = nullptr;
    *count = 0;
    *capacity = 0;
    uint32_t cursor = 0, nids = 0;
    void *ids = nullptr;
    int status = send_show_mcall_sliced(&cursor, &nids, MCS_FILTER_EQ, MCS_VV_TPTYPE, "share", MCS_VV_BSID, &ids);
    if (status != 0 || nids == 0) {
        qor_free(ids);
        return status;
    }
    status = records_of(ids, nids, vvs, capacity, count);
    log_info(3, "%s: count %d ars %d s %d\n", __func__, *count, *capacity, status);
    return status;
}

// Refreshes the store's record and, unless check_only is set, replaces the volume list in cur_dds.
// A known name is used ahead of a known id. Returns 0 when done, 1 when some volume is not normal,
// or the failing call's status.
int get_vv_info(int check_only)
{
    dds_vv_inst_t *d = cur_dds;
    uint32_t id;
    int status;

    if (d->dvi_flags & DVI_NAME_KNOWN) {
        uint32_t cursor = 0, n = 0;
        void *ids = nullptr;
        status = send_show_mcall_sliced(&cursor, &n, MCS_FILTER_EQ, MCS_VV_NAME, d->dvi_dds_name, MCS_VV_BSID, &ids);
        if (status != 0) {
            log_info(3, "send_show_mcall_sliced returned status %d\n", status);
            if (exit_code == SS_EXIT_NOVOLS)
                log_info(0, "DDS %s does not exist\n", d->dvi_dds_name);
            return status;
        }
        std::memcpy(&id, ids, sizeof id); // the listing gives at least one value to a first request
        qor_free(ids);
    } else if (d->dvi_flags & DVI_ID_KNOWN) {
        id = d->dvi_dds_vvid;
    } else {
        log_info(3, "Neither mid nor name of dds supplied\n");
        exit_code = SS_EXIT_PTBL;
        return SS_EXIT_PTBL;
    }

    char filter[16];
    id_text(id, filter);
    auto *rec = static_cast<vvol_t *>(ss_alloc(sizeof(vvol_t)));
    int cap = 1, cnt = 0;
    uint32_t cursor = 0;
    status = send_show_mcall(&cursor, MCS_FILTER_EQ, MCS_VV_ID, filter, &rec, &cap, &cnt);
    if (status != 0) {
        log_info(3, "send_show_mcall for dds returned status %d\n", status);
        qor_free(rec);
        return status;
    }
    // The old record goes only once the new one has arrived, so a failed lookup leaves the
    // previous one in place.
    qor_free(d->dvi_dds_vv);
    d->dvi_dds_vv = rec;
    d->dvi_dds_vvid = rec->v_id;
    if (!(d->dvi_flags & DVI_NAME_KNOWN))
        qor_strncpy(d->dvi_dds_name, rec->v_name, SS_NAME_LEN);
    // With both flags set, a later call looks the store up by name again.
    d->dvi_flags = DVI_NAME_KNOWN | DVI_ID_KNOWN;

    // One fetch is both tested and kept, so that no volume can change state between the test
    // and the list the scans walk.
    vvol_t *ddcs = nullptr;
    int dcap = 0, dcnt = 0;
    status = get_ddc_vvs(d->dvi_dds_vvid, &ddcs, &dcap, &dcnt);
    if (status != 0)
        return status;
    if (!all_vvs_normal(d->dvi_dds_vv, ddcs, dcnt)) {
        qor_free(ddcs);
        return 1;
    }
    if (check_only) {
        qor_free(ddcs);
        return 0;
    }
    // The old list, its hash and its statistics must go before the fields are overwritten, or
    // nothing would point to them any more. From here cur_dds owns ddcs.
    free_prev_vv_structs();
    d->dvi_all_vvs = ddcs;
    d->dvi_all_vv_arrsz = dcap;
    d->dvi_all_vvcnt = dcnt;
    d->dvi_vid_hash = build_vv_hash(ddcs, dcnt);
    // Reads the list through cur_dds, so the fields above must be filled in first.
    dump_vv_info();
    alloc_vv_structs(ddcs, dcnt);
    return 0;
}

// Compares addresses, not ids, so a copy of a record gives -1.
int get_vvind(const vvol_t *vv)
{
    const dds_vv_inst_t *d = cur_dds;
    for (int i = 0; i < d->dvi_all_vvcnt; i++) {
        if (&d->dvi_all_vvs[i] == vv)
            return i;
    }
    return -1;
}

void release_ddc_list(dds_vv_inst_t *d)
{
    if (d->dvi_vid_hash != nullptr)
        u_hash_free(d->dvi_vid_hash, vid_del_hash_entry);
    d->dvi_vid_hash = nullptr;
    // The statistics blocks are reachable only through the records, so they are freed before the
    // array. The fields are then cleared so that a later call finds an empty list.
    for (int i = 0; i < d->dvi_all_vvcnt; i++)
        qor_free(d->dvi_all_vvs[i].v_next);
    qor_free(d->dvi_all_vvs);
    d->dvi_all_vvs = nullptr;
    d->dvi_all_vvcnt = 0;
    d->dvi_all_vv_arrsz = 0;
}

void free_prev_vv_structs(void)
{
    release_ddc_list(cur_dds);
}

void dump_vv_info(void)
{
    const dds_vv_inst_t *d = cur_dds;
    log_info(3, "dds_vv id:    %d\n", static_cast<int>(d->dvi_dds_vvid));
    log_info(3, "dds_vv name:  %s\n", d->dvi_dds_name);
    log_info(3, "dds_vv size:  0x%llx\n", static_cast<unsigned long long>(d->dvi_dds_vv->v_virtsize));
    for (int i = 0; i < d->dvi_all_vvcnt; i++) {
        const vvol_t *v = &d->dvi_all_vvs[i];
        // Has no newline because dump_tte ends the line with the entry's details.
        log_info(3, "VV %d: Id %d Name %.*s ", i, static_cast<int>(v->v_id), SS_NAME_LEN, v->v_name);
        dump_tte(&v->v_l1ptp);
    }
}
