// Capability schemas and the capability metadata beneath them, written by hand.
#include "ws2vasa_schema_xml.h"

#include "adb_types.h"
#include "log.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_anytype_internal.h"
#include "ws2vasa_common.h"
#include "ws2vasa_profile_xml.h"

using namespace ws2vasa;

namespace {

// Message starts handed to write_text for a child that turns out empty. Neither one stops a
// writer: the calls below don't test a result of write_text, so even the "non-nillable" wording
// goes with a record that is carried on with.
const char kEmpty[] = "Got empty string for ";
const char kEmptyRequired[] = "Got empty string value for non-nillable property, ";

// The logged line number is that of this helper, the same for each writer, so the writer's name in
// the text is what tells the trace lines apart.
void enter(const char *writer) { log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter", writer); }

// Gives true so that a writer can end with "return leave(writer)". The failing paths return
// without it, so in the trace an Enter with no matching Exit points at the record that failed, and
// at the records around it.
bool leave(const char *writer) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit", writer);
    return true;
}

// Sets the fault, then gives false, so that a guard fits in one return statement. The writers call
// it for an empty list that the schema requires to hold something.
bool nil(Vasa_VASAFault &fault, const char *writer) {
    nil_fault(fault, writer);
    return false;
}

}  // namespace

// Gives ws2cpp_create_response_node the number of schemas and a callback that writes schema i
// under the parent it is handed. The callback holds the list by reference, so the list must stay
// unchanged while the response is built.
bool ws2cpp_create_adbQueryCapMetadataResponseNode(const axutil_env_t *env,
                                                   const std::vector<Vasa_CapabilitySchema> &capSchemas,
                                                   axiom_node_t **node, Vasa_VASAFault &vFault) {
    return ws2cpp_create_response_node(
        env, "ws2cpp_create_adbQueryCapMetadataResponseNode", "queryCapabilityMetadataResponse", capSchemas.size(),
        "ws2cpp_serialize_capabilitySchema",
        [env, &capSchemas](size_t i, axiom_node_t *parent_node, axiom_element_t *parent_element,
                           axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &fault) {
            // The namespace table and the counter are passed down untouched, so nested records of
            // one body share their prefixes instead of each declaring their own.
            return ws2cpp_serialize_capabilitySchema(env, capSchemas[i], parent_node, parent_element, namespaces,
                                                     next_ns_index, fault);
        },
        node, vFault);
}

// Children go out as categories, namespaceInfo, schemaId, vendorInfo, and the order also settles
// prefixes. With vendorInfo first, its description would ask for the policy data namespace before
// the first capability asked for its own, and "n1" would change hands.
bool ws2cpp_serialize_capabilitySchema(const axutil_env_t *env, const Vasa_CapabilitySchema &schema,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_capabilitySchema";
    enter(writer);
    // Tested before the record is typed, so a refused schema asks for no namespace. Only the
    // number of categories counts here; whether each one holds a capability is tested by its own
    // writer.
    if (schema.capMetadataPerCategory.empty()) return nil(vFault, writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA, "CapabilitySchema")) return false;
    // Fetched once the record has been typed in the same namespace; the children below are all
    // named with this prefix, even where the nested record is typed in another namespace.
    const char *p = out.prefix_of(ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA);
    // A false from a nested writer is handed up unchanged, since the fault was filled in where the
    // failure arose. With two categories of which the second has no capability, the first is
    // written, the second sets the fault, and this writer gives false as well.
    if (!write_records(out, p, "capabilityMetadataPerCategory", ws2cpp_serialize_capMetadataPerCategory,
                       schema.capMetadataPerCategory, writer, "ws2cpp_serialize_capMetadataPerCategory"))
        return false;
    if (!write_record(out, p, "namespaceInfo", ws2cpp_serialize_namespaceInfo, schema.namespaceInfo, writer,
                      "ws2cpp_serialize_namespaceInfo"))
        return false;
    write_text(out, p, "schemaId", schema.schemaId, writer, kEmpty);
    if (!write_record(out, p, "vendorInfo", ws2cpp_serialize_vendorInfo, schema.vendorInfo, writer,
                      "ws2cpp_serialize_vendorInfo"))
        return false;
    return leave(writer);
}

