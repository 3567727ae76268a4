// Capability schemas written by hand: property metadata holds typed allowed and default values,
// which the generated binding cannot express. Response-node writers and record writers follow
// ws2vasa_anytype.h.
//
// Schemas, their categories, namespace and vendor records are typed in the provider capability
// namespace, the first data namespace the body asks for ("n0"); capability metadata, its
// properties and their type records in the capability namespace ("n1", asked for by the first
// capability); descriptions and message arguments in the policy data namespace, first asked for
// by the summary of the first property, after that property's typed values. A schema without
// category, a category without capability or a capability without property fails the whole
// response with the "CE0009" conversion fault "Nil value found in non-nillable property".
#ifndef WS2VASA_SCHEMA_XML_H
#define WS2VASA_SCHEMA_XML_H

#include <vector>

#include "axiom.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// "queryCapabilityMetadataResponse", one "return" per schema in list order; an empty list gives
// the bare element.
bool ws2cpp_create_adbQueryCapMetadataResponseNode(const axutil_env_t *env,
                                                   const std::vector<Vasa_CapabilitySchema> &capSchemas,
                                                   axiom_node_t **node, Vasa_VASAFault &vFault);

bool ws2cpp_serialize_capabilitySchema(const axutil_env_t *env, const Vasa_CapabilitySchema &schema,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_capMetadataPerCategory(const axutil_env_t *env,
                                             const Vasa_CapabilityMetadataPerCategory &category,
                                             axiom_node_t *parent_node, axiom_element_t *parent_element,
                                             axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_namespaceInfo(const axutil_env_t *env, const Vasa_NamespaceInfo &info, axiom_node_t *parent_node,
                                    axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                    Vasa_VASAFault &vFault);
bool ws2cpp_serialize_vendorInfo(const axutil_env_t *env, const Vasa_VendorInfo &info, axiom_node_t *parent_node,
                                 axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                 Vasa_VASAFault &vFault);
// Every text written, empty or not; one "messageArg" per argument.
bool ws2cpp_serialize_extendedElementDescription(const axutil_env_t *env, const Vasa_ExtendedElementDescription &d,
                                                 axiom_node_t *parent_node, axiom_element_t *parent_element,
                                                 axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_keyAnyValue(const axutil_env_t *env, const Vasa_KeyAnyValue &kv, axiom_node_t *parent_node,
                                  axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                  Vasa_VASAFault &vFault);
// "keyId" left out when empty; the three booleans always written.
bool ws2cpp_serialize_capabilityMetadata(const axutil_env_t *env, const Vasa_CapabilityMetadata &capability,
                                         axiom_node_t *parent_node, axiom_element_t *parent_element,
                                         axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// One "allowedValue" per entry; "defaultValue" left out when it carries nothing,
// "requirementsTypeHint" when empty.
bool ws2cpp_serialize_propertyMetadata(const axutil_env_t *env, const Vasa_PropertyMetadata &property,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_gTypeInfo(const axutil_env_t *env, const Vasa_GenericTypeInfo &type, axiom_node_t *parent_node,
                                axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                Vasa_VASAFault &vFault);

#endif
