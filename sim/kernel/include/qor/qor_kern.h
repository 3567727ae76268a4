/* The array kernel's own interfaces that a module can call or read: the patch-interface marker,
 * the volume table and volume objects, cluster and node state, the volume I/O gate, page-table
 * reads, remote ioctls, the event log, sleeping and read-write locks. */
#ifndef _QOR_KERN_H
#define _QOR_KERN_H

#include <linux/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The patch interface the running kernel offers to modules that rewrite it. */
extern int __QOR_PATCH_MAGIC;

/* The header of every ioctl request (592 bytes). */
typedef struct iohdr {
	u8 io_node;		/* node the request goes to */
	u8 io_srcnid;
	u16 io_prio_flg;
	u32 io_status;
	u32 io_cmd;
	u32 io_total;
	u32 io_len;
	u32 io_srctype;
	s32 io_srcpid;
	u32 io_sysgen;
	u32 io_chksum;
	u32 io_padding;
	u64 io_async;
	char io_ertxt[512];	/* error text handed back to the caller */
	u64 io_reserve[4];
} iohdr_t;

/* io_node of a request not addressed to any node: the kernel picks where it is served. */
#define IO_NODE_ANY 253

#define VV_PTBL_ENTRIES 2048
#define VV_PTBL_BYTES (VV_PTBL_ENTRIES * 8)

/* VVCMD_GET_PTBL: one page-table page of a volume (16994 bytes). */
struct vv_get_ptbl_s {
	iohdr_t vgp_hdr;
	u32 vgp_vid;
	s32 vgp_lvl;			/* 1 to 3 */
	u64 vgp_dbase;			/* first block the page covers */
	u16 vgp_my_online;		/* the nodes the caller sees online */
	u8 vgp_ttes[VV_PTBL_BYTES];	/* 2048 entries of 8 bytes, filled by the kernel */
} __attribute__((packed));

typedef struct {
	long rw_space[8];
} qor_rwlock_t;

/* A volume object. */
struct qor_vv {
	u32 vv_state;
	u16 vv_sysid;		/* the two halves of the volume's identity in the event log */
	u32 vv_objid;
	qor_rwlock_t vv_lock;
};

/* Either bit of vv_state set: the volume cannot serve I/O. */
#define QOR_VV_STATE_UNUSABLE 0x3

/* One entry of the volume table, indexed by volume id. */
struct sys_vv {
	u32 svv_vid;		/* the volume the entry holds now */
	struct qor_vv *svv_vv;
	atomic_t svv_inuse;	/* pins the volume while a request runs */
	int svv_removing;
};

extern struct sys_vv SystemVirtVols[];
extern u32 SystemVirtVolsCount;	/* entries of SystemVirtVols */

/* Node masks: bit n for node n. */
u16 cluster_nodes_alive(void);
u16 cluster_inner_nodes_alive(void);

struct nhd {
	const void *nhd_node;
};
/* 0 and the node's handle, or non-zero for a node the kernel does not know. */
int vv_nid2nhd(int nid, struct nhd *handle);
/* A node is integrated when its tag log is enabled. */
int is_taglog_enabled(const struct nhd *handle);

void qor_rw_enter(qor_rwlock_t *lock, int mode);
void qor_rw_exit(qor_rwlock_t *lock);

/* Blocks new I/O of the volume so that its page table can be read; 0 on success. */
int vio_rw_block(int rw, int flag, struct qor_vv *vv, int a, int b);
/* Ends what vio_rw_block started. */
void vio_current_done_signal(struct qor_vv *vv, int rw, int flag, int a);

/* Reads one page-table page of the volume on this node; its status. */
int do_get_ptbl(struct qor_vv *vv, int level, u64 base, void *page);

/* The node owning `base` (*count set to 32 by the caller); VV_OWNER_SELF for this node. */
int vv_owner_info(struct qor_vv *vv, u64 base, int *count, int a, int b, int c);
#define VV_OWNER_SELF 238

/* Sends the request (which begins with its iohdr_t) to the node in its io_node; the status
 * that node answered. */
int remote_ioctl(void *request);

void qor_set_memory(void *addr, int value, size_t length);
void qor_milli_sleep(int ms);

/* Appends to a request's 512-byte io_ertxt. */
int erbuff_printf(char *ertxt, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* The event log: a code and seven 64-bit arguments, every one passed as u64. */
extern int qor_log_level;
void impl_qor_log(int code, ...);
#define QOR_EVT_GET_PTBL_START 244
#define QOR_EVT_GET_PTBL_OWNER 252
#define QOR_EVT_GET_PTBL_DONE 253

/* Page-table fetches that found the volume's I/O gate busy. */
extern int get_ptbl_retries;

/* The kernel's VVCMD_GET_PTBL handler. */
int vvcmd_get_ptbl(struct vv_get_ptbl_s *request);

#ifdef __cplusplus
}
#endif

#endif
