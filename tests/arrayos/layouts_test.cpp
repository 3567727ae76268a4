// The platform headers' records against the figures the tools were written for: arrayos-layouts'
// output line by line, the constants, where the stand-in placed fields of its own, and the bits
// of a page-table entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "qor/arrayos.h"

// Both functions are defined in a source compiled as C, so C linkage is needed for the names to
// match at link time. No header declares them: the signatures are repeated here by hand and must
// change together with the definitions. This one returns the four bytes at offset 168 of a zeroed
// vvol_t in which the C code has set v_mapaudit to 5 and v_visited to 1.
extern "C" unsigned arrayos_c_flag_word(void);
// Takes an index instead of a type: 0 is vvol_t, 1 showvvmp_t, 2 vv_get_ptbl_t and 3
// mcall_ck_notify_t. Any other index yields 0, which no real record size can equal, so a wrong
// index shows up as a mismatch.
extern "C" size_t arrayos_c_size(int which);

namespace {

// Written out from the record descriptions: sizes, command values or opcodes, offsets.
const char kExpectedLayouts[] = R"(iohdr_t 592 io_node=0 io_srcnid=1 io_prio_flg=2 io_status=4 io_cmd=8 io_total=12 io_len=16 io_srctype=20 io_srcpid=24 io_sysgen=28 io_chksum=32 io_padding=36 io_async=40 io_ertxt=48 io_reserve=560
vvssdf_t 632 cmd=0xC05612E1 vvssdf_ss1id=592 vvssdf_ss2id=596 vvssdf_va=600 vvssdf_len=608 vvssdf_totaldiff=616 vvssdf_verbose=624
vv_gc_reg_t 272 vgr_soff=0 vgr_bmap=8 vgr_nbits=264 vgr_first_ind=268
vv_gc_dds_t 139876 cmd=0xC0561404 vgd_vid=592 vgd_cnt=596 vgd_check_tracking=600 vgd_freed_cnt=604 vgd_regions=612
vv_gc_dds_v2_t 612 cmd=0xC056142B vgd_vid=592 vgd_cnt=596 vgd_check_tracking=600 vgd_freed_cnt=604 vgd_va=612
vv_track_dds_t 621 cmd=0xC0561403 vtd_vid=592 vtd_nid=596 vtd_pid=597 vtd_set=601 vtd_mem_alloced=605 vtd_new_refs=613 vtd_num_wszs=617
vvregion_t 16 sr_start_block=0 sr_num_blks=8
vvreclaim_t 4744 cmd=0xC05612F5 vr_vvid=592 vr_kern_id=600 vr_op=608 vr_op_sz=616 vr_l2_ub=624 vr_pgs_ub=632 vr_sregion_num=640 vr_sregion=648
vvreclaim_t(downer) 808
vv_dds_t 596 cmd=0xC056141D vdd_mid=592
vv_defer_ssdel_t 608 cmd=0xC056142D vds_dds_mid=592 vds_op=596 vds_snap_mid=600
vv_get_logproc_len_t 600 cmd=0xC056142C vgl_dds_mid=592 vgl_log_len=596
vv_get_ptbl_t 16994 vgp_vid=592 vgp_lvl=596 vgp_dbase=600 vgp_my_online=608 vgp_ttes=610
vv_get_ptbl_calc_t 600 cmd=0xC0561428 vgpc_vid=592 vgpc_cnt=596 vgpc_datasum=600
vv_vtte_datasum_t 28 tte_link=0 tte_offset=16 tte_cmpcnt=24 tte_crc=28
vv_next_dds_req_t 608 cmd=0xC056141E,0xC0561420 vnq_dds_mid=592 vnq_dryrun=596 vnq_nowait=600 vnq_force=604
vv_next_dds_rep_t 604 cmd=0xC056141F,0xC0561421 vnr_dds_mid=592 vnr_dryrun=596 vnr_status=600
mkaccess_t 648 cmd=0xC0561347 mka_var=592 mka_var.mkv_data=592 mka_var.mkv_name=596
cws_t 600 cmd=0xC05613A1 cws_online=592 cws_master=596
inj_mod_t 1104 cmd=0xC0561324 inj=592 status=1096
mcall_t 1148 mc_opcode=0 mc_size=4 mc_bufsize=8 mc_status=12 mc_ertxt=16 mc_errinfo=528 mc_callerid=856 mc_domain_info=888
showvv_t 2830 op=72 showvv_mapaudit=1148 showvv_name=1149 showvv_wwn=1181 showvv_wwn_re=1189 showvv_all=1197 showvv_hidden=1201 showvv_bulkvv=1205 showvv_tree_chunk=1206 showvv_noadmstat=1210 showvv_f_field_list=1214 showvv_f_op_list=2014 showvv_chunking_count=2814 showvv_cursor_id=2818 showvv_filter_size=2822 showvv_count=2826 showvv_vvols=2830
showvv_sliced_t 3588 op=74 showvv_sliced_all=1148 showvv_sliced_hidden=1152 showvv_sliced_bulkvv=1156 showvv_sliced_fdmap=1160 showvv_sliced_tree_chunk=1164 showvv_sliced_s_field_list=1168 showvv_sliced_f_field_list=1968 showvv_sliced_f_op_list=2768 showvv_sliced_chunking_count=3568 showvv_sliced_cursor_id=3572 showvv_sliced_filter_size=3576 showvv_sliced_record_size=3580 showvv_sliced_count=3584 showvv_sliced_data=3588
showvvmp_t 7505 op=77 showvvmp_name=1148 showvvmp_wwn=1180 showvvmp_wwn_re=1188 showvvmp_mapaudit=1196 showvvmp_vvol=1197 showvvmp_usrcnt=7461 showvvmp_snpcnt=7465 showvvmp_regmv_usrcnt=7477 showvvmp_regmv_snpcnt=7481 showvvmp_count=7493 showvvmp_hidden=7497 showvvmp_rgcnt=7501 showvvmp_vlmaps=7505
mcall_ck_notify_t 1512 op=71 name=1148 setnum=1180 nid=1184 pid=1192 starting=1200 is_valid=1201 fixing=1202 manual=1203 ondemand=1204 mapauditop=1208 ss_stats=1216 df_stats=1240 dd_stats=1400 admspace=1448 sname=1460 taskid=1492 loglvl=1496 recpdid=1500 recpdch=1504
upd_ss_stats_t 24 uss_space=0
defrag_stats_t 160 dfs_tot_free_mb=0 dfs_chosen_dfg_mb=24 dfs_dfg_ioctl_mb=48 dfs_fail_dfg_ioctl=72 dfs_qfull_dfg_ioctl=84 dfs_tot_dfg_ioctl=96 dfs_l2_dfg_cand=108 dfs_l2_part_dfg=120 dfs_l2_full_dfg=132 dfs_l2_free_pct=144
dd_scan_stats_t 48 dss_flags=0 dss_unique_crcs=8 dss_num_dttes=16 dss_num_sttes=24 dss_num_zttes=32 dss_blks_freed=40
task_appendstatus_t 2188 op=404 tsk_append_taskid=1148 tsk_append_update=1152 tsk_curr_step=1156 tsk_max_step=1160 tsk_append_text=1164
showld_id_t 1160 op=598,43 showld_id=1148 showld_count=1152 showld_ldsks=1160
ldsk_t 536 l_toc_owner=94 l_toc_backup=95
mc_startup_t 91360 op=4 rw=1148 startup_mode=1152 pfail_on=1156 err=1220
mcnet_status_t 1276 op=547 nms_if_count=1272 nms_if=1276
mcnet_if_t 56 active_if=36
mvar_t 1200 mvar_var=1148
varlist_t 1152 vlst_count=1148 vlst_defs=1152
mc_ddgi_t 1156 tsgi_inj_point_num=1148 tsgi_action_num=1152 tsgi_buffer=1156
mc_ddmi_t 1680 tsai_inj=1152 tsai_status=1672
mkdef_t 144 mkd_addr=0 mkd_name=8 mkd_desc=56 mkd_lolim=104 mkd_hilim=108 mkd_setfunc=112 mkd_getfunc=120 mkd_disable_reset=128 mkd_id=132 mkd_default=136
mkvar_t 52 mkv_data=0 mkv_name=4
qor_inj_ifc 504 inj_module=0 inj_type=1 inj_frequency=4 inj_recurring=8 inj_id=12 inj_action=16 inj_action_name=20 inj_point=52 inj_point_name=56 inj_hit_count=88 inj_name=92 inj_value=124 inj_node_mask=128 inj_device=132 inj_device_name=164 inj_device_id=196 inj_status=200 inj_op=204 inj_lpid=208 inj_dpid=212 inj_scsistat=216 inj_sense=217 inj_asc=218 inj_ascq=219 inj_cdb=220 inj_expire=224 inj_reset=228 inj_text_buf=232 inj_device_offset=488 inj_device_count=496 inj_ref_cnt=500
qor_inj_t 520 inj_module=0
inj_descr_ifc 188 id=0 name=4 description=36
inj_point 208 ifc_point=0 ip_validate_func=192 ip_triggered=200
inj_action 216 ifc_action=0 ia_validate_func=192 ia_action=200 ia_cleanup=208
vtte_t 8 vt_type=0.0-2 vt_flags=0.3-8 vt_adm_bid=0.9-11 vt_addr_lo=0.12-31 vt_addr_hi=4
vvol_t 6264 v_name=0 v_id=68 v_master=96 v_state=114 v_mapaudit=168.15-17 v_visited=168.20 v_parent=184 v_rochild=188 v_rwchild=192 v_base=196 v_l1ptp=208 v_create_time=228 v_virtsize=248 v_kern_id=440 v_next=4904 v_last_ddscant=6000 v_gc_runs=6016
vlmap_t 32 vlm_ldid=0 vlm_ldoff=4 vlm_length=8 vlm_vvoff=12 vlm_next=24
mo_dlist_t 16 next=0 prev=8
atomic_t 4 counter=0
)";

