// The operations that main and the dispatch call between the command line and the final report:
// the volume records, the pools, the LD maps and the family checks.
//
// Each is built in a file of its own, its mechanism's.
//
// A family check is its passes in order (the metadata read and claimed, the claim pass over the
// exception tables, the L2 bitmap, L1H, L1XH and statistics checks, the report); each pass
// counts what it found and what it repaired, records the first error and leaves the rest to the
// next pass, and the driver tests error_recorded() after each.
#pragma once

#include "mapaudit.h"

// Set up before the logger: the cache of LD table-of-contents owners.
void mapaudit_ld_owner_init(void);
// The names the P0 table of contents is expected to give the SA, SD and SD2 entries.
void mapaudit_p0_names_init(void);
// Loads vvs and vvcnt for the run's selection (-a or the names). 0 on success; otherwise the
// error is recorded (and exit_code set: 7 for an empty selection, 32 for a failed call).
int get_vv_info(void);

// The worker pool of global_thdpool_sz threads and the device-descriptor pool, made before the
// first family and destroyed after the last.
void mapaudit_pools_create(void);
void mapaudit_pools_destroy(void);
// Indexes records by volume id (called again for records loaded later).
void init_mvid_lookup(vvol_t *records, unsigned count);
// The record of a volume's family base.
vvol_t *get_base_vvol(vvol_t *vv);

// The LD maps of a volume (errors recorded) and their release.
void get_vvldmap(vvol_t *vv);
void free_vvldmap(void);

// Checks (and in fix mode repairs) the family of a base volume: 0 consistent or fixed,
// 1 inconsistent or stopped by an error, 8 not examined (sysmgr refused, nothing to examine, or
// a started family in fix mode).
int check_vvfamily(vvol_t *vv);
// Whether the family of vv has space metadata to examine: 1 yes; 0 nothing to examine, -1 an
// inconsistent space layout (the error recorded); both reported to sysmgr and the task.
int check_meta_exist(vvol_t *vv);
// The family's exception table errors and L1XH lags (reset by the family check).
extern atomic_t excp_ercnt;
extern atomic_t l1x_ercnt;
// Set during a dedup group check: the family's own result is not sent to sysmgr.
extern uint8_t dd_mapaudit;
// Estimates the SA/SD space of a volume against its family's base.
int estimate_SASD_space(vvol_t *vv, vvol_t *base);

// The run's defragmentation statistics, reported with RETURN_DEFRAG_STATUS.
extern defrag_stats_t mapaudit_defrag_stats;

// Dedup groups: whether a store is started, loading a store's own record into vvs, and the group
// check over the store first in vvs.
int mapaudit_check_dds_online(uint32_t store_id, int *started);
int mapaudit_get_dds(uint32_t store_id);
void mapaudit_dd_group(void);
