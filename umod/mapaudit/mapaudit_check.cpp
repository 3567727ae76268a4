// The family check (check_vvfamily) and its space layout test (check_meta_exist).
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "mapaudit_claim.h"
#include "mapaudit_defrag.h"
#include "mapaudit_excp.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l1h.h"
#include "mapaudit_l2h.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_stat.h"
#include "mapaudit_sysmgr.h"
#include "mapaudit_toc.h"

// Checks the metadata of one volume family against the pages its exception tables really use, and
// repairs it when fixing is on. check_vvfamily first decides whether the family may and need be
// checked, then reads the metadata, claims the pages reached from the base, compares the bitmaps
// and statistics with those claims, frees everything and reports a verdict. The stages share
// global tables and counters, so they must run in this order and for one family at a time. A
// recorded error makes the later stages fall through, but release and report still happen. A
// defrag run uses the same reading and claiming, then summarizes instead of comparing bitmaps.
atomic_t excp_ercnt;
atomic_t l1x_ercnt;
uint8_t dd_mapaudit;

namespace {

// Gives 64-bit values the exact type that %llx expects, whatever type uint64_t is on the platform.
unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// Index x of the SD arrays stands for space id x + 1, since id 0 belongs to the SA. The loops
// below go back and forth between the two, so the order here has to agree with the ids.
const int kSdKinds[2] = {AR_TYPE_SD, AR_TYPE_SD2};

// The counters and totals are global, so without this the errors of one family would count against
// the next. It has to come before the first step that can record an error.
void reset_family_state(void)
{
    clear_error();
    atomic_set(&ercnt, 0);
    atomic_set(&nfercnt, 0);
    atomic_set(&stat_ercnt, 0);
    atomic_set(&excp_ercnt, 0);
    atomic_set(&l1x_ercnt, 0);
    exp_reclaim_ctr[0] = exp_reclaim_ctr[1] = 0;
    memset(&admstat, 0, sizeof admstat);
    ar1sum_ntotal_l1h = ar5sum_ntotal_l1h[0] = ar5sum_ntotal_l1h[1] = 0;
    ar1sum_ntotal_l2h = ar5sum_ntotal_l2h[0] = ar5sum_ntotal_l2h[1] = 0;
}

// Accepts a null record, which is what a space the volume lacks leaves behind, and clears the
// pointer so that a second call does nothing.
void free_stat(admpage_t **rec)
{
    if (*rec == nullptr)
        return;
    // First what the record holds, then the record itself.
    free_admpage(*rec);
    qor_free(*rec);
    *rec = nullptr;
}

// Where each space's statistics page was read (and is written back).
uint64_t stat_off[ADM_NSPACES];

// The statistics page of a space into its record.
admpage_t *read_stat(vvol_t *vv, const adm_p0_toc_entry_t *e, int sid)
{
    // Kept for check_stat_page, which runs much later and must work on the same place on disk.
    stat_off[sid] = e->atoce_stat_off;
    admpage_t *rec = malloc_admpage(0, 1);
    admvvio(vv, DO_READ, e->atoce_stat_off, rec->ap_dskpage, PAGE_SIZE);
    // Copied out bytewise, so the page buffer needs no particular type or alignment.
    uint32_t first;
    memcpy(&first, rec->ap_dskpage, sizeof first);
    log_info(5, log_fp, "%s%s stat@0x%llx 0x%8x\n", trees[1], space_labels[sid], ull(e->atoce_stat_off), first);
    return rec;
}

// Steps 8 to 11: the metadata that locates everything else, read, and the metadata pages claimed.
// Stops at the first recorded error.
void read_family_metadata(vvol_t *vv)
{
    adm_p0_toc_entry_t *sa = nullptr, *sd[2] = {nullptr, nullptr};
    // Fills in the table of contents entries that all the reads below start from.
    if (!mapaudit_check_p0toc_pg(vv, &sa, sd) || error_recorded())
        return;
    ar1stat = read_stat(vv, sa, SA_ID);
    // The order inside the condition counts: reading the L2 table of contents sets l2har1cnt,
    // which read_l1bmp then takes. Evaluation from left to right stops at the first failure, and
    // error_recorded() is asked in between because a read may record an error without returning
    // one.
    if (error_recorded() || read_check_l2toch_l2toce(vv, &l2tochar1, &l2har1cnt, &l2har1, sa, AR_TYPE_SA) != 0 ||
        error_recorded() || read_l1bmp(vv, sa, &l1har1, l2har1cnt, AR_TYPE_SA) != 0 || error_recorded())
        return;
    for (int x = 0; x < 2; x++) {
        // Comes before the size test, so that a space the volume lacks still has an empty count
        // and empty lists when release_family frees them.
        l2har5cnt[x] = 0;
        dlist_init(&l1har5[x]);
        dlist_init(&l1xhar5[x]);
        if (mapaudit_get_vsz(vv, x + 1) == 0)
            continue;
        // The record is returned whatever became of the read, hence the test of error_recorded()
        // right after it.
        ar5stat[x] = read_stat(vv, sd[x], x + 1);
        const int kind = kSdKinds[x];
        if (error_recorded() ||
            read_check_l2toch_l2toce(vv, &l2tochar5[x], &l2har5cnt[x], &l2har5[x], sd[x], kind) != 0 ||
            error_recorded() || read_l1bmp(vv, sd[x], &l1har5[x], l2har5cnt[x], kind) != 0 || error_recorded() ||
            read_l1xbmp(vv, sd[x], &l1xhar5[x], l2har5cnt[x], kind) != 0 || error_recorded())
            return;
        // Needs the L2 and L1 maps of this space, so it follows their reads.
        if (l2defrag)
            generate_defrag_pgs(kind);
    }
    // Pages are claimed only once the metadata of all spaces has been read, SA first and then the
    // SD spaces.
    if (vrfy_meta_used_by_sa(vv) != 0) {
        MA_ERROR("Invalid SA meta page found\n");
        return;
    }
    for (int x = 0; x < 2; x++) {
        if (mapaudit_get_vsz(vv, x + 1) != 0 && claim_meta_used_by_sd(vv, x + 1) != 0) {
            MA_ERROR("Invalid SD meta page found\n");
            return;
        }
    }
}

// Step 13: the bitmaps, summaries and statistics pages against what the claims found, each
// space's L2 bitmaps first (they build the L1H and L1XH pictures and the totals), the statistics
// pages last. Stops at the first recorded error.
void check_family_bitmaps(vvol_t *vv)
{
    struct timeval tv;
    // Taken once for the three loops below; a space of size 0 has nothing read for it and is
    // skipped in each.
    const bool sd[2] = {mapaudit_get_vsz(vv, SD_ID) != 0, mapaudit_get_vsz(vv, SNP_SD_ID) != 0};
    get_mapaudit_time_stamp(&tv, 2, log_fp, "\ncheck_l2h (%s): starting at time", "SA");
    // The SA has no L1X bitmap, hence the null; the SD calls pass theirs.
    check_l2h(vv, l2har1, &l1har1, nullptr, l2har1cnt, AR_TYPE_SA, &ar1sum_ntotal_l2h);
    get_mapaudit_time_stamp(&tv, 1, log_fp, "check_l2h (%s): ending at time", "SA");
    for (int x = 0; x < 2 && !error_recorded(); x++) {
        if (!sd[x])
            continue;
        const char *label = space_labels[x + 1];
        get_mapaudit_time_stamp(&tv, 2, log_fp, "\ncheck_l2h (%s): starting at time", label);
        check_l2h(vv, l2har5[x], &l1har5[x], &l1xhar5[x], l2har5cnt[x], kSdKinds[x], &ar5sum_ntotal_l2h[x]);
        get_mapaudit_time_stamp(&tv, 1, log_fp, "check_l2h (%s): ending at time", label);
    }
    if (error_recorded())
        return;
    get_mapaudit_time_stamp(&tv, 2, log_fp, "\ncheck_l1h (%s): starting at time", "SA");
    // Waits until the L2 pass is over for all spaces, because that pass fills in what the L1
    // headers are compared with.
    check_l1h(vv, &l1har1, &ar1sum_ntotal_l1h, AR_TYPE_SA);
    get_mapaudit_time_stamp(&tv, 1, log_fp, "check_l1h (%s): ending at time", "SA");
    for (int x = 0; x < 2 && !error_recorded(); x++) {
        if (!sd[x])
            continue;
        const char *label = space_labels[x + 1];
        get_mapaudit_time_stamp(&tv, 2, log_fp, "\ncheck_l1h (%s): starting at time", label);
        check_l1h(vv, &l1har5[x], &ar5sum_ntotal_l1h[x], kSdKinds[x]);
        get_mapaudit_time_stamp(&tv, 1, log_fp, "check_l1h (%s): ending at time", label);
        // The loop condition is tested only between spaces, so this return keeps check_l1xh from
        // running on a space whose L1H check has just failed.
        if (error_recorded())
            return;
        get_mapaudit_time_stamp(&tv, 2, log_fp, "\ncheck_l1xh (%s): starting at time", label);
        check_l1xh(vv, &l1xhar5[x], kSdKinds[x]);
        get_mapaudit_time_stamp(&tv, 1, log_fp, "check_l1xh (%s): ending at time", label);
    }
    if (error_recorded())
        return;
    get_mapaudit_time_stamp(&tv, 2, log_fp, "\ncheck stat pages: starting at time");
    // The statistics are compared last, when the totals of the L2 and L1 passes are complete. The
    // offset is the one read_stat stored.
    check_stat_page(vv, ar1stat, AR_TYPE_SA, stat_off[SA_ID]);
    for (int x = 0; x < 2 && !error_recorded(); x++) {
        if (!sd[x])
            continue;
        check_stat_page(vv, ar5stat[x], kSdKinds[x], stat_off[x + 1]);
    }
    get_mapaudit_time_stamp(&tv, 1, log_fp, "\ncheck stat pages: ending at time");
}

// Called on every path that got as far as reading, also after a stage that stopped halfway. The
// error counters and the error text are left alone, as the report that follows needs them.
void release_family(void)
{
    free_p0toc();
    free_stat(&ar1stat);
    free_admpagelist(&l1har1);
    free_l2toc(&l2tochar1, &l2har1, &l2har1cnt);
    for (int x = 0; x < 2; x++) {
        free_stat(&ar5stat[x]);
        free_admpagelist(&l1har5[x]);
        free_admpagelist(&l1xhar5[x]);
        free_l2toc(&l2tochar5[x], &l2har5[x], &l2har5cnt[x]);
    }
    free_defrag_lists();
}

// The first volume of the family started in the kernel, or null: the kernel caches the tables of
// a started snapshot as well as the base's, so a fix must not rewrite them under it.
const vvol_t *started_volume(vvol_t *base)
{
    // The base is looked at first, so it is the one named in the message when both it and a
    // snapshot are started.
    if (base->v_started)
        return base;
    for (uint16_t i = 0; i < vvcnt; i++) {
        vvol_t *v = &vvs[i];
        // Records are compared by address, so base has to be the very record that get_base_vvol
        // returns and not a copy.
        if (v != base && v->v_started && get_base_vvol(v) == base)
            return v;
    }
    return nullptr;
}

void close_test_file(FILE **fs, const char *name)
{
    if (*fs == nullptr)
        return;
    // The result is checked because buffered output may reach the disk only now, so a failed write
    // can first show here.
    int rc = fclose(*fs);
    *fs = nullptr;
    if (rc != 0) {
        int err = errno;
        log_err_exit(MA_EXIT_IO, "Error closing file '%s', errno is %d. : %s\n.", name, err, strerror(err));
    }
}

// Sends the current counters along with the verdict, so it must not be called before they are
// final. A run with dd_mapaudit set sends nothing.
void notify_status(vvol_t *vv, int valid)
{
    if (!dd_mapaudit)
        talktosysmgr(RETURN_CK_STATUS, vv->v_name, "NIL", 0, valid, nullptr, static_cast<uint32_t>(atomic_read(&ercnt)),
                     static_cast<uint32_t>(atomic_read(&excp_ercnt)));
}

} // namespace

