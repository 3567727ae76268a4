// mapaudit's logging and process set-up.
//
// Levels: a line of level L is written when L <= loglevel. -1 is written unless the level is set
// below it (time stamps, touch files, the final dump); 0 progress and findings; 1 defrag page
// dumps; 3 failed management and ioctl statuses; 5 details; 6 process set-up; 9 per-entry traces.
//
// Each run logs into a hidden directory of its own under /var/log/qor/ (mapaudit_env.h): the main
// log "log_mapaudit_main" and the logs that checks chain from it. A chained log is opened with
// open_chained_log, which writes the chain line "DUMP_LOG_FILE::<path>" into its parent. At the
// end (dump_logs, also run by every stop report) each log is written to standard output, a
// chained log where its chain line stood, and deleted, and then the directory is removed.
//
//   FILE *cr = open_chained_log(log_fp, "l2cr_SD_0", path);   // log_fp: the main log
//   log_info(0, cr, "...");
//   close_logfile(cr, path);
//
// A chain line is only a whole line that begins with the marker and names a file of the run's
// log directory not written out yet: any other text holding the marker (a volume name, a sysmgr
// reason) is written out as text.
#pragma once

#include <stdio.h>
#include <sys/time.h>

#include "mapaudit.h"

#define MA_MAX_OPEN_LOGS 4032

extern FILE *log_fp; // the main log; null before set-up and after the dump (lines go to stdout)
extern qor_mutex_t log_file_mtx;
extern char mapaudit_log_dir[MA_PATH_LEN]; // ends in "/"
extern char main_logfile[MA_PATH_LEN];
extern char log_file_tag[200]; // "DUMP_LOG_FILE::"
extern int32_t log_fd_usage;   // log files open, at most MA_MAX_OPEN_LOGS
extern qor_mutex_t log_fd_mtx;
extern qor_cv_t log_fd_cv;
extern struct timeval tv_mapaudit_start;

// Writes when level <= loglevel, to target or (null) standard output; the main log under
// log_file_mtx, and standard output once the main log is closed. No newline is added.
void log_info(int level, FILE *target, const char *fmt, ...) QOR_PRINTF(3, 4);
// The stop report before an immediate exit: the logs dumped, the message, the exit-code line when
// the code is not 0 and the ending time stamp. The caller exits with the code.
void log_err(int code, const char *fmt, ...) QOR_PRINTF(2, 3);
// log_err, then the process ends with the code. Threads that stop at once: the first reports.
void log_err_exit(int code, const char *fmt, ...) QOR_PRINTF(2, 3) QOR_NORETURN;
void log_version(void);
// mode 2: stores the time in tv and writes the date; any other mode: the date and the time
// elapsed since tv. The text (printf-style, may be null) is written first, whatever the level.
void get_mapaudit_time_stamp(struct timeval *tv, int mode, FILE *target, const char *fmt, ...) QOR_PRINTF(4, 5);

// 0 when the main log is open, 1 when it could not be opened; a directory that cannot be made
// stops the run with status 4.
int setup_mapaudit_logger(void);
FILE *open_logfile(const char *path, const char *mode);
int close_logfile(FILE *fp, const char *path);
// Opens <log directory><name> for writing and chains it from parent; the path goes to path_out
// (MA_PATH_LEN bytes). Null when it cannot be opened (reported by open_logfile).
FILE *open_chained_log(FILE *parent, const char *name, char *path_out);
void dump_logs(void);
// 0 when the file and every file chained from it were written out and deleted, else 1.
int dump_2_console(const char *path);
// 1 when the line (without or with its newline) is a chain line, its path copied to name
// (MA_PATH_LEN bytes); 2 when it is text.
int get_file_name_tag(const char *line, char *name);

// Resource limits, priority and CPU affinity by mode; a failure stops the run with status 25,
// except a refused permission to change priority or affinity.
void setup_resource_usage(void);
void mapaudit_priority(void);
void mapaudit_cpu_affinity(void);
