/*
 * Error injection: a program registers its injection points and actions once
 * (init_inj_context); injections are then armed (register_inj) and disarmed (remove_inj), in
 * storesweep through its management calls. A point n fires when inj_enabled is set,
 * inj_point_num is greater than n and inj_table[n] is set; the program then calls
 * qor_real_inj(n, context), which runs the armed actions of that point.
 *
 * An armed injection fires on every inj_frequency-th hit of its point (every hit for 0 or 1);
 * one that is not inj_recurring is disarmed after it fired. The registry is guarded by one
 * mutex; the three globals are written under it and read by the program without a lock.
 */
#ifndef QOR_INJ_H
#define QOR_INJ_H

#include "qor/types.h"

#define INJ_NAME_LEN 32
#define INJ_DESCR_LEN 150

/* The injection record carried by management calls and the kernel's injection request. */
#define QOR_INJ_IFC_FIELDS                                                                          \
    char inj_module;                                                                                \
    char inj_type;                                                                                  \
    uint8_t inj_r2[2];                                                                              \
    uint32_t inj_frequency;                                                                         \
    uint32_t inj_recurring;                                                                         \
    uint32_t inj_id;                                                                                \
    uint32_t inj_action;                                                                            \
    char inj_action_name[INJ_NAME_LEN];                                                             \
    uint32_t inj_point;                                                                             \
    char inj_point_name[INJ_NAME_LEN];                                                              \
    uint32_t inj_hit_count;                                                                         \
    char inj_name[INJ_NAME_LEN];                                                                    \
    int32_t inj_value;                                                                              \
    uint32_t inj_node_mask;                                                                         \
    char inj_device[32];                                                                            \
    char inj_device_name[32];                                                                       \
    uint32_t inj_device_id; /* NODSK: any device */                                                 \
    uint32_t inj_status;                                                                            \
    uint32_t inj_op;                                                                                \
    uint32_t inj_lpid;                                                                              \
    uint32_t inj_dpid;                                                                              \
    uint8_t inj_scsistat;                                                                           \
    uint8_t inj_sense;                                                                              \
    uint8_t inj_asc;                                                                                \
    uint8_t inj_ascq;                                                                               \
    uint32_t inj_cdb;                                                                               \
    uint32_t inj_expire;                                                                            \
    uint32_t inj_reset;                                                                             \
    char inj_text_buf[256];                                                                         \
    uint64_t inj_device_offset;                                                                     \
    uint32_t inj_device_count;                                                                      \
    uint32_t inj_ref_cnt

typedef struct qor_inj_ifc {
    QOR_INJ_IFC_FIELDS;
} qor_inj_ifc;
QOR_SIZE(qor_inj_ifc, 504);
QOR_AT(qor_inj_ifc, inj_type, 1);
QOR_AT(qor_inj_ifc, inj_frequency, 4);
QOR_AT(qor_inj_ifc, inj_recurring, 8);
QOR_AT(qor_inj_ifc, inj_id, 12);
QOR_AT(qor_inj_ifc, inj_action, 16);
QOR_AT(qor_inj_ifc, inj_action_name, 20);
QOR_AT(qor_inj_ifc, inj_point, 52);
QOR_AT(qor_inj_ifc, inj_point_name, 56);
QOR_AT(qor_inj_ifc, inj_hit_count, 88);
QOR_AT(qor_inj_ifc, inj_name, 92);
QOR_AT(qor_inj_ifc, inj_value, 124);
QOR_AT(qor_inj_ifc, inj_node_mask, 128);
QOR_AT(qor_inj_ifc, inj_device, 132);
QOR_AT(qor_inj_ifc, inj_device_name, 164);
QOR_AT(qor_inj_ifc, inj_device_id, 196);
QOR_AT(qor_inj_ifc, inj_status, 200);
QOR_AT(qor_inj_ifc, inj_op, 204);
QOR_AT(qor_inj_ifc, inj_lpid, 208);
QOR_AT(qor_inj_ifc, inj_dpid, 212);
QOR_AT(qor_inj_ifc, inj_scsistat, 216);
QOR_AT(qor_inj_ifc, inj_sense, 217);
QOR_AT(qor_inj_ifc, inj_asc, 218);
QOR_AT(qor_inj_ifc, inj_ascq, 219);
QOR_AT(qor_inj_ifc, inj_cdb, 220);
QOR_AT(qor_inj_ifc, inj_expire, 224);
QOR_AT(qor_inj_ifc, inj_reset, 228);
QOR_AT(qor_inj_ifc, inj_text_buf, 232);
QOR_AT(qor_inj_ifc, inj_device_offset, 488);
QOR_AT(qor_inj_ifc, inj_device_count, 496);
QOR_AT(qor_inj_ifc, inj_ref_cnt, 500);

