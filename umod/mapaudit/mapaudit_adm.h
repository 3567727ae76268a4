// The admin space metadata as it lies on disk (little-endian, packed), the special page-table
// entries and the in-memory admin page record.
//
// A family's admin volume (SA) holds every admin page: the P0 page at block 0 (the table of
// contents of the three spaces), per space a chain of L2TOC header pages whose entries locate the
// L2H pages (a bit per page of the space, set = free), a chain of L1H pages (a bit per L2 bitmap,
// set = it has free pages), for SD and SD2 a chain of L1XH pages (flags per L2 bitmap) and a
// statistics page; and per volume the hatstat page that roots its three-level exception tables.
// The page-table entry vtte_t is the platform's (qor/vvol.h): the kernel exchanges it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qor/arrayos.h"

#define ADM_BLOCK_SIZE 512
#define PAGE_SIZE 16384
#define ADM_PAGE_BLOCKS 32 // blocks of one admin page
#define ADM_PAGE_WORDS (PAGE_SIZE / 4)

// Space ids (vt_adm_bid, bmtoc_bid, atoce_my_bid) and space kind codes (the argument that selects
// a space).
enum { SA_ID = 0, SD_ID = 1, SNP_SD_ID = 2, ADM_NSPACES = 3 };
enum { AR_TYPE_SA = 1, AR_TYPE_SD = 5, AR_TYPE_SD2 = 6 };
#define ISAR5BID(bid) ((bid) == SD_ID || (bid) == SNP_SD_ID)

#define ADM_SA_L2BMAP_PAGES 2048 // pages per L2 bitmap of the SA
#define ADM_SD_L2BMAP_PAGES 8192 // of SD and SD2
#define ADM_END_OFF UINT64_MAX   // bmtoc_nxt_dsk_off at the end of a chain
#define ADM_END_BID 31           // bmtoc_nxt_dsk_bid at the end of an L1H, L1XH or statistics chain

// The header of every bitmap page, L2TOC entry and statistics page; also the expected header of
// an admin page record.
typedef struct QOR_PACKED adm_bmap_toc {
    uint32_t bmtoc_magic;
    uint32_t bmtoc_seq;
    uint16_t bmtoc_bid;
    uint16_t bmtoc_dsk_bid;
    uint16_t bmtoc_nxt_dsk_bid;
    uint16_t bmtoc_flags;
    uint64_t bmtoc_off;
    uint64_t bmtoc_dsk_off;
    uint64_t bmtoc_nxt_dsk_off;
    uint32_t bmtoc_ntotal;
    uint32_t bmtoc_nfree;
    uint32_t bmtoc_mangler_vvid;
    uint32_t bmtoc_pad2[3];
} adm_bmap_toc_t;
QOR_SIZE(adm_bmap_toc_t, 64);
QOR_AT(adm_bmap_toc_t, bmtoc_bid, 8);
QOR_AT(adm_bmap_toc_t, bmtoc_flags, 14);
QOR_AT(adm_bmap_toc_t, bmtoc_off, 16);
QOR_AT(adm_bmap_toc_t, bmtoc_nxt_dsk_off, 32);
QOR_AT(adm_bmap_toc_t, bmtoc_ntotal, 40);
QOR_AT(adm_bmap_toc_t, bmtoc_mangler_vvid, 48);
QOR_AT(adm_bmap_toc_t, bmtoc_pad2, 52);
#define ADM_HDR_CMP_LEN 52   // header bytes compared for L1H and L2H pages
#define ADM_L1XH_CMP_LEN 48  // for L1XH pages

