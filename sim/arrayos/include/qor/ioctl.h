/*
 * Requests to the array kernel. Every request begins with the 592-byte ioctl header iohdr_t:
 * io_node names the node the request goes to, and the kernel answers in io_status (0 = TE_PASS)
 * with its reason in io_ertxt. The command values are those of the kernel's ioctl enumeration.
 * Integers are little-endian; records whose fields do not fall on their natural alignment are
 * packed, as the kernel lays them out.
 *
 * Sending. ioctl_alloc makes a zeroed request with io_cmd, io_total and io_len set to the size,
 * io_srcnid and io_srcpid to the caller and io_node to IO_NODE_ANY: the caller's own node (for a
 * level-3 page table, the node that owns it). ioctl_call sends it and returns io_status, the
 * reply in place of the request; ioctl_check does the same and prints a failure; ioctl_allow
 * prints only a failure whose status is not in the allowed set (all_ioctl_errs: none printed).
 * ioctl_allnodes and ioctl_allow_allnodes send one request to every node of a mask in one
 * exchange, the nodes taken in ascending order; the request comes back as the first failing
 * node answered it (else as the last node did) with io_node as the caller left it, and
 * ioctl_allow_allnodes reports the failing nodes in a mask. A request that cannot reach the
 * kernel (no array device) fails with TE_IOERR. Each thread has a connection of its own, made at
 * its first request; sc_open_try opens the array device (3 tries, 1 s apart), 0 or -1.
 *
 * What the kernel does with each request (the tools rely on the fields they name; the rest is
 * this kernel's):
 * - Every request is checked for its size (TE_INVAL: "request of %u bytes, %s takes %u"), its
 *   node (MO_NODE_DOWN for a node not online) and its volume: an unknown, removed or unusable
 *   volume (v_state not 1) fails with VGP_STATUS_VV_NOT_USABLE and "Volume with id %d not usable".
 * - VVCMD_GET_PTBL: the table at a level (1 to 3) whose first entry covers vgp_dbase (0 for
 *   level 1, a multiple of 2^27 blocks for level 2, of 2^16 for level 3); vgp_my_online must be
 *   the cluster's online mask, else VGP_STATUS_CLUSTER with "Your online 0x%x My online 0x%x". At
 *   levels 1 and 2 the node named in io_node answers with its own view: entries that the node
 *   does not hold read as empty. Level 3, and any level with IO_NODE_ANY, come from the owner,
 *   who holds every entry.
 * - VVCMD_GET_PTBL_CALC: a CRC32C of the 16 KiB of every page of every run; each page must be a
 *   data page of the volume, else TE_INVAL naming it. Runs of 1 to 64 pages, page-aligned, filling
 *   the request exactly; at most VGPC_MAX_SIZE bytes.
 * - VVCMD_TRACK_DDS: one tracker per store and node. vtd_set 1 starts it for the calling process
 *   (vtd_nid and vtd_pid must be the caller's); a second start fails TE_BUSY while the process
 *   that holds it lives, and a dead holder's tracker is dropped (journalled as left behind).
 *   vtd_set 0 ends the caller's own tracker with its figures (vtd_new_refs: references the node
 *   saw added to the store's pages since the start); any other stop fails TE_NOTRACK.
 * - VVCMD_GC_DDS and VVCMD_GC_DDS_V2: free store addresses (store virtual blocks, page-aligned
 *   within the store): each one's store entry is cleared and its data page freed, and the kernel
 *   adds 32 blocks to vgd_freed_cnt. An address with no data page is skipped. With
 *   vgd_check_tracking 1 the caller must track the store on the node (else TE_NOTRACK, nothing
 *   freed) and an address whose page gained a reference since tracking began stays; the V2
 *   request checks the references the node itself saw, the region request those of every
 *   tracker of the caller. A region's vgr_nbits and vgr_first_ind must describe its bitmap.
 * - VVCMD_DEFER_SSDEL: to the store's master node; while set (or counted up with VV_SSDEL_INCR),
 *   a deletion of a snapshot of the store's group waits; the reset carries the waiting deletions
 *   out. A deleted snapshot's entries pass to its read-only child where that child has none.
 * - VVCMD_SET_NEXT_DDS_REQ / VVCMD_GET_NEXT_DDS_REQ / VVCMD_SET_NEXT_DDS_REP /
 *   VVCMD_GET_NEXT_DDS_REP: a mailbox per node. A request posted to a node waits there; the node's
 *   read (vnq_nowait 0) takes it, and a taken request stays pending, shown to vnq_nowait 1 reads,
 *   until the node posts its reply. A post over a taken request fails TE_BUSY unless vnq_force is
 *   1; a post of NODSK clears a waiting (not taken) request. Replies queue per node and the
 *   master's read takes the oldest. A read waits at most MAILBOX_WAIT_MS (divided by
 *   QOR_INTERVALS) and then answers NODSK with status 0, so that nothing hangs; a post wakes it.
 *   A node that leaves the cluster loses its mailbox, request and replies.
 * - SCCMD_CLUSTERWAITCHANGE: returns when the online mask differs from cws_online, or the master
 *   or an incarnation changes, with the new mask and master; after CLUSTER_WAIT_MS without a
 *   change it answers the current state.
 * - IJCMD_ADD: recorded; inj_action 3 (panic) at point 0 takes the node out of the cluster.
 * - VVCMD_RECLAIM_OP: VRSD_GET_DOWNER answers the volume's data owner cycle; VRSD_DEFRAG_L2 is
 *   recorded; vr_kern_id must be the volume's (its user tree for a base volume).
 * - VVCMD_SSDIFF: vvssdf_totaldiff counts the blocks (32 per page) whose level-3 entries differ
 *   between vvssdf_ss1id and vvssdf_ss2id (NODSK: the volume's parent; for a base, the blocks it
 *   maps) within vvssdf_va and vvssdf_len blocks (0: to the end).
 * - VACMD_GET: a kernel variable by name; TE_NOENT for an unknown one.
 */
