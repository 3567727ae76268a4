// Storage profiles, default profiles and the capability records beneath them, written by hand.
#include "ws2vasa_profile_xml.h"

#include "adb_types.h"
#include "log.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_anytype_internal.h"
#include "ws2vasa_common.h"

using namespace ws2vasa;

namespace {

// The nine children of a storage profile, in the schema's order.
bool write_profile_fields(const Out &out, const Vasa_StorageProfile &profile, const char *writer,
                          const char *empty_note) {
    // Both profile writers open their record in this namespace before coming here, so one prefix
    // serves all the children written below. The pointer is looked up once and reused, not copied.
    const char *p = out.prefix_of(ADB_NS_PROFILE_POLICY_DATA);
    // The nested constraints come first because the schema fixes the sequence, and moving a call
    // in this function moves an element in the message. A refusal anywhere below, such as a
    // sub-profile without capabilities, comes back as false with the fault already set, and ends
    // the profile here.
    if (!write_record(out, p, "constraints", ws2cpp_serialize_capabilityConstraints, profile.constraints, writer,
                      "ws2cpp_serialize_capabilityConstraints"))
        return false;
    // An empty text does not fail the profile: write_text gives no result to test, and empty_note
    // is just the wording for the log, which differs between the two profile writers.
    write_text(out, p, "createdBy", profile.createdBy, writer, empty_note);
    // profile_present has already refused a creation time of 0, so the value written here is never
    // 0.
    if (!write_time(out, p, "creationTime", profile.creationTimeSecs, writer)) return false;
    write_text(out, p, "description", profile.description, writer, empty_note);
    // The number goes out as decimal text. Generation 0 is valid and is written as "0"; -1 cannot
    // get here, because profile_present refuses it.
    out.text(p, "generationId", std::to_string(profile.generationId));
    write_text(out, p, "lastUpdatedBy", profile.lastUpdatedBy, writer, empty_note);
    // A profile never updated was last updated when the epoch began, for default profiles as well.
    if (!write_time(out, p, "lastUpdatedTime", profile.lastUpdatedTimeSecs, writer)) return false;
    write_text(out, p, "name", profile.name, writer, empty_note);
    write_text(out, p, "profileId", profile.profileId, writer, empty_note);
    return true;
}

// Decides whether a profile was filled in at all, and sets the nil fault when it was not. Both
// marks are needed: creation time 0 with generation 5 is refused, and so is a real time with
// generation -1, while a real time with generation 0 passes. The last update time is deliberately
// not tested, since 0 is accepted there.
bool profile_present(const Vasa_StorageProfile &profile, const char *writer, Vasa_VASAFault &vFault) {
    if (profile.creationTimeSecs != 0 && profile.generationId != -1) return true;
    nil_fault(vFault, writer);
    return false;
}

// Shared route of the two profile responses. Profile is deduced from the vector and from the item
// writer's signature, so the two must name the same record type or the call does not compile.
template <class Profile>
bool profile_response(const axutil_env_t *env, const char *writer, const char *response_name,
                      const std::vector<Profile> &profiles, const char *item_writer_name,
                      bool (*item_writer)(const axutil_env_t *, const Profile &, axiom_node_t *, axiom_element_t *,
                                          axutil_hash_t *, int *, Vasa_VASAFault &),
                      axiom_node_t **node, Vasa_VASAFault &vFault) {
    // The helper learns the number of items and gets a callback that writes the item at a given
    // index, so it needs no knowledge of the profile type. The callback refers to the caller's
    // vector without copying it and is valid just as long as that vector lives.
    return ws2cpp_create_response_node(
        env, writer, response_name, profiles.size(), item_writer_name,
        [env, &profiles, item_writer](size_t i, axiom_node_t *parent_node, axiom_element_t *parent_element,
                                      axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &fault) {
            // The index is not checked here and must stay below the size passed above. A failure
            // is reported through the fault the helper hands in, not through the outer vFault
            // directly.
            return item_writer(env, profiles[i], parent_node, parent_element, namespaces, next_ns_index, fault);
        },
        node, vFault);
}

}  // namespace

// The strings repeat the names of this function and of the item writer, so renaming either
// function means changing its string as well.
bool ws2cpp_create_adbQueryCapProfileResponseNode(const axutil_env_t *env,
                                                  const std::vector<Vasa_StorageProfile> &profiles,
                                                  axiom_node_t **node, Vasa_VASAFault &vFault) {
    return profile_response(env, "ws2cpp_create_adbQueryCapProfileResponseNode", "queryCapabilityProfileResponse",
                            profiles, "ws2cpp_serialize_storageProfile", ws2cpp_serialize_storageProfile, node,
                            vFault);
}