// Magics: SA, then SD and SD2.
#define BMAP_AR1_L2TOC_MAGIC 0xff1f1fffu
#define BMAP_AR5_L2TOC_MAGIC 0xfff5f5ffu
#define BMAP_AR1_L2TOCE_MAGIC 0xff1111ddu
#define BMAP_AR5_L2TOCE_MAGIC 0xff5555ddu
#define BMAP_AR1_L2H_MAGIC 0xff1111ffu
#define BMAP_AR5_L2H_MAGIC 0xff5555ffu
#define BMAP_AR1_L1H_MAGIC 0xfff11fffu
#define BMAP_AR5_L1H_MAGIC 0xfff55fffu
#define BMAP_XSR5_MAGIC 0xfff22fffu // L1XH, SD and SD2 only
#define BMAP_AR1_STAT_MAGIC 0xf11ad11fu
#define BMAP_AR5_STAT_MAGIC 0xf55ad55fu

// The P0 page: this header, the SA, SD and SD2 entries at bytes 128, 192 and 256, then zeros.
typedef struct QOR_PACKED adm_p0_toc_hdr {
    uint32_t atoch_chksum;
    uint16_t atoch_ver;
    uint16_t atoch_nentry;
    uint16_t atoch_ar1_pgsz;
    uint16_t atoch_ar5_pgsz;
    uint16_t atoch_ar1_l2bmap_pgsz;
    uint16_t atoch_ar5_l2bmap_pgsz;
    uint32_t atoch_pad1;
    char atoch_name[12];
    char atoch_vvname[40];
    uint8_t atoch_pad2[56];
} adm_p0_toc_hdr_t;
QOR_SIZE(adm_p0_toc_hdr_t, 128);
QOR_AT(adm_p0_toc_hdr_t, atoch_name, 20);
QOR_AT(adm_p0_toc_hdr_t, atoch_vvname, 32);
QOR_AT(adm_p0_toc_hdr_t, atoch_pad2, 72);
#define ADM_P0_HDR_NAME "VOL_TOC_HDR"

typedef struct QOR_PACKED adm_p0_toc_entry {
    uint64_t atoce_l2toc_off;
    uint64_t atoce_l1bmap_off;
    uint64_t atoce_stat_off;
    uint16_t atoce_my_bid;
    uint16_t atoce_dsk_bid;
    uint64_t atoce_dmap_off;
    uint64_t atoce_l1xbmp_off;
    uint8_t atoce_pad[8];
    char atoce_name[12];
} adm_p0_toc_entry_t;
QOR_SIZE(adm_p0_toc_entry_t, 64);
QOR_AT(adm_p0_toc_entry_t, atoce_my_bid, 24);
QOR_AT(adm_p0_toc_entry_t, atoce_dmap_off, 28);
QOR_AT(adm_p0_toc_entry_t, atoce_l1xbmp_off, 36);
QOR_AT(adm_p0_toc_entry_t, atoce_name, 52);
#define ADM_P0_ENTRY_OFF(bid) (128 + 64 * (bid))
#define ADM_P0_USED_BYTES 320 // header and three entries; the rest of the page is zero

// L2TOC header page: a header and at most 255 entries.
#define ADM_L2TOC_MAX_ENTRIES 255
// L2H page: the bitmap from byte 64 to 8191, the delete and free bottom halves after it.
#define ADM_L2H_BMAP_OFF 64
#define ADM_L2H_BMAP_END 8192
#define ADM_L2H_MAX_BITS ((ADM_L2H_BMAP_END - ADM_L2H_BMAP_OFF) * 8)
#define DEL_FBMAP 0
#define FREE_FBMAP 1
#define ADM_BH_OFF(which) (8192 + 4096 * (which))
#define ADM_BH_WORDS 512
// L1H page: a bit per L2 bitmap from byte 64 to the end; L1XH: a byte per L2 bitmap.
#define ADM_L1_BMAP_OFF 64
#define ADM_L1H_MAX_BITS ((PAGE_SIZE - ADM_L1_BMAP_OFF) * 8)
#define ADM_L1XH_MAX_BYTES (PAGE_SIZE - ADM_L1_BMAP_OFF)
QOR_LAYOUT(ADM_L1H_MAX_BITS == MA_MAX_BMAP_SZ, "the -b limit is an L1H page's bits");
// L1XH flags.
#define L2FULLYFREE 2
#define L2INACTIVE 4
#define L2HOLDALLOCATE 8
#define L2RECLAIMED (L2FULLYFREE | L2INACTIVE)