#ifndef QOR_IOCTL_H
#define QOR_IOCTL_H

#include "qor/types.h"
#include "qor/dlist.h"
#include "qor/inj.h"
#include "qor/mkvar.h"
#include "qor/vvol.h"

#define IO_ERTXT_LEN 512
#define IO_NODE_ANY 253 /* io_node: the caller's own node, or the owner of a level-3 table */

typedef struct iohdr {
    uint8_t io_node;
    uint8_t io_srcnid;
    uint16_t io_prio_flg;
    uint32_t io_status;
    uint32_t io_cmd;
    uint32_t io_total;
    uint32_t io_len;
    uint32_t io_srctype;
    int32_t io_srcpid;
    uint32_t io_sysgen;
    uint32_t io_chksum;
    uint32_t io_padding;
    uint64_t io_async;
    char io_ertxt[IO_ERTXT_LEN];
    uint64_t io_reserve[4];
} iohdr_t;
QOR_SIZE(iohdr_t, 592);
QOR_AT(iohdr_t, io_srcnid, 1);
QOR_AT(iohdr_t, io_prio_flg, 2);
QOR_AT(iohdr_t, io_status, 4);
QOR_AT(iohdr_t, io_cmd, 8);
QOR_AT(iohdr_t, io_total, 12);
QOR_AT(iohdr_t, io_len, 16);
QOR_AT(iohdr_t, io_srctype, 20);
QOR_AT(iohdr_t, io_srcpid, 24);
QOR_AT(iohdr_t, io_sysgen, 28);
QOR_AT(iohdr_t, io_chksum, 32);
QOR_AT(iohdr_t, io_padding, 36);
QOR_AT(iohdr_t, io_async, 40);
QOR_AT(iohdr_t, io_ertxt, 48);
QOR_AT(iohdr_t, io_reserve, 560);

/* Statuses of the page-table fetch (besides those of qor/types.h). */
#define VGP_STATUS_CLUSTER 8         /* the caller's view of the cluster is not the kernel's */
#define VGP_STATUS_VV_NOT_USABLE 19  /* an unknown, removed or unusable volume */

/* How long a mailbox read and a cluster wait block before answering, in milliseconds. */
#define MAILBOX_WAIT_MS 10000
#define CLUSTER_WAIT_MS 10000