// Returns 1 when the family has tables to check, 0 when there is nothing to check and -1 when the
// layout is wrong. check_vvfamily goes on only with 1. The sizes are those of the base, also when
// vv is a snapshot; a volume without a base stands for itself.
int check_meta_exist(vvol_t *vv)
{
    vvol_t *b = get_base_vvol(vv);
    if (b == nullptr)
        b = vv;
    const unsigned long long sa = mapaudit_get_vsz(b, SA_ID), sd = mapaudit_get_vsz(b, SD_ID),
                             sd2 = mapaudit_get_vsz(b, SNP_SD_ID);
    char text[512];
    const char *word;
    int rc;
    if (sa != 0 && (sd != 0 || sd2 != 0)) {
        // Only a base that is neither thin nor deduplicated is turned away here. A snapshot passes
        // whatever its base is, and -f 1 lets a fully provisioned base through as well.
        if (vv != b || b->v_tptype == VV_TPTYPE_TPVV || b->v_tptype == VV_TPTYPE_TDVV || whole_family == 1)
            return 1;
        snprintf(text, sizeof text, "No SA/SD space accounting required for fully provisioned base volume '%.*s'.\n",
                 MA_NAME_LEN, b->v_name);
        word = "FULLY_PROVISIONED";
        // Not an error: the volume is merely left out.
        rc = 0;
    } else if (sa != 0) {
        snprintf(text, sizeof text, "There is valid SA, but no SD/SD2 0x%llx/0x%llx space for volume '%.*s'/'%.*s'.\n",
                 sd, sd2, MA_NAME_LEN, vv->v_name, MA_NAME_LEN, b->v_name);
        word = "INVALID_SD";
        // SA and SD belong together, so one without the other is a broken layout and counts as an
        // error, while the lack of both, below, does not.
        rc = -1;
    } else if (sd != 0 || sd2 != 0) {
        snprintf(text, sizeof text, "There is no SA, but valid SD/SD2 0x%llx/0x%llx space for volume '%.*s'/'%.*s'.\n",
                 sd, sd2, MA_NAME_LEN, vv->v_name, MA_NAME_LEN, b->v_name);
        word = "INVALID_SASD";
        rc = -1;
    } else {
        snprintf(text, sizeof text, "There is no SA/SD space for volume '%.*s'/'%.*s'.\n", MA_NAME_LEN, vv->v_name,
                 MA_NAME_LEN, b->v_name);
        word = "NO_SASD";
        rc = 0;
    }
    // The text contains volume names, so it is passed as an argument and not as the format.
    if (rc < 0)
        MA_ERROR("%s", text);
    mapaudit_task_update(text, vv);
    // The layout is reported as valid only when rc is 0 and fixing is on; in a run without fixing
    // the flag is 0 even for a volume that merely needs no check.
    talktosysmgr(RETURN_CK_STATUS, vv->v_name, word, 0, adm_fix && rc == 0, nullptr,
                 static_cast<uint32_t>(atomic_read(&ercnt)), static_cast<uint32_t>(atomic_read(&excp_ercnt)));
    log_info(0, log_fp, "%s", text);
    return rc;
}

