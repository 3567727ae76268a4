/*
 * Turns a provider fault into the binding's fault element and the error state of the request.
 * ws2cpp_create_operation_fault looks the fault's kind up among those the operation declares,
 * falling back to its StorageFault, and uses the position found to derive the error number. The
 * kind's row in kKinds then supplies the builder that makes the element, which goes into the
 * caller's slot, while the message text and number go into env->error. The builders share wrap(),
 * and running out of memory in them is logged and leaves a null element, so the error is still
 * set.
 */
#include "ws2vasa_faults.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "adb_vasa.h"
#include "vasa_fault_slot.h"
#include "log.h"
#include "ws2vasa_common.h"

namespace {

// An element object around a new fault object, or null (nothing left behind) out of memory.
template <class Fault, class Element>
Element *wrap(const axutil_env_t *env, Fault *fault, Element *(*create)(const axutil_env_t *, Fault *),
              axis2_status_t (*free_fault)(Fault *, const axutil_env_t *)) {
    // Callers pass the result of the fault's create function straight in, so a null here means
    // that allocation failed.
    if (!fault) return nullptr;
    Element *element = create(env, fault);
    // Once created, the element holds the fault object. If it could not be created, nothing else
    // refers to the fault, so it has to be freed here.
    if (!element) free_fault(fault, env);
    return element;
}

void out_of_memory(const char *builder) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: out of memory; the fault goes without detail", builder);
}

}  // namespace

// Defines one builder for each kind in the list. The fault parameter has no name because these
// kinds take nothing from it; it is there so that all builders share the signature create_element
// expects.
#define WS2VASA_PLAIN_FAULT_OBJECT(Name, Kind, Element)                                                      \
    void ws2cpp_create_adb##Name##Fault(const axutil_env_t *env, Element##_t **element, const Vasa_VASAFault &) { \
        *element = wrap(env, adb_##Kind##_create(env), Element##_create_with_values, adb_##Kind##_free);     \
        if (!*element) out_of_memory("ws2cpp_create_adb" #Name "Fault");                                      \
    }
WS2VASA_PLAIN_FAULT_KINDS(WS2VASA_PLAIN_FAULT_OBJECT)
#undef WS2VASA_PLAIN_FAULT_OBJECT

void ws2cpp_create_adbNotImplementedFault(const axutil_env_t *env, adb_NotImplementedE5_t **element,
                                          const Vasa_VASAFault &) {
    *element = wrap(env, adb_NotImplemented_create(env), adb_NotImplementedE5_create_with_values,
                    adb_NotImplemented_free);
    if (!*element) return out_of_memory("ws2cpp_create_adbNotImplementedFault");
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "ws2cpp_create_adbNotImplementedFault: adb_NotImplemented_create_with_values Success for adbFault");
}

void ws2cpp_create_adbInactiveProviderFault(const axutil_env_t *env, adb_InactiveProviderE11_t **element,
                                            const Vasa_VASAFault &) {
    *element = wrap(env, adb_InactiveProvider_create_with_values(env, nullptr, "", ""),
                    adb_InactiveProviderE11_create_with_values, adb_InactiveProvider_free);
    if (!*element) out_of_memory("ws2cpp_create_adbInactiveProviderFault");
}

bool ws2cpp_set_parameterList(const std::vector<std::string> &names, std::map<std::string, std::string> &params,
                              const Vasa_VASAFault &fault) {
    if (names.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_parameterList: List of keys is empty");
        return true;
    }
    // `params` is a map, so a repeated name ends up as one entry and the names b, a come out later
    // as a, b.
    for (const std::string &name : names) {
        std::string value;
        if (!fault.getKeyValue(name, value)) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_parameterList: vFault.getKeyValue() failed");
            return false;
        }
        params[name] = value;
    }
    return true;
}