/* Command values. */
#define VVCMD_SSDIFF 0xC05612E1u
#define VVCMD_RECLAIM_OP 0xC05612F5u
#define IJCMD_ADD 0xC0561324u
#define VACMD_GET 0xC0561347u
#define SCCMD_CLUSTERWAITCHANGE 0xC05613A1u
#define VVCMD_GET_PTBL 0xC0561401u /* the value is this stand-in's: the tools only pass it on */
#define VVCMD_TRACK_DDS 0xC0561403u
#define VVCMD_GC_DDS 0xC0561404u
#define VVCMD_DRAIN_DDC 0xC056141Du
#define VVCMD_SET_NEXT_DDS_REQ 0xC056141Eu
#define VVCMD_SET_NEXT_DDS_REP 0xC056141Fu
#define VVCMD_GET_NEXT_DDS_REQ 0xC0561420u
#define VVCMD_GET_NEXT_DDS_REP 0xC0561421u
#define VVCMD_GET_PTBL_CALC 0xC0561428u
#define VVCMD_GC_DDS_V2 0xC056142Bu
#define VVCMD_GET_LOGPROC_LEN_V2 0xC056142Cu
#define VVCMD_DEFER_SSDEL 0xC056142Du

/* VVCMD_SSDIFF: blocks that differ between two snapshots. */
typedef struct vvssdf {
    iohdr_t vvssdf_hdr;
    uint32_t vvssdf_ss1id;
    uint32_t vvssdf_ss2id;
    uint64_t vvssdf_va;
    uint64_t vvssdf_len;
    uint64_t vvssdf_totaldiff; /* the kernel's count */
    uint8_t vvssdf_verbose;
    uint8_t vvssdf_pad[7];
} vvssdf_t;
QOR_SIZE(vvssdf_t, 632);
QOR_AT(vvssdf_t, vvssdf_ss1id, 592);
QOR_AT(vvssdf_t, vvssdf_ss2id, 596);
QOR_AT(vvssdf_t, vvssdf_va, 600);
QOR_AT(vvssdf_t, vvssdf_len, 608);
QOR_AT(vvssdf_t, vvssdf_totaldiff, 616);
QOR_AT(vvssdf_t, vvssdf_verbose, 624);

/* VVCMD_GC_DDS: store pages to free, as 512 regions of 2048 pages each. */
#define VGD_MAX_REGIONS 512
typedef struct QOR_PACKED vv_gc_reg {
    uint64_t vgr_soff;     /* first block of the region */
    uint8_t vgr_bmap[256]; /* a bit per page, 1 = free it */
    int32_t vgr_nbits;
    int32_t vgr_first_ind; /* first non-zero 64-bit word of vgr_bmap */
} vv_gc_reg_t;
QOR_SIZE(vv_gc_reg_t, 272);
QOR_AT(vv_gc_reg_t, vgr_bmap, 8);
QOR_AT(vv_gc_reg_t, vgr_nbits, 264);
QOR_AT(vv_gc_reg_t, vgr_first_ind, 268);

typedef struct QOR_PACKED vv_gc_dds {
    iohdr_t vgd_hdr;
    uint32_t vgd_vid;
    int32_t vgd_cnt;
    int32_t vgd_check_tracking;
    uint64_t vgd_freed_cnt; /* blocks the kernel freed */
    vv_gc_reg_t vgd_regions[VGD_MAX_REGIONS];
} vv_gc_dds_t;
QOR_SIZE(vv_gc_dds_t, 139876);
QOR_AT(vv_gc_dds_t, vgd_vid, 592);
QOR_AT(vv_gc_dds_t, vgd_cnt, 596);
QOR_AT(vv_gc_dds_t, vgd_check_tracking, 600);
QOR_AT(vv_gc_dds_t, vgd_freed_cnt, 604);
QOR_AT(vv_gc_dds_t, vgd_regions, 612);

