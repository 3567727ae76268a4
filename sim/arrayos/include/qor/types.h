/*
 * Common definitions of the array operating system's in-house libraries, as the array tools see
 * them. This tree (sim/arrayos) is the stand-in that runs them off the array; the tools include
 * these headers and link the library `arrayos` where they would link libconsole, libnodeset,
 * libmsgbus, libmgmtipc, libplatform and libhwmon.
 *
 * The headers are C and C++: plain records with fixed layouts (every size and offset that the
 * tools rely on is checked by QOR_LAYOUT below the record), enumerations and function
 * declarations with C linkage.
 *
 * Conventions of the simulated array
 * ----------------------------------
 * QOR_ROOT      The simulated array lives under this directory: its devices
 *               (<root>/dev/qordev/vvsa/<id>), touch files (<root>/var/opt/qor/touchfiles/),
 *               logs (<root>/var/log/qor/, among them the event log "events" and the message
 *               log "messages" that this library appends to) and the socket of the kernel and
 *               system manager model (<root>/var/run/qor/arrayosd.sock). Unset or empty: "/", the
 *               array's own paths.
 * QOR_INTERVALS A divisor for long waits: 1000 makes a 5-second retry 5 ms. Unset, empty or not
 *               a positive integer: 1, the real lengths. sleep_check follows it.
 * QOR_NODE      The caller's node id, 0 to 7 (default 0).
 *
 * The real array has no call that reads these variables, so a tool that builds a fixed path or
 * sleeps for long does so in one place of its own that reads QOR_ROOT and QOR_INTERVALS the same
 * way; a tool calls no name of these headers that the array lacks (arrayos_sim.h is the
 * stand-in's own test control and is never included by a tool).
 */
#ifndef QOR_TYPES_H
#define QOR_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QOR_EXTERN_C_BEGIN extern "C" {
#define QOR_EXTERN_C_END }
#define QOR_LAYOUT(cond, what) static_assert(cond, what)
#else
#define QOR_EXTERN_C_BEGIN
#define QOR_EXTERN_C_END
#define QOR_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

/* Size and field offset checks of a wire record. */
#define QOR_SIZE(type, n) QOR_LAYOUT(sizeof(type) == (n), #type " is " #n " bytes")
#define QOR_AT(type, field, n) QOR_LAYOUT(offsetof(type, field) == (n), #type "." #field " at " #n)

#define QOR_PACKED __attribute__((packed))

/* Volume and node ids. */
#define NODSK 0xFFFFFFFEu /* no volume (-2 as a signed id) */
#define MAX_NODES 8
#define VALID_NID(n) ((unsigned)(n) < MAX_NODES)

/* Statuses of ioctl requests (io_status) and management calls (mc_status); a failure leaves its
   reason in io_ertxt or mc_ertxt. */
enum {
    TE_PASS = 0,
    TE_FAIL = 1,
    TE_NOENT = 2,       /* no such object (a management call's volume, LD, variable or server) */
    TE_IOERR = 5,       /* the request never reached the kernel or the system manager */
    TE_BUSY = 16,       /* held by another process: a tracked store, a node's taken request */
    TE_INVAL = 22,      /* a request of the wrong size, or a field out of range */
    TE_QFULL = 23,      /* the node's request queue is full: try again later */
    TE_NOCMD = 25,      /* no such ioctl command or management-call opcode */
    MO_NODE_DOWN = 37,  /* the node the request went to is not in the cluster */
    TE_NOTRACK = 77,    /* a store collection that asks for tracking, from a process not tracking it */
    TE_TIMEDOUT = 110,  /* a named server did not answer in time */
};

#endif
