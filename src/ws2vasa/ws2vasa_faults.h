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
#include "vasa_vasafault.h"

// ---- fault objects ----------------------------------------------------------------------------
// Each makes the kind's fault object and its element object into *element (null only when out of
// memory, logged). They carry nothing of the fault (the text travels as the SOAP reason) but a
// StorageFault's message id and named parameters (in name order); an InactiveProvider has empty
// entityId and entityType.
#define WS2VASA_FAULT_OBJECT(Kind, Element) \
    void ws2cpp_create_adb##Kind##Fault(const axutil_env_t *env, Element **element, const Vasa_VASAFault &fault);
WS2VASA_FAULT_OBJECT(InvalidArgument, adb_InvalidArgumentE20_t)
WS2VASA_FAULT_OBJECT(InvalidCertificate, adb_InvalidCertificateE10_t)
WS2VASA_FAULT_OBJECT(InvalidLogin, adb_InvalidLoginE1_t)
WS2VASA_FAULT_OBJECT(InvalidSession, adb_InvalidSessionE6_t)
WS2VASA_FAULT_OBJECT(LostAlarm, adb_LostAlarmE4_t)
WS2VASA_FAULT_OBJECT(LostEvent, adb_LostEventE15_t)
WS2VASA_FAULT_OBJECT(NotFound, adb_NotFoundE17_t)
WS2VASA_FAULT_OBJECT(NotImplemented, adb_NotImplementedE5_t)
WS2VASA_FAULT_OBJECT(ActivateProviderFailed, adb_ActivateProviderFailedE21_t)
WS2VASA_FAULT_OBJECT(InactiveProvider, adb_InactiveProviderE11_t)
WS2VASA_FAULT_OBJECT(IncompatibleVolume, adb_IncompatibleVolumeE19_t)
WS2VASA_FAULT_OBJECT(InvalidProfile, adb_InvalidProfileE14_t)
WS2VASA_FAULT_OBJECT(InvalidStatisticsCtx, adb_InvalidStatisticsContextE18_t)
WS2VASA_FAULT_OBJECT(NotCancellable, adb_NotCancellableE7_t)
WS2VASA_FAULT_OBJECT(NotSupported, adb_NotSupportedE16_t)
WS2VASA_FAULT_OBJECT(OutOfResource, adb_OutOfResourceE2_t)
WS2VASA_FAULT_OBJECT(PermissionDenied, adb_PermissionDeniedE0_t)
WS2VASA_FAULT_OBJECT(ResourceInUse, adb_ResourceInUseE3_t)
WS2VASA_FAULT_OBJECT(SnapshotTooMany, adb_SnapshotTooManyE8_t)
WS2VASA_FAULT_OBJECT(Timeout, adb_TimeoutE9_t)
WS2VASA_FAULT_OBJECT(TooMany, adb_TooManyE13_t)
WS2VASA_FAULT_OBJECT(Storage, adb_StorageFaultE12_t)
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

// The row of short_name in a profile's table; every dispatcher has one.
const Ws2cppOperationFaults &ws2cpp_operation_faults(const std::vector<Ws2cppOperationFaults> &table,
                                                     const char *short_name);

// The row of an operation of the service, from the tables of every profile; null for any other
// name.
const Ws2cppOperationFaults *ws2cpp_find_operation_faults(const char *operation);
// The operation's StorageFault with message id "E0003" and `message` as its text and "param0":
// the service's own answers (an operation not built in, a provider too busy) through the same
// builders as every other fault.
void ws2cpp_create_operation_storage_fault(const axutil_env_t *env, const char *operation, void *slot,
                                           const std::string &message);

// Declares, and defines from the profile's table, the dispatcher of one operation; the
// operation's fault union is the skeleton's.
#define WS2VASA_DECLARE_FAULT_DISPATCHER(short_op, op)                                                         \
    union axis2_skel_vasaService_##op##_fault;                                                                 \
    void ws2cpp_create_adbFault_##short_op(const axutil_env_t *env, axis2_skel_vasaService_##op##_fault *fault, \
                                           Vasa_VASAFault &vasaFault);
#define WS2VASA_DEFINE_FAULT_DISPATCHER(table, short_op, op)                                                   \
    void ws2cpp_create_adbFault_##short_op(const axutil_env_t *env, axis2_skel_vasaService_##op##_fault *fault, \
                                           Vasa_VASAFault &vasaFault) {                                          \
        ws2cpp_create_operation_fault(env, ws2cpp_operation_faults(table, #short_op), fault, vasaFault);        \
    }

#endif
