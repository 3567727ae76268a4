// The management-call server "SWEEPR<node>" and the tunables it serves.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "storesweep.h"
#include "storesweep_env.h"
#include "storesweep_mcall.h"

// Answers management calls for this node and holds the tunables they read and change. A server
// registers under the node's name, and storesweep_mcall_process takes each message, picks a
// handler from mdisp_table by the opcode's distance from MC_SWEEPR0_FIRST, and replies with
// whatever message *call points to afterwards. A handler may therefore edit the call in place or
// put another message there. The tunables are plain globals, reached by name through the addresses
// in qor_dvar_table.
int32_t loglevel = 3;
int32_t max_concurrent_scans = 1;
int32_t dds_gc_req_gap = 300;
int32_t gc_log_threshold_gb = 1024;
int32_t gc_allowed_nodes = 255;
int32_t dry_run_gc_cnt = 10;
int32_t serial_ddc_scan = 0;
int32_t enable_log_len_check = 1;

namespace {

// A row of the table. The texts fill their 48 bytes, without a terminating zero when they are
// that long (the platform reads at most 48).
mkdef_t dvar(int32_t *addr, const char *name, const char *desc, uint32_t lo, uint32_t hi)
{
    // The copies below take only the characters of each text, so the zeros that pad a short name
    // or description come from this initialisation.
    mkdef_t row{};
    row.mkd_addr = addr;
    std::memcpy(row.mkd_name, name, std::min(std::strlen(name), sizeof row.mkd_name));
    std::memcpy(row.mkd_desc, desc, std::min(std::strlen(desc), sizeof row.mkd_desc));
    row.mkd_lolim = lo;
    row.mkd_hilim = hi;
    row.mkd_id = NOT_IN_TOC_ID;
    return row;
}

// The variables are signed 32-bit: a high limit above 2147483647 would let a value in that
// reads back negative (every run dry, or backlogged).
const uint32_t kSignedMax = 2147483647u;

} // namespace

// The array has one element more than QOR_DVAR_COUNT, for the all-zero closing row, which a
// listing does not send. A new tunable needs the constant raised too: with too many rows the table
// does not compile, and with too large a constant zero rows fall inside the counted part.
mkdef_t qor_dvar_table[QOR_DVAR_COUNT + 1] = {
    dvar(&loglevel, "loglevel", "Output with this log level", 0, 20),
    dvar(&max_concurrent_scans, "max_concurrent_scans", "Number of active GC runs at the same time", 0, 20),
    dvar(&dds_gc_req_gap, "dds_gc_req_gap", "Number of seconds to wait between GC runs", 0, kSignedMax),
    dvar(&gc_log_threshold_gb, "gc_log_threshold_gb", "Stop processing if log pages beyond this GB", 0, kSignedMax),
    dvar(&gc_allowed_nodes, "gc_allowed_nodes", "Mask of nodes on which we can run GC", 0, 255),
    dvar(&dry_run_gc_cnt, "dry_run_gc_cnt", "Run GC in dryrun mode every dry_run_gc_cnt times", 1, kSignedMax),
    dvar(&serial_ddc_scan, "serial_ddc_scan", "Scan the ddcs serially", 0, 1),
    dvar(&enable_log_len_check, "enable_log_len_check", "Enable checking of log processing q len", 0, 1),
    mkdef_t{},
};
const int qor_dvar_count = QOR_DVAR_COUNT;

void storesweep_init_dvars(void)
{
    // The platform's reset restores what a table held at its first use: use it before the
    // command line sets loglevel, so that a reset gives the built-in values.
    mkvar_t v;
    char reason[128];
    // Value and text are thrown away; the call matters only as the table's first use.
    qor_mkvar_get(qor_dvar_table, "loglevel", &v, reason);
}