// Runs the layouts program through the shell and returns what it wrote to standard output. The
// arguments are pasted into the command line as they are, so a redirection such as 2>/dev/null
// works inside them. An empty string comes back both when the program printed nothing and when
// popen failed.
std::string run(const std::string &args)
{
    // ARRAYOS_LAYOUTS has to expand to something a std::string can be built from, naming the
    // program to run.
    std::string cmd = std::string(ARRAYOS_LAYOUTS) + " " + args;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buf[4096];
    size_t n;
    // Appending by count rather than as a C string keeps whatever fread delivered, including a
    // short last block. The loop ends when fread returns 0, at end of output or on a read error.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for the child to end. Its exit status is dropped, so the tests judge the
    // program by its text alone.
    pclose(p);
    return out;
}

// Splits at newlines. A final newline adds no empty entry: "a\nb\n" gives two lines, and so does
// "a\nb". Empty lines in the middle are kept and would shift the comparison by index.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// Each expected line holds a record name, its size, then cmd or op values and name=offset items. A
// bit-field is written as the offset of its word, a dot and its bit or bit range:
// v_mapaudit=168.15-17 is bits 15 to 17 of the word at byte 168. The order of the records and of
// the items on a line counts, since whole lines are compared.
TEST(Layouts, EveryRecordMatchesItsDescription)
{
    std::vector<std::string> want = lines(kExpectedLayouts), got = lines(run(""));
    // The fatal check comes first because the loop indexes both vectors with the size of one.
    // Inside the loop the checks are non-fatal, so one run reports every line that differs.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(want[i], got[i]);
}

