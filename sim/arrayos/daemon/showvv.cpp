// showvv: the array's volumes as the system manager lists them (all, or those named), a line
// each: id, name, family base, parent, provisioning, copy type and state.
#include <cstdio>
#include <cstring>
#include <string>

#include "qor/mcall.h"
#include "qor/vvol.h"

namespace {

// The store test comes first, so a dedup store shows as "dds" whatever its v_tptype holds.
const char *prov(const vvol_t &v)
{
    if (v.v_dd_store)
        return "dds";
    switch (v.v_tptype) {
    case VV_TPTYPE_FULL:
        return "full";
    case VV_TPTYPE_TPVV:
        return "tpvv";
    case VV_TPTYPE_TDVV:
        return "tdvv";
    default:
        return "?";
    }
}

// A volume without a parent is a base even when v_readonly is set; the flag only tells snapshots
// apart.
std::string copy_type(const vvol_t &v)
{
    if (v.v_parent == NODSK)
        return "base";
    return v.v_readonly ? "ro-snap" : "rw-snap";
}

} // namespace

int main(int argc, char **argv)
{
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        // The bar separates names in the filter text, so no name may hold one. A name of 31
        // characters passes, one of 32 does not.
        if (argv[i][0] == '-' || std::strchr(argv[i], '|') != nullptr || std::strlen(argv[i]) >= 32) {
            std::fprintf(stderr, "usage: showvv [NAME...]\n");
            return 1;
        }
        // The names "a" and "b" become "a|b", which the daemon splits again at the bar.
        filter += (i > 1 ? "|" : "") + std::string(argv[i]);
    }
    std::printf("%5s %-31s %5s %6s %-4s %-7s %s\n", "Id", "Name", "BsId", "Parent", "Prov", "Type", "State");
    uint32_t cursor = 0;
    int listed = 0;
    // Each turn sends a new call with the same filter and the cursor of the last answer. Cursor 0
    // starts the listing and, coming back, ends it.
    do {
        size_t size = sizeof(showvv_t) + (filter.empty() ? 0 : filter.size() + 1);
        mcall_t *call = mcall_alloc(MCVV_SHOW_DIRECT, size);
        auto *s = reinterpret_cast<showvv_t *>(call);
        if (call == nullptr) {
            std::fprintf(stderr, "showvv: no memory\n");
            return 1;
        }
        s->showvv_mapaudit = 1;
        s->showvv_hidden = 1;
        s->showvv_bulkvv = 1;
        s->showvv_tree_chunk = 1;
        s->showvv_noadmstat = 1;
        s->showvv_chunking_count = 0xFFFF;
        s->showvv_cursor_id = cursor;
        if (!filter.empty()) {
            s->showvv_f_field_list[0] = MCS_VV_NAME;
            s->showvv_f_op_list[0] = MCS_FILTER_EQ;
            // The size counts the terminating zero, which the daemon insists on.
            s->showvv_filter_size = static_cast<uint32_t>(filter.size() + 1);
            std::memcpy(s->showvv_vvols, filter.c_str(), filter.size() + 1);
        }
        // The call goes in by address and may come back as another block, so s is taken from it
        // again.
        int status = qorcall_rty_mgmtipc_qfull(&call, 10, 10);
        s = reinterpret_cast<showvv_t *>(call);
        if (status != 0) {
            std::fprintf(stderr, "showvv: %.*s (status %d)\n",
                         static_cast<int>(strnlen(call->mc_ertxt, sizeof call->mc_ertxt)), call->mc_ertxt, status);
            mcall_free(call);
            return 1;
        }
        // The records follow the echoed filter text. The bound on mc_size keeps the loop to whole
        // records when an answer is shorter than its count says.
        size_t at = sizeof(showvv_t) + s->showvv_filter_size;
        for (uint32_t i = 0; i < s->showvv_count && at + sizeof(vvol_t) <= call->mc_size; ++i, at += sizeof(vvol_t)) {
            vvol_t v;
            // Copied out because the filter's length can leave the records unaligned.
            std::memcpy(&v, reinterpret_cast<const uint8_t *>(call) + at, sizeof v);
            char parent[16] = "-";
            if (v.v_parent != NODSK)
                std::snprintf(parent, sizeof parent, "%u", v.v_parent);
            std::printf("%5u %-31.*s %5u %6s %-4s %-7s %s\n", v.v_id, static_cast<int>(strnlen(v.v_name, sizeof v.v_name)),
                        v.v_name, v.v_base, parent, prov(v), copy_type(v).c_str(), v.v_state == 1 ? "normal" : "failed");
            ++listed;
        }
        cursor = s->showvv_cursor_id;
        mcall_free(call);
    } while (cursor != 0);
    std::printf("%d total\n", listed);
    return 0;
}
