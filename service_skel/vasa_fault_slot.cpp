#include "vasa_fault_slot.h"

#include <pthread.h>

#include "adb_runtime.h"

namespace {

// The fault slot of the request this thread runs, and its owner: this thread from the moment a
// builder owns the slot until on_fault has taken its object, else 0. Per thread, because the
// engine runs one request at a time on a thread, with its on_fault on that thread right after.
thread_local axis2_skel_vasaService_fault t_fault{};
thread_local pthread_t adbFault_owner{};

}  // namespace

axis2_skel_vasaService_fault *vasa_fault_slot() { return &t_fault; }

void vasa_fault_slot_discard(const axutil_env_t *env) {
    if (t_fault.element) adb_rt_free_any_object(ADB_OBJ(t_fault.element), env);
    t_fault.element = nullptr;
    adbFault_owner = pthread_t{};
}

void vasa_fault_slot_own(const axutil_env_t *env) {
    vasa_fault_slot_discard(env);
    adbFault_owner = pthread_self();
}

bool vasa_fault_slot_take(void **element) {
    if (!pthread_equal(adbFault_owner, pthread_self())) return false;
    adbFault_owner = pthread_t{};
    *element = t_fault.element;
    t_fault.element = nullptr;
    return true;
}
