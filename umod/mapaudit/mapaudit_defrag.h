// Defragmentation of the SD and SD2 L2 bitmaps (-z): the emptiest bitmaps are chosen, every page
// the claim pass finds used in one of them is sent to the node that owns that part of the volume
// in VVCMD_RECLAIM_OP requests, and the kernel moves the data so that whole bitmaps come free.
//
// A family, as check_vvfamily runs it:
//
//   init_defrag_config();                 // the criteria logged, the mutexes made
//   poll_downer_cycles(base->v_id);       // which node owns which offset of a cycle
//   generate_defrag_pgs(AR_TYPE_SD);      // after the space's chains are read: the candidates
//   ... claim pass: claim_page -> mark_defrag_range(vvid, va, kind) for a candidate's pages,
//       flush_defrag_ioctls(vv) after each volume's walk ...
//   summarize_defrag(base);               // the logs, the task texts, mapaudit_defrag_stats
//
// Adjacent pages of one volume and node travel as one region of a request; a request holds up to
// 256 regions and, with a limit of dfg_var_max_defrag_ioctl_gb, at most that many GiB, and each
// node takes at most that many GiB per space and run. The statistics accumulate over the run.
#pragma once

#include "mapaudit.h"
#include "mapaudit_adm.h"

#define MA_DEFRAG_MTX 1024
#define MA_PAGES_PER_GB 65536ull
#define MA_BLOCKS_PER_GB (1ull << 21)

// Requests pending per volume id and node, each volume's guarded by mvid2vvr_mtx[id % 1024].
// The mutexes and the page counts below lie a cache line each: the claim pass's workers take
// them for every page they mark.
typedef struct alignas(64) defrag_mtx {
    qor_mutex_t m;
} defrag_mtx_t;
typedef struct alignas(64) defrag_count {
    uint64_t pages;
} defrag_count_t;
extern vvreclaim_t *mvid2vvr[65536][MAX_NODES];
extern defrag_mtx_t mvid2vvr_mtx[MA_DEFRAG_MTX];
// Pages a volume took of a node's allowance and has not marked yet (under the volume's mutex):
// taken MA_DEFRAG_TAKE at a time, so that the workers do not meet on the node's count for
// every page, and given back when the volume's requests are flushed.
#define MA_DEFRAG_TAKE 256
typedef struct defrag_left {
    uint16_t dl_pages;
    uint8_t dl_sid; // the space they were taken in
} defrag_left_t;
extern defrag_left_t mvid2vvr_left[65536][MAX_NODES];
// The blocks of each pending request's regions, kept as they grow (under the volume's mutex).
extern uint64_t mvid2vvr_blks[65536][MAX_NODES];
// The family's data owner cycle: vr_op_sz blocks, regions in increasing sr_start_block with the
// owner node in sr_num_blks.
extern vvreclaim_t data_owner_cycles;

// Per space id (0 SA, 1 SD, 2 SD2).
extern uint64_t total_free_pgs[ADM_NSPACES];
extern uint64_t chosen_defrag_pgs[ADM_NSPACES];
extern uint64_t cum_defrag_ioctl_pgs[ADM_NSPACES];
extern atomic_t total_defrag_ioctl[ADM_NSPACES];  // requests the kernel took
extern atomic_t failed_defrag_ioctl[ADM_NSPACES];
extern atomic_t qfull_defrag_ioctl[ADM_NSPACES];
// Pages marked (and taken, until the flush gives back what was not marked), changed atomically.
extern defrag_count_t total_defrag_ioctl_pgs[ADM_NSPACES][MAX_NODES];
extern uint32_t l2_defrag_cand[ADM_NSPACES];
extern uint32_t l2_defragged[ADM_NSPACES];
extern uint32_t l2_full_defragged[ADM_NSPACES];
extern uint32_t l2_dfg_free_pct[ADM_NSPACES];
// Free-percentage buckets of 10 %: [space][0] before, [space][1] after the moving.
extern uint32_t pf_l2_dfg[ADM_NSPACES][2][10];
// The SD ([0]) and SD2 ([1]) L2 bitmap records, most free first.
extern admpage_t **l2har5_sorted[2];

// Once per family: the mutexes and the criteria line.
void init_defrag_config(void);
// Reads the family's owner cycle into data_owner_cycles. A query that fails 11 times, or a cycle
// that names no owner for some offset (length 0, no region at offset 0, a node of 8 or more),
// records "Failed to poll data owner cycle from VV <id>."
void poll_downer_cycles(uint32_t vvid);
// Chooses the candidates of SD (kind 5) or SD2 (6) from the records' free and used counts.
void generate_defrag_pgs(int kind);
// Adds the page at virtual block va of a volume to its owner node's request: 0, or -1 when the
// node's limit is reached. Safe from the claim pass's workers.
int mark_defrag_range(uint32_t vvid, uint64_t va, int kind);
// 0 when the request holds the limit's worth of blocks, -1 otherwise (always with no limit).
int check_defrag_ioctl_drain(const vvreclaim_t *vr);
// Sends a request (queue-full retried 10 times, 5 s apart) and counts the outcome for the space.
void issue_defrag_ioctl(vvreclaim_t *vr, int sid);
// Sends and releases a volume's pending requests, once its walk has ended.
void flush_defrag_ioctls(vvol_t *vv);
// After the claim pass: the candidates, profiles and counters of SD and SD2 logged and appended
// to the task, mapaudit_defrag_stats filled, the sorted lists released.
void summarize_defrag(vvol_t *base);
void dump_defrag_l2bmaps(vvol_t *vv, int kind);
void dump_defrag_pages(vvol_t *vv, int kind);
void dump_defrag_ioctl(vvol_t *vv, int kind);
void update_df_stats(void);
// Releases the sorted lists (a family that stopped before its summary).
void free_defrag_lists(void);
// Forgets the run's statistics and pending requests (tests run several runs in one process).
void defrag_reset_run(void);