// Nine rows for one number, in the order of their opcodes. FIRST and LAST are markers without a
// handler, so a call with one of them is answered as unsupported. The handlers are the same in
// each block; only the opcodes differ.
#define SS_MDISP_BLOCK(n)                                                                           \
    {MC_SWEEPR##n##_FIRST, nullptr}, {MC_DVA##n##_GET, mcall_dvar_get}, {MC_DVA##n##_SET, mcall_dvar_set},   \
        {MC_DVA##n##_LIST, mcall_dvar_list}, {MC_DVA##n##_RESET, mcall_dvar_reset},                          \
        {MC_SWEEPR##n##_GETINJ, mcall_storesweep_getinj}, {MC_SWEEPR##n##_ADDINJ, mcall_storesweep_addinj},  \
        {MC_SWEEPR##n##_RSTINJ, mcall_storesweep_rstinj}, {MC_SWEEPR##n##_LAST, nullptr}

// The position of a row is its key: block 1 starts at index 9, so its GET row at index 10 must
// have the opcode MC_SWEEPR0_FIRST + 10. A row out of place would run another opcode's handler,
// which is what the asserts in storesweep_mcall_svr look for before the name is registered.
const mchdlr_disp_storesweep_t mdisp_table[SS_MDISP_CNT] = {
    SS_MDISP_BLOCK(0), SS_MDISP_BLOCK(1), SS_MDISP_BLOCK(2), SS_MDISP_BLOCK(3),
    SS_MDISP_BLOCK(4), SS_MDISP_BLOCK(5), SS_MDISP_BLOCK(6), SS_MDISP_BLOCK(7),
};

namespace {

// A call shorter than the body its opcode carries: refused before a field is read.
bool short_call(mcall_t *call, size_t need)
{
    if (call->mc_size >= need)
        return false;
    // The text goes into the call's own header, because the refused call itself is sent back as
    // the reply.
    std::snprintf(call->mc_ertxt, sizeof call->mc_ertxt, "Call of %u bytes, opcode %u takes %zu", call->mc_size,
                  call->mc_opcode, need);
    return true;
}

// The variable's name from a call, terminated whatever the caller sent.
void var_name(const mvar_t *m, char (&name)[MKVAR_NAME_LEN + 1])
{
    // The field is copied whole, so a name that uses all MKVAR_NAME_LEN bytes is kept and the
    // extra byte holds its terminator.
    std::memcpy(name, m->mvar_var.mkv_name, MKVAR_NAME_LEN);
    name[MKVAR_NAME_LEN] = '\0';
}

} // namespace

// Answers in place: the value goes into mvar_var of the same message and an error text into its
// header. The lookup uses a copy of the name, since the name lies in the very field that receives
// the result.
int mcall_dvar_get(mcall_t **call)
{
    if (short_call(*call, sizeof(mvar_t)))
        return SS_MC_BADCALL;
    auto *m = reinterpret_cast<mvar_t *>(*call);
    char name[MKVAR_NAME_LEN + 1];
    var_name(m, name);
    return qor_mkvar_get(qor_dvar_table, name, &m->mvar_var, m->mvar_hdr.mc_ertxt);
}

int mcall_dvar_set(mcall_t **call)
{
    if (short_call(*call, sizeof(mvar_t)))
        return SS_MC_BADCALL;
    auto *m = reinterpret_cast<mvar_t *>(*call);
    char name[MKVAR_NAME_LEN + 1];
    var_name(m, name);
    return qor_mkvar_set(qor_dvar_table, name, m->mvar_var.mkv_data, m->mvar_hdr.mc_ertxt);
}

// Nothing in the call's body is read, so there is no length to check. The values that come back
// are those the table held when storesweep_init_dvars first used it.
int mcall_dvar_reset(mcall_t **)
{
    qor_mkvar_reset(qor_dvar_table);
    return 0;
}

int send_varlist(mcall_t **call, const mkdef_t *table, int count)
{
    if (mcall_invlen(*call, sizeof(varlist_t)))
        return SS_MC_BADCALL;
    mcall_reply_t reply;
    int status = init_reply(&reply, sizeof(varlist_t), sizeof(mkdef_t));
    if (status != 0)
        return status;
    for (int i = 0; i < count; i++) {
        // The buffer grows only when full. If it cannot, the partial reply is freed here and *call
        // is still the request, which then carries the status back.
        if (reply.mr_count == reply.mr_room && (status = grow_reply(&reply)) != 0) {
            qor_free(reply.mr_buf);
            return status;
        }
        std::memcpy(MCALL_REPLY_ELEM(&reply, reply.mr_count), &table[i], sizeof(mkdef_t));
        reply.mr_count++;
    }
    return data(0, reply.mr_count, call, &reply);
}

int mcall_dvar_list(mcall_t **call)
{
    return send_varlist(call, qor_dvar_table, qor_dvar_count);
}

int mcall_storesweep_getinj(mcall_t **call)
{
    int points = get_inj_point_num(), actions = get_inj_action_num();
    size_t size = sizeof(mc_ddgi_t) + sizeof(inj_point) * points + sizeof(inj_action) * actions;
    mcall_t *reply = mcall_alloc((*call)->mc_opcode, size);
    if (reply == nullptr)
        qor_panic("storesweep: no memory for %zu bytes", size);
    auto *g = reinterpret_cast<mc_ddgi_t *>(reply);
    g->tsgi_inj_point_num = static_cast<uint32_t>(points);
    g->tsgi_action_num = static_cast<uint32_t>(actions);
    // The records hold pointers and the buffer sits at an offset of 1156: copied in bytes.
    std::vector<inj_point> p(static_cast<size_t>(points));
    std::vector<inj_action> a(static_cast<size_t>(actions));
    get_inj_points(p.data());
    get_inj_actions(a.data());
    std::memcpy(g->tsgi_buffer, p.data(), sizeof(inj_point) * p.size());
    // The actions follow the points without a gap: with 3 points they start 3 * sizeof(inj_point)
    // into the buffer, so a reader needs tsgi_inj_point_num to find them.
    std::memcpy(g->tsgi_buffer + sizeof(inj_point) * p.size(), a.data(), sizeof(inj_action) * a.size());
    // The request can go only now that its opcode has been copied to the reply; pointers to it are
    // dead from here on.
    mcall_free(*call);
    *call = reply;
    return 0;
}

// Two results go back: the returned 0 says that the call was handled, while tsai_status in the
// body holds what register_inj returned. A client has to look at both.
int mcall_storesweep_addinj(mcall_t **call)
{
    if (short_call(*call, sizeof(mc_ddmi_t)))
        return SS_MC_BADCALL;
    auto *m = reinterpret_cast<mc_ddmi_t *>(*call);
    qor_print("Adding error injection.\n");
    m->tsai_status = static_cast<uint32_t>(register_inj(&m->tsai_inj));
    return 0;
}

// As with adding, the outcome of remove_inj is in tsai_status and not in the returned status.
int mcall_storesweep_rstinj(mcall_t **call)
{
    if (short_call(*call, sizeof(mc_ddmi_t)))
        return SS_MC_BADCALL;
    auto *m = reinterpret_cast<mc_ddmi_t *>(*call);
    qor_print("Resetting error injection.\n");
    m->tsai_status = static_cast<uint32_t>(remove_inj(&m->tsai_inj));
    return 0;
}

void storesweep_mcall_process(mgmtipc_msg_t *msg, int, mcall_t **call, void *)
{
    // The table index below relies on this range check: an opcode outside it would read past
    // mdisp_table.
    if (mcall_check_inputs(msg, *call, MC_SWEEPR0_FIRST, MC_SWEEPR7_LAST) != 0)
        return;
    mcall_t *in = get_ph(msg);
    // Emptied so that a successful reply carries no text left by the caller; the caller's id is
    // terminated before the log entry is written.
    in->mc_ertxt[0] = '\0';
    in->mc_callerid[sizeof in->mc_callerid - 1] = '\0';
    mcall_logentry(0, in, 0);

    uint32_t opcode = (*call)->mc_opcode;
    const mchdlr_disp_storesweep_t &entry = mdisp_table[opcode - MC_SWEEPR0_FIRST];
    int status;
    if (entry.md_func != nullptr) {
        status = entry.md_func(call);
    } else {
        std::snprintf((*call)->mc_ertxt, sizeof (*call)->mc_ertxt, "Unsupported opcode %d", static_cast<int>(opcode));
        status = SS_MC_BADCALL;
    }
    // Read again from *call, since the handler may have freed the request and put its reply there,
    // as mcall_storesweep_getinj does.
    mcall_t *hdr = *call;
    hdr->mc_status = static_cast<uint32_t>(status);
    SS_ASSERT(hdr->mc_size >= sizeof (*hdr));
    // The length is given in units of 64 bytes, rounded up: 128 bytes give 2 and 129 give 3.
    mgmtipc_reply(msg->mm_id, status, 1, static_cast<const void *>(hdr), static_cast<uint32_t>((hdr->mc_size + 63) / 64));
    mcall_logentry(1, hdr, status);
}

void storesweep_mcall_svr(void)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", "SWEEPR", cluster_my_node_id());
    for (unsigned i = 0; i < SS_MDISP_CNT; i++)
        SS_ASSERT(mdisp_table[i].md_opcode == i + MC_SWEEPR0_FIRST);
    // Until the system manager can be reached the name cannot be registered: try again each
    // second; any other refusal (the name held by another process) ends the server.
    for (int tries = 0;; tries++) {
        int status = mcall_start_server(name, 1, 10, storesweep_mcall_process, nullptr, nullptr, nullptr);
        if (status != TE_IOERR) {
            log_info(0, "%s: mcall_start_server %s returned %d\n", __func__, name, status);
            return;
        }
        // Only the first failed try is logged, or a long wait would add a line at every retry.
        if (tries == 0)
            log_info(5, "%s: mcall_start_server %s returned %d, trying again\n", __func__, name, status);
        storesweep_sleep(SS_STEP_SECS);
    }
}
