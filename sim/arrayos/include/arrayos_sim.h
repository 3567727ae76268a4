/*
 * Controls of the stand-in itself, for tests and benchmarks: no tool includes this header, the
 * array has none of it.
 *
 * arrayos_sim_fail(call, n): the n-th call from now (1 = the next) of `call` fails as the
 * platform's would: "qor_alloc" and "qor_realloc" return null, "qor_thdpool_create" null,
 * "qor_thdpool_dispatch" EAGAIN. The environment variable QOR_SIM_FAIL arms the same for a
 * process from its start: a comma-separated list of call:n, as in
 * QOR_SIM_FAIL=qor_thdpool_dispatch:3. 0, or EINVAL for another name or n of 0.
 *
 * arrayos_sim_thdpool_hiwat: the most jobs the pool has run at once.
 *
 * arrayos_sim_set_node(n): the calling thread acts for node n (0 to 7) in place of QOR_NODE, so
 * that one test process can play several nodes; -1 goes back to QOR_NODE. When the node changes
 * the thread's connection to the array is closed, so that its next request connects as that
 * node.
 *
 * arrayos_sim_report_calls(on): while on, the library writes why one of its own calls failed (an
 * ioctl_check failure outside the allowed set, an attach or connection given up, with each try of
 * qoropen_sys_retry when not quiet, a server that could not start, an unread cluster state) to the
 * message log at level 3. Off by default: the message log then holds only what the tools write,
 * and a call that fails leaves no file behind; the reason is in io_ertxt or mc_ertxt.
 */
#ifndef ARRAYOS_SIM_H
#define ARRAYOS_SIM_H

#include "qor/thdpool.h"

QOR_EXTERN_C_BEGIN
int arrayos_sim_fail(const char *call, unsigned n);
int arrayos_sim_thdpool_hiwat(qor_thdpool_t *pool);
void arrayos_sim_set_node(int node);
void arrayos_sim_report_calls(int on);
QOR_EXTERN_C_END

#endif
