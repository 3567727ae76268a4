// Storage profiles written by hand: their property values are typed values, which the generated
// binding cannot express. Response-node writers and record writers follow ws2vasa_anytype.h.
//
// Profile records (and their constraints and sub-profiles) are typed in the profile policy
// namespace, the first data namespace a profile asks for ("n0"); capability instances and what
// they hold in the capability policy namespace, asked for with the first capability instance
// ("n1"). A record that lacks what the schema cannot do without fails the whole response with
// the "CE0009" conversion fault "Nil value found in non-nillable property...".
#ifndef WS2VASA_PROFILE_XML_H
#define WS2VASA_PROFILE_XML_H

#include <vector>

#include "axiom.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// "queryCapabilityProfileResponse" and "queryDefaultProfileForStorageContainerResponse", one
// "return" per profile in list order; an empty list gives the bare element.
bool ws2cpp_create_adbQueryCapProfileResponseNode(const axutil_env_t *env,
                                                  const std::vector<Vasa_StorageProfile> &profiles,
                                                  axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbQueryDefProfileForStorageContainerResNode(const axutil_env_t *env,
                                                                const std::vector<Vasa_DefaultProfile> &profiles,
                                                                axiom_node_t **node, Vasa_VASAFault &vFault);

// A profile needs a creation time (not 0) and a generation (not -1); a last update at 0 is the
// epoch. Every text child is written, empty or not.
bool ws2cpp_serialize_storageProfile(const axutil_env_t *env, const Vasa_StorageProfile &profile,
                                     axiom_node_t *parent_node, axiom_element_t *parent_element,
                                     axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// As a storage profile, then one "entityType" per entry ("Config" to "Other"; others refused).
bool ws2cpp_serialize_defaultProfile(const axutil_env_t *env, const Vasa_DefaultProfile &profile,
                                     axiom_node_t *parent_node, axiom_element_t *parent_element,
                                     axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// No sub-profiles: the element stays empty.
bool ws2cpp_serialize_capabilityConstraints(const axutil_env_t *env, const Vasa_CapabilityConstraints &constraints,
                                            axiom_node_t *parent_node, axiom_element_t *parent_element,
                                            axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// Needs a capability.
bool ws2cpp_serialize_subProfile(const axutil_env_t *env, const Vasa_SubProfile &subProfile,
                                 axiom_node_t *parent_node, axiom_element_t *parent_element,
                                 axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// Needs a constraint.
bool ws2cpp_serialize_capabilityInstance(const axutil_env_t *env, const Vasa_CapabilityInstance &capability,
                                         axiom_node_t *parent_node, axiom_element_t *parent_element,
                                         axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// "id" and "namespace", both always written; typed xsi:type="<capability policy prefix>:CapabilityId".
// The capability metadata writers use it as well.
bool ws2cpp_serialize_capabilityId(const axutil_env_t *env, const Vasa_CapabilityId &capabilityId,
                                   axiom_node_t *parent_node, axiom_element_t *parent_element,
                                   axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// Needs a property instance.
bool ws2cpp_serialize_constraintInstance(const axutil_env_t *env, const Vasa_ConstraintInstance &constraint,
                                         axiom_node_t *parent_node, axiom_element_t *parent_element,
                                         axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// Needs a value that carries data.
bool ws2cpp_serialize_propertyInstance(const axutil_env_t *env, const Vasa_PropertyInstance &property,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);

#endif
