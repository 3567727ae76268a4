// What mapaudit asks of and tells the system manager (sysmgr): the volume listings, the notify
// reports, the task texts and the LD owners; the index of the volume records by id with the
// family relations built on it; the LD lookups of the maps (mapaudit_ldmap.h).
//
// Every call is a management call the platform allocates (mcall_alloc) and replaces with its
// reply; a failed call sets exit_code 32 and records sysmgr's reason (mc_ertxt).
//
//   talktosysmgr(REQUEST_CK_START, base->v_name, "NIL", 1, 0, NULL, 0, 0);   // 0: go on
#pragma once

#include "mapaudit.h"

// The record index: 65536 volume ids. Records of other ids are refused when they are loaded.
#define MA_MAX_VVID 65536
extern vvol_t *mvid2vvol[MA_MAX_VVID];
extern vvol_t *mvid2base[MA_MAX_VVID];

// The claim pass's work item (mapaudit_excp.h): the remote-page test reads its volume and base.
typedef struct arg_claim_epg arg_claim_epg_t;

// The LD owner of an LD sysmgr could not tell.
#define MA_LD_OWNER_UNKNOWN 253

// Listings: sliced (one field of every selected volume into *data, which the caller frees) and
// whole records (appended to vvs). The filter value is "a|b" or "12|40"; op 0 for none.
int send_show_mcall_sliced(uint32_t *cursor, uint32_t *count, int filter_op, int filter_field, const char *value,
                           int slice_field, void **data);
int send_show_mcall(uint32_t *cursor, uint32_t *capacity, int filter_op, int filter_field, const char *value);

// A report (mapaudit_op_t) about name and sname. 0 when sent and accepted; otherwise non-zero
// with the error recorded: the caller must not examine what it asked about.
int talktosysmgr(int op, const char *name, const char *sname, int start, int valid, const upd_ss_stats_t *ss_stats,
                 uint32_t errcnt, uint32_t excp_errcnt);
// Appends text to the run's task when the volume is the one the task works on.
void mapaudit_task_update(const char *text, const vvol_t *vv);

// Families over the index.
void set_vv_base(vvol_t *vv, vvol_t *base);
void build_base_vvol(vvol_t *base);
vvol_t *mapaudit_get_vv_copyof(vvol_t *vv);

// LD owners (cached per LD; asked of sysmgr once it answers).
uint8_t mapaudit_get_ld_toc_owner(uint32_t ldid);
void mapaudit_set_ld_toc_owner(uint32_t ldid, uint8_t node);
uint8_t mapaudit_get_ld_info(uint32_t ldid);

// LD lookups: the LD of a block offset of a space (kind code 5 SD, 6 SD2, 0 user) of a volume.
uint32_t mapaudit_get_a_lid(const vvol_t *vv, uint64_t blkoff, const vlmap_t *map, uint64_t maplen);
uint32_t mapaudit_get_lid(const vvol_t *vv, uint64_t blkoff, int space);
// 1 when the data page an entry of a snapshot points to lives on an LD whose TOC owner differs
// from that of the base's user-space LD at the virtual block.
int mapaudit_is_rempg(const arg_claim_epg_t *ctx, const vtte_t *e, uint64_t vva);

// Forgets the index and the families (a dedup group replaces the records).
void mapaudit_index_reset(void);
// Forgets the index, the families and the LD owners (tests run several loads in one process).
void mapaudit_sysmgr_reset(void);
