/*
 * Cluster state as a node reads it. No tool relies on where its fields sit, so the layout is
 * this stand-in's own. A node that joins the cluster gets a new incarnation number; the master is
 * the node that the cluster made master (when the master leaves, the lowest node online).
 */
#ifndef QOR_CLUSTER_H
#define QOR_CLUSTER_H

#include "qor/types.h"

typedef struct cstate {
    uint8_t cs_mynode;
    uint8_t cs_master;
    uint16_t cs_online; /* bit n: node n is online */
    uint32_t cs_state;
    uint32_t cs_node_incns[MAX_NODES]; /* incarnation numbers */
    uint32_t cs_node_recn[MAX_NODES];
    uint16_t cs_recn_mask;
    uint16_t cs_pad;
    uint32_t cs_cp_type;
    int64_t cs_start_time;
    uint32_t cs_upgr_state;
    uint32_t cs_upgr_group;
} cstate_t;
QOR_SIZE(cstate_t, 96);

QOR_EXTERN_C_BEGIN
/* The cluster as the kernel sees it, cs_mynode the caller's node: 0, or TE_IOERR. */
int cluster_read_node_cstate(cstate_t *cs);
/* The caller's node (QOR_NODE). */
int cluster_my_node_id(void);
/* Returns once this node is the cluster's master. */
void wait_for_this_node_master(void);
QOR_EXTERN_C_END

#endif