bool ws2cpp_create_adbQueryDefProfileForStorageContainerResNode(const axutil_env_t *env,
                                                                const std::vector<Vasa_DefaultProfile> &profiles,
                                                                axiom_node_t **node, Vasa_VASAFault &vFault) {
    return profile_response(env, "ws2cpp_create_adbQueryDefProfileForStorageContainerResNode",
                            "queryDefaultProfileForStorageContainerResponse", profiles,
                            "ws2cpp_serialize_defaultProfile", ws2cpp_serialize_defaultProfile, node, vFault);
}

// Writes one profile as a record on the parent element. The presence test runs before the record
// is opened, so an unfilled profile is refused without a record having been started. After a later
// failure the record may be partly written, and the parent node should be used only when this
// returns true.
bool ws2cpp_serialize_storageProfile(const axutil_env_t *env, const Vasa_StorageProfile &profile,
                                     axiom_node_t *parent_node, axiom_element_t *parent_element,
                                     axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_storageProfile";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_storageProfile: Enter");
    if (!profile_present(profile, writer, vFault)) return false;
    // Out bundles the arguments just received. The namespace table and the index counter are
    // pointers, so declarations made through it act on the caller's table and counter, not on
    // fresh ones.
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROFILE_POLICY_DATA, "StorageProfile")) return false;
    if (!write_profile_fields(out, profile, writer, "Got empty string for ")) return false;
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_storageProfile: Exit");
    return true;
}

// Writes the same fields as a storage profile, through the same helper, and then the entity types.
// The extra elements follow the shared ones because the default profile extends the storage
// profile, and the shared sequence has to be complete first.
bool ws2cpp_serialize_defaultProfile(const axutil_env_t *env, const Vasa_DefaultProfile &profile,
                                     axiom_node_t *parent_node, axiom_element_t *parent_element,
                                     axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_defaultProfile";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_defaultProfile: Enter");
    if (!profile_present(profile, writer, vFault)) return false;
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROFILE_POLICY_DATA, "DefaultProfile")) return false;
    if (!write_profile_fields(out, profile, writer, "Got empty string value for non-nillable property, "))
        return false;
    const char *p = out.prefix_of(ADB_NS_PROFILE_POLICY_DATA);
    // Gives one sibling element per entry, in list order and with duplicates kept: two types give
    // two entityType elements after profileId. An empty list writes none and is not an error.
    for (Vasa_VVolTypeEnum type : profile.entityType) {
        std::string text;
        // A type without a text fails the whole profile instead of being skipped; the fault comes
        // from the conversion.
        if (!ws2cpp_get_vvolTypeEnumStr(type, text, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_serialize_defaultProfile: ws2cpp_get_vvolTypeEnumStr failed");
            return false;
        }
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_defaultProfile: entityTypeStr: %s", text.c_str());
        out.text(p, "entityType", text);
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_defaultProfile: Exit");
    return true;
}

bool ws2cpp_serialize_capabilityConstraints(const axutil_env_t *env, const Vasa_CapabilityConstraints &constraints,
                                            axiom_node_t *parent_node, axiom_element_t *parent_element,
                                            axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_capabilityConstraints";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_capabilityConstraints: Enter");
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROFILE_POLICY_DATA, "CapabilityConstraints")) return false;
    // An empty list is only logged here, whereas the levels below refuse an empty list of children
    // with a nil fault.
    if (constraints.subProfiles.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_serialize_capabilityConstraints: constraints.subProfiles is empty");
    if (!write_records(out, out.prefix_of(ADB_NS_PROFILE_POLICY_DATA), "subProfiles", ws2cpp_serialize_subProfile,
                       constraints.subProfiles, writer, "ws2cpp_serialize_subProfile"))
        return false;
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_capabilityConstraints: Exit");
    return true;
}