// Middle layer between schema and capability. The step down from here changes namespace: the
// "capabilityMetadata" elements are named with this record's prefix, while what they hold is typed
// and named in the capability namespace.
bool ws2cpp_serialize_capMetadataPerCategory(const axutil_env_t *env,
                                             const Vasa_CapabilityMetadataPerCategory &category,
                                             axiom_node_t *parent_node, axiom_element_t *parent_element,
                                             axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_capMetadataPerCategory";
    enter(writer);
    // An empty category can't just be skipped by this writer: its element was asked for by the
    // schema, so the whole response is refused instead.
    if (category.capabilityMetadata.empty()) return nil(vFault, writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA, "CapabilityMetadataPerCategory")) return false;
    const char *p = out.prefix_of(ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA);
    if (!write_records(out, p, "capabilityMetadata", ws2cpp_serialize_capabilityMetadata, category.capabilityMetadata,
                       writer, "ws2cpp_serialize_capabilityMetadata"))
        return false;
    write_text(out, p, "category", category.category, writer, kEmpty);
    return leave(writer);
}

// Has no required content to test: empty texts are still written as elements, so only typing the
// record can make it fail.
bool ws2cpp_serialize_namespaceInfo(const axutil_env_t *env, const Vasa_NamespaceInfo &info, axiom_node_t *parent_node,
                                    axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                    Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_namespaceInfo";
    enter(writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA, "NamespaceInfo")) return false;
    const char *p = out.prefix_of(ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA);
    write_text(out, p, "namespace", info.nameSpace, writer, kEmpty);
    write_text(out, p, "version", info.version, writer, kEmpty);
    return leave(writer);
}

// Joins two namespaces: "info" and "vendorUuid" are named in the provider capability namespace,
// but the description inside "info" is typed in the policy data namespace by its own writer.
bool ws2cpp_serialize_vendorInfo(const axutil_env_t *env, const Vasa_VendorInfo &info, axiom_node_t *parent_node,
                                 axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                 Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_vendorInfo";
    enter(writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA, "VendorInfo")) return false;
    const char *p = out.prefix_of(ADB_NS_PROVIDER_CAPABILITY_POLICY_DATA);
    if (!write_record(out, p, "info", ws2cpp_serialize_extendedElementDescription, info.info, writer,
                      "ws2cpp_serialize_extendedElementDescription"))
        return false;
    write_text(out, p, "vendorUuid", info.vendorUuid, writer, kEmpty);
    return leave(writer);
}

// Shared by vendor records, capabilities and properties. It names its children in the policy data
// namespace whatever the namespace of the caller, so a caller must not expect its own prefix
// inside the description.
bool ws2cpp_serialize_extendedElementDescription(const axutil_env_t *env, const Vasa_ExtendedElementDescription &d,
                                                 axiom_node_t *parent_node, axiom_element_t *parent_element,
                                                 axutil_hash_t *namespaces, int *next_ns_index,
                                                 Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_extendedElementDescription";
    enter(writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_POLICY_DATA, "ExtendedElementDescription")) return false;
    const char *p = out.prefix_of(ADB_NS_POLICY_DATA);
    write_text(out, p, "key", d.key, writer, kEmpty);
    write_text(out, p, "label", d.label, writer, kEmpty);
    // The arguments may be an empty list, which isn't refused here, unlike the lists of
    // categories, capabilities and properties.
    if (!write_records(out, p, "messageArg", ws2cpp_serialize_keyAnyValue, d.messageArg, writer,
                       "ws2cpp_serialize_keyAnyValue"))
        return false;
    write_text(out, p, "messageCatalogKeyPrefix", d.messageCatalogKeyPrefix, writer, kEmpty);
    write_text(out, p, "summary", d.summary, writer, kEmpty);
    return leave(writer);
}

// One message argument: a plain text key with a typed value.
bool ws2cpp_serialize_keyAnyValue(const axutil_env_t *env, const Vasa_KeyAnyValue &kv, axiom_node_t *parent_node,
                                  axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                  Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_keyAnyValue";
    enter(writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_POLICY_DATA, "KeyAnyValue")) return false;
    const char *p = out.prefix_of(ADB_NS_POLICY_DATA);
    write_text(out, p, "key", kv.key, writer, kEmpty);
    // The value isn't tested for data first, as defaultValue is in the property writer, so a value
    // that write_any_element refuses fails the description and all the records around it.
    if (!write_any_element(out, p, "value", &kv.value, writer)) return false;
    return leave(writer);
}

