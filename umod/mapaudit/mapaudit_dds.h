// The dedup group check: a dedup store (DDS) checked with every volume that keeps its data in it
// (the clients, DDCs), and on a run of sysmgr's in fix mode the collection of the store pages no
// client refers to any more.
//
//   store scan:   the store's family checked; each of its data pages marked in dds_crc_bmap
//   client scan:  each client family checked; each store page a shared entry names marked in
//                 ddc_crc_bmap when the store holds it (else the entry is cleared, data lost)
//   collection:   store AND NOT client = the unreferenced pages; a rescan of the store marks their
//                 store virtual pages in the (zeroed) client bitmap; VVCMD_GC_DDS frees those
//
// The kernel tracks the store's new references from before the store scan to after the
// collection, and the collection asks it to keep a page that gained one (vgd_check_tracking 1):
// without that tracking nothing is collected. A store whose pages do not fit the bitmaps' 32 bits
// is checked, its clients' shared entries are not judged, and nothing is collected.
#pragma once

#include <stdint.h>

#include "mapaudit.h"

// One bit for each of 2^32 pages: bit p is byte p / 8, bit p % 8.
#define DDS_BMAP_BYTES 0x20000000ull
extern uint8_t *dds_crc_bmap;
extern uint8_t *ddc_crc_bmap;

extern uint8_t dds_gc_scan;         // the collection's rescan of the store is running
extern uint64_t dds_gc_scan_bits;   // store pages left after pruning
extern uint8_t dds_gc_allowed;      // no "no GC" touch file
extern uint32_t mapaudit_gc_limit;  // seconds; 0xFFFFFFFF: no limit
// The store's check returned 0 and its pages fit the bitmaps: the clients' shared entries may be
// judged (and cleared) against the store bitmap. Otherwise they are kept unverified.
extern uint8_t dds_verified;

// A client's result in the group.
typedef struct ddc_sysmgr_stat {
    vvol_t dss_vv;
    int dss_stat;        // 1: its check returned 0
    uint32_t dss_ercnt;
    uint32_t dss_excp_ercnt;
    int dss_report_stat; // 1: its result is reported
} ddc_sysmgr_stat_t;

// The two bitmaps, zeroed (made once a process, zeroed again at each later call).
void dd_bmap_init(void);
// Releases them (tests: the next group starts from nothing).
void dd_bmap_release(void);
// Marks page p: in the store bitmap with dds 1 outside the rescan, else in the client bitmap.
void mark_dds_off_inuse(uint64_t page, int dds);
// 1 when page p is marked in the store bitmap.
int find_dds_crc(uint64_t page);
// Store pages no client refers to (the store bitmap becomes store AND NOT client).
uint64_t mapaudit_dds_bmap_prune(void);
// The collection touch files: "no GC" and the time limit.
void mapaudit_set_dds_gc(void);

// The claim pass's marks (level-3 entries of a group check). For a client's shared entry: 0
// when it names a store page the store does not hold (to be cleared), else 1.
int dds_mark_shared(const vtte_t *e);
// For a data entry of the store: its page (store scan) or, when still unreferenced, its
// virtual page (rescan).
void dds_mark_store_data(const vtte_t *e, uint64_t va);

// Whether sysmgr started the store: 0 with *started set, else the failed question's status.
int mapaudit_check_dds_online(uint32_t store_id, int *started);
// Waits up to 300 seconds for sysmgr to start the store: 0 started, 1 not in time, else the
// failed question's status.
int mapaudit_wait_dds_online(vvol_t *dds);
// The store's own record alone in vvs. 0, else the failed call's status.
int mapaudit_get_dds(uint32_t store_id);
// The client families of the store into vvs (*basecnt their bases). 0, else the failed call's
// status.
int collect_ddc_vvs(vvol_t *dds, int *basecnt);
// Frees the store virtual pages marked in the client bitmap, at most 512 regions a request.
void mapaudit_dds_gc(vvol_t *dds);
// Its walk: each marked chunk of the client bitmap a region of req, send called with every 512
// and with the rest (false from send, or the time limit, ends the walk). The blocks freed.
uint64_t dds_gc_walk(vv_gc_dds_t *req, bool (*send)(vv_gc_dds_t *req, uint64_t *total));
// The group check over the store first in vvs.
void mapaudit_dd_group(void);
