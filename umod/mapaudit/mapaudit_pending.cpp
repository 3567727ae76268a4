// The family operations not in this build yet (mapaudit_family.h): each records why the run
// cannot go on, so that nothing unexamined is reported.
#include "mapaudit_claim.h"
#include "mapaudit_family.h"

// Until defragmentation is built, its statistics stay zero.
defrag_stats_t mapaudit_defrag_stats;

int mark_defrag_range(uint32_t, uint64_t, int)
{
    return 1;
}

int mapaudit_check_dds_online(uint32_t, int *started)
{
    *started = 1;
    return 0;
}

int mapaudit_get_dds(uint32_t)
{
    MA_ERROR("Dedup group checks are not in this build.\n");
    return 1;
}

void mapaudit_dd_group(void)
{
    MA_ERROR("Dedup group checks are not in this build.\n");
}
