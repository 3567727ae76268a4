// The conventions of the simulated array (qor/types.h) as the library itself reads them.
#pragma once

#include <string>

namespace arrayos {

// QOR_ROOT with the path appended: "/var/log/qor/events" under "/tmp/r" is
// "/tmp/r/var/log/qor/events"; unset, the path itself.
std::string rooted(const std::string &path);
// QOR_INTERVALS: a positive divisor, 1 when unset or not a positive integer.
long interval_divisor();
// QOR_NODE: 0 to 7, 0 when unset or out of range.
int my_node();
// Creates the directories of a path's parent as needed; false when one cannot be made.
bool make_parent_dirs(const std::string &path);
// Appends one line to a file, creating the file and its directories as needed, in one write.
bool append_line(const std::string &path, const std::string &line);
// "2024-05-02 10:05:00.123 node 0 pid 4711 "
std::string line_prefix();

// The stand-in's failure injection (arrayos_sim.h): true when this call of `call` is to fail.
bool sim_should_fail(const char *call);

// The library's own word on a call that failed (an ioctl_check failure outside the allowed set,
// an attach or a connection given up, a server that could not start, an unread cluster state):
// a message-log line at level 3, written only while arrayos_sim_report_calls(1) is in force, so
// that the message log otherwise holds what the tools write themselves.
void report_call(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace arrayos