void ws2cpp_create_adbStorageFault(const axutil_env_t *env, adb_StorageFaultE12_t **element,
                                   const Vasa_VASAFault &fault) {
    const std::string message_id = fault.getMessageId();
    if (message_id.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbStorageFault: faultMsgId is empty\n\n");
    else
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbStorageFault: faultMsgId %s", message_id.c_str());
    std::map<std::string, std::string> params;
    // A failure is only logged: the parameters copied before the missing name still go out with
    // the fault.
    if (!ws2cpp_set_parameterList(fault.getKeys(), params, fault))
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbStorageFault: ws2cpp_set_parameterList failed");
    // Stays null when there are no parameters, and the StorageFault is then created without a
    // list.
    axutil_array_list_t *list = nullptr;
    if (params.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_create_adbStorageFault: Parameter list for StorageFault is empty");
    } else {
        // Takes any fault raised while building the list, so that a secondary problem does not
        // replace the one being reported.
        Vasa_VASAFault ignored;
        // Without its parameters the fault still says what happened: the message is the reason.
        if (!ws2cpp_create_adbNameValuePairList(env, params, &list, ignored))
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_create_adbStorageFault: ws2cpp_create_adbNameValuePairList failed");
    }
    // The fault object takes the list.
    adb_StorageFault_t *object = adb_StorageFault_create_with_values(env, nullptr, message_id.c_str(), list);
    *element = wrap(env, object, adb_StorageFaultE12_create_with_values, adb_StorageFault_free);
    if (!*element) out_of_memory("ws2cpp_create_adbStorageFault");
}

namespace {

struct KindRow {
    Vasa_VASAFaultEnum kind;
    const char *name;    // of the fault in the schema
    const char *word;    // in the names of the per-fault builders
    const char *joiner;  // between the name and " by " in default texts
    void *(*create)(const axutil_env_t *env, const Vasa_VASAFault &fault);
};

// Adapts a typed builder to the single function type kept in KindRow. Build is a template
// argument, so each instance is a plain function whose address fits the table, and the element's
// type is dropped to void *.
template <class Element, void (*Build)(const axutil_env_t *, Element **, const Vasa_VASAFault &)>
void *create_element(const axutil_env_t *env, const Vasa_VASAFault &fault) {
    Element *element = nullptr;
    Build(env, &element, fault);
    return element;
}

#define WS2VASA_KIND(Enum, Name, Builder, Word, Element, Joiner) \
    {Enum, #Name, #Word, Joiner, create_element<Element##_t, ws2cpp_create_adb##Builder##Fault>},
// Expanded from the same list that declares the builders in the header, so a kind added there gets
// its declaration and its row together.
const KindRow kKinds[] = {WS2VASA_FAULT_KINDS(WS2VASA_KIND)};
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
    // A text given in the declaration wins over the rule below.
    if (declared.default_text) return declared.default_text;
    const KindRow *row = kind_row(declared.kind);
    std::string operation = op.operation;
    // Only the first letter changes: queryVirtualVolume with InvalidArgument and an empty joiner
    // gives "InvalidArgument by QueryVirtualVolume". The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    operation[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(operation[0])));
    return std::string(row ? row->name : "") + (row ? row->joiner : "") + " by " + operation;
}

void ws2cpp_create_operation_fault(const axutil_env_t *env, const Ws2cppOperationFaults &op, void *slot,
                                   Vasa_VASAFault &vasaFault) {
    const std::string dispatcher = std::string("ws2cpp_create_adbFault_") + op.short_name;
    vasa_fault_slot_own(env);
    // The list's size stands for "not declared", as no valid index can equal it.
    size_t at = op.faults.size();
    for (size_t i = 0; i < op.faults.size(); ++i)
        if (op.faults[i].kind == vasaFault.getFaultId()) at = i;
    if (at == op.faults.size()) {
        // Undeclared: the client still learns what went wrong, as the operation's StorageFault.
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Invalid Fault Id", dispatcher.c_str());
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Throwing StorageFault", dispatcher.c_str());
        // Kind, message and message id are read out before vasaFault is reassigned below and the
        // texts are put back afterwards, so they do not depend on what the assignment keeps.
        const Vasa_VASAFaultEnum original = vasaFault.getFaultId();
        std::string message = vasaFault.getMessage();
        // After these fallbacks the message cannot be empty, so a substituted fault does not go
        // out with the default text.
        if (message.empty()) message = vasaFault.getFaultString();
        if (message.empty()) message = "ADB conversion error. Details: Invalid Fault Id";
        std::string message_id = vasaFault.getMessageId();
        log_debug(LOG_INFO, __FILE__, __LINE__, "%s: fault kind %d sent as StorageFault: %s", dispatcher.c_str(),
                  static_cast<int>(original), message.c_str());
        vasaFault = STORAGE_FAULT;
        vasaFault.setMessageId(message_id.empty() ? "CE0009" : message_id);
        vasaFault.setMessage(message);
        // Relies on the operation declaring STORAGE_FAULT; without it `at` would remain past the
        // end of the list that is indexed next.
        for (size_t i = 0; i < op.faults.size(); ++i)
            if (op.faults[i].kind == STORAGE_FAULT) at = i;
    }
    const Ws2cppDeclaredFault &declared = op.faults[at];
    // Each declared kind needs a row in kKinds, since the row is used without a null check.
    const KindRow *row = kind_row(declared.kind);
    const std::string builder = std::string("ws2cpp_create_adb") + row->word + "_" + op.short_name;
    const std::string message = vasaFault.getMessage();

    void *element = row->create(env, vasaFault);
    // The slot is an operation-specific union known here only as void *, so the pointer's bytes
    // are copied in. A null element is stored as well.
    std::memcpy(slot, &element, sizeof element);

    const std::string text = message.empty() ? ws2cpp_fault_default_text(op, declared) : message;
    // `text` ends with this function while the error keeps the pointer, hence a copy from the
    // environment's allocator.
    axis2_char_t *copy = axutil_strdup(env, text.c_str());
    if (!copy) log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: axutil_strdup failed", builder.c_str());
    // Without the copy the reason is the engine's own text for the number; the fault still goes.
    axutil_error_set_error_message(env->error, copy);
    // With a first_number of 40, the third declared fault has index 2 and gets 42. Reordering an
    // operation's faults would therefore change the numbers sent.
    AXIS2_ERROR_SET(env->error, op.first_number + static_cast<int>(at), AXIS2_FAILURE);
    if (copy && !message.empty() && declared.kind == TOO_MANY && std::strcmp(op.short_name, "unbindVvol") == 0)
        log_debug(LOG_INFO, __FILE__, __LINE__, "%s:\n              fault msg: %s\n\n", builder.c_str(), copy);
}

void ws2cpp_create_operation_storage_fault(const axutil_env_t *env, const char *operation, void *slot,
                                           const std::string &message) {
    const Ws2cppOperationFaults *op = ws2cpp_find_operation_faults(operation);
    if (!op) std::abort();  // the skeleton names only operations of the service
    // A local fault, because the dispatcher may rewrite the one it is given. Its kind is
    // STORAGE_FAULT, so for an operation that declares it the substitution is skipped and this
    // message id is kept.
    Vasa_VASAFault fault(STORAGE_FAULT, "E0003", "");
    fault.setMessage(message);
    ws2cpp_create_operation_fault(env, *op, slot, fault);
}

void vasa_fault_not_available(const axutil_env_t *env, const char *operation, void *slot) {
    ws2cpp_create_operation_storage_fault(env, operation, slot,
                                          std::string(operation) + " is not available in this build");
}
