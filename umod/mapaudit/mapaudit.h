// mapaudit: the checker of a volume family's snapshot admin space (SA) and data spaces (SD, SD2).
//
// This header holds what every file of the tool shares: the run settings that the command line
// sets, the volume records, the first-error record, the assertion convention, the exit statuses
// and the tunable tables. Logging and process set-up are in mapaudit_helper.h, fixed paths and
// long sleeps in mapaudit_env.h, the family operations the dispatch calls in mapaudit_family.h.
//
// A run, as main goes through it:
//
//   initargs -> "mapaudit: starting at time" -> setup_resource_usage -> LD owner cache
//   -> setup_mapaudit_logger -> attach to sysmgr -> open the array device -> get_vv_info
//   -> dispatch (each family: LD maps, check_vvfamily or estimate_SASD_space, maps released)
//   -> dump_logs -> "mapaudit: ending at time" -> "error: <first error>" -> exit status
//
// The rule of every repair: a fix clears or frees only what it has positive proof is wrong, and
// the outcome of a fix never depends on thread timing. Two entries that name one page (a data page
// or a table page, any level, any volumes) are both kept, named and make the family fatal; the
// bitmaps of a fatal family are checked, never repaired (its unreferenced pages may be the right
// claimant's); a chain is cut only where the page past its end is provably stale; an entry is
// cleared only for what it is on its own (its type, space, size, a page of the metadata).
//
// Recording an error: record_error (or MA_ERROR, which names the calling function) keeps the
// first text of the run or of the family and ignores later ones; code that runs in steps tests
// error_recorded() after each step and stops its work when it is set.
#pragma once

#include <stdint.h>

#include "qor/arrayos.h"

// Exit statuses.
enum {
    MA_EXIT_OK = 0,
    MA_EXIT_ERROR = 1,    // an error was recorded; an assertion failed in check mode
    MA_EXIT_IO = 4,       // a file, directory or device could not be created, opened, read or written
    MA_EXIT_NOVOLS = 7,   // sysmgr returned no volume for the selection
    MA_EXIT_RESOURCE = 25, // a process resource could not be set or a pool not created
    MA_EXIT_SYSMGR = 32,  // attaching to sysmgr or a management call failed
    MA_EXIT_BEYOND_SA = 80 // an admin-volume offset lay beyond the SA outside -u
};

#define MA_NAME_LEN 32   // a volume name with its terminating zero
#define MA_PATH_LEN 1024 // a test file name with its terminating zero
#define MA_MAX_THREADS 64
// An L1H page holds 130560 L2 bitmap bits, so a larger test capacity would read past the page.
#define MA_MAX_BMAP_SZ 130560

// Run settings (process-wide; set while the command line is parsed, read-only afterwards).
extern uint8_t mapaudit_all;        // -a
extern uint8_t adm_fix;             // -y 1, -n 0: repairs are written
extern uint8_t manual_run;          // -m 0: started by sysmgr
extern uint8_t wantcore;            // -c 0
extern uint8_t whole_family;        // -f
extern uint8_t report_empty_l2bmap; // -r 2
extern uint8_t sasdspace;           // -u: space estimate
extern uint8_t l2defrag;            // -z: defragmentation
extern uint8_t l2cr;                // -x: L2 bitmap cross reference
extern uint8_t pst_pfrec;           // -s: after a power-fail recovery
extern int32_t just_do_it;          // -u, -p: no start request to sysmgr
extern uint8_t sasd_fix_ignored;    // -y given with -u, whose runs repair nothing
extern uint32_t taskid;             // -t: sysmgr's task, 0 for none
extern int32_t loglevel;            // -l; -u sets -1
extern int32_t global_thdpool_sz;   // -i, else chosen by mode
extern uint32_t bmap_sz;            // -b: test L1 bitmap capacity
extern uint32_t fake_r5;            // -d: test SD offset
extern int32_t fakesa_new;          // -g
extern int32_t fakesa_replay;       // -p
extern char fakesa_name[MA_PATH_LEN];     // -k
extern char elroot_name[MA_PATH_LEN];     // -e
extern char mapaudit_output[MA_PATH_LEN]; // -o
extern char fake_dmap_name[MA_PATH_LEN];  // -q
extern int32_t fake_dmap_flag;            // -q
extern atomic_t inj_btte;                 // -w: 1 arms the claim-pass injection
extern int32_t inj_btte_level;            // -w: 0 to 3
extern char (*vvlist)[MA_NAME_LEN];       // -v names and positional names, in order
extern int32_t vvlstcnt;

