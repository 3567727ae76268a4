// arrayos-layouts: every record the tools exchange with the kernel and the system manager, one a
// line: its name, size, command value or opcode, and each field's offset ("168.15-17" for bits 15
// to 17 of the 32-bit word at 168). Only the figures that the tools rely on are printed; with
// --all, also the fields and values this stand-in placed itself, each marked with "*".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qor/arrayos.h"

namespace {

// One printable member of a record, made by the F, OWN and BITS macros below and turned into "
// name=at" by print().
struct Field {
    std::string name;
    // Kept as text because it takes two forms: a plain byte offset from offsetof, or a word and
    // bit range from bits().
    std::string at;
    // Marks a placement that is hidden without --all and starred with it.
    bool own;
};

// One output line before formatting. Records are printed in the order they are pushed, and fields
// in the order they are listed.
struct Record {
    std::string name;
    // Usually sizeof, so it includes trailing padding; a few records take it from a size macro
    // instead.
    size_t size;
    // Empty for records that have no command or opcode of their own, in which case print() leaves
    // it out.
    std::string tag; // "cmd=0x..." or "op=..."
    // Separate from the fields' flags, so a record can hide its command value and still show its
    // offsets.
    bool tag_own;
    std::vector<Field> fields;
};

// Decimal text for sizes, offsets, bit numbers and opcodes; command values go through hex()
// instead.
std::string num(size_t n)
{
    return std::to_string(n);
}

// The bits a bit-field occupies, found by setting it in a zeroed record: "<word offset>.<lo>-<hi>".
template <typename T, typename Set>
std::string bits(Set set)
{
    T rec;
    // The whole object is cleared, padding included, so that the bits found afterwards are those
    // the setter turned on. The cast to void pointer lets memset take any record type without a
    // complaint about its members.
    std::memset(static_cast<void *>(&rec), 0, sizeof rec);
    set(rec);
    // Bit-fields have no address and offsetof cannot take them, so the position is read from the
    // record's raw bytes.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&rec);
    // -1 means no bit seen yet. The setter must turn on at least one bit, since the arithmetic
    // below relies on lo being a real position.
    int lo = -1, hi = -1;
    // Bits are numbered from the least significant bit of each byte upwards, which matches
    // positions within a 32-bit word on a little-endian machine.
    for (size_t i = 0; i < sizeof rec * 8; i++) {
        if (p[i / 8] & (1u << (i % 8))) {
            // The first set bit fixes lo while hi follows to the last one. This gives the field's
            // range because a bit-field's bits are adjacent.
            if (lo < 0)
                lo = static_cast<int>(i);
            hi = static_cast<int>(i);
        }
    }
    // Dividing by 32 and multiplying by 4 gives the byte offset of the word holding the lowest
    // bit. Bits 1359 to 1361 give 1359 / 32 = 42, so word 168, and less 168 * 8 = 1344 they become
    // 15 and 17: "168.15-17".
    size_t word = static_cast<size_t>(lo) / 32 * 4;
    std::string s = num(word) + "." + num(static_cast<size_t>(lo) - word * 8);
    // A one-bit field is written without a range, as in "168.15". The upper bit is counted from
    // the same word as the lower, so a field running into the next word would show a number above
    // 31.
    if (hi != lo)
        s += "-" + num(static_cast<size_t>(hi) - word * 8);
    return s;
}

// Scratch space shared by every call to hex(); the ten characters and terminator of a 32-bit value
// fit easily.
char hex_buf[32];
std::string hex(unsigned v)
{
    std::snprintf(hex_buf, sizeof hex_buf, "0x%08X", v);
    // The return builds a new string from the buffer, which is why two hex() calls can be joined
    // in one tag without the second overwriting the first.
    return hex_buf;
}

// The member's spelling becomes the printed name, so renaming a member in the header changes the
// output. A nested member such as mka_var.mkv_data works too, and prints with its dot.
#define F(T, m) Field{#m, num(offsetof(T, m)), false}
// Same measurement as F, but the field appears only with --all. Choosing between the two decides
// what the default output promises.
#define OWN(T, m) Field{#m, num(offsetof(T, m)), true}
// For bit-fields, where F would not compile. Complementing a member that starts at zero sets every
// bit of it whatever its width, so no mask has to be kept in step with the declaration.
#define BITS(T, m) Field{#m, bits<T>([](T &r) { r.m = ~r.m; }), false}

// Builds the table from the compiler's own sizes and offsets, so a layout change in the headers
// shows up here without an edit. A new member, however, is printed only once it is added to its
// list.
std::vector<Record> records()
{
    std::vector<Record> r;
    // The header at the front of each request. It has no tag, since the command is a value in its
    // io_cmd field and not a property of the header.
    r.push_back({"iohdr_t", sizeof(iohdr_t), "", false,
                 {F(iohdr_t, io_node), F(iohdr_t, io_srcnid), F(iohdr_t, io_prio_flg), F(iohdr_t, io_status),
                  F(iohdr_t, io_cmd), F(iohdr_t, io_total), F(iohdr_t, io_len), F(iohdr_t, io_srctype),
                  F(iohdr_t, io_srcpid), F(iohdr_t, io_sysgen), F(iohdr_t, io_chksum), F(iohdr_t, io_padding),
                  F(iohdr_t, io_async), F(iohdr_t, io_ertxt), F(iohdr_t, io_reserve)}});
    // Tags are assembled here as finished text: "cmd=" with eight hex digits, so that a value of
    // 0x1A2B would read cmd=0x00001A2B.
    r.push_back({"vvssdf_t", sizeof(vvssdf_t), "cmd=" + hex(VVCMD_SSDIFF), false,
                 {F(vvssdf_t, vvssdf_ss1id), F(vvssdf_t, vvssdf_ss2id), F(vvssdf_t, vvssdf_va),
                  F(vvssdf_t, vvssdf_len), F(vvssdf_t, vvssdf_totaldiff), F(vvssdf_t, vvssdf_verbose)}});
    // An untagged entry describes a structure listed for its own layout, with offsets counted from
    // its own start and not from a request around it.
    r.push_back({"vv_gc_reg_t", sizeof(vv_gc_reg_t), "", false,
                 {F(vv_gc_reg_t, vgr_soff), F(vv_gc_reg_t, vgr_bmap), F(vv_gc_reg_t, vgr_nbits),
                  F(vv_gc_reg_t, vgr_first_ind)}});
    r.push_back({"vv_gc_dds_t", sizeof(vv_gc_dds_t), "cmd=" + hex(VVCMD_GC_DDS), false,
                 {F(vv_gc_dds_t, vgd_vid), F(vv_gc_dds_t, vgd_cnt), F(vv_gc_dds_t, vgd_check_tracking),
                  F(vv_gc_dds_t, vgd_freed_cnt), F(vv_gc_dds_t, vgd_regions)}});
    r.push_back({"vv_gc_dds_v2_t", sizeof(vv_gc_dds_v2_t), "cmd=" + hex(VVCMD_GC_DDS_V2), false,
                 {F(vv_gc_dds_v2_t, vgd_vid), F(vv_gc_dds_v2_t, vgd_cnt), F(vv_gc_dds_v2_t, vgd_check_tracking),
                  F(vv_gc_dds_v2_t, vgd_freed_cnt), F(vv_gc_dds_v2_t, vgd_va)}});
    r.push_back({"vv_track_dds_t", sizeof(vv_track_dds_t), "cmd=" + hex(VVCMD_TRACK_DDS), false,
                 {F(vv_track_dds_t, vtd_vid), F(vv_track_dds_t, vtd_nid), F(vv_track_dds_t, vtd_pid),
                  F(vv_track_dds_t, vtd_set), F(vv_track_dds_t, vtd_mem_alloced), F(vv_track_dds_t, vtd_new_refs),
                  F(vv_track_dds_t, vtd_num_wszs)}});
    r.push_back({"vvregion_t", sizeof(vvregion_t), "", false,
                 {F(vvregion_t, sr_start_block), F(vvregion_t, sr_num_blks)}});
    r.push_back({"vvreclaim_t", sizeof(vvreclaim_t), "cmd=" + hex(VVCMD_RECLAIM_OP), false,
                 {F(vvreclaim_t, vr_vvid), F(vvreclaim_t, vr_kern_id), F(vvreclaim_t, vr_op),
                  F(vvreclaim_t, vr_op_sz), F(vvreclaim_t, vr_l2_ub), F(vvreclaim_t, vr_pgs_ub),
                  F(vvreclaim_t, vr_sregion_num), F(vvreclaim_t, vr_sregion)}});
    // A second size for the record above, taken from a macro. With no fields and no tag, its line
    // holds just the name and the number.
    r.push_back({"vvreclaim_t(downer)", VVRECLAIM_DOWNER_SIZE, "", false, {}});
    r.push_back({"vv_dds_t", sizeof(vv_dds_t), "cmd=" + hex(VVCMD_DRAIN_DDC), false, {F(vv_dds_t, vdd_mid)}});
    r.push_back({"vv_defer_ssdel_t", sizeof(vv_defer_ssdel_t), "cmd=" + hex(VVCMD_DEFER_SSDEL), false,
                 {F(vv_defer_ssdel_t, vds_dds_mid), F(vv_defer_ssdel_t, vds_op), F(vv_defer_ssdel_t, vds_snap_mid)}});
    r.push_back({"vv_get_logproc_len_t", sizeof(vv_get_logproc_len_t), "cmd=" + hex(VVCMD_GET_LOGPROC_LEN_V2), false,
                 {F(vv_get_logproc_len_t, vgl_dds_mid), F(vv_get_logproc_len_t, vgl_log_len)}});
    // The only record here whose tag is marked own: its command value needs --all, while its size
    // and offsets are always printed.
    r.push_back({"vv_get_ptbl_t", sizeof(vv_get_ptbl_t), "cmd=" + hex(VVCMD_GET_PTBL), true,
                 {F(vv_get_ptbl_t, vgp_vid), F(vv_get_ptbl_t, vgp_lvl), F(vv_get_ptbl_t, vgp_dbase),
                  F(vv_get_ptbl_t, vgp_my_online), F(vv_get_ptbl_t, vgp_ttes)}});
    r.push_back({"vv_get_ptbl_calc_t", sizeof(vv_get_ptbl_calc_t), "cmd=" + hex(VVCMD_GET_PTBL_CALC), false,
                 {F(vv_get_ptbl_calc_t, vgpc_vid), F(vv_get_ptbl_calc_t, vgpc_cnt),
                  F(vv_get_ptbl_calc_t, vgpc_datasum)}});
    // The size comes from the macro with an argument of 0 instead of sizeof, so the figure follows
    // the macro's definition if that changes.
    r.push_back({"vv_vtte_datasum_t", VTTE_DATASUM_SIZE(0), "", false,
                 {F(vv_vtte_datasum_t, tte_link), F(vv_vtte_datasum_t, tte_offset),
                  F(vv_vtte_datasum_t, tte_cmpcnt), F(vv_vtte_datasum_t, tte_crc)}});
    // One structure serves two commands, so both values go in a single tag separated by a comma.
    // The reply record below does the same with its own pair.
    r.push_back({"vv_next_dds_req_t", sizeof(vv_next_dds_req_t),
                 "cmd=" + hex(VVCMD_SET_NEXT_DDS_REQ) + "," + hex(VVCMD_GET_NEXT_DDS_REQ), false,
                 {F(vv_next_dds_req_t, vnq_dds_mid), F(vv_next_dds_req_t, vnq_dryrun),
                  F(vv_next_dds_req_t, vnq_nowait), F(vv_next_dds_req_t, vnq_force)}});
    r.push_back({"vv_next_dds_rep_t", sizeof(vv_next_dds_rep_t),
                 "cmd=" + hex(VVCMD_SET_NEXT_DDS_REP) + "," + hex(VVCMD_GET_NEXT_DDS_REP), false,
                 {F(vv_next_dds_rep_t, vnr_dds_mid), F(vv_next_dds_rep_t, vnr_dryrun),
                  F(vv_next_dds_rep_t, vnr_status)}});
    // The last two entries reach into mka_var, and their offsets count from the start of
    // mkaccess_t. The mkvar_t entry further down gives the same members from the start of mkvar_t.
    r.push_back({"mkaccess_t", sizeof(mkaccess_t), "cmd=" + hex(VACMD_GET), false,
                 {F(mkaccess_t, mka_var), F(mkaccess_t, mka_var.mkv_data), F(mkaccess_t, mka_var.mkv_name)}});
    r.push_back({"cws_t", sizeof(cws_t), "cmd=" + hex(SCCMD_CLUSTERWAITCHANGE), false,
                 {F(cws_t, cws_online), F(cws_t, cws_master)}});
    r.push_back({"inj_mod_t", sizeof(inj_mod_t), "cmd=" + hex(IJCMD_ADD), false,
                 {F(inj_mod_t, inj), F(inj_mod_t, status)}});

    // From here the tags carry opcodes, printed as "op=" in decimal, where the command values
    // above are hexadecimal.
    r.push_back({"mcall_t", sizeof(mcall_t), "", false,
                 {F(mcall_t, mc_opcode), F(mcall_t, mc_size), F(mcall_t, mc_bufsize), F(mcall_t, mc_status),
                  F(mcall_t, mc_ertxt), F(mcall_t, mc_errinfo), F(mcall_t, mc_callerid),
                  F(mcall_t, mc_domain_info)}});
    r.push_back({"showvv_t", sizeof(showvv_t), "op=" + num(MCVV_SHOW_DIRECT), false,
                 {F(showvv_t, showvv_mapaudit), F(showvv_t, showvv_name), F(showvv_t, showvv_wwn),
                  F(showvv_t, showvv_wwn_re), F(showvv_t, showvv_all), F(showvv_t, showvv_hidden),
                  F(showvv_t, showvv_bulkvv), F(showvv_t, showvv_tree_chunk), F(showvv_t, showvv_noadmstat),
                  F(showvv_t, showvv_f_field_list), F(showvv_t, showvv_f_op_list),
                  F(showvv_t, showvv_chunking_count), F(showvv_t, showvv_cursor_id),
                  F(showvv_t, showvv_filter_size), F(showvv_t, showvv_count), F(showvv_t, showvv_vvols)}});
    r.push_back({"showvv_sliced_t", sizeof(showvv_sliced_t), "op=" + num(MCVV_SHOW_SLICED_DIRECT), false,
                 {F(showvv_sliced_t, showvv_sliced_all), F(showvv_sliced_t, showvv_sliced_hidden),
                  F(showvv_sliced_t, showvv_sliced_bulkvv), F(showvv_sliced_t, showvv_sliced_fdmap),
                  F(showvv_sliced_t, showvv_sliced_tree_chunk), F(showvv_sliced_t, showvv_sliced_s_field_list),
                  F(showvv_sliced_t, showvv_sliced_f_field_list), F(showvv_sliced_t, showvv_sliced_f_op_list),
                  F(showvv_sliced_t, showvv_sliced_chunking_count), F(showvv_sliced_t, showvv_sliced_cursor_id),
                  F(showvv_sliced_t, showvv_sliced_filter_size), F(showvv_sliced_t, showvv_sliced_record_size),
                  F(showvv_sliced_t, showvv_sliced_count), F(showvv_sliced_t, showvv_sliced_data)}});
    r.push_back({"showvvmp_t", sizeof(showvvmp_t), "op=" + num(MCVV_SHOWMP), false,
                 {F(showvvmp_t, showvvmp_name), F(showvvmp_t, showvvmp_wwn), F(showvvmp_t, showvvmp_wwn_re),
                  F(showvvmp_t, showvvmp_mapaudit), F(showvvmp_t, showvvmp_vvol), F(showvvmp_t, showvvmp_usrcnt),
                  F(showvvmp_t, showvvmp_snpcnt), F(showvvmp_t, showvvmp_regmv_usrcnt),
                  F(showvvmp_t, showvvmp_regmv_snpcnt), F(showvvmp_t, showvvmp_count),
                  F(showvvmp_t, showvvmp_hidden), F(showvvmp_t, showvvmp_rgcnt), F(showvvmp_t, showvvmp_vlmaps)}});
    r.push_back({"mcall_ck_notify_t", sizeof(mcall_ck_notify_t), "op=" + num(MCVV_MAPAUDIT_NOTIFY), false,
                 {F(mcall_ck_notify_t, name), F(mcall_ck_notify_t, setnum), F(mcall_ck_notify_t, nid),
                  F(mcall_ck_notify_t, pid), F(mcall_ck_notify_t, starting), F(mcall_ck_notify_t, is_valid),
                  F(mcall_ck_notify_t, fixing), F(mcall_ck_notify_t, manual), F(mcall_ck_notify_t, ondemand),
                  F(mcall_ck_notify_t, mapauditop), F(mcall_ck_notify_t, ss_stats), F(mcall_ck_notify_t, df_stats),
                  F(mcall_ck_notify_t, dd_stats), F(mcall_ck_notify_t, admspace), F(mcall_ck_notify_t, sname),
                  F(mcall_ck_notify_t, taskid), F(mcall_ck_notify_t, loglvl), F(mcall_ck_notify_t, recpdid),
                  F(mcall_ck_notify_t, recpdch)}});
    r.push_back({"upd_ss_stats_t", sizeof(upd_ss_stats_t), "", false, {F(upd_ss_stats_t, uss_space)}});
    r.push_back({"defrag_stats_t", sizeof(defrag_stats_t), "", false,
                 {F(defrag_stats_t, dfs_tot_free_mb), F(defrag_stats_t, dfs_chosen_dfg_mb),
                  F(defrag_stats_t, dfs_dfg_ioctl_mb), F(defrag_stats_t, dfs_fail_dfg_ioctl),
                  F(defrag_stats_t, dfs_qfull_dfg_ioctl), F(defrag_stats_t, dfs_tot_dfg_ioctl),
                  F(defrag_stats_t, dfs_l2_dfg_cand), F(defrag_stats_t, dfs_l2_part_dfg),
                  F(defrag_stats_t, dfs_l2_full_dfg), F(defrag_stats_t, dfs_l2_free_pct)}});
    r.push_back({"dd_scan_stats_t", sizeof(dd_scan_stats_t), "", false,
                 {F(dd_scan_stats_t, dss_flags), F(dd_scan_stats_t, dss_unique_crcs),
                  F(dd_scan_stats_t, dss_num_dttes), F(dd_scan_stats_t, dss_num_sttes),
                  F(dd_scan_stats_t, dss_num_zttes), F(dd_scan_stats_t, dss_blks_freed)}});
    r.push_back({"task_appendstatus_t", sizeof(task_appendstatus_t), "op=" + num(MC_STARTTASK_APPEND), false,
                 {F(task_appendstatus_t, tsk_append_taskid), F(task_appendstatus_t, tsk_append_update),
                  F(task_appendstatus_t, tsk_curr_step), F(task_appendstatus_t, tsk_max_step),
                  F(task_appendstatus_t, tsk_append_text)}});
    // Two opcodes share this layout, listed with a comma as for the paired commands.
    r.push_back({"showld_id_t", sizeof(showld_id_t), "op=" + num(MCLD_SHOW_ID) + "," + num(MCLD_SHOW_ID_DIRECT), false,
                 {F(showld_id_t, showld_id), F(showld_id_t, showld_count), F(showld_id_t, showld_ldsks)}});
    // The name and id are marked own, so by default only the two l_toc fields appear, though the
    // size covers the whole structure.
    r.push_back({"ldsk_t", sizeof(ldsk_t), "", false,
                 {OWN(ldsk_t, l_name), OWN(ldsk_t, l_id), F(ldsk_t, l_toc_owner), F(ldsk_t, l_toc_backup)}});
    r.push_back({"mc_startup_t", sizeof(mc_startup_t), "op=" + num(MC_STARTUP), false,
                 {F(mc_startup_t, rw), F(mc_startup_t, startup_mode), F(mc_startup_t, pfail_on),
                  F(mc_startup_t, err)}});
    r.push_back({"mcnet_status_t", sizeof(mcnet_status_t), "op=" + num(MCNET_STATUS), false,
                 {F(mcnet_status_t, nms_if_count), F(mcnet_status_t, nms_if)}});
    r.push_back({"mcnet_if_t", sizeof(mcnet_if_t), "", false, {F(mcnet_if_t, active_if)}});
    r.push_back({"mvar_t", sizeof(mvar_t), "", false, {F(mvar_t, mvar_var)}});
    r.push_back({"varlist_t", sizeof(varlist_t), "", false, {F(varlist_t, vlst_count), F(varlist_t, vlst_defs)}});
    r.push_back({"mc_ddgi_t", sizeof(mc_ddgi_t), "", false,
                 {F(mc_ddgi_t, tsgi_inj_point_num), F(mc_ddgi_t, tsgi_action_num), F(mc_ddgi_t, tsgi_buffer)}});
    r.push_back({"mc_ddmi_t", sizeof(mc_ddmi_t), "", false, {F(mc_ddmi_t, tsai_inj), F(mc_ddmi_t, tsai_status)}});

    r.push_back({"mkdef_t", sizeof(mkdef_t), "", false,
                 {F(mkdef_t, mkd_addr), F(mkdef_t, mkd_name), F(mkdef_t, mkd_desc), F(mkdef_t, mkd_lolim),
                  F(mkdef_t, mkd_hilim), F(mkdef_t, mkd_setfunc), F(mkdef_t, mkd_getfunc),
                  F(mkdef_t, mkd_disable_reset), F(mkdef_t, mkd_id), F(mkdef_t, mkd_default)}});
    r.push_back({"mkvar_t", sizeof(mkvar_t), "", false, {F(mkvar_t, mkv_data), F(mkvar_t, mkv_name)}});
    r.push_back({"qor_inj_ifc", sizeof(qor_inj_ifc), "", false,
                 {F(qor_inj_ifc, inj_module), F(qor_inj_ifc, inj_type), F(qor_inj_ifc, inj_frequency),
                  F(qor_inj_ifc, inj_recurring), F(qor_inj_ifc, inj_id), F(qor_inj_ifc, inj_action),
                  F(qor_inj_ifc, inj_action_name), F(qor_inj_ifc, inj_point), F(qor_inj_ifc, inj_point_name),
                  F(qor_inj_ifc, inj_hit_count), F(qor_inj_ifc, inj_name), F(qor_inj_ifc, inj_value),
                  F(qor_inj_ifc, inj_node_mask), F(qor_inj_ifc, inj_device), F(qor_inj_ifc, inj_device_name),
                  F(qor_inj_ifc, inj_device_id), F(qor_inj_ifc, inj_status), F(qor_inj_ifc, inj_op),
                  F(qor_inj_ifc, inj_lpid), F(qor_inj_ifc, inj_dpid), F(qor_inj_ifc, inj_scsistat),
                  F(qor_inj_ifc, inj_sense), F(qor_inj_ifc, inj_asc), F(qor_inj_ifc, inj_ascq),
                  F(qor_inj_ifc, inj_cdb), F(qor_inj_ifc, inj_expire), F(qor_inj_ifc, inj_reset),
                  F(qor_inj_ifc, inj_text_buf), F(qor_inj_ifc, inj_device_offset),
                  F(qor_inj_ifc, inj_device_count), F(qor_inj_ifc, inj_ref_cnt)}});
    // The link and context members show only with --all. The common members are not repeated here;
    // their offsets are listed under qor_inj_ifc.
    r.push_back({"qor_inj_t", sizeof(qor_inj_t), "", false,
                 {F(qor_inj_t, inj_module), OWN(qor_inj_t, inj_context), OWN(qor_inj_t, inj_next)}});
    r.push_back({"inj_descr_ifc", sizeof(inj_descr_ifc), "", false,
                 {F(inj_descr_ifc, id), F(inj_descr_ifc, name), F(inj_descr_ifc, description)}});
    r.push_back({"inj_point", sizeof(inj_point), "", false,
                 {F(inj_point, ifc_point), F(inj_point, ip_validate_func), F(inj_point, ip_triggered)}});
    r.push_back({"inj_action", sizeof(inj_action), "", false,
                 {F(inj_action, ifc_action), F(inj_action, ia_validate_func), F(inj_action, ia_action),
                  F(inj_action, ia_cleanup)}});

    // Four members are bit-fields and go through BITS; vt_addr_hi is an ordinary member and has a
    // plain offset.
    r.push_back({"vtte_t", sizeof(vtte_t), "", false,
                 {BITS(vtte_t, vt_type), BITS(vtte_t, vt_flags), BITS(vtte_t, vt_adm_bid), BITS(vtte_t, vt_addr_lo),
                  F(vtte_t, vt_addr_hi)}});
    // Own and relied-on fields are mixed in listing order, so the default line skips some members
    // and gaps between its offsets do not mean padding.
    r.push_back({"vvol_t", sizeof(vvol_t), "", false,
                 {F(vvol_t, v_name), F(vvol_t, v_id), F(vvol_t, v_master), F(vvol_t, v_state),
                  BITS(vvol_t, v_mapaudit), BITS(vvol_t, v_visited), F(vvol_t, v_parent), F(vvol_t, v_rochild),
                  F(vvol_t, v_rwchild), F(vvol_t, v_base), F(vvol_t, v_l1ptp), F(vvol_t, v_create_time),
                  OWN(vvol_t, v_readonly), OWN(vvol_t, v_started), OWN(vvol_t, v_dd_store),
                  OWN(vvol_t, v_stale_sv), OWN(vvol_t, v_tptype), OWN(vvol_t, v_subdiv), OWN(vvol_t, v_ss_tskid),
                  F(vvol_t, v_virtsize), OWN(vvol_t, v_usr), OWN(vvol_t, v_snp), OWN(vvol_t, v_tp),
                  OWN(vvol_t, v_elroot), OWN(vvol_t, v_shared_vvid), OWN(vvol_t, v_shared_cpg),
                  F(vvol_t, v_kern_id), F(vvol_t, v_next), F(vvol_t, v_last_ddscant), F(vvol_t, v_gc_runs)}});
    r.push_back({"vlmap_t", sizeof(vlmap_t), "", false,
                 {F(vlmap_t, vlm_ldid), F(vlmap_t, vlm_ldoff), F(vlmap_t, vlm_length), F(vlmap_t, vlm_vvoff),
                  F(vlmap_t, vlm_next)}});
    r.push_back({"mo_dlist_t", sizeof(mo_dlist_t), "", false, {F(mo_dlist_t, next), F(mo_dlist_t, prev)}});
    r.push_back({"atomic_t", sizeof(atomic_t), "", false, {F(atomic_t, counter)}});
    return r;
}

// Records no tool places: printed only with --all.
std::vector<Record> own_records()
{
    // Every field is marked own as well, so with --all each figure on this line has a star.
    return {{"cstate_t", sizeof(cstate_t), "", true,
             {OWN(cstate_t, cs_mynode), OWN(cstate_t, cs_master), OWN(cstate_t, cs_online), OWN(cstate_t, cs_state),
              OWN(cstate_t, cs_node_incns), OWN(cstate_t, cs_node_recn), OWN(cstate_t, cs_recn_mask),
              OWN(cstate_t, cs_cp_type), OWN(cstate_t, cs_start_time), OWN(cstate_t, cs_upgr_state),
              OWN(cstate_t, cs_upgr_group)}}};
}

// Assembles the line before printing it. own_record stars the size, a separate matter from the
// marks on the tag and on each field.
void print(const Record &rec, bool all, bool own_record)
{
    std::string line = rec.name + " " + num(rec.size) + (own_record ? "*" : "");
    // An own tag is dropped entirely by default. With --all it is printed with a star, so a tag
    // "cmd=0x00000001" becomes "cmd=0x00000001*".
    if (!rec.tag.empty() && (all || !rec.tag_own))
        line += " " + rec.tag + (rec.tag_own ? "*" : "");
    for (const Field &f : rec.fields) {
        // Skipped fields leave no trace in the default output, so a reader of it cannot tell that
        // they exist.
        if (f.own && !all)
            continue;
        // A field x at offset 8 gives " x=8", or " x=8*" when it is own.
        line += " " + f.name + "=" + f.at + (f.own ? "*" : "");
    }
    std::printf("%s\n", line.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    // The option is recognised only as the first argument, and argv[1] is read only once argc
    // shows that it is there.
    bool all = argc > 1 && std::strcmp(argv[1], "--all") == 0;
    // Anything beyond a lone --all is refused with status 2 before any record is printed, so
    // standard output stays empty on a usage error.
    if (argc > 2 || (argc == 2 && !all)) {
        std::fprintf(stderr, "usage: arrayos-layouts [--all]\n");
        return 2;
    }
    // These records get no star on their size, even with --all; only their own tags and fields are
    // starred.
    for (const Record &rec : records())
        print(rec, all, false);
    // The extra records come last, so --all adds lines after the usual ones and leaves their order
    // unchanged.
    if (all) {
        for (const Record &rec : own_records())
            print(rec, all, true);
    }
    return 0;
}