// Marked items end in an asterisk. Taking them out must give back the plain output exactly, which
// ties the two modes of the program together without a second table of expected text.
TEST(Layouts, AllAddsOnlyMarkedFields)
{
    // With --all every line of the plain output reappears once the marked items are taken out.
    std::vector<std::string> plain = lines(run("")), all = lines(run("--all"));
    // There must be strictly more lines, because --all also prints whole records that the plain
    // output leaves out. This also keeps all[i] in range below. The comparison goes by index, so
    // the additional records have to come after the plain ones.
    ASSERT_GT(all.size(), plain.size());
    for (size_t i = 0; i < plain.size(); i++) {
        std::istringstream words(all[i]);
        std::string w, stripped;
        // Extraction skips runs of blanks and never yields an empty word, so back() has a
        // character to look at. The kept words are joined again by single spaces. For example
        // "vv_get_ptbl_t 16994 cmd=0xC0561401* vgp_vid=592" becomes "vv_get_ptbl_t 16994
        // vgp_vid=592", as the plain line begins.
        while (words >> w) {
            if (w.back() == '*')
                continue;
            stripped += (stripped.empty() ? "" : " ") + w;
        }
        EXPECT_EQ(plain[i], stripped);
    }
    // The loop above would accept marked items of any content, so these three pin one of each
    // kind: a command value, a field offset and a record whose size itself is marked.
    EXPECT_NE(std::string::npos, run("--all").find("vv_get_ptbl_t 16994 cmd=0xC0561401* "));
    EXPECT_NE(std::string::npos, run("--all").find(" v_snp=264* "));
    EXPECT_NE(std::string::npos, run("--all").find("cstate_t 96* "));
    // An unknown option must leave standard output empty. The redirection keeps any message on
    // standard error out of the test log, as popen captures standard output only.
    EXPECT_EQ("", run("--bogus 2>/dev/null"));
}