/* VVCMD_GC_DDS_V2: store addresses to free; the request is sized for its vgd_cnt addresses. */
#define VGD_V2_MAX_ADDRS 16384
typedef struct QOR_PACKED vv_gc_dds_v2_s {
    iohdr_t vgd_hdr;
    uint32_t vgd_vid;
    int32_t vgd_cnt;
    int32_t vgd_check_tracking;
    uint64_t vgd_freed_cnt;
    uint64_t vgd_va[];
} vv_gc_dds_v2_t;
QOR_SIZE(vv_gc_dds_v2_t, 612);
QOR_AT(vv_gc_dds_v2_t, vgd_vid, 592);
QOR_AT(vv_gc_dds_v2_t, vgd_cnt, 596);
QOR_AT(vv_gc_dds_v2_t, vgd_check_tracking, 600);
QOR_AT(vv_gc_dds_v2_t, vgd_freed_cnt, 604);
QOR_AT(vv_gc_dds_v2_t, vgd_va, 612);
#define VV_GC_DDS_V2_SIZE(n) (sizeof(vv_gc_dds_v2_t) + 8u * (size_t)(n))

/* VVCMD_TRACK_DDS: start (vtd_set 1) or stop (0) tracking new references to a store. */
typedef struct QOR_PACKED vv_track_dds_s {
    iohdr_t vtd_hdr;
    uint32_t vtd_vid;
    uint8_t vtd_nid;
    int32_t vtd_pid;
    int32_t vtd_set;
    uint64_t vtd_mem_alloced; /* filled by the kernel */
    uint32_t vtd_new_refs;
    uint32_t vtd_num_wszs;
} vv_track_dds_t;
QOR_SIZE(vv_track_dds_t, 621);
QOR_AT(vv_track_dds_t, vtd_vid, 592);
QOR_AT(vv_track_dds_t, vtd_nid, 596);
QOR_AT(vv_track_dds_t, vtd_pid, 597);
QOR_AT(vv_track_dds_t, vtd_set, 601);
QOR_AT(vv_track_dds_t, vtd_mem_alloced, 605);
QOR_AT(vv_track_dds_t, vtd_new_refs, 613);
QOR_AT(vv_track_dds_t, vtd_num_wszs, 617);

/* VVCMD_RECLAIM_OP: data owner cycle (VRSD_GET_DOWNER, 10 regions) and defragmentation of L2
   bitmaps (VRSD_DEFRAG_L2, 256 regions). */
typedef enum vrsd_op {
    VRSD_HOLD_L2 = 0,
    VRSD_DEFRAG_L2 = 1,
    VRSD_SYNC_RECLAIM_SD = 104,
    VRSD_SYNC_RECLAIM_SD2 = 105,
    VRSD_SYNC_REFILL_SD = 106,
    VRSD_SYNC_REFILL_SD2 = 107,
    VRSD_CLEAN_L1X = 108,
    VRSD_GET_DOWNER = 109,
} vrsd_op_t;

typedef struct vvregion {
    uint64_t sr_start_block;
    uint64_t sr_num_blks;
} vvregion_t;
QOR_SIZE(vvregion_t, 16);
QOR_AT(vvregion_t, sr_num_blks, 8);

#define VR_MAX_REGIONS 256
#define VR_DOWNER_REGIONS 10
typedef struct vvreclaim {
    iohdr_t vr_hdr;
    uint32_t vr_vvid;
    uint32_t vr_pad0;
    uint64_t vr_kern_id;
    uint32_t vr_op; /* vrsd_op_t */
    uint32_t vr_pad1;
    uint64_t vr_op_sz;
    int32_t vr_l2_ub;
    uint32_t vr_pad2;
    int64_t vr_pgs_ub;
    uint16_t vr_sregion_num;
    uint8_t vr_pad3[6];
    vvregion_t vr_sregion[VR_MAX_REGIONS];
} vvreclaim_t;
QOR_SIZE(vvreclaim_t, 4744);
QOR_AT(vvreclaim_t, vr_vvid, 592);
QOR_AT(vvreclaim_t, vr_kern_id, 600);
QOR_AT(vvreclaim_t, vr_op, 608);
QOR_AT(vvreclaim_t, vr_op_sz, 616);
QOR_AT(vvreclaim_t, vr_l2_ub, 624);
QOR_AT(vvreclaim_t, vr_pgs_ub, 632);
QOR_AT(vvreclaim_t, vr_sregion_num, 640);
QOR_AT(vvreclaim_t, vr_sregion, 648);
/* The owner-cycle request carries only the first 10 regions. */
#define VVRECLAIM_DOWNER_SIZE (offsetof(vvreclaim_t, vr_sregion) + VR_DOWNER_REGIONS * sizeof(vvregion_t))
QOR_LAYOUT(VVRECLAIM_DOWNER_SIZE == 808, "the owner-cycle request is 808 bytes");