// A sub-profile needs at least one capability. One sub-profile with an empty list returns false
// here, and that result passes up through the constraints to the profile, which then fails as a
// whole. An empty name is merely logged.
bool ws2cpp_serialize_subProfile(const axutil_env_t *env, const Vasa_SubProfile &subProfile,
                                 axiom_node_t *parent_node, axiom_element_t *parent_element,
                                 axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_subProfile";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_subProfile: Enter");
    if (subProfile.capability.empty()) {
        nil_fault(vFault, writer);
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_PROFILE_POLICY_DATA, "SubProfile")) return false;
    const char *p = out.prefix_of(ADB_NS_PROFILE_POLICY_DATA);
    // The element name takes the profile policy prefix, while the record inside it declares its
    // own type in the capability policy namespace. The two must not be mixed up when either is
    // changed.
    if (!write_records(out, p, "capability", ws2cpp_serialize_capabilityInstance, subProfile.capability, writer,
                       "ws2cpp_serialize_capabilityInstance"))
        return false;
    write_text(out, p, "name", subProfile.name, writer, "Got empty string value for non-nillable property, ");
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_subProfile: Exit");
    return true;
}

bool ws2cpp_serialize_capabilityInstance(const axutil_env_t *env, const Vasa_CapabilityInstance &capability,
                                         axiom_node_t *parent_node, axiom_element_t *parent_element,
                                         axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_capabilityInstance";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_capabilityInstance: Enter");
    // Tested before the record is opened, as in the sub-profile and constraint writers, so that an
    // empty capability starts no output.
    if (capability.constraint.empty()) {
        nil_fault(vFault, writer);
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_CAPABILITY_POLICY_DATA, "CapabilityInstance")) return false;
    const char *c = out.prefix_of(ADB_NS_CAPABILITY_POLICY_DATA);
    if (!write_record(out, c, "capabilityId", ws2cpp_serialize_capabilityId, capability.capabilityId, writer,
                      "ws2cpp_serialize_capabilityId"))
        return false;
    if (!write_records(out, c, "constraint", ws2cpp_serialize_constraintInstance, capability.constraint, writer,
                       "ws2cpp_serialize_constraintInstance"))
        return false;
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_capabilityInstance: Exit");
    return true;
}

// Neither part of the id is required here: an empty id or namespace is noted in the log and the
// record still succeeds.
bool ws2cpp_serialize_capabilityId(const axutil_env_t *env, const Vasa_CapabilityId &capabilityId,
                                   axiom_node_t *parent_node, axiom_element_t *parent_element,
                                   axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_capabilityId";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_capabilityId: Enter");
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_CAPABILITY_POLICY_DATA, "CapabilityId")) return false;
    const char *c = out.prefix_of(ADB_NS_CAPABILITY_POLICY_DATA);
    const char *empty_note = "Got empty string value for non-nillable property, ";
    write_text(out, c, "id", capabilityId.id, writer, empty_note);
    // Logged by hand because the field is called nameSpace while the element is namespace, so the
    // two names cannot come from one argument. The element call below is made for an empty value
    // too.
    if (capabilityId.nameSpace.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %snameSpace", writer, empty_note);
    out.text(c, "namespace", capabilityId.nameSpace);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_capabilityId: Exit");
    return true;
}

bool ws2cpp_serialize_constraintInstance(const axutil_env_t *env, const Vasa_ConstraintInstance &constraint,
                                         axiom_node_t *parent_node, axiom_element_t *parent_element,
                                         axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_constraintInstance";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_constraintInstance: Enter");
    // The extra text tells this fault apart from the plain nil faults of the levels above.
    if (constraint.propertyInstance.empty()) {
        nil_fault(vFault, writer, ", propertyInstance list is empty");
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_CAPABILITY_POLICY_DATA, "ConstraintInstance")) return false;
    if (!write_records(out, out.prefix_of(ADB_NS_CAPABILITY_POLICY_DATA), "propertyInstance",
                       ws2cpp_serialize_propertyInstance, constraint.propertyInstance, writer,
                       "ws2cpp_serialize_propertyInstance"))
        return false;
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_constraintInstance: Exit");
    return true;
}

bool ws2cpp_serialize_propertyInstance(const axutil_env_t *env, const Vasa_PropertyInstance &property,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_propertyInstance";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_propertyInstance: Enter");
    // The value is required, unlike the id, which may be empty. Testing the data pointer first
    // means that write_any_element is never given a value without data.
    if (!property.value.data) {
        nil_fault(vFault, writer, ", propertyInstance.value is empty");
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_CAPABILITY_POLICY_DATA, "PropertyInstance")) return false;
    const char *c = out.prefix_of(ADB_NS_CAPABILITY_POLICY_DATA);
    write_text(out, c, "id", property.id, writer, "Got empty string value for non-nillable property, ");
    // The value carries its own type, so the writing is left to the any-type helper; if it fails,
    // the property fails, and with it the constraint around it.
    if (!write_any_element(out, c, "value", &property.value, writer)) return false;
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_propertyInstance: Exit");
    return true;
}