// A run of bytes from at up to, but not including, at + size. The name serves only the failure
// message.
struct Span {
    const char *name;
    size_t at, size;
};

// sizeof does not evaluate its operand, so the null pointer is never followed. Neither offsetof
// nor sizeof accepts a bit-field, so the macro cannot be used for v_mapaudit or v_visited.
#define SPAN(T, m) Span{#m, offsetof(T, m), sizeof(((T *)nullptr)->m)}

// Checks that no two of the listed vvol_t fields share bytes. The list is kept by hand: a field
// added to the record is covered only once it is entered here.
TEST(Layouts, VolumeFieldsOfOurOwnSitInFreeBytes)
{
    // The "flags" entry is written out because v_mapaudit and v_visited are bit-fields sharing the
    // four-byte word at 168. That word stands in the list as one span.
    std::vector<Span> s = {
        SPAN(vvol_t, v_name), SPAN(vvol_t, v_id), SPAN(vvol_t, v_master), SPAN(vvol_t, v_state),
        Span{"flags", 168, 4}, SPAN(vvol_t, v_parent), SPAN(vvol_t, v_rochild), SPAN(vvol_t, v_rwchild),
        SPAN(vvol_t, v_base), SPAN(vvol_t, v_l1ptp), SPAN(vvol_t, v_create_time), SPAN(vvol_t, v_readonly),
        SPAN(vvol_t, v_started), SPAN(vvol_t, v_dd_store), SPAN(vvol_t, v_stale_sv), SPAN(vvol_t, v_tptype),
        SPAN(vvol_t, v_subdiv), SPAN(vvol_t, v_ss_tskid), SPAN(vvol_t, v_virtsize), SPAN(vvol_t, v_usr),
        SPAN(vvol_t, v_snp), SPAN(vvol_t, v_tp), SPAN(vvol_t, v_elroot), SPAN(vvol_t, v_shared_vvid),
        SPAN(vvol_t, v_shared_cpg), SPAN(vvol_t, v_kern_id), SPAN(vvol_t, v_next), SPAN(vvol_t, v_last_ddscant),
        SPAN(vvol_t, v_gc_runs),
    };
    // After sorting by offset it is enough to compare neighbours: if each span ends no later than
    // the next one starts, no two spans anywhere in the list can overlap.
    std::sort(s.begin(), s.end(), [](const Span &a, const Span &b) { return a.at < b.at; });
    // Touching spans are allowed, hence less-or-equal. v_snp starts at 264 and takes 24 bytes, so
    // the field after it may start at 288 but not at 287.
    for (size_t i = 1; i < s.size(); i++)
        EXPECT_LE(s[i - 1].at + s[i - 1].size, s[i].at) << s[i - 1].name << " overlaps " << s[i].name;
    // With no overlaps, the span that starts last also ends last, so this one check keeps the
    // whole list inside the record.
    EXPECT_LE(s.back().at + s.back().size, sizeof(vvol_t));
    // Eight bytes per element and 24 in total fix v_snp at three elements.
    EXPECT_EQ(8u, sizeof(((vvol_t *)nullptr)->v_snp[0]));
    EXPECT_EQ(24u, sizeof(((vvol_t *)nullptr)->v_snp));
}

