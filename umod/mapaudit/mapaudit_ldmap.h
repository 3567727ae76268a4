// A family's LD maps: for each 65536-block step (v_subdiv) of the base's SA, SD, SD2 and user
// space, the LD and the offset on it, built from sysmgr's region list (MCVV_SHOWMP) or, in a
// replay, from the fake dmap file; and the test harness files beside the fake SA file (the fake
// dmap, elroot and output files).
//
//   get_vvldmap(base);            // errors recorded: the caller tests error_recorded()
//   uint32_t ld = mapaudit_get_lid(base, blk, AR_TYPE_SD);
//   free_vvldmap();
//
// Fake dmap file: a header line "<name>\t<user>\t<SA>\t<SD>\t<SD2>\t<total>" (region counts),
// then one line per region "<pointer>\t0x<ld>\t0x<ld offset>\t0x<length>\t0x<volume offset>",
// SA regions first, then SD, SD2 and user. Elroot file: "<name>\t<root>" and, for the base,
// its four sizes in MiB, bmap_sz, the thin flag and fake_r5; for a snapshot its parent, the
// volume it is a copy of and "ro" or "rw".
#pragma once

#include <stdio.h>

#include "mapaudit.h"

extern showvvmp_t *showmp; // the region list of the current family
extern vlmap_t *sadmap, *sddmap, *sd2dmap, *usrdmap;
extern uint64_t sadmap_len, sddmap_len, sd2dmap_len, usrdmap_len;
extern FILE *fake_dmap_fs;
extern FILE *elroot_fs;
extern FILE *mapaudit_output_fs;

// The first region and the number of regions of space 0 (SA), 1 (SD), 2 (SD2) or 3 (user).
void lookup_vlmap(int snp_id, vlmap_t **first, uint32_t *count);

// A stream for a test file ("w" with write, else "r"); a failure stops the run with status 4.
FILE *get_file_fs(const char *path, int write);
// One elroot line for a volume the claim pass walks.
void write_elroot(FILE *fs, const vvol_t *vv, const vtte_t *root);
// A replay's sizes and table roots from the elroot file, at the start of the base's family.
void set_vv_sz_elroot(vvol_t *base);