/* The record with the context and list pointers that the registry keeps. */
typedef struct qor_inj {
    QOR_INJ_IFC_FIELDS;
    void *inj_context;
    struct qor_inj *inj_next;
} qor_inj_t;
QOR_SIZE(qor_inj_t, 520);
QOR_AT(qor_inj_t, inj_point, 52);
QOR_AT(qor_inj_t, inj_ref_cnt, 500);
QOR_AT(qor_inj_t, inj_context, 504);
QOR_AT(qor_inj_t, inj_next, 512);

/* Id, name and description of a point or action. */
typedef struct inj_descr_ifc {
    uint32_t id;
    char name[INJ_NAME_LEN];
    char description[INJ_DESCR_LEN];
} inj_descr_ifc;
QOR_SIZE(inj_descr_ifc, 188);
QOR_AT(inj_descr_ifc, name, 4);
QOR_AT(inj_descr_ifc, description, 36);

struct inj_action;
/* 0 when the injection may be armed. */
typedef int (*inj_validate_func_t)(qor_inj_t *inj);
typedef void (*inj_triggered_func_t)(qor_inj_t *inj);
/* Runs the action: 1 when the injection does not apply to the context. */
typedef int (*inj_action_func_t)(void *context, qor_inj_t *inj, struct inj_action *action);
typedef void (*inj_cleanup_func_t)(qor_inj_t *inj);

typedef struct inj_point {
    inj_descr_ifc ifc_point;
    inj_validate_func_t ip_validate_func;
    inj_triggered_func_t ip_triggered;
} inj_point;
QOR_SIZE(inj_point, 208);
QOR_AT(inj_point, ip_validate_func, 192);
QOR_AT(inj_point, ip_triggered, 200);

typedef struct inj_action {
    inj_descr_ifc ifc_action;
    inj_validate_func_t ia_validate_func;
    inj_action_func_t ia_action;
    inj_cleanup_func_t ia_cleanup;
} inj_action;
QOR_SIZE(inj_action, 216);
QOR_AT(inj_action, ia_validate_func, 192);
QOR_AT(inj_action, ia_action, 200);
QOR_AT(inj_action, ia_cleanup, 208);

QOR_EXTERN_C_BEGIN
extern int inj_enabled;        /* some injection is armed */
extern int inj_point_num;      /* registered points */
extern qor_inj_t **inj_table;  /* per point: its first armed injection, null when none */

/* Registers the program's points and actions (copied; a second call replaces them and disarms
   everything). 0, or EINVAL for a negative count or a null table with a count. */
int init_inj_context(const inj_point *points, int npoints, const inj_action *actions, int nactions);
int get_inj_point_num(void);
int get_inj_action_num(void);
/* Copy the registered records into the caller's buffer (room for get_inj_*_num() of them);
   the number copied. */
int get_inj_points(inj_point *out);
int get_inj_actions(inj_action *out);
/* Arms a copy of the injection at its inj_point with its inj_action: 0, or EINVAL for an
   unknown point or action, or the validate function's refusal. */
int register_inj(const qor_inj_t *inj);
/* Disarms the injections at inj->inj_point with inj->inj_id (every one of the point for id 0):
   0, or ENOENT when none was armed. */
int remove_inj(const qor_inj_t *inj);
/* Fires point n: runs the actions of its armed injections that are due; the last action's
   result, 0 when nothing ran. */
int qor_real_inj(int n, void *context);
QOR_EXTERN_C_END

#endif
