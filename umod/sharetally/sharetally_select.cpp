// The volumes of a run: their records from the system manager, and whether each may be estimated.
#include <cstring>
#include <set>
#include <string>

#include "sharetally.h"

namespace sharetally {

namespace {

// "a|b|c": every name followed by '|', the last one replaced by the terminating zero.
std::string name_filter()
{
    std::string f;
    for (const char *n : vvlist)
        f.append(n).push_back('|');
    if (!f.empty())
        f.pop_back();
    return f;
}

} // namespace

int get_vv_info()
{
    // A name given twice is one volume: estimated once.
    std::set<std::string> seen;
    std::vector<const char *> once;
    for (const char *n : vvlist) {
        if (!seen.insert(n).second) {
            log_info(2, "VV %s given more than once\n", n);
            continue;
        }
        once.push_back(n);
    }
    vvlist = once;
    vvlstcnt = static_cast<unsigned>(vvlist.size());

    // The ids of the named volumes. The volume's own id: asking for its base's would estimate
    // another volume in its place.
    std::string names = name_filter();
    uint32_t cursor = 0, count = 0;
    void *data = nullptr;
    int status = send_show_mcall_sliced_bulk(&cursor, &count, MCS_FILTER_EQ, MCS_VV_NAME, names.c_str(), MCS_VV_ID,
                                             &data, 0);
    if (status != 0)
        return status;
    char *ids = build_id_filter(static_cast<const uint32_t *>(data), count);
    qor_free(data);

    int capacity = static_cast<int>(vvlstcnt);
    vvs = static_cast<vvol_t *>(ss_alloc(sizeof(vvol_t) * static_cast<size_t>(capacity)));
    vvcnt = 0;
    cursor = 0;
    do {
        status = send_show_mcall_bulk(&cursor, MCS_FILTER_EQ, MCS_VV_ID, ids, &vvs, &capacity, &vvcnt, 0);
        if (status == 0 && vvcnt > ST_MAX_VVS) {
            record_error(__func__, "The system manager returned %d volumes for %u names\n", vvcnt, vvlstcnt);
            status = 1;
        }
    } while (status == 0 && cursor != 0);
    qor_free(ids);
    if (capacity > static_cast<int>(vvlstcnt))
        vvlstcnt = static_cast<unsigned>(capacity);
    if (status == 0)
        vid_hash = build_vv_hash(vvs, vvcnt);
    return status;
}

int check_vv_validity()
{
    // A name the system manager does not know has no record: it is named, rather than the
    // zeroed record left in its place.
    std::set<std::string> known;
    for (int i = 0; i < vvcnt; i++)
        known.emplace(vvs[i].v_name, strnlen(vvs[i].v_name, sizeof vvs[i].v_name));
    for (const char *n : vvlist) {
        if (known.count(n) == 0) {
            log_info(2, "VV %s does not exist\n", n);
            return 1;
        }
    }
    for (int i = 0; i < vvcnt; i++) {
        const vvol_t *v = &vvs[i];
        log_info(7, "Checkvv_status: Checking VV: %s\n", v->v_name);
        if (v->v_state != 1) {
            log_info(2, "VV %s is not in normal state\n", v->v_name);
            return 1;
        }
        if (!v->v_started) {
            log_info(2, "VV %s is not started\n", v->v_name);
            return 1;
        }
        bool thin = v->v_tptype == VV_TPTYPE_TPVV || v->v_tptype == VV_TPTYPE_TDVV;
        bool shares = v->v_parent == NODSK && v->v_shared_cpg != -1 && v->v_shared_cpg != -2;
        if (!thin || shares || v->v_dd_store) {
            log_info(2, "VV %s is not a TPVV\n", v->v_name);
            return 1;
        }
        // The scan tokens are one per node 0 to 7.
        if (v->v_master > ST_MAX_MASTER) {
            log_info(2, "VV %s has no valid master node %d\n", v->v_name, v->v_master);
            return 1;
        }
        // A snapshot is walked over its base's size, so its base must be in the run.
        if (v->v_parent != NODSK && find_vv(v->v_base, vid_hash) == nullptr) {
            log_info(2, "VV %s: base vv id %d not in the list\n", v->v_name, static_cast<int>(v->v_base));
            return 1;
        }
    }
    return 0;
}

} // namespace sharetally
