// The command client's own log: "/var/log/qor/vasa_qor_api.log" plus a copy on standard output.
// It has no level file of its own: it follows libprovcommon's `vp_log_level`.
#ifndef QORTCL_LOG_H
#define QORTCL_LOG_H

enum {
    QORAPI_LOG_NONE = 0,
    QORAPI_LOG_SEVERE = 1,
    QORAPI_LOG_WARNING = 2,
    QORAPI_LOG_INFO = 3,
    QORAPI_LOG_CONFIG = 4,
    QORAPI_LOG_FINER = 5,
    QORAPI_LOG_FINEST = 6
};

extern "C" {

// One line "[TT][time] <filename>:<line>: <message>"; `filename` is printed as passed.
void tlog_debug(int level, const char *filename, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The same line without the first-use initialisation.
void tlog_event(int level, const char *filename, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
}

#endif
