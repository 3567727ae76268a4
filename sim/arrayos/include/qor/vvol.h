/*
 * Volume records as the system manager and the kernel hand them to the tools: the page-table
 * entry vtte_t, the volume record vvol_t, the region entry vlmap_t and the LD record ldsk_t.
 *
 * vvol_t keeps the offsets the tools depend on in the system manager's 6264-byte record; the
 * fields whose place on the array no tool relies on (marked "placed here") sit in bytes that
 * the known fields leave free, so that the model and the tools agree on them.
 */
#ifndef QOR_VVOL_H
#define QOR_VVOL_H

#include "qor/types.h"

/* Page-table entry: type, flags, space id (bid) and a 52-bit page number. */
typedef enum vtte_type {
    VT_INV = 0,  /* empty, or an invalid range */
    VT_DTTE = 1, /* a private data page */
    VT_MPG = 2,  /* a table page held in kernel memory */
    VT_DPTP = 3, /* a lower table page */
    VT_DCOW = 4,
    VT_STTE = 5, /* a shared page of a dedup store */
    VT_MAX = 6,
    VT_BAD = 7,
} vtte_type_t;

typedef struct vtte {
    uint32_t vt_type : 3;
    uint32_t vt_flags : 6;
    uint32_t vt_adm_bid : 3;
    uint32_t vt_addr_lo : 20; /* low 20 bits of the page number */
    uint32_t vt_addr_hi;      /* high 32 bits */
} vtte_t;
QOR_SIZE(vtte_t, 8);
QOR_AT(vtte_t, vt_addr_hi, 4);

#define VT_FLAG_PREVDATA_INV 1u /* on a VT_INV entry: the range's previous data is invalid */
/* The zero entry: a data page that reads as zeros and takes no space (any flags). */
#define VT_ZERO_BID 7u
#define VT_ZERO_ADDR_LO 0xABCDEu
#define VT_ZERO_ADDR_HI 0xFEFEFEu

static inline uint64_t vtte_page(const vtte_t *e)
{
    return ((uint64_t)e->vt_addr_hi << 20) | e->vt_addr_lo;
}

static inline int vtte_is_zero(const vtte_t *e)
{
    return e->vt_type == VT_DTTE && e->vt_adm_bid == VT_ZERO_BID && e->vt_addr_lo == VT_ZERO_ADDR_LO &&
           e->vt_addr_hi == VT_ZERO_ADDR_HI;
}

/* A space of a volume; sizes count 512-byte blocks. */
typedef struct vvsp {
    uint64_t vvsp_sz;
} vvsp_t;

typedef struct vvsn {
    vvsp_t vvsn_space;
} vvsn_t;

typedef struct vvtp {
    uint32_t vvtp_tpid; /* thin-provisioning id, NODSK for none */
} vvtp_t;

/* v_tptype */
enum {
    VV_TPTYPE_FULL = 0,
    VV_TPTYPE_TPVV = 1, /* thin */
    VV_TPTYPE_TDVV = 2, /* thin, deduplicated; the listing filter MCS_VV_TPTYPE "share" finds the
                           dedup stores (v_dd_store) */
};

/* v_snp elements */
enum { VV_SNP_SA = 0, VV_SNP_SD = 1, VV_SNP_SD2 = 2, VV_SNP_COUNT = 3 };

