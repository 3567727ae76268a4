// Admin page I/O with its pool of device descriptors, the worker pool, the admin page records,
// the checksums and header checks of the P0 and hatstat pages, and the entry and space
// operations.
//
// A family's admin volume is the device "/dev/qordev/vvsa/<base id>" (under QOR_ROOT on the
// simulated array). admvvio reads or writes one 16 KiB page at a block offset of the SA:
//
//   uint8_t page[PAGE_SIZE];
//   admvvio(base, DO_READ, 0, page, PAGE_SIZE);    // the P0 page
//
// Every failure stops the run (status 4; 80 for an offset beyond the SA outside -u). With -g the
// pages read are copied into the fake SA file at their offsets; with -p that file is read instead
// of every device.
#pragma once

#include "mapaudit.h"
#include "mapaudit_adm.h"

#define DO_READ 1
#define DO_WRITE 2
#define ADM_MAX_FD_USAGE 64
// Added to the open flags of an admin device (the platform's meaning; the simulated array's
// kernel drops it).
#define VVSA_OPEN_FLAG 0x80000000

typedef struct fdpool {
    uint32_t dev_id; // NODSK: no device
    int dev_fd;      // -1: closed
    int fake_fd;     // -1: closed
    int64_t user;    // the owning thread, -1 when free
    int64_t dev_size; // bytes the device held when last asked, -1 when not asked yet
} fdpool_t;

typedef struct ctl_fpl {
    fdpool_t *fpl; // ADM_MAX_FD_USAGE slots
    qor_mutex_t fpl_mtx;
    qor_cv_t fpl_cv;
} ctl_fpl_t;

extern qor_thdpool_t *global_thdpool;
extern ctl_fpl_t *vvsa_cfpl;

void init_thread_pool(void);
void clear_thread_pool(void);
void init_fd_pool(ctl_fpl_t **pool);
void clear_fd_pool(ctl_fpl_t **pool);
// The index of a slot now owned by the caller for the device (a free slot of that device first,
// so that its descriptors are reused); waits while all 64 are taken.
int acquire_fd_slot(ctl_fpl_t *pool, uint32_t dev_id);
void retire_fd_slot(ctl_fpl_t *pool, int slot);

// Opens the path; unless it is to be created, first waits up to 610 seconds for it to appear.
int open_retry(const char *path, int flags);
// Opens a file that a test option names (-k, -e, -o, -q): never through a symbolic link, and
// only a regular file (a FIFO would hold the run, a device would be misread or truncated); O_TRUNC
// truncates once that is known. A failure stops the run with status 4.
int open_test_file(const char *path, int flags);

// One page (len PAGE_SIZE) at a block offset of the base volume's SA. Returns 0 or stops.
int admvvio(vvol_t *base, int op, uint64_t blk_off, void *buf, uint32_t len);

// Page records.
admpage_t *malloc_admpage(uint32_t nbits, int with_page);
void free_admpage(admpage_t *ap);
void free_admpagelist(mo_dlist_t *list);
void free_admpagearray(admpage_t *array, uint32_t count);
void fill_one(void *bits, uint32_t count);

// Checksums of a 16 KiB page: the sum of words 1..4095. With set, stored in word 0 and 1
// returned; otherwise 1 when word 0 holds it, else 0.
int hat_chksum_stat_pg(void *page, int set);
int adm_p0_check_sum(void *page, int set);
// 1 for a valid hatstat page; -1 checksum, -2 version, -3 magic, -5 pointer type, -6 pointer
// space (each with its line through qor_print).
int hat_vrfy_hatstatp(const void *page);
// 1 for a valid P0 header (name, version and, when asked, checksum), else -1.
int adm_vrfy_p0_htoc(const void *page, int check_sum);

// Entries.
int vtte_compare_sig(const vtte_t *a, const vtte_t *b);
int vtte_compare(const vtte_t *a, const vtte_t *b);
uint64_t mapaudit_tte2dpg(const vtte_t *e, int try_only);
uint64_t tte2dblk(const vtte_t *e, int try_only);
uint64_t try_tte2dblk(const vtte_t *e);

// Spaces.
int bid2snpid(int bid);
uint64_t mapaudit_get_vsz(const vvol_t *vv, int snpid);
int get_vv_ar_type(const vvol_t *base, const vvol_t *vv);
