// The statistics a run reports: the records sent to the system manager, the summary and the
// "GC: " event lines.
//
// The reports are not built yet, apart from readable_str, which the tracking lines use.
#include <cstdio>

#include "storesweep.h"

const char *readable_str(uint64_t n, int in_blocks)
{
    // One buffer per thread, so that runs' threads never share it; each call replaces its text.
    static thread_local char text[128];
    long long b = static_cast<long long>(in_blocks ? n : n >> 9);
    if (b < 2048)
        std::snprintf(text, sizeof text, "%lld KB", b >> 1);
    else if (b <= 0x1FFFFF)
        std::snprintf(text, sizeof text, "%lld MB", b >> 11);
    else if (b > 0x7FFFFFFF)
        std::snprintf(text, sizeof text, "%lld TB", b >> 31);
    else
        std::snprintf(text, sizeof text, "%lld GB", b >> 21);
    return text;
}

void update_toc_stats(void)
{
}

void dump_summary_stats(void)
{
}
