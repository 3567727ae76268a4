/*
 * Tunable variables over mkdef_t tables.
 *
 * A table is an array of rows ended by a row whose mkd_addr is null; each row names a signed
 * 32-bit variable with its limits. The calls find a row by name (exact match).
 *
 *   qor_mkvar_set   sets the variable when the value lies within the row's limits. The value is
 *                   compared as a 64-bit number with mkd_lolim and with min(mkd_hilim,
 *                   2147483647), the largest value the variable can hold, so that a high limit
 *                   of 4294967295 cannot let 4294967295 in to read back as -1.
 *   qor_mkvar_get   copies the variable's name and value into a mkvar_t.
 *   qor_mkvar_reset restores every variable whose row does not set mkd_disable_reset to the
 *                   value it held when its table first reached one of these three calls (the
 *                   tables' mkd_default is 0 in every row, so it is not used: a reset to it would
 *                   make a divisor 0).
 *
 * Each returns 0 on success; on failure ENOENT (no row of that name) or ERANGE (outside the
 * limits), with the reason in the caller's buffer (at least 128 bytes), for example
 * "value 0 below the low limit 1" or "no variable named x". A row's mkd_setfunc and mkd_getfunc,
 * when set, are called in place of the plain store and load.
 *
 * The calls serialise among themselves; the tools read their variables as plain words.
 */
#ifndef QOR_MKVAR_H
#define QOR_MKVAR_H

#include "qor/types.h"

#define MKVAR_NAME_LEN 48
#define NOT_IN_TOC_ID 0

struct mkdef;
typedef int (*mkd_setfunc_t)(struct mkdef *def, int32_t value, char *reason);
typedef int32_t (*mkd_getfunc_t)(struct mkdef *def);

typedef struct mkdef {
    int32_t *mkd_addr; /* null ends the table */
    char mkd_name[MKVAR_NAME_LEN];
    char mkd_desc[48];
    uint32_t mkd_lolim;
    uint32_t mkd_hilim;
    mkd_setfunc_t mkd_setfunc;
    mkd_getfunc_t mkd_getfunc;
    int32_t mkd_disable_reset;
    int32_t mkd_id;
    int32_t mkd_default;
    int32_t mkd_pad;
} mkdef_t;
QOR_SIZE(mkdef_t, 144);
QOR_AT(mkdef_t, mkd_addr, 0);
QOR_AT(mkdef_t, mkd_name, 8);
QOR_AT(mkdef_t, mkd_desc, 56);
QOR_AT(mkdef_t, mkd_lolim, 104);
QOR_AT(mkdef_t, mkd_hilim, 108);
QOR_AT(mkdef_t, mkd_setfunc, 112);
QOR_AT(mkdef_t, mkd_getfunc, 120);
QOR_AT(mkdef_t, mkd_disable_reset, 128);
QOR_AT(mkdef_t, mkd_id, 132);
QOR_AT(mkdef_t, mkd_default, 136);

/* A variable's name and value as they travel in management calls and kernel requests. */
typedef struct mkvar {
    int32_t mkv_data;
    char mkv_name[MKVAR_NAME_LEN];
} mkvar_t;
QOR_SIZE(mkvar_t, 52);
QOR_AT(mkvar_t, mkv_name, 4);

QOR_EXTERN_C_BEGIN
int qor_mkvar_set(mkdef_t *table, const char *name, long long value, char *reason);
int qor_mkvar_get(mkdef_t *table, const char *name, mkvar_t *out, char *reason);
int qor_mkvar_reset(mkdef_t *table);
QOR_EXTERN_C_END

#endif