// The id comes from the writer in the profile code, which types it in this same capability
// namespace, so it needs no further prefix. The capability's own summary follows its properties,
// which is why the first property's summary is the first to ask for the policy data namespace
// within a capability.
bool ws2cpp_serialize_capabilityMetadata(const axutil_env_t *env, const Vasa_CapabilityMetadata &capability,
                                         axiom_node_t *parent_node, axiom_element_t *parent_element,
                                         axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_capabilityMetadata";
    enter(writer);
    // A capability without any property is refused before it is typed; the false then climbs
    // through category and schema to the response.
    if (capability.propertyMetadata.empty()) return nil(vFault, writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_CAPABILITY_POLICY_DATA, "CapabilityMetadata")) return false;
    const char *p = out.prefix_of(ADB_NS_CAPABILITY_POLICY_DATA);
    write_bool(out, p, "allowMultipleConstraints", capability.allowMultipleConstraints);
    if (!write_record(out, p, "capabilityId", ws2cpp_serialize_capabilityId, capability.capabilityId, writer,
                      "ws2cpp_serialize_capabilityId"))
        return false;
    write_bool(out, p, "hint", capability.hint);
    // Uses out.text behind a test because this child is optional: write_text would put out an
    // empty "keyId" element, which is not the same as leaving it out.
    if (!capability.keyId.empty()) out.text(p, "keyId", capability.keyId);
    write_bool(out, p, "mandatory", capability.mandatory);
    if (!write_records(out, p, "propertyMetadata", ws2cpp_serialize_propertyMetadata, capability.propertyMetadata,
                       writer, "ws2cpp_serialize_propertyMetadata"))
        return false;
    if (!write_record(out, p, "summary", ws2cpp_serialize_extendedElementDescription, capability.summary, writer,
                      "ws2cpp_serialize_extendedElementDescription"))
        return false;
    return leave(writer);
}

// Unlike the capability around it, a property has no list that must be filled: no allowed value at
// all is accepted. It can still fail through a typed value, its summary or its type record.
bool ws2cpp_serialize_propertyMetadata(const axutil_env_t *env, const Vasa_PropertyMetadata &property,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_propertyMetadata";
    enter(writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_CAPABILITY_POLICY_DATA, "PropertyMetadata")) return false;
    const char *p = out.prefix_of(ADB_NS_CAPABILITY_POLICY_DATA);
    // Each entry is written without asking whether it carries data, so an entry that
    // write_any_element refuses fails the property rather than being dropped.
    for (const Vasa_AnyType &value : property.allowedValue)
        if (!write_any_element(out, p, "allowedValue", &value, writer)) return false;
    // Three cases: with no data the left side is false and the element is skipped without failing;
    // with data that can be written the right side is false and the writer goes on; with data that
    // cannot be written both sides hold and the property fails.
    if (ws2cpp_anyType_has_value(&property.defaultValue) &&
        !write_any_element(out, p, "defaultValue", &property.defaultValue, writer))
        return false;
    write_bool(out, p, "hint", property.hint);
    // An empty id gets the stronger message, but the element is still written and the property
    // goes on.
    write_text(out, p, "id", property.id, writer, kEmptyRequired);
    write_bool(out, p, "mandatory", property.mandatory);
    if (!property.requirementsTypeHint.empty()) out.text(p, "requirementsTypeHint", property.requirementsTypeHint);
    if (!write_record(out, p, "summary", ws2cpp_serialize_extendedElementDescription, property.summary, writer,
                      "ws2cpp_serialize_extendedElementDescription"))
        return false;
    if (!write_record(out, p, "type", ws2cpp_serialize_gTypeInfo, property.type, writer, "ws2cpp_serialize_gTypeInfo"))
        return false;
    return leave(writer);
}

// The one writer here whose children are not in alphabetical order: typeName goes before
// genericTypeName. Keep that order when tidying, since it is what goes out on the wire.
bool ws2cpp_serialize_gTypeInfo(const axutil_env_t *env, const Vasa_GenericTypeInfo &type, axiom_node_t *parent_node,
                                axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_gTypeInfo";
    enter(writer);
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_CAPABILITY_POLICY_DATA, "GenericTypeInfo")) return false;
    const char *p = out.prefix_of(ADB_NS_CAPABILITY_POLICY_DATA);
    write_text(out, p, "typeName", type.typeName, writer, kEmptyRequired);
    write_text(out, p, "genericTypeName", type.genericTypeName, writer, kEmptyRequired);
    return leave(writer);
}