// The volume records of the selection, in sysmgr's order (loaded by get_vv_info).
extern vvol_t *vvs;
extern uint16_t vvcnt;
// Releases vvs (a dedup group replaces the records with its own).
void release_vv_records(void);

// First-error record. error_function and error_string are the platform's (qor/console.h).
extern int32_t error_type;
extern int32_t exit_code;
void record_error(const char *function, const char *fmt, ...) QOR_PRINTF(2, 3);
#define MA_ERROR(...) record_error(__func__, __VA_ARGS__)
// True once an error is recorded; safe from worker threads.
int error_recorded(void);
// Forgets the recorded error (error_function null, error_type 0), as a family's reset does.
void clear_error(void);

// Assertion convention: "Assertion failed: <condition>" in the main log, then in fix mode a
// panic with "Assertion point: file: <file>, line: <line>", in check mode the same text as the
// stop report and exit status 1. For the tool's own invariants only: a condition that depends on
// disk or sysmgr data is a finding, never an assertion.
#define MA_ASSERT(cond)                                                                                 \
    do {                                                                                                \
        if (!(cond))                                                                                    \
            mapaudit_assert_fail(#cond, __FILE__, __LINE__);                                            \
    } while (0)
// The same for a condition tested on a copy (a value read under a lock the failure report would
// need): text names what the copy stands for.
#define MA_ASSERT_AS(cond, text)                                                                        \
    do {                                                                                                \
        if (!(cond))                                                                                    \
            mapaudit_assert_fail(text, __FILE__, __LINE__);                                             \
    } while (0)
void mapaudit_assert_fail(const char *cond, const char *file, int line) QOR_NORETURN;

// Tunable variables, their tables (rows of the platform's mkdef_t) and touch files.
extern int32_t mapaudit_var_def_thdpool;
extern int32_t mapaudit_var_pst_pfrec_thdpool;
extern int32_t mapaudit_var_report_invalid_meta;
extern int32_t dfg_var_defrag_thdpool;
extern int32_t dfg_var_max_defrag_ioctl_gb;
extern int32_t dfg_var_defrag_l2bmap_free_pct;
extern int32_t dfg_var_defrag_pct;
extern int32_t updss_var_space_thdpool;
extern mkdef_t qor_mapaudit_var_table[];
extern mkdef_t qor_defrag_var_table[];
extern mkdef_t qor_updss_var_table[];

// The table of a touch-file path (one of the three .init files under the run's root), else null.
mkdef_t *get_touchfile_var_table(const char *path);
// Sets the variables a touch file names; a missing file keeps the defaults.
void touchfile_vars_init(const char *path);
// Lists a touch file's table: name and description of each variable.
void touchfile_vars_list(const char *path);
// Sets global_thdpool_sz by mode when -i did not.
void choose_thdpool_size(void);

// The command line. 0 when the run may go on; a refused line ends the process inside help.
int initargs(int argc, char **argv);
// The message (printf-style, may be null) and a newline, the help text, the three tables, then
// the end of the process through qor_death.
void help(const char *fmt, ...) QOR_PRINTF(1, 2) QOR_NORETURN;

// The run flow of main: returns the exit status.
int mapaudit_main(int argc, char **argv);
// The dispatch over the loaded volumes, and its loop over named volumes.
void mapaudit_dispatch(void);
void mapaudit_norm_vv(void);
