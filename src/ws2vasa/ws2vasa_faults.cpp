#include "ws2vasa_faults.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "adb_vasa.h"
#include "log.h"

// The skeleton's first step of every fault builder: the calling request's slot becomes the
// builder's. Weak, so that the conversion layer also links in builds without the skeleton.
extern void vasa_fault_slot_own(const axutil_env_t *env) __attribute__((weak));

namespace {

// An element object around a new fault object, or null (nothing left behind) out of memory.
template <class Fault, class Element>
Element *wrap(const axutil_env_t *env, Fault *fault, Element *(*create)(const axutil_env_t *, Fault *),
              axis2_status_t (*free_fault)(Fault *, const axutil_env_t *)) {
    if (!fault) return nullptr;
    Element *element = create(env, fault);
    if (!element) free_fault(fault, env);
    return element;
}

}  // namespace

#define WS2VASA_PLAIN_FAULT_OBJECT(Kind, Element)                                                               \
    void ws2cpp_create_adb##Kind##Fault(const axutil_env_t *env, Element##_t **element, Vasa_VASAFault &) {     \
        *element = wrap(env, adb_##Kind##_create(env), Element##_create_with_values, adb_##Kind##_free);         \
        if (!*element) log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adb" #Kind "Fault: out of memory"); \
    }
WS2VASA_PLAIN_FAULT_OBJECT(InvalidArgument, adb_InvalidArgumentE20)
WS2VASA_PLAIN_FAULT_OBJECT(InvalidSession, adb_InvalidSessionE6)
WS2VASA_PLAIN_FAULT_OBJECT(NotFound, adb_NotFoundE17)
WS2VASA_PLAIN_FAULT_OBJECT(NotImplemented, adb_NotImplementedE5)
WS2VASA_PLAIN_FAULT_OBJECT(IncompatibleVolume, adb_IncompatibleVolumeE19)
WS2VASA_PLAIN_FAULT_OBJECT(InvalidProfile, adb_InvalidProfileE14)
WS2VASA_PLAIN_FAULT_OBJECT(NotCancellable, adb_NotCancellableE7)
WS2VASA_PLAIN_FAULT_OBJECT(NotSupported, adb_NotSupportedE16)
WS2VASA_PLAIN_FAULT_OBJECT(OutOfResource, adb_OutOfResourceE2)
WS2VASA_PLAIN_FAULT_OBJECT(PermissionDenied, adb_PermissionDeniedE0)
WS2VASA_PLAIN_FAULT_OBJECT(ResourceInUse, adb_ResourceInUseE3)
WS2VASA_PLAIN_FAULT_OBJECT(SnapshotTooMany, adb_SnapshotTooManyE8)
WS2VASA_PLAIN_FAULT_OBJECT(Timeout, adb_TimeoutE9)
WS2VASA_PLAIN_FAULT_OBJECT(TooMany, adb_TooManyE13)
#undef WS2VASA_PLAIN_FAULT_OBJECT

void ws2cpp_create_adbInactiveProviderFault(const axutil_env_t *env, adb_InactiveProviderE11_t **element,
                                            Vasa_VASAFault &) {
    *element = wrap(env, adb_InactiveProvider_create_with_values(env, nullptr, "", ""),
                    adb_InactiveProviderE11_create_with_values, adb_InactiveProvider_free);
    if (!*element) log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbInactiveProviderFault: out of memory");
}

void ws2cpp_create_adbStorageFault(const axutil_env_t *env, adb_StorageFaultE12_t **element, Vasa_VASAFault &fault) {
    *element = nullptr;
    axutil_array_list_t *params = nullptr;
    const std::vector<std::string> keys = fault.getKeys();
    if (!keys.empty()) {
        params = axutil_array_list_create(env, static_cast<int>(keys.size()));
        for (const std::string &key : keys) {
            std::string value;
            fault.getKeyValue(key, value);
            adb_NameValuePair_t *pair = params ? adb_NameValuePair_create_with_values(env, key.c_str(), value.c_str())
                                               : nullptr;
            if (!pair || axutil_array_list_add(params, env, pair) != AXIS2_SUCCESS) {
                if (pair) adb_NameValuePair_free(pair, env);
                if (params) {
                    for (int i = 0; i < axutil_array_list_size(params, env); ++i)
                        adb_NameValuePair_free(
                            static_cast<adb_NameValuePair_t *>(axutil_array_list_get(params, env, i)), env);
                    axutil_array_list_free(params, env);
                }
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbStorageFault: out of memory");
                return;
            }
        }
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_create_adbStorageFault: Parameter list for StorageFault is empty");
    }
    // The fault object takes the list, also when it cannot be made.
    adb_StorageFault_t *object =
        adb_StorageFault_create_with_values(env, nullptr, fault.getMessageId().c_str(), params);
    *element = wrap(env, object, adb_StorageFaultE12_create_with_values, adb_StorageFault_free);
    if (!*element) log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbStorageFault: out of memory");
}

namespace {

struct KindRow {
    Vasa_VASAFaultEnum kind;
    const char *name;
    const char *joiner;  // between the name and " by " in default texts
    void *(*create)(const axutil_env_t *env, Vasa_VASAFault &fault);
};

template <class Element, void (*Build)(const axutil_env_t *, Element **, Vasa_VASAFault &)>
void *create_element(const axutil_env_t *env, Vasa_VASAFault &fault) {
    Element *element = nullptr;
    Build(env, &element, fault);
    return element;
}

#define WS2VASA_KIND(Enum, Kind, Element, Joiner) \
    {Enum, #Kind, Joiner, create_element<Element, ws2cpp_create_adb##Kind##Fault>}
const KindRow kKinds[] = {
    WS2VASA_KIND(INVALID_ARGUMENT, InvalidArgument, adb_InvalidArgumentE20_t, " fault"),
    WS2VASA_KIND(INVALID_SESSION, InvalidSession, adb_InvalidSessionE6_t, " fault"),
    WS2VASA_KIND(NOT_FOUND, NotFound, adb_NotFoundE17_t, ""),
    WS2VASA_KIND(NOT_IMPLEMENTED, NotImplemented, adb_NotImplementedE5_t, " fault"),
    {STORAGE_FAULT, "StorageFault", "", create_element<adb_StorageFaultE12_t, ws2cpp_create_adbStorageFault>},
    WS2VASA_KIND(INACTIVE_PROVIDER, InactiveProvider, adb_InactiveProviderE11_t, " fault"),
    WS2VASA_KIND(INCOMPATIBLE_VOLUME, IncompatibleVolume, adb_IncompatibleVolumeE19_t, " fault"),
    WS2VASA_KIND(INVALID_PROFILE, InvalidProfile, adb_InvalidProfileE14_t, ""),
    WS2VASA_KIND(NOT_CANCELLABLE, NotCancellable, adb_NotCancellableE7_t, ""),
    WS2VASA_KIND(NOT_SUPPORTED, NotSupported, adb_NotSupportedE16_t, " fault"),
    WS2VASA_KIND(OUT_OF_RESOURCE, OutOfResource, adb_OutOfResourceE2_t, "Fault"),
    WS2VASA_KIND(PERMISSION_DENIED, PermissionDenied, adb_PermissionDeniedE0_t, " fault"),
    WS2VASA_KIND(RESOURCE_IN_USE, ResourceInUse, adb_ResourceInUseE3_t, ""),
    WS2VASA_KIND(SNAPSHOT_TOO_MANY, SnapshotTooMany, adb_SnapshotTooManyE8_t, ""),
    WS2VASA_KIND(TIMEOUT, Timeout, adb_TimeoutE9_t, ""),
    WS2VASA_KIND(TOO_MANY, TooMany, adb_TooManyE13_t, ""),
};
#undef WS2VASA_KIND

const KindRow *kind_row(Vasa_VASAFaultEnum kind) {
    for (const KindRow &row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

}  // namespace

const char *ws2cpp_fault_name(Vasa_VASAFaultEnum kind) {
    const KindRow *row = kind_row(kind);
    return row ? row->name : nullptr;
}

std::string ws2cpp_fault_default_text(const Ws2cppOperationFaults &op, const Ws2cppDeclaredFault &declared) {
    if (declared.default_text) return declared.default_text;
    const KindRow *row = kind_row(declared.kind);
    std::string operation = op.operation;
    operation[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(operation[0])));
    return std::string(row ? row->name : "") + (row ? row->joiner : "") + " by " + operation;
}

const Ws2cppOperationFaults &ws2cpp_operation_faults(const std::vector<Ws2cppOperationFaults> &table,
                                                     const char *short_name) {
    for (const Ws2cppOperationFaults &op : table)
        if (std::strcmp(op.short_name, short_name) == 0) return op;
    std::abort();  // a dispatcher without its row is a build mistake
}

void ws2cpp_create_operation_fault(const axutil_env_t *env, const Ws2cppOperationFaults &op, void *slot,
                                   Vasa_VASAFault &vasaFault) {
    const std::string dispatcher = std::string("ws2cpp_create_adbFault_") + op.short_name;
    if (vasa_fault_slot_own) vasa_fault_slot_own(env);
    size_t at = op.faults.size();
    for (size_t i = 0; i < op.faults.size(); ++i)
        if (op.faults[i].kind == vasaFault.getFaultId()) at = i;
    if (at == op.faults.size()) {
        // Undeclared: the client still learns what went wrong, as the operation's StorageFault.
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Invalid Fault Id", dispatcher.c_str());
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Throwing StorageFault", dispatcher.c_str());
        const Vasa_VASAFaultEnum original = vasaFault.getFaultId();
        std::string message = vasaFault.getMessage();
        if (message.empty()) message = vasaFault.getFaultString();
        if (message.empty()) message = "ADB conversion error. Details: Invalid Fault Id";
        std::string message_id = vasaFault.getMessageId();
        log_debug(LOG_INFO, __FILE__, __LINE__, "%s: fault kind %d sent as StorageFault: %s", dispatcher.c_str(),
                  static_cast<int>(original), message.c_str());
        vasaFault = STORAGE_FAULT;
        vasaFault.setMessageId(message_id.empty() ? "CE0009" : message_id);
        vasaFault.setMessage(message);
        for (size_t i = 0; i < op.faults.size(); ++i)
            if (op.faults[i].kind == STORAGE_FAULT) at = i;
    }
    const Ws2cppDeclaredFault &declared = op.faults[at];
    const KindRow *row = kind_row(declared.kind);
    const std::string builder = std::string("ws2cpp_create_adb") + row->name + "_" + op.short_name;
    const std::string message = vasaFault.getMessage();

    void *element = row->create(env, vasaFault);
    std::memcpy(slot, &element, sizeof element);

    const std::string text = message.empty() ? ws2cpp_fault_default_text(op, declared) : message;
    axis2_char_t *copy = axutil_strdup(env, text.c_str());
    if (!copy) log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: axutil_strdup failed", builder.c_str());
    // Without the copy the reason is the engine's own text for the number; the fault still goes.
    axutil_error_set_error_message(env->error, copy);
    AXIS2_ERROR_SET(env->error, op.first_number + static_cast<int>(at), AXIS2_FAILURE);
    if (copy && !message.empty() && declared.kind == TOO_MANY && std::strcmp(op.short_name, "unbindVvol") == 0)
        log_debug(LOG_INFO, __FILE__, __LINE__, "%s:\n              fault msg: %s\n\n", builder.c_str(), copy);
}
