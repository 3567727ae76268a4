// The reclaim of a real run: the zone ownership table, the producers over the DDS segments and
// the per-node senders of VVCMD_GC_DDS_V2.
//
// The producers and senders are not built yet: nothing is ever sent to be freed.
#include <cstring>

#include "storesweep.h"

uint32_t num_reclaim_ioctls[MAX_NODES];
uint32_t ioctl_densities[MAX_NODES][16];

unsigned lid_hash_on_id_func(const void *node, unsigned nbuckets)
{
    return static_cast<const lid_hash_node_t *>(node)->lhn_lid % nbuckets;
}

int lid_hash_on_id_comp(const void *a, const void *b)
{
    return static_cast<const lid_hash_node_t *>(a)->lhn_lid != static_cast<const lid_hash_node_t *>(b)->lhn_lid;
}

void lid_del_hash_entry(void *node)
{
    qor_free(node);
}

void reset_reclaim_counters(void)
{
    std::memset(num_reclaim_ioctls, 0, sizeof num_reclaim_ioctls);
    std::memset(ioctl_densities, 0, sizeof ioctl_densities);
}

void init_rcl_qs(void)
{
}

void launch_rcl_threads(void)
{
}

void get_dds_sd_map(void)
{
}

void dds_reclaim_launch(void)
{
}