/* VVCMD_DRAIN_DDC: wait for the store's pending requests on the node. */
typedef struct QOR_PACKED vv_dds_s {
    iohdr_t vdd_hdr;
    uint32_t vdd_mid;
} vv_dds_t;
QOR_SIZE(vv_dds_t, 596);
QOR_AT(vv_dds_t, vdd_mid, 592);

/* VVCMD_DEFER_SSDEL */
enum {
    VV_SSDEL_DEFER_SET = 0,
    VV_SSDEL_DEFER_RESET = 1,
    VV_SSDEL_INCR = 2,
    VV_SSDEL_DECR = 3,
};
typedef struct vv_defer_ssdel_s {
    iohdr_t vds_hdr;
    uint32_t vds_dds_mid;
    uint32_t vds_op;
    uint32_t vds_snap_mid;
    uint32_t vds_pad;
} vv_defer_ssdel_t;
QOR_SIZE(vv_defer_ssdel_t, 608);
QOR_AT(vv_defer_ssdel_t, vds_dds_mid, 592);
QOR_AT(vv_defer_ssdel_t, vds_op, 596);
QOR_AT(vv_defer_ssdel_t, vds_snap_mid, 600);

/* VVCMD_GET_LOGPROC_LEN_V2: the node's pending log of a store, in 32 KiB units. */
typedef struct vv_get_logproc_len_s {
    iohdr_t vgl_hdr;
    uint32_t vgl_dds_mid;
    int32_t vgl_log_len;
} vv_get_logproc_len_t;
QOR_SIZE(vv_get_logproc_len_t, 600);
QOR_AT(vv_get_logproc_len_t, vgl_dds_mid, 592);
QOR_AT(vv_get_logproc_len_t, vgl_log_len, 596);

/* VVCMD_GET_PTBL: one page-table page (2048 entries) of a volume. */
#define PTBL_ENTRIES 2048
typedef struct QOR_PACKED vv_get_ptbl_s {
    iohdr_t vgp_hdr;
    uint32_t vgp_vid;
    int32_t vgp_lvl;         /* 1 to 3 */
    uint64_t vgp_dbase;      /* first block the table covers */
    uint16_t vgp_my_online;  /* the caller's online-node mask */
    vtte_t vgp_ttes[PTBL_ENTRIES];
} vv_get_ptbl_t;
QOR_SIZE(vv_get_ptbl_t, 16994);
QOR_AT(vv_get_ptbl_t, vgp_vid, 592);
QOR_AT(vv_get_ptbl_t, vgp_lvl, 596);
QOR_AT(vv_get_ptbl_t, vgp_dbase, 600);
QOR_AT(vv_get_ptbl_t, vgp_my_online, 608);
QOR_AT(vv_get_ptbl_t, vgp_ttes, 610);

/* VVCMD_GET_PTBL_CALC: CRCs of runs of data pages. The runs follow the request one after
   another, each 28 + 4 x tte_cmpcnt bytes; the request is at most VGPC_MAX_SIZE bytes. */
#define VGPC_MAX_SIZE 131007
#define VGPC_MAX_RUN 64
typedef struct vv_vtte_datasum_s {
    mo_dlist_t tte_link; /* unused on the wire */
    uint64_t tte_offset; /* block offset of the run's first page */
    uint32_t tte_cmpcnt; /* pages, 1 to 64 */
    uint32_t tte_crc[];  /* filled by the kernel */
} vv_vtte_datasum_t;
QOR_AT(vv_vtte_datasum_t, tte_offset, 16);
QOR_AT(vv_vtte_datasum_t, tte_cmpcnt, 24);
QOR_AT(vv_vtte_datasum_t, tte_crc, 28);
/* A run's size on the wire (sizeof rounds the fixed part up to 32). */
#define VTTE_DATASUM_SIZE(n) (offsetof(vv_vtte_datasum_t, tte_crc) + 4u * (size_t)(n))