// Several of these limits also explain record sizes in the table above. vv_gc_dds_t is 612 +
// VGD_MAX_REGIONS * 272 = 612 + 512 * 272 = 139876 bytes, vvreclaim_t is 648 + VR_MAX_REGIONS * 16
// = 648 + 256 * 16 = 4744, and vv_get_ptbl_t is 610 + PTBL_ENTRIES * 8 = 610 + 2048 * 8 = 16994.
// Changing a limit therefore changes a layout as well.
TEST(Layouts, Constants)
{
    // long long holds signed and 32-bit unsigned constants alike, so signedness is checked too: a
    // NODSK defined as the int -2 would not equal 0xFFFFFFFE. VLM_HOLE is a pointer and goes
    // through uintptr_t. The size macros add a tail to a fixed part: 612 + 3 * 8 = 636 and 28 + 64
    // * 4 = 284. The MC_SWEEPR opcodes run in blocks of nine: 665 + 9 = 674 starts block 1 and 665
    // + 7 * 9 = 728 starts block 7.
    struct Row {
        const char *name;
        long long value, want;
    } rows[] = {
        {"NODSK", NODSK, 0xFFFFFFFE}, {"MAX_NODES", MAX_NODES, 8}, {"TE_PASS", TE_PASS, 0},
        {"TE_FAIL", TE_FAIL, 1}, {"TE_QFULL", TE_QFULL, 23}, {"MO_NODE_DOWN", MO_NODE_DOWN, 37},
        {"VT_INV", VT_INV, 0}, {"VT_DTTE", VT_DTTE, 1}, {"VT_MPG", VT_MPG, 2}, {"VT_DPTP", VT_DPTP, 3},
        {"VT_DCOW", VT_DCOW, 4}, {"VT_STTE", VT_STTE, 5}, {"VT_MAX", VT_MAX, 6}, {"VT_BAD", VT_BAD, 7},
        {"VT_ZERO_BID", VT_ZERO_BID, 7}, {"VT_ZERO_ADDR_LO", VT_ZERO_ADDR_LO, 0xABCDE},
        {"VT_ZERO_ADDR_HI", VT_ZERO_ADDR_HI, 0xFEFEFE}, {"VLM_HOLE", (long long)(uintptr_t)VLM_HOLE, 0xfeedbeef},
        {"VRSD_HOLD_L2", VRSD_HOLD_L2, 0}, {"VRSD_DEFRAG_L2", VRSD_DEFRAG_L2, 1},
        {"VRSD_SYNC_RECLAIM_SD", VRSD_SYNC_RECLAIM_SD, 104}, {"VRSD_SYNC_RECLAIM_SD2", VRSD_SYNC_RECLAIM_SD2, 105},
        {"VRSD_SYNC_REFILL_SD", VRSD_SYNC_REFILL_SD, 106}, {"VRSD_SYNC_REFILL_SD2", VRSD_SYNC_REFILL_SD2, 107},
        {"VRSD_CLEAN_L1X", VRSD_CLEAN_L1X, 108}, {"VRSD_GET_DOWNER", VRSD_GET_DOWNER, 109},
        {"VV_SSDEL_DEFER_SET", VV_SSDEL_DEFER_SET, 0}, {"VV_SSDEL_DEFER_RESET", VV_SSDEL_DEFER_RESET, 1},
        {"VV_SSDEL_INCR", VV_SSDEL_INCR, 2}, {"VV_SSDEL_DECR", VV_SSDEL_DECR, 3},
        {"VGD_MAX_REGIONS", VGD_MAX_REGIONS, 512}, {"VGD_V2_MAX_ADDRS", VGD_V2_MAX_ADDRS, 16384},
        {"VV_GC_DDS_V2_SIZE(3)", (long long)VV_GC_DDS_V2_SIZE(3), 636}, {"VR_MAX_REGIONS", VR_MAX_REGIONS, 256},
        {"VGPC_MAX_SIZE", VGPC_MAX_SIZE, 131007}, {"VGPC_MAX_RUN", VGPC_MAX_RUN, 64},
        {"VTTE_DATASUM_SIZE(64)", (long long)VTTE_DATASUM_SIZE(64), 284}, {"PTBL_ENTRIES", PTBL_ENTRIES, 2048},
        {"MC_STARTUP", MC_STARTUP, 4}, {"MCLD_SHOW_ID_DIRECT", MCLD_SHOW_ID_DIRECT, 43},
        {"MCVV_MAPAUDIT_NOTIFY", MCVV_MAPAUDIT_NOTIFY, 71}, {"MCVV_SHOW_DIRECT", MCVV_SHOW_DIRECT, 72},
        {"MCVV_SHOW_SLICED_DIRECT", MCVV_SHOW_SLICED_DIRECT, 74}, {"MCVV_SHOWMP", MCVV_SHOWMP, 77},
        {"MC_STARTTASK_APPEND", MC_STARTTASK_APPEND, 404}, {"MCNET_STATUS", MCNET_STATUS, 547},
        {"MCLD_SHOW_ID", MCLD_SHOW_ID, 598}, {"MC_STARTUP_MODE_UP", MC_STARTUP_MODE_UP, 7},
        {"MC_SWEEPR0_FIRST", MC_SWEEPR0_FIRST, 665}, {"MC_DVA0_GET", MC_DVA0_GET, 666},
        {"MC_DVA0_SET", MC_DVA0_SET, 667}, {"MC_DVA0_LIST", MC_DVA0_LIST, 668}, {"MC_DVA0_RESET", MC_DVA0_RESET, 669},
        {"MC_SWEEPR0_GETINJ", MC_SWEEPR0_GETINJ, 670}, {"MC_SWEEPR0_ADDINJ", MC_SWEEPR0_ADDINJ, 671},
        {"MC_SWEEPR0_RSTINJ", MC_SWEEPR0_RSTINJ, 672}, {"MC_SWEEPR0_LAST", MC_SWEEPR0_LAST, 673},
        {"MC_SWEEPR1_FIRST", MC_SWEEPR1_FIRST, 674}, {"MC_DVA3_SET", MC_DVA3_SET, 694},
        {"MC_SWEEPR7_FIRST", MC_SWEEPR7_FIRST, 728}, {"MC_SWEEPR7_RSTINJ", MC_SWEEPR7_RSTINJ, 735},
        {"MC_SWEEPR7_LAST", MC_SWEEPR7_LAST, 736},
        {"MCS_FILTER_DISABLED", MCS_FILTER_DISABLED, 0}, {"MCS_FILTER_EQ", MCS_FILTER_EQ, 1},
        {"MCS_FILTER_NE", MCS_FILTER_NE, 2}, {"MCS_FILTER_GT", MCS_FILTER_GT, 3}, {"MCS_FILTER_LT", MCS_FILTER_LT, 4},
        {"MCS_FILTER_GE", MCS_FILTER_GE, 5}, {"MCS_FILTER_LE", MCS_FILTER_LE, 6}, {"MCS_FILTER_PM", MCS_FILTER_PM, 7},
        {"MCS_FILTER_PNM", MCS_FILTER_PNM, 8}, {"MCS_FILTER_UNKNOWN", MCS_FILTER_UNKNOWN, 9},
        {"MCS_VV_END", MCS_VV_END, 0}, {"MCS_VV_ID", MCS_VV_ID, 2}, {"MCS_VV_NAME", MCS_VV_NAME, 3},
        {"MCS_VV_ROCH", MCS_VV_ROCH, 9}, {"MCS_VV_RWCH", MCS_VV_RWCH, 10}, {"MCS_VV_STARTED", MCS_VV_STARTED, 26},
        {"MCS_VV_TPTYPE", MCS_VV_TPTYPE, 30}, {"MCS_VV_BSID", MCS_VV_BSID, 111}, {"MCS_VV_DDGRP", MCS_VV_DDGRP, 126},
        {"MCS_MAX_FIELDS", MCS_MAX_FIELDS, 200},
        {"REQUEST_CK_START", REQUEST_CK_START, 1}, {"RETURN_CK_STATUS", RETURN_CK_STATUS, 2},
        {"RETURN_SNAP_SPACE", RETURN_SNAP_SPACE, 3}, {"RETURN_SPACE_ERR", RETURN_SPACE_ERR, 4},
        {"RETURN_DEFRAG_STATUS", RETURN_DEFRAG_STATUS, 5}, {"RETURN_DEDUP_STATS", RETURN_DEDUP_STATS, 6},
        {"RETURN_DEDUP_DR_STATS", RETURN_DEDUP_DR_STATS, 7}, {"RETURN_DEDUP_DR_VVDONE", RETURN_DEDUP_DR_VVDONE, 8},
        {"RETURN_DEDUP_DR_DONE", RETURN_DEDUP_DR_DONE, 9}, {"RETURN_DEDUP_DR_VV_ERR", RETURN_DEDUP_DR_VV_ERR, 10},
        {"RETURN_DEDUP_DR_ERR", RETURN_DEDUP_DR_ERR, 11}, {"NOT_IN_TOC_ID", NOT_IN_TOC_ID, 0},
    };
    // The row's name goes into the message because a bare pair of numbers would not tell which
    // constant is off.
    for (const Row &r : rows)
        EXPECT_EQ(r.want, r.value) << r.name;
}

