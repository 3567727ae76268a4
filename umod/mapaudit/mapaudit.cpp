// The run settings, the first-error record, the assertion convention, the run flow of main and
// the dispatch over the volume families.
#include "mapaudit.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "mapaudit_env.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"

// Values in force until the command line changes them. A run without options checks each whole
// family and repairs nothing, since adm_fix starts at 0.
uint8_t mapaudit_all = 0;
uint8_t adm_fix = 0;
uint8_t manual_run = 1;
uint8_t wantcore = 1;
uint8_t whole_family = 1;
uint8_t report_empty_l2bmap = 1;
uint8_t sasdspace = 0;
uint8_t l2defrag = 0;
uint8_t l2cr = 0;
uint8_t pst_pfrec = 0;
int32_t just_do_it = 0;
uint8_t sasd_fix_ignored = 0;
uint32_t taskid = 0;
int32_t loglevel = 0;
int32_t global_thdpool_sz = 0;
uint32_t bmap_sz = 0;
uint32_t fake_r5 = 0;
int32_t fakesa_new = 0;
int32_t fakesa_replay = 0;
char fakesa_name[MA_PATH_LEN];
char elroot_name[MA_PATH_LEN];
char mapaudit_output[MA_PATH_LEN];
char fake_dmap_name[MA_PATH_LEN];
int32_t fake_dmap_flag = 0;
atomic_t inj_btte;
int32_t inj_btte_level = 0;
char (*vvlist)[MA_NAME_LEN];
int32_t vvlstcnt = 0;

vvol_t *vvs;
uint16_t vvcnt;

int32_t error_type;
// Stays 0 unless a step sets a specific status; mapaudit_main turns a remaining 0 into
// MA_EXIT_ERROR when an error is recorded.
int32_t exit_code;

namespace {

// Serializes the writers of the error record. error_recorded takes no lock and relies on the
// atomic load of error_function alone.
qor_mutex_t g_error_mtx = {PTHREAD_MUTEX_INITIALIZER};

// An error a family left recorded (a refused start, a layout that cannot be checked) is kept
// here while the next family runs, so that the first of them still decides the end of the run.
struct CarriedError {
    bool set = false;
    std::string function;
    std::string text;
};
// Holds its own copy of the text, because clear_error empties error_string before the next family
// starts.
CarriedError g_carried;

// Called before each family so that error_recorded() then speaks for that family alone. If
// families A and B both leave an error, A's is kept and B's is dropped here.
void carry_family_error()
{
    if (!error_recorded())
        return;
    if (!g_carried.set) {
        g_carried.set = true;
        g_carried.function = error_function;
        g_carried.text = error_string;
    }
    clear_error();
}

void restore_carried_error()
{
    if (!g_carried.set)
        return;
    // record_error ignores a text while one is recorded, so the last family's error must go before
    // the earlier one can take its place.
    clear_error();
    // The saved text goes through "%s" because it is already formatted and may itself contain
    // percent signs.
    record_error(g_carried.function.c_str(), "%s", g_carried.text.c_str());
    g_carried = CarriedError();
}

// Cuts the directories and everything from the first dot: "umod/mapaudit/mapaudit.cpp" gives
// "mapaudit". The result points into *out and lasts only while that string is unchanged.
const char *file_base(const char *path, std::string *out)
{
    const char *slash = strrchr(path, '/');
    *out = slash != nullptr ? slash + 1 : path;
    size_t dot = out->find('.');
    if (dot != std::string::npos)
        out->resize(dot);
    return out->c_str();
}

// The families a run would examine: the bases of -a, else those of the names that are loaded.
unsigned selected_families()
{
    // A set, so two named volumes of one family count once.
    std::set<uint32_t> bases;
    for (uint16_t i = 0; i < vvcnt; i++) {
        if (vvlstcnt == 0) {
            if (vvs[i].v_parent == NODSK)
                bases.insert(vvs[i].v_id);
            continue;
        }
        for (int32_t n = 0; n < vvlstcnt; n++) {
            if (strncmp(vvs[i].v_name, vvlist[n], MA_NAME_LEN) == 0)
                bases.insert(get_base_vvol(&vvs[i])->v_id);
        }
    }
    return static_cast<unsigned>(bases.size());
}

} // namespace