typedef struct vvol {
    char v_name[32];
    uint8_t v_r32[36];
    uint32_t v_id;
    uint8_t v_r72[24];
    uint8_t v_master; /* master node of the volume */
    uint8_t v_r97[17];
    uint16_t v_state; /* 1: normal */
    uint8_t v_r116[52];
    /* the flags word at 168 */
    uint32_t : 15;
    uint32_t v_mapaudit : 3; /* the checker's state, 0 when none */
    uint32_t : 2;
    uint32_t v_visited : 1; /* scanned mark of the dedup collector */
    uint32_t : 11;
    uint8_t v_r172[12];
    uint32_t v_parent;  /* NODSK for a base volume */
    uint32_t v_rochild; /* NODSK for none */
    uint32_t v_rwchild; /* NODSK for none */
    uint32_t v_base;    /* the family's base volume */
    uint8_t v_r200[8];
    vtte_t v_l1ptp; /* the level-1 page table */
    uint8_t v_r216[12];
    uint32_t v_create_time;
    /* placed here: */
    uint8_t v_readonly;
    uint8_t v_started; /* started in the kernel */
    uint8_t v_dd_store; /* the volume is a dedup store */
    uint8_t v_stale_sv; /* a stale snapshot */
    uint8_t v_tptype;   /* VV_TPTYPE_* */
    uint8_t v_r237[3];
    uint32_t v_subdiv;   /* region step in blocks (65536) */
    uint32_t v_ss_tskid; /* the system manager's task working on the volume */
    /* back to the system manager's places: */
    uint64_t v_virtsize; /* virtual size in blocks */
    /* placed here: */
    vvsp_t v_usr;                 /* user space */
    vvsn_t v_snp[VV_SNP_COUNT];   /* SA, SD, SD2 */
    vvtp_t v_tp[2];               /* thin-provisioning ids; [1] the second (SD2) one */
    vtte_t v_elroot;              /* the volume's exception statistics (hatstat) page */
    uint32_t v_shared_vvid;       /* the dedup store the volume shares, NODSK for none */
    int32_t v_shared_cpg;         /* a pool the base volume shares; -1 or -2 for none */
    uint8_t v_r312[128];
    uint64_t v_kern_id; /* kernel id: low 32 bits the volume id, NODSK while the kernel has none */
    uint8_t v_r448[4456];
    void *v_next; /* the collector's per-volume counters hang here */
    uint8_t v_r4912[1088];
    int64_t v_last_ddscant; /* last collection of a store, seconds */
    uint8_t v_r6008[8];
    uint8_t v_gc_runs; /* collections of a store so far */
    uint8_t v_r6017[247];
} vvol_t;
QOR_SIZE(vvol_t, 6264);
QOR_AT(vvol_t, v_name, 0);
QOR_AT(vvol_t, v_id, 68);
QOR_AT(vvol_t, v_master, 96);
QOR_AT(vvol_t, v_state, 114);
QOR_AT(vvol_t, v_r116, 116);
QOR_LAYOUT(offsetof(vvol_t, v_r116) + sizeof(((vvol_t *)0)->v_r116) == 168, "vvol_t flags word at 168");
QOR_AT(vvol_t, v_r172, 172);
QOR_AT(vvol_t, v_parent, 184);
QOR_AT(vvol_t, v_rochild, 188);
QOR_AT(vvol_t, v_rwchild, 192);
QOR_AT(vvol_t, v_base, 196);
QOR_AT(vvol_t, v_l1ptp, 208);
QOR_AT(vvol_t, v_create_time, 228);
QOR_AT(vvol_t, v_readonly, 232);
QOR_AT(vvol_t, v_started, 233);
QOR_AT(vvol_t, v_dd_store, 234);
QOR_AT(vvol_t, v_stale_sv, 235);
QOR_AT(vvol_t, v_tptype, 236);
QOR_AT(vvol_t, v_subdiv, 240);
QOR_AT(vvol_t, v_ss_tskid, 244);
QOR_AT(vvol_t, v_virtsize, 248);
QOR_AT(vvol_t, v_usr, 256);
QOR_AT(vvol_t, v_snp, 264);
QOR_AT(vvol_t, v_tp, 288);
QOR_AT(vvol_t, v_elroot, 296);
QOR_AT(vvol_t, v_shared_vvid, 304);
QOR_AT(vvol_t, v_shared_cpg, 308);
QOR_AT(vvol_t, v_kern_id, 440);
QOR_AT(vvol_t, v_next, 4904);
QOR_AT(vvol_t, v_last_ddscant, 6000);
QOR_AT(vvol_t, v_gc_runs, 6016);

/* One region of a volume's space on an LD; lengths and offsets count blocks. */
typedef struct QOR_PACKED vlmap {
    uint32_t vlm_ldid;
    uint32_t vlm_ldoff;
    uint32_t vlm_length;
    uint64_t vlm_vvoff;
    uint32_t vlm_pad;
    struct vlmap *vlm_next; /* VLM_HOLE: the region was reclaimed */
} vlmap_t;
QOR_SIZE(vlmap_t, 32);
QOR_AT(vlmap_t, vlm_ldid, 0);
QOR_AT(vlmap_t, vlm_ldoff, 4);
QOR_AT(vlmap_t, vlm_length, 8);
QOR_AT(vlmap_t, vlm_vvoff, 12);
QOR_AT(vlmap_t, vlm_next, 24);
#define VLM_HOLE ((vlmap_t *)(uintptr_t)0xfeedbeefu)

/* An LD record of the system manager. */
typedef struct ldsk {
    char l_name[32];  /* placed here */
    uint32_t l_id;    /* placed here */
    uint8_t l_r36[58];
    uint8_t l_toc_owner;  /* node that owns the LD's table of contents */
    uint8_t l_toc_backup; /* its backup node */
    uint8_t l_r96[440];
} ldsk_t;
QOR_SIZE(ldsk_t, 536);
QOR_AT(ldsk_t, l_id, 32);
QOR_AT(ldsk_t, l_toc_owner, 94);
QOR_AT(ldsk_t, l_toc_backup, 95);

QOR_EXTERN_C_BEGIN
/* The user-tree kernel id of a base volume whose family kernel id is given. */
uint64_t vv_id_tree_fam2usr(uint64_t fam_kern_id);
QOR_EXTERN_C_END

#endif