// Builds an entry from its two little-endian words, as it lies in a table page.
vtte_t entry(uint32_t w0, uint32_t w1)
{
    // Shifting the bytes out low end first fixes their order whatever the host's own byte order
    // is. The first word used below, 0x56789403, becomes 03 94 78 56.
    unsigned char b[8] = {(unsigned char)w0, (unsigned char)(w0 >> 8), (unsigned char)(w0 >> 16),
                          (unsigned char)(w0 >> 24), (unsigned char)w1, (unsigned char)(w1 >> 8),
                          (unsigned char)(w1 >> 16), (unsigned char)(w1 >> 24)};
    vtte_t e;
    // Copying the bytes sets all the bit-fields at once, just as reading a table page would.
    // Assigning them one by one would give the same values back even if the fields lay in the
    // wrong bits. The copy relies on vtte_t being 8 bytes, the size of b.
    std::memcpy(&e, b, sizeof e);
    return e;
}

TEST(Layouts, PageTableEntryBits)
{
    // type 3, flags 0, bid 2, page number 0x123456789: lo 0x56789, hi 0x1234.
    vtte_t e = entry(3u | (2u << 9) | (0x56789u << 12), 0x1234);
    // The fields have different widths: type takes bits 0 to 2, flags 3 to 8, bid 9 to 11 and the
    // low address part 12 to 31. A boundary in the wrong place would spill one value into its
    // neighbour.
    EXPECT_EQ(VT_DPTP, e.vt_type);
    EXPECT_EQ(0u, e.vt_flags);
    EXPECT_EQ(2u, e.vt_adm_bid);
    EXPECT_EQ(0x56789u, e.vt_addr_lo);
    EXPECT_EQ(0x1234u, e.vt_addr_hi);
    // The page number is the high word shifted up by the 20 bits of the low part: 0x1234 << 20 is
    // 0x123400000, and adding 0x56789 gives 0x123456789. The result needs more than 32 bits.
    EXPECT_EQ(0x123456789ull, vtte_page(&e));

    // The previous-data-invalid entry: first byte 0x08, the rest zero.
    vtte_t inv = entry(0x08, 0);
    // 0x08 is bit 3, the lowest bit of vt_flags, so the type bits below it stay 0 and read as
    // VT_INV. VT_FLAG_PREVDATA_INV is thus compared as a value of the field, where that bit counts
    // as 1, and not as a mask on the whole word.
    EXPECT_EQ(VT_INV, inv.vt_type);
    EXPECT_EQ(VT_FLAG_PREVDATA_INV, inv.vt_flags);
    EXPECT_EQ(0u, inv.vt_adm_bid);

    // The zero entry, whatever its flags; the same address under another bid is ordinary.
    uint32_t zero_w0 = 1u | (7u << 9) | (0xABCDEu << 12);
    // zero_w0 comes to 0xABCDEE01. The second case sets all six flag bits and must still count as
    // zero. Each of the last three changes one thing, the bid to 1, the high word by one, or the
    // type from 1 to 5, and each change alone must make the entry ordinary.
    struct {
        uint32_t w0, w1;
        bool zero;
    } cases[] = {
        {zero_w0, 0xFEFEFE, true},
        {zero_w0 | (0x3Fu << 3), 0xFEFEFE, true},
        {1u | (1u << 9) | (0xABCDEu << 12), 0xFEFEFE, false},
        {zero_w0, 0xFEFEFF, false},
        {5u | (7u << 9) | (0xABCDEu << 12), 0xFEFEFE, false},
    };
    for (const auto &c : cases) {
        vtte_t z = entry(c.w0, c.w1);
        // The comparison with 0 turns the result into a bool, so any non-zero return counts as
        // true. The two words are printed in hex to identify the failing case.
        EXPECT_EQ(c.zero, vtte_is_zero(&z) != 0) << std::hex << c.w0 << " " << c.w1;
    }
}

