// The fault slot of a request: every request has its own, on the thread that runs it. A fault
// builder first owns it (vasa_fault_slot_own), then stores one element object of a kind the
// operation declares through the operation's union, sets the environment's error number to the
// operation's number for that kind (axis2_skel_vasaService.h), the error message to the fault's text
// and the status to failure. The skeleton's on_fault on that thread takes the object
// (vasa_fault_slot_take), serialises it and frees it. No slot is shared, so failing requests never
// wait for each other and no fault reaches another request.
//
// This room sits below both the skeleton and the conversion layer, so neither includes the other.
#ifndef VASA_FAULT_SLOT_H
#define VASA_FAULT_SLOT_H

#include <string>

#include "axis2_skel_vasaService.h"

// The fault slot of the request the calling thread runs: what invoke hands the forwarder, as the
// operation's union.
axis2_skel_vasaService_fault *vasa_fault_slot();

// A fault builder's first step: the calling request's slot becomes the builder's (an object an
// earlier builder of the same request left there is freed). The builder then stores its object.
void vasa_fault_slot_own(const axutil_env_t *env);

// Frees what the slot holds and gives up its ownership: a request never starts with what an
// earlier one on this thread left behind.
void vasa_fault_slot_discard(const axutil_env_t *env);

// The object a builder of this thread stored, taken out of the slot (the caller frees it); false,
// the slot left as it is, when no builder of this thread owns the slot.
bool vasa_fault_slot_take(void **element);

// The operation's StorageFault with message id "E0003" and `message` as its text and "param0":
// the service's own answers (an operation not built in, a provider too busy) through the same
// builders as every other fault. Defined by the conversion layer (ws2vasa_faults.cpp).
void ws2cpp_create_operation_storage_fault(const axutil_env_t *env, const char *operation, void *slot,
                                           const std::string &message);

#endif
