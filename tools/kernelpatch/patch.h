/* The description of a hot patch: the kernel functions it replaces, the kernel variables it
 * changes, and the functions and variables the module adds, each table with its count. The
 * engine (update.c) works from these tables alone. */
#ifndef _HOTPATCH_PATCH_H
#define _HOTPATCH_PATCH_H

struct vv_get_ptbl_s;

/* A kernel function replaced by a jump to `fp`. */
typedef struct fun_upd {
	const char *name;
	unsigned char *addr;	/* resolved at preparation */
	void *fp;		/* the replacement */
	unsigned char opcode;	/* the function's first byte before the patch */
	long saved;		/* the 8 bytes that followed it */
} funupd;

/* A function the module adds (only reported). */
typedef struct fun_new {
	const char *name;
} funnew;

/* A kernel variable whose `size` bytes are replaced by those at `dp`. */
typedef struct dat_upd {
	const char *name;
	unsigned char *addr;	/* resolved at preparation */
	unsigned char *dp;
	int size;
	void *saved;		/* the old contents, allocated at preparation */
} datupd;

/* A variable the module adds (only reported). */
typedef struct dat_new {
	const char *name;
} datnew;

extern funupd qor_update_fu[];
extern const int qor_update_fu_count;
extern funnew qor_update_fn[];
extern const int qor_update_fn_count;
extern datupd qor_update_du[];
extern const int qor_update_du_count;
extern datnew qor_update_dn[];
extern const int qor_update_dn_count;

/* 1 while the patch is installed. */
extern int qor_update_patch_installed;

/* Retries of the replacement handler after its first attempt; read again at every attempt, so
 * that it can be changed by name while requests run. */
extern int get_ptbl_retry_cnt;

/* Statuses of the replacement handler besides those of the reads it makes. */
#define VGP_STATUS_IO_BLOCKED 1		/* the volume's I/O could not be blocked within the retries */
#define VGP_STATUS_CLUSTER 8		/* the caller's and the kernel's views of the cluster differ */
/* A volume id beyond the table, an entry holding another volume, or a volume being removed
 * or unusable: the caller must not take the page it gets (all zeros) for an empty table. */
#define VGP_STATUS_VV_NOT_USABLE 19
/* The owner lookup of a level-3 page named no node (neither this one nor one of the cluster's):
 * nobody can serve the page, and a page left as it was would read as an empty table. */
#define VGP_STATUS_NO_OWNER 20

int qor_update_prepare(void);
int qor_update_install_hotpatch(void);
int qor_update_uninstall_hotpatch(void);
int qor_update_installed_hotpatch(void);
int qor_update_do_update(void *data);
int qor_update_do_rollback(void *data);

int vvcmd_get_ptbl_patch_hotpatch(struct vv_get_ptbl_s *request);

#endif
