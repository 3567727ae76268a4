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