void release_vv_records(void)
{
    qor_free(vvs);
    vvs = nullptr;
    vvcnt = 0;
}

void record_error(const char *function, const char *fmt, ...)
{
    qor_mutex_enter(&g_error_mtx);
    // Tested under the mutex, so of two threads failing together only one formats its text and the
    // other's is ignored.
    if (__atomic_load_n(&error_function, __ATOMIC_ACQUIRE) == nullptr) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(error_string, ERROR_STRING_LEN, fmt, ap);
        va_end(ap);
        // Published last, with release order: a thread that sees it non-null also sees the
        // finished text. A null name is replaced because null means that no error is recorded.
        __atomic_store_n(&error_function, function != nullptr ? function : "mapaudit", __ATOMIC_RELEASE);
    }
    qor_mutex_exit(&g_error_mtx);
}

int error_recorded(void)
{
    return __atomic_load_n(&error_function, __ATOMIC_ACQUIRE) != nullptr;
}

// Leaves exit_code alone, so a status set earlier survives the reset between families.
void clear_error(void)
{
    qor_mutex_enter(&g_error_mtx);
    __atomic_store_n(&error_function, static_cast<const char *>(nullptr), __ATOMIC_RELEASE);
    error_string[0] = '\0';
    error_type = 0;
    qor_mutex_exit(&g_error_mtx);
}

// Must not be called with log_file_mtx held: the fix-mode branch takes that mutex itself and would
// block on it.
void mapaudit_assert_fail(const char *cond, const char *file, int line)
{
    log_info(0, log_fp, "Assertion failed: %s\n", cond);
    std::string base;
    file_base(file, &base);
    if (adm_fix) {
        // The logs stay in their directory beside the core for whoever looks into the panic.
        qor_mutex_enter(&log_file_mtx);
        if (log_fp != nullptr)
            fflush(log_fp);
        qor_mutex_exit(&log_file_mtx);
        qor_panic("Assertion point: file: %s, line: %d\n", base.c_str(), line);
    }
    log_err_exit(MA_EXIT_ERROR, "Assertion point: file: %s, line: %d\n", base.c_str(), line);
}

void mapaudit_dispatch(void)
{
    if (sasd_fix_ignored)
        log_info(-1, log_fp, "The space estimate (-u) repairs nothing: -y is ignored.\n");
    log_info(0, log_fp,
             adm_fix ? "We will fix inconsistencies between the L2 and L1 bit maps.\n"
                     : "We will only do consistency check and will not repair anything.\n");
    mapaudit_pools_create();
    init_mvid_lookup(vvs, vvcnt);
    unsigned families = 0;
    if (whole_family == 0 && !sasdspace) {
        MA_ERROR("'-f 0' can be used only when '-u' present.\n");
    } else if (fakesa_new && (families = selected_families()) > 1) {
        // One fake SA file takes the pages of every family while the elroot and dmap files hold
        // only the last: a replay of such files would check what no array held.
        MA_ERROR("Cannot generate test files for %u families at once: name the volumes of one family.\n", families);
    } else if (vvlstcnt == 0) {
        // Only base volumes start a check; a snapshot is covered by its base's family.
        for (uint16_t i = 0; i < vvcnt; i++) {
            vvol_t *vv = &vvs[i];
            if (vv->v_parent != NODSK)
                continue;
            carry_family_error();
            get_vvldmap(vv);
            // A failure to get the maps ends the whole loop, not just this family, and what was
            // loaded is still released.
            if (error_recorded()) {
                free_vvldmap();
                break;
            }
            if (sasdspace) {
                // With no names given, each volume reached here is a base, so the estimate covers
                // its whole family even under '-f 0'.
                whole_family = 1;
                estimate_SASD_space(vv, vv);
            } else {
                check_vvfamily(vv);
            }
            free_vvldmap();
        }
        restore_carried_error();
    } else if (manual_run && vvcnt > 0 && vvs[0].v_shared_vvid != NODSK) {
        // A client of a stopped store is checked with its whole dedup group.
        uint32_t store = vvs[0].v_shared_vvid;
        // Preset to running: the group check needs both a successful call and an explicit 0 here,
        // so an unknown state falls back to the named volumes.
        int started = 1;
        if (mapaudit_check_dds_online(store, &started) == 0 && !started) {
            release_vv_records();
            if (mapaudit_get_dds(store) == 0)
                mapaudit_dd_group();
        } else {
            mapaudit_norm_vv();
        }
    } else if (pst_pfrec && vvlstcnt == 1 && vvcnt > 0 && vvs[0].v_dd_store) {
        mapaudit_dd_group();
    } else {
        mapaudit_norm_vv();
    }
    mapaudit_pools_destroy();
}