// Outside a defrag run it returns 0 for a family that is consistent or was repaired, and 1 when an
// error was recorded or an inconsistency remains. The 8 means that the check was not started:
// sysmgr refused, the layout gave nothing to check, or a started volume stood in the way of a fix.
int check_vvfamily(vvol_t *vv)
{
    reset_family_state();
    // -p and -u set just_do_it and so start without asking.
    if (!just_do_it && talktosysmgr(REQUEST_CK_START, vv->v_name, "NIL", 1, 0, nullptr, 0, 0) != 0) {
        MA_ERROR("Sysmgr prohibits checking on volume '%.*s'.\n", MA_NAME_LEN, vv->v_name);
        return 8;
    }
    if (check_meta_exist(vv) < 1)
        return 8;
    if (const vvol_t *started = started_volume(vv)) {
        // Only a real repair is refused. A check without fixing, or a replay from a fake SA file,
        // goes on with the warning below.
        if (adm_fix && !fakesa_replay) {
            log_info(0, log_fp, "\n ***** Error: VV '%.*s' and its children have been started. *****\n", MA_NAME_LEN,
                     started->v_name);
            return 8;
        }
        log_info(0, log_fp,
                 "\n ***** Warning: VV '%.*s' and its children have been started. *****\nSince metadata is already "
                 "cached in the kernel, mapaudit may report spurious errors.\n",
                 MA_NAME_LEN, started->v_name);
    }
    if (fakesa_new || fakesa_replay) {
        // The second argument follows the mode for the elroot file, 1 when generating and 0 when
        // replaying, whereas the output file gets 1 in both.
        if (elroot_name[0] != '\0')
            elroot_fs = get_file_fs(elroot_name, fakesa_new);
        if (mapaudit_output[0] != '\0')
            mapaudit_output_fs = get_file_fs(mapaudit_output, 1);
        // Placed before the reading stage, whose loops are steered by the space sizes.
        if (fakesa_replay && elroot_fs != nullptr)
            set_vv_sz_elroot(vv);
    }
    // From here on a failed stage does not return. Each later stage tests error_recorded()
    // instead, so that release_family, the report and the closing of the test files are always
    // reached.
    if (!error_recorded()) {
        log_info(0, log_fp, "\nWorking on family of base volume '%.*s', id %d", MA_NAME_LEN, vv->v_name,
                 static_cast<int>(vv->v_id));
        if (vv->v_rochild != NODSK)
            log_info(0, log_fp, ", ro child %d", static_cast<int>(vv->v_rochild));
        if (vv->v_rwchild != NODSK)
            log_info(0, log_fp, ", rw child %d", static_cast<int>(vv->v_rwchild));
        if (vv->v_parent != NODSK)
            log_info(0, log_fp, ", parent %d", static_cast<int>(vv->v_parent));
        log_info(0, log_fp, ".\n");
        log_info(0, log_fp, "\tBASE size 0x%llx, SA size 0x%llx, SD size 0x%llx, SD2 size 0x%llx\n\n",
                 ull(vv->v_usr.vvsp_sz), ull(mapaudit_get_vsz(vv, SA_ID)), ull(mapaudit_get_vsz(vv, SD_ID)),
                 ull(mapaudit_get_vsz(vv, SNP_SD_ID)));
        // The setup must precede read_family_metadata, which already generates defrag pages while
        // it reads.
        if (l2defrag) {
            if (vv->v_dd_store)
                MA_ERROR("Defrag is not allowed on a dedup store - %.*s\n", MA_NAME_LEN, vv->v_name);
            else
                init_defrag_config();
            if (!error_recorded())
                poll_downer_cycles(vv->v_id);
        }
    }
    if (!error_recorded())
        read_family_metadata(vv);
    if (!error_recorded()) {
        struct timeval tv;
        get_mapaudit_time_stamp(&tv, 2, log_fp, "\nclaim_excp_pages%s: starting at time", l2defrag ? " (defrag)" : "");
        // Walks from the base, and must be complete before the bitmaps are compared: a page not
        // yet claimed would look unreferenced.
        if (claim_excp_pages(vv, vv, vv) != 0)
            MA_ERROR("Invalid excp page claim\n");
        get_mapaudit_time_stamp(&tv, 1, log_fp, "claim_excp_pages%s: ending at time", l2defrag ? " (defrag)" : "");
    }
    if (l2defrag && !error_recorded()) {
        // A successful run sends the volume's name in the third argument, while a failed one,
        // further down, sends "NIL" there.
        summarize_defrag(vv);
        talktosysmgr(RETURN_DEFRAG_STATUS, vv->v_name, vv->v_name, 0, 0, nullptr,
                     static_cast<uint32_t>(atomic_read(&ercnt)), static_cast<uint32_t>(atomic_read(&excp_ercnt)));
    } else if (!error_recorded()) {
        // Where two entries hold one page, one of them is wrong and the pages of the right one may
        // be those that now look unreferenced: nothing is freed on such a picture. The bitmaps of a
        // fatal family are checked and reported, not repaired.
        const uint8_t fix = adm_fix;
        if (fix && atomic_read(&nfercnt) != 0) {
            log_info(0, log_fp, "Fatal corruption found: the bitmaps are checked, not repaired.\n");
            adm_fix = 0;
        }
        check_family_bitmaps(vv);
        // adm_fix is global, so the caller's choice is put back for the verdict below and for the
        // families that follow.
        adm_fix = fix;
    }
    release_family();

    log_info(0, log_fp, "\n");
    char text[512] = "";
    // The verdict goes from the gravest case down: recorded error, fatal corruption, repaired,
    // left unrepaired, consistent. With ercnt 5 and nfercnt 1 the family is reported as fatal even
    // when fixing is on. The two start values are those of a failure, so only the good cases
    // change them.
    int result = 1, valid = 0;
    if (error_recorded())
        mapaudit_task_update(error_string, vv);
    if (l2defrag) {
        if (error_recorded())
            talktosysmgr(RETURN_DEFRAG_STATUS, vv->v_name, "NIL", 0, 0, nullptr,
                         static_cast<uint32_t>(atomic_read(&ercnt)), static_cast<uint32_t>(atomic_read(&excp_ercnt)));
        log_info(0, log_fp, "%s", error_recorded() ? error_string : "");
    } else {
        bool notified = false;
        if (error_recorded()) {
            printf("error: %s", error_string);
            // Copied before clear_error, because the text is logged once more at the end of this
            // branch. The task update for it has already been made above.
            snprintf(text, sizeof text, "%s", error_string);
            clear_error();
        } else if (atomic_read(&nfercnt) != 0) {
            snprintf(text, sizeof text,
                     "Adm volume for vv family '%.*s' is inconsistent and has fatal corruption, can not be fixed.\n",
                     MA_NAME_LEN, vv->v_name);
            mapaudit_task_update(text, vv);
        } else if (atomic_read(&ercnt) != 0 && adm_fix) {
            // A run of sysmgr's own reports exception table repairs as inconsistent (they lost data).
            const bool inconsistent = atomic_read(&excp_ercnt) != 0 && !manual_run;
            // The task text and the log line depend on inconsistent, while the status sent below
            // is 1 either way and carries the exception error count with it.
            snprintf(text, sizeof text, "Adm volume for vv family '%.*s' is %s.\n", MA_NAME_LEN, vv->v_name,
                     inconsistent ? "inconsistent" : "fixed to be consistent");
            mapaudit_task_update(text, vv);
            result = 0;
            notify_status(vv, 1);
            // Keeps the common call below from sending a second status, with valid still 0.
            notified = true;
            snprintf(text, sizeof text,
                     "Adm volume for vv family '%.*s' is fixed to be consistent.\nReported to Sysmgr as %s.\n",
                     MA_NAME_LEN, vv->v_name, inconsistent ? "inconsistent" : "consistent");
        } else if (atomic_read(&ercnt) != 0) {
            snprintf(text, sizeof text, "Adm volume for vv family '%.*s' is inconsistent without fixing.\n", MA_NAME_LEN,
                     vv->v_name);
            mapaudit_task_update(text, vv);
        } else {
            // l1x_ercnt is counted apart from ercnt, so a lagging L1X header alone is mentioned in
            // the log but leaves the family consistent.
            if (atomic_read(&l1x_ercnt) != 0)
                log_info(0, log_fp,
                         "L1x header for Adm volume for vv family '%.*s' has to catchup, but is not a sufficient "
                         "condition to declare wrong meta.\n",
                         MA_NAME_LEN, vv->v_name);
            snprintf(text, sizeof text, "Adm volume for vv family '%.*s' is consistent.\n", MA_NAME_LEN, vv->v_name);
            mapaudit_task_update(text, vv);
            result = 0;
            valid = 1;
        }
        if (!notified)
            notify_status(vv, valid);
        log_info(0, log_fp, "%s", text);
    }
    log_info(0, log_fp, "Error counters: ercnt %d nfercnt %d stat_ercnt %d excp_ercnt %d\n", atomic_read(&ercnt),
             atomic_read(&nfercnt), atomic_read(&stat_ercnt), atomic_read(&excp_ercnt));
    // The files are opened only after the last return of 8, so no early exit leaves them open.
    if (fakesa_new || fakesa_replay) {
        close_test_file(&mapaudit_output_fs, mapaudit_output);
        close_test_file(&elroot_fs, elroot_name);
    }
    return result;
}
