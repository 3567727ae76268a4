// Page-table entry helpers shared by the walks and the listings.
#include "storesweep.h"

// Names are found by position, so kNames must keep the order of the type values; VT_BAD is
// compared only for types beyond the table.
const char *tte_type2str(unsigned type)
{
    static const char *const kNames[] = {"INV", "DTTE", "MPG", "DPTP", "DCOW", "STTE"};
    if (type < sizeof kNames / sizeof kNames[0])
        return kNames[type];
    return type == VT_BAD ? "BAD" : "UNKNOWN";
}

void dump_tte(const vtte_t *e)
{
    log_info(3, "Type: %s Flags: 0x%x Bid: %d Block: 0x%llx\n", tte_type2str(e->vt_type), e->vt_flags,
             static_cast<int>(e->vt_adm_bid), static_cast<unsigned long long>(tte2dblk(e)));
}
