// The page-table walks and the DDS and DDC scans, with the process's thread pool.
//
// The walks themselves are not built yet: a run marks no page, so the reclaim that follows frees
// nothing.
#include <cstdlib>

#include "storesweep.h"

qor_thdpool_t *global_thdpool;
int global_thdpool_sz = 8;

void init_thread_pool(void)
{
    global_thdpool = qor_thdpool_create(1, global_thdpool_sz, 2, 0, -1, "global_thread_pool", nullptr, nullptr);
    if (global_thdpool == nullptr) {
        log_info(0, "Unable to create global thread pools.\n");
        std::exit(SS_EXIT_POOL);
    }
}

void destroy_thread_pool(void)
{
    if (global_thdpool != nullptr)
        qor_thdpool_destroy(global_thdpool);
    global_thdpool = nullptr;
}

void alloc_crc_bmaps(void)
{
}

void init_crc_bmap(void)
{
    for (qor_mutex_t &m : cur_dds->dvi_crc_bmap_mtx)
        qor_mutex_init(&m);
}

void dds_segment(void)
{
}

void launch_dds_scans(void)
{
}

void launch_ddc_scans(void)
{
}

void dump_crcs(void)
{
}
