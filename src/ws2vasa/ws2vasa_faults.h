// SOAP faults built from the provider's fault: the fault objects of the binding, and the choice,
// per operation, among the faults the operation declares.
//
// A handler that fails calls its operation's dispatcher ws2cpp_create_adbFault_<short op> with the
// fault slot the skeleton gave it. The dispatcher stores one element object of a declared kind in
// the slot and sets the request's error: the fault's message (or the builder's default text), the
// number that names the operation and the kind, and AXIS2_FAILURE. A kind the operation does not
// declare goes out as its StorageFault, still carrying the original message and message id.
#ifndef WS2VASA_FAULTS_H
#define WS2VASA_FAULTS_H

#include <map>
#include <string>
#include <vector>

#include "adb_types.h"
#include "axutil_env.h"
#include "vasa_fault_slot.h"
#include "vasa_vasafault.h"
#include "ws2vasa_fault_table.h"  // generated from service_skel/operations.txt

// ---- fault objects ----------------------------------------------------------------------------
// Each makes the kind's fault object and its element object into *element (null only when out of
// memory, logged). They carry nothing of the fault (the text travels as the SOAP reason) but a
// StorageFault's message id and named parameters (in name order); an InactiveProvider has empty
// entityId and entityType.
#define WS2VASA_FAULT_OBJECT(Enum, Name, Builder, Word, Element, Joiner) \
    void ws2cpp_create_adb##Builder##Fault(const axutil_env_t *env, Element##_t **element, const Vasa_VASAFault &fault);
WS2VASA_FAULT_KINDS(WS2VASA_FAULT_OBJECT)
#undef WS2VASA_FAULT_OBJECT

// Copies the fault's value of each name in `names` into `params`; false at the first name the
// fault does not have (the values before it are copied).
bool ws2cpp_set_parameterList(const std::vector<std::string> &names, std::map<std::string, std::string> &params,
                              const Vasa_VASAFault &fault);

// ---- per-operation faults ---------------------------------------------------------------------

// One declared fault: its kind, and the text a fault without message gets when it differs from
// the rule "<Kind>[ fault|Fault] by <Operation>" (null: the rule).
struct Ws2cppDeclaredFault {
    Vasa_VASAFaultEnum kind;
    const char *default_text = nullptr;
};

// An operation's declared faults in the order of their numbers, the first being first_number.
struct Ws2cppOperationFaults {
    const char *operation;   // "queryVirtualVolume"
    const char *short_name;  // "queryVvol": the dispatcher is ws2cpp_create_adbFault_queryVvol
    int first_number;
    std::vector<Ws2cppDeclaredFault> faults;
};

// The fault name of a kind ("InvalidArgument"), null for a kind no operation declares.
const char *ws2cpp_fault_name(Vasa_VASAFaultEnum kind);
// The text a declared fault of `op` without message goes out with.
std::string ws2cpp_fault_default_text(const Ws2cppOperationFaults &op, const Ws2cppDeclaredFault &declared);

// What every dispatcher does. `slot` is the operation's fault union (one pointer wide), which
// receives the element object.
void ws2cpp_create_operation_fault(const axutil_env_t *env, const Ws2cppOperationFaults &op, void *slot,
                                   Vasa_VASAFault &vasaFault);

// The row of an operation of the service (generated from operations.txt); null for any other
// name.
const Ws2cppOperationFaults *ws2cpp_find_operation_faults(const char *operation);
// ws2cpp_create_operation_storage_fault: vasa_fault_slot.h.

// The StorageFault of an operation whose handler is not built, through the operation's fault
// dispatcher: "<operation> is not available in this build", as the fault's text and its "param0",
// message id "E0003". `slot` is the operation's union.
void vasa_fault_not_available(const axutil_env_t *env, const char *operation, void *slot);

// The dispatcher of every operation, defined from its generated row; the operation's fault union
// is the skeleton's.
#define WS2VASA_DECLARE_FAULT_DISPATCHER(short_op, op)                                                         \
    union axis2_skel_vasaService_##op##_fault;                                                                 \
    void ws2cpp_create_adbFault_##short_op(const axutil_env_t *env, axis2_skel_vasaService_##op##_fault *fault, \
                                           Vasa_VASAFault &vasaFault);
WS2VASA_OPERATION_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)
#undef WS2VASA_DECLARE_FAULT_DISPATCHER

#endif
