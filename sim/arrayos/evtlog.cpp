// The event log and the message log (qor/evtlog.h).
#include "qor/evtlog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "arrayos_sim.h"
#include "env.h"

namespace {

// Turns printf-style calls into single lines appended to the rooted events and messages files. The
// text is formatted and flattened by one_line, prefixed with line_prefix and a bracketed tag, then
// handed to append_line, whose failure becomes -1. report_call takes the same path into the
// message log, but only while the g_report_calls flag is set, and drops the result.
const size_t kMaxText = 4000;

std::string one_line(const char *fmt, va_list ap)
{
    char buf[kMaxText + 1];
    // Longer text is cut at 4000 characters; the extra byte of buf holds the terminator.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::string text(buf);
    // Trailing line ends go first, so "a\nb\n" becomes "a b" with no blank at its end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (char &c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

} // namespace

int evt_comp_printf(int component, int type, int severity, int a4, int a5, int a6, int a7, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = one_line(fmt, ap);
    va_end(ap);
    char args[128];
    std::snprintf(args, sizeof args, "[%d %d %d %d %d %d %d] ", component, type, severity, a4, a5, a6, a7);
    std::string line = arrayos::line_prefix() + args + text + "\n";
    return arrayos::append_line(arrayos::rooted("/var/log/qor/events"), line) ? 0 : -1;
}

int log_message_init(void)
{
    return arrayos::make_parent_dirs(arrayos::rooted("/var/log/qor/messages")) ? 0 : -1;
}

int log_message(int level, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = one_line(fmt, ap);
    va_end(ap);
    std::string line = arrayos::line_prefix() + "[" + std::to_string(level) + "] " + text + "\n";
    return arrayos::append_line(arrayos::rooted("/var/log/qor/messages"), line) ? 0 : -1;
}

namespace {
std::atomic<bool> g_report_calls{false};
}

void arrayos::report_call(const char *fmt, ...)
{
    // Relaxed order is enough, as the flag guards no other data.
    if (!g_report_calls.load(std::memory_order_relaxed))
        return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = one_line(fmt, ap);
    va_end(ap);
    arrayos::append_line(arrayos::rooted("/var/log/qor/messages"), arrayos::line_prefix() + "[3] " + text + "\n");
}

void arrayos_sim_report_calls(int on)
{
    g_report_calls.store(on != 0, std::memory_order_relaxed);
}

int em_producer_init(void)
{
    return 0;
}
