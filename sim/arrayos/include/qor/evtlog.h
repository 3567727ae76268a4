/*
 * The event log and the message log. evt_comp_printf appends one line to the array's event log,
 * <root>/var/log/qor/events (QOR_ROOT, qor/types.h), which outlives the process:
 *
 *   2024-05-02 10:05:00.123 node 0 pid 4711 [6 128 4 0 0 0 0] GC: Start run on DDS vv dds0 ...
 *
 * the seven leading arguments as given (component, type, severity and four more the log
 * records), then the text with its ending newlines taken off and any other newline made a
 * blank, cut at 4000 characters. log_message writes such a line (with its level in place of the
 * seven) to <root>/var/log/qor/messages. Each line is one append, so lines of concurrent threads
 * and processes stay whole. em_producer_init starts the enclosure-event producer, which the
 * stand-in has no events for.
 *
 * Each returns 0, or -1 when the log cannot be written.
 */
#ifndef QOR_EVTLOG_H
#define QOR_EVTLOG_H

#include "qor/types.h"

QOR_EXTERN_C_BEGIN
int evt_comp_printf(int component, int type, int severity, int a4, int a5, int a6, int a7, const char *fmt, ...)
    __attribute__((format(printf, 8, 9)));
int log_message_init(void);
int log_message(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int em_producer_init(void);
QOR_EXTERN_C_END

#endif