// Sets the same two bit-fields as the C function and compares the raw words, because the placement
// of bit-fields is left to the implementation and both languages have to agree on it.
TEST(Layouts, VolumeFlagBits)
{
    vvol_t v;
    // Zeroing comes first because the word holds more bits than the two fields assigned below.
    // Without it those bits would be indeterminate and the comparison meaningless.
    std::memset(static_cast<void *>(&v), 0, sizeof v);
    v.v_mapaudit = 5;
    v.v_visited = 1;
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const char *>(&v) + 168, 4);
    // 5 is binary 101, so it sets bits 15 and 17 and leaves 16 clear, which would reveal a shifted
    // or reversed field. With bit 20 for v_visited the word is 0x28000 + 0x100000 = 0x128000.
    EXPECT_EQ((5u << 15) | (1u << 20), word);
    // The C side repeats the values 5 and 1 and the offset 168, so a change to any of them has to
    // be made in both places.
    EXPECT_EQ(word, arrayos_c_flag_word());
}

// Compares the sizes as this C++ compilation sees them with those the C compilation returned. The
// numbers passed are the case labels of the C function, so the order here has to follow its
// switch.
TEST(Layouts, CAndCppAgree)
{
    EXPECT_EQ(sizeof(vvol_t), arrayos_c_size(0));
    EXPECT_EQ(sizeof(showvvmp_t), arrayos_c_size(1));
    EXPECT_EQ(sizeof(vv_get_ptbl_t), arrayos_c_size(2));
    EXPECT_EQ(sizeof(mcall_ck_notify_t), arrayos_c_size(3));
}

TEST(Layouts, KernelIdOfTheUserTree)
{
    // The result is 7 plus 2 to the 32nd, that is 0x100000000 + 7, so it must be carried in a
    // 64-bit type. In 32 bits it would collapse to 7.
    EXPECT_EQ(0x100000007ull, vv_id_tree_fam2usr(7));
}

} // namespace
