// Per-client traces of the streams the gateway relays: one file per client host in a trace folder,
// a header whenever the direction changes, XML indented for reading, size-based rollover and
// housekeeping of idle and old files. Cookie values, session ids, passwords and array user names
// are replaced by "***" before anything is written (stream_redactor.h).
#ifndef VASA_STREAMTRACER_H
#define VASA_STREAMTRACER_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <pthread.h>

struct trace_redactors_s;  // the redaction state of one file's streams
struct trace_names_s;      // the trace-file names a tracer has used

// One open trace file, owned by its tracer.
typedef struct trace_file_handle_s {
    char *filename;               // the name inside the trace folder
    std::FILE *fd;                // null when opening failed
    int64_t chars_written;        // size at opening plus every byte written through this entry
    int cur_io_is_server;         // direction of the last chunk: 0 from the client, 1 back to it
    time_t last_write_time;
    struct trace_redactors_s *redactors;
    struct trace_file_handle_s *next;
} trace_file_handle_t;

typedef struct tracer_handle_s {
    int64_t max_file_size;        // a file that reached this size rolls over before the next chunk
    int max_rollover;             // rolled files kept per trace file
    int autoclose_stale_span;     // seconds idle before an open file is closed
    int autoremove_stale_span;    // seconds since modification before a closed trace file is deleted
    int formatxml;                // non-zero: chunks beginning with "<" are indented
    time_t last_fd_cleanup_time;
    time_t last_dir_cleanup_time;
    char *parentdir;              // the trace folder
    trace_file_handle_t *trace_head;  // open files, most recently opened first
    pthread_mutex_t *list_mutex;
    struct trace_names_s *names;
} tracer_handle_t;

extern "C" {

// Ends the process when `tracedir` is null or at most one character long, or when memory fails.
tracer_handle_t *init_tracer(const char *tracedir, int64_t max_file_size, int max_rollover,
                             int64_t close_stale_span, int64_t remove_stale_span, int formatxml);

// Appends one relayed chunk to the client's trace file `filename` (to standard output for a null
// tracer); `id` is the client's port, `from_server` 0 for data from the client, 1 for data to it.
void streamtracer(tracer_handle_t *tracer, const char *filename, const char *id, int from_server,
                  const char *buf, int len);

// Closes idle files (every 30 s) and deletes old trace files of this tracer (every 600 s).
void tracer_housekeeping(tracer_handle_t *tracer);

// Closes every file and frees the tracer; no other thread may use it any more.
void close_tracer(tracer_handle_t *tracer);

// Writes XML indented by two blanks per level; returns the bytes written.
int xml_fwrite(const char *buf, int len, std::FILE *out);

// Shifts "name" to "name.1", "name.1" to "name.2", ... up to `maxrolls` (0: deletes the file).
// 0; -1 when a rename or removal failed; -2 for bad arguments.
int rollover_log_file(const char *filename, int maxrolls);

}

#endif