// Handles the names in command-line order and stops at the first one refused; names before it have
// already been processed. An error carried from an earlier family still outranks that refusal when
// the record is restored.
void mapaudit_norm_vv(void)
{
    for (int32_t n = 0; n < vvlstcnt; n++) {
        carry_family_error();
        const char *name = vvlist[n];
        vvol_t *vv = nullptr;
        for (uint16_t i = 0; i < vvcnt && vv == nullptr; i++) {
            if (strncmp(vvs[i].v_name, name, MA_NAME_LEN) == 0)
                vv = &vvs[i];
        }
        if (vv == nullptr) {
            MA_ERROR("Invalid volume name: %s\n", name);
            break;
        }
        // For a snapshot the two differ: the estimate is made for vv, but the maps are loaded from
        // its base. Snapshots get this far only with -u and '-f 0'.
        vvol_t *maps_of = vv;
        if (vv->v_parent != NODSK) {
            if (!sasdspace) {
                MA_ERROR("Cannot do meta check on snapshot '%s'.\n", name);
                break;
            }
            if (whole_family == 1) {
                MA_ERROR("use '-f 0' for meta space of snap '%s'\n", name);
                break;
            }
            maps_of = get_base_vvol(vv);
            if (maps_of == nullptr) {
                MA_ERROR("Cannot find the base volume of snapshot '%s'.\n", name);
                break;
            }
        }
        get_vvldmap(maps_of);
        if (error_recorded()) {
            free_vvldmap();
            break;
        }
        if (sasdspace)
            estimate_SASD_space(vv, maps_of);
        else
            check_vvfamily(vv);
        free_vvldmap();
    }
    restore_carried_error();
}

int mapaudit_main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Set to 1 for the parsing stage, then set again from wantcore once the command line and the
    // logger are ready.
    qor_init_panic(1);
    if (initargs(argc, argv) != 0) {
        MA_ERROR("Fail to parse command line arguments.\n");
    } else {
        get_mapaudit_time_stamp(&tv_mapaudit_start, 2, nullptr, "\n\nmapaudit: starting at time");
        setup_resource_usage();
        mapaudit_ld_owner_init();
        if (setup_mapaudit_logger() != 0) {
            MA_ERROR("Fail to setup Mapaudit logger infrastructure.\n");
        } else {
            if (!manual_run)
                log_info(0, log_fp, "Program mapaudit was started by sysmgr.\n");
            qor_init_panic(wantcore);
            if (qoropen_sys_retry(5, 5, 1) != 0) {
                // Set beside the error so that the end of the run reports 32 rather than the
                // general 1.
                exit_code = MA_EXIT_SYSMGR;
                MA_ERROR("Unable to attach to sysmgr.\n");
            } else {
                // Retries without limit, sleeping MA_RETRY_SECS between attempts; a device that
                // never opens keeps the run here.
                while (sc_open_try() != 0) {
                    log_info(0, log_fp, "Unable to open qor device\n");
                    mapaudit_sleep(MA_RETRY_SECS);
                }
                mapaudit_p0_names_init();
                if (get_vv_info() == 0)
                    mapaudit_dispatch();
            }
        }
    }
    // Every branch above comes through here, so a failed start also dumps the logs and prints its
    // error.
    dump_logs();
    get_mapaudit_time_stamp(&tv_mapaudit_start, 1, nullptr, "\n\nmapaudit: ending at time");
    if (error_recorded()) {
        printf("error: %s", error_string);
        if (exit_code == 0)
            exit_code = MA_EXIT_ERROR;
    }
    fflush(stdout);
    return exit_code;
}