// Statistics page: a header, then these counts at byte 64.
typedef struct QOR_PACKED adm_statis {
    uint64_t admstat_nl2bmap_total;
    uint64_t admstat_nl2bmap_free;
    uint64_t admstat_npgs_total;
    uint64_t admstat_npgs_free;
    uint64_t admstat_nl2bmap_inactive;
} adm_statis_t;
QOR_SIZE(adm_statis_t, 40);
#define ADM_STAT_OFF 64

// The hatstat page (a volume's exception statistics), which v_elroot points to.
typedef struct QOR_PACKED excp_stat_hdr {
    uint32_t esh_checksum;
    uint32_t esh_version;
    uint64_t esh_magic;
    vtte_t esh_l1_dptp;
    uint32_t esh_pad[18];
    char esh_vvname[40];
} excp_stat_hdr_t;
QOR_SIZE(excp_stat_hdr_t, 136);
QOR_AT(excp_stat_hdr_t, esh_l1_dptp, 16);
QOR_AT(excp_stat_hdr_t, esh_vvname, 96);
#define ESH_MAGIC 0xef1234feull

// Exception tables: 2048 entries a page; blocks covered by one entry of each level.
#define VTTE_PER_PAGE 2048
#define L1_ENTRY_BLOCKS 0x8000000ull
#define L2_ENTRY_BLOCKS 0x10000ull
#define L3_ENTRY_BLOCKS 32ull

// The table pointer form: with type VT_MPG, the value less its low 3 bits addresses an in-memory
// page header whose mpg_dptr is the on-disk pointer.
typedef union tte_ptr {
    uint64_t mptr_raw;
    struct {
        uint64_t mptr_type : 3;
        uint64_t : 61;
    };
    vtte_t mptr_vtte;
} tte_ptr_t;
QOR_SIZE(tte_ptr_t, 8);
typedef struct mpg_hdr {
    vtte_t mpg_dptr;
} mpg_hdr_t;

// The special entries.
extern const vtte_t inv_vtte;          // all zero
extern const vtte_t prevdata_inv_vtte; // VT_INV with flag 1
extern const vtte_t zero_tte;          // the zero page (any flags)

// Who claimed a page of an L2 bitmap: a volume and its virtual block, or the metadata marker.
typedef struct page_claimer {
    uint64_t pc_va;
    uint32_t pc_vvid;
} page_claimer_t;

// One admin page the checker keeps (malloc_admpage makes it zeroed, with its mutex).
typedef struct admpage {
    mo_dlist_t ap_link;
    qor_mutex_t ap_mtx;
    uint8_t *ap_dskpage; // the on-disk image when kept, else null
    adm_bmap_toc_t ap_mbmtoc; // the header as expected
    uint64_t *ap_membits;     // the expected bitmap
    page_claimer_t *ap_claimer; // per page of an L2 bitmap record, beside ap_membits
    uint32_t ap_holey : 1;
    uint32_t ap_defrag : 1;
    int32_t ap_vvcnt : 14;
    uint32_t ap_vvid[20];
    uint16_t ap_refcnt[20];
    uint16_t ap_defraged;
    uint16_t ap_free_cnt;
    uint16_t ap_use_cnt;
    uint8_t ap_disk_free; // an L2 bitmap: its disk bitmap had a free page before any repair
    vvol_t *ap_bvv;
} admpage_t;
QOR_LAYOUT(offsetof(admpage_t, ap_link) == 0, "an admin page record begins with its list node");
#define ADMPAGE_OF(node) ((admpage_t *)(node))
#define ADM_XREF_SLOTS 20

// The tree prefix of a message at a depth (0 to 3).
extern const char *const trees[4];
// The label of a space id in messages.
extern const char *const space_labels[ADM_NSPACES];