typedef struct vv_get_ptbl_calc_s {
    iohdr_t vgpc_hdr;
    uint32_t vgpc_vid;
    uint32_t vgpc_cnt; /* runs */
    uint8_t vgpc_datasum[];
} vv_get_ptbl_calc_t;
QOR_SIZE(vv_get_ptbl_calc_t, 600);
QOR_AT(vv_get_ptbl_calc_t, vgpc_vid, 592);
QOR_AT(vv_get_ptbl_calc_t, vgpc_cnt, 596);
QOR_AT(vv_get_ptbl_calc_t, vgpc_datasum, 600);

/* VVCMD_SET_NEXT_DDS_REQ / VVCMD_GET_NEXT_DDS_REQ: the store a node is to collect. */
typedef struct vv_next_dds_req_s {
    iohdr_t vnq_hdr;
    uint32_t vnq_dds_mid; /* NODSK: no store */
    int32_t vnq_dryrun;
    int32_t vnq_nowait;
    int32_t vnq_force;
} vv_next_dds_req_t;
QOR_SIZE(vv_next_dds_req_t, 608);
QOR_AT(vv_next_dds_req_t, vnq_dds_mid, 592);
QOR_AT(vv_next_dds_req_t, vnq_dryrun, 596);
QOR_AT(vv_next_dds_req_t, vnq_nowait, 600);
QOR_AT(vv_next_dds_req_t, vnq_force, 604);

/* VVCMD_SET_NEXT_DDS_REP / VVCMD_GET_NEXT_DDS_REP: a node's result. */
typedef struct QOR_PACKED vv_next_dds_rep_s {
    iohdr_t vnr_hdr;
    uint32_t vnr_dds_mid;
    int32_t vnr_dryrun;
    int32_t vnr_status;
} vv_next_dds_rep_t;
QOR_SIZE(vv_next_dds_rep_t, 604);
QOR_AT(vv_next_dds_rep_t, vnr_dds_mid, 592);
QOR_AT(vv_next_dds_rep_t, vnr_dryrun, 596);
QOR_AT(vv_next_dds_rep_t, vnr_status, 600);

/* VACMD_GET: a kernel variable by name ("disable_dedup_gc"). */
typedef struct mkaccess {
    iohdr_t mka_hdr;
    mkvar_t mka_var;
    uint32_t mka_pad;
} mkaccess_t;
QOR_SIZE(mkaccess_t, 648);
QOR_AT(mkaccess_t, mka_var, 592);
QOR_AT(mkaccess_t, mka_var.mkv_name, 596);

/* SCCMD_CLUSTERWAITCHANGE: returns when the online mask differs from cws_online. */
typedef struct cws {
    iohdr_t cws_hdr;
    uint32_t cws_online;
    uint32_t cws_master;
} cws_t;
QOR_SIZE(cws_t, 600);
QOR_AT(cws_t, cws_online, 592);
QOR_AT(cws_t, cws_master, 596);

/* IJCMD_ADD: arm an injection in the node's kernel. */
typedef struct inj_mod {
    iohdr_t im_hdr;
    qor_inj_ifc inj;
    uint32_t status;
    uint32_t im_pad;
} inj_mod_t;
QOR_SIZE(inj_mod_t, 1104);
QOR_AT(inj_mod_t, inj, 592);
QOR_AT(inj_mod_t, status, 1096);

/* ioctl_allow's set of statuses that go unreported: bit s for status s below 64. */
typedef uint64_t ioctl_errs_t;
#define IOCTL_ERR(s) ((ioctl_errs_t)1 << (s))
#define all_ioctl_errs (~(ioctl_errs_t)0)

QOR_EXTERN_C_BEGIN
/* Null when there is no memory or the size is below the header's. */
void *ioctl_alloc(uint32_t cmd, size_t size);
void ioctl_free(void *req);
int ioctl_call(void *req);
int ioctl_check(void *req);
int ioctl_allow(void *req, ioctl_errs_t allowed);
int ioctl_allnodes(void *req, uint16_t nodes);
/* failed (may be null): the nodes whose status was not 0. */
int ioctl_allow_allnodes(void *req, uint16_t nodes, ioctl_errs_t allowed, uint16_t *failed);
int sc_open_try(void);
QOR_EXTERN_C_END

#endif
