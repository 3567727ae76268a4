// The storage profile of a request, read into the data model down to its typed property values.
//
// Every list is read aside and handed over only when the whole of it was read: a reader that
// fails releases the typed values it had read itself, so that a profile read in part holds none.
#include "adb_CapabilityConstraints.h"
#include "adb_CapabilityId.h"
#include "adb_CapabilityInstance.h"
#include "adb_ConstraintInstance.h"
#include "adb_PropertyInstance.h"
#include "adb_StorageProfile.h"
#include "adb_SubProfile.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_common.h"

using std::string;
using std::vector;

namespace {

// Copies a present text (echoed at level 6); logs "<function>: <what> is NULL" otherwise.
void copy_text(const axis2_char_t *text, string &out, const char *function, const char *what) {
    // A null text leaves `out` as it was: a field missing from the request keeps whatever the
    // caller's record already held and does not count as a failure.
    if (!text) {
        VP_LOG(LOG_FINEST, "%s: %s is NULL", function, what);
        return;
    }
    out = text;
    VP_LOG(LOG_FINEST, "%s: %s = %s", function, what, log_client_text(out).c_str());
}

// Frees the typed value of each property but leaves the records in the vector, so the vector has
// to be dropped afterwards, as read_list does by returning. The release overloads must stand
// before read_list: its call release(aside) depends on the record type, and argument-dependent
// lookup would not find functions of this unnamed namespace that are declared later.
void release(vector<Vasa_PropertyInstance> &properties) {
    for (Vasa_PropertyInstance &property : properties) free_Vasa_AnyType(&property.value);
}
// Goes one level down: each constraint hands its property list to the overload above, which frees
// the values.
void release(vector<Vasa_ConstraintInstance> &constraints) {
    for (Vasa_ConstraintInstance &constraint : constraints) release(constraint.propertyInstance);
}
void release(vector<Vasa_CapabilityInstance> &capabilities) {
    for (Vasa_CapabilityInstance &capability : capabilities) free_Vasa_CapabilityInstance(&capability);
}
// The name is a std::string and frees itself; what hangs below the capabilities needs this
// explicit walk.
void release(vector<Vasa_SubProfile> &subProfiles) {
    for (Vasa_SubProfile &sub : subProfiles) release(sub.capability);
}

// Reads the `count` entries of a binding list in order (entry i from at(i), read by read(entry,
// record)) and appends them to `out` once all were read: a null entry logs "<function>: <nullLine>"
// and is skipped; a failing one logs "<function>: <reader> failed", releases what this list read
// and ends the reading with false.
template <class Record, class At, class Read>
bool read_list(const char *function, int count, At at, const char *nullLine, Read read, const char *reader,
               vector<Record> &out) {
    // With count 3 and entry 1 null, `out` gains entries 0 and 2 in that order. If entry 2 fails
    // instead, the records read before it are released and `out` keeps exactly what it held before
    // the call. A count of zero or less reads nothing and returns true.
    vector<Record> aside;
    for (int i = 0; i < count; ++i) {
        auto *entry = at(i);
        if (!entry) {
            VP_LOG(LOG_FINEST, "%s: %s", function, nullLine);
            continue;
        }
        // A new record for each entry matters because the readers overwrite fields without
        // releasing what was in them.
        Record record;
        // The failing record is not in `aside` yet, so the release below does not reach it. A
        // `read` that returns false must therefore leave no typed value behind in its record.
        if (!read(entry, record)) {
            VP_LOG(LOG_SEVERE, "%s: %s failed", function, reader);
            release(aside);
            return false;
        }
        aside.push_back(record);
    }
    // Appends after whatever `out` already held. From here the records in `out` answer for the
    // typed values, which is why `aside` goes out of scope without a release.
    out.insert(out.end(), aside.begin(), aside.end());
    return true;
}

}  // namespace

bool ws2cpp_set_vasa_propertyInstance(const axutil_env_t *env, adb_PropertyInstance_t *adbProperty,
                                      Vasa_PropertyInstance &property, Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_propertyInstance";
    VP_TRACED(LOG_FINER, kFunction);
    // The id is written before the value is read, so a failure below can leave the property with
    // its new id but with its old value.
    copy_text(adb_PropertyInstance_get_id(adbProperty, env), property.id, kFunction, "Id from ADB");
    axiom_node_t *value = adb_PropertyInstance_get_value(adbProperty, env);
    if (!value) {
        VP_LOG(LOG_FINEST, "%s: value from ADB is NULL", kFunction);
        // The old value is overwritten here, not released, so the property must come in without a
        // typed value. A property without a value still counts as read and stays in its list with
        // its id.
        property.value = Vasa_AnyType();
        return true;
    }
    // Read into a local first, so that property.value changes only once the conversion has
    // succeeded.
    Vasa_AnyType read;
    if (!ws2cpp_set_vasa_anyType(env, value, read, fault)) {
        VP_LOG(LOG_SEVERE, "%s: ws2cpp_set_vasa_anyType failed", kFunction);
        return false;
    }
    property.value = read;
    return true;
}

bool ws2cpp_set_vasa_constraintInstance(const axutil_env_t *env, adb_ConstraintInstance_t *adbConstraint,
                                        Vasa_ConstraintInstance &constraint, Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_constraintInstance";
    VP_TRACED(LOG_FINER, kFunction);
    // read_list appends, while this function replaces the constraint's properties as a whole. The
    // empty local list makes that possible and leaves the constraint untouched on failure.
    vector<Vasa_PropertyInstance> properties;
    if (!read_list(
            kFunction, adb_ConstraintInstance_sizeof_propertyInstance(adbConstraint, env),
            [&](int i) { return adb_ConstraintInstance_get_propertyInstance_at(adbConstraint, env, i); },
            "adb_ConstraintInstance_get_propertyInstance_at returned NULL",
            [&](adb_PropertyInstance_t *entry, Vasa_PropertyInstance &property) {
                // read_list has no fault parameter; the captured `fault` is how the innermost
                // reader's fault gets back to the caller.
                return ws2cpp_set_vasa_propertyInstance(env, entry, property, fault);
            },
            "ws2cpp_set_vasa_propertyInstance", properties))
        return false;
    constraint.propertyInstance = properties;
    return true;
}

bool ws2cpp_set_vasa_constraint(const axutil_env_t *env, adb_CapabilityInstance_t *adbCapability,
                                vector<Vasa_ConstraintInstance> &constraints, Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_constraint";
    VP_TRACED(LOG_FINER, kFunction);
    // No local list is needed, since read_list touches `constraints` only after every entry was
    // read. Entries already in it are kept.
    return read_list(
        kFunction, adb_CapabilityInstance_sizeof_constraint(adbCapability, env),
        [&](int i) { return adb_CapabilityInstance_get_constraint_at(adbCapability, env, i); },
        "adb_CapabilityInstance_get_constraint_at returned NULL",
        [&](adb_ConstraintInstance_t *entry, Vasa_ConstraintInstance &constraint) {
            return ws2cpp_set_vasa_constraintInstance(env, entry, constraint, fault);
        },
        "ws2cpp_set_vasa_constraintInstance", constraints);
}

// Returns true on every path. ws2cpp_set_vasa_capablilityInstance depends on that, because it
// calls this after the constraints have been handed over.
bool ws2cpp_set_vasa_capabilityId(const axutil_env_t *env, adb_CapabilityId_t *adbId, Vasa_CapabilityId &id,
                                  Vasa_VASAFault & /*fault*/) {
    static const char kFunction[] = "ws2cpp_set_vasa_capabilityId";
    VP_TRACED(LOG_FINER, kFunction);
    if (!adbId) {
        VP_LOG(LOG_FINEST, "%s: CapabilityId from ADB is NULL", kFunction);
        return true;
    }
    copy_text(adb_CapabilityId_get_id(adbId, env), id.id, kFunction, "Id");
    copy_text(adb_CapabilityId_get_namespace(adbId, env), id.nameSpace, kFunction, "namespace");
    return true;
}

bool ws2cpp_set_vasa_capablilityInstance(const axutil_env_t *env, adb_CapabilityInstance_t *adbCapability,
                                         Vasa_CapabilityInstance &capability, Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_capablilityInstance";
    VP_TRACED(LOG_FINER, kFunction);
    // The constraints come first because this is the step that can fail, and when it does the
    // capability has received none of them.
    if (!ws2cpp_set_vasa_constraint(env, adbCapability, capability.constraint, fault)) {
        VP_LOG(LOG_SEVERE, "%s: ws2cpp_set_vasa_constraint failed", kFunction);
        return false;
    }
    // By now capability.constraint may hold typed values. If this step could return false,
    // read_list would drop the record without releasing them, so a new step that can fail belongs
    // before the constraints or must release them itself.
    return ws2cpp_set_vasa_capabilityId(env, adb_CapabilityInstance_get_capabilityId(adbCapability, env),
                                        capability.capabilityId, fault);
}

bool ws2cpp_set_vasa_capabilities(const axutil_env_t *env, adb_SubProfile_t *adbSubProfile,
                                  vector<Vasa_CapabilityInstance> &capabilities, Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_capabilities";
    VP_TRACED(LOG_FINER, kFunction);
    // A null capability is merely skipped, but one whose constraints cannot be read makes the
    // whole list fail.
    return read_list(
        kFunction, adb_SubProfile_sizeof_capability(adbSubProfile, env),
        [&](int i) { return adb_SubProfile_get_capability_at(adbSubProfile, env, i); },
        "adb_SubProfile_get_capability_at failed",
        [&](adb_CapabilityInstance_t *entry, Vasa_CapabilityInstance &capability) {
            return ws2cpp_set_vasa_capablilityInstance(env, entry, capability, fault);
        },
        "ws2cpp_set_vasa_capablilityInstance", capabilities);
}

bool ws2cpp_set_vasa_subProfile(const axutil_env_t *env, adb_SubProfile_t *adbSubProfile, Vasa_SubProfile &subProfile,
                                Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_subProfile";
    VP_TRACED(LOG_FINER, kFunction);
    copy_text(adb_SubProfile_get_name(adbSubProfile, env), subProfile.name, kFunction, "Name");
    // On failure the name may already be set, yet subProfile.capability is unchanged, so nothing
    // in the record needs releasing.
    if (!ws2cpp_set_vasa_capabilities(env, adbSubProfile, subProfile.capability, fault)) {
        VP_LOG(LOG_SEVERE, "%s: ws2cpp_set_vasa_capabilities failed", kFunction);
        return false;
    }
    return true;
}

bool ws2cpp_set_vasa_capabilityConstraints(const axutil_env_t *env, adb_CapabilityConstraints_t *adbConstraints,
                                           Vasa_CapabilityConstraints &constraints, Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_capabilityConstraints";
    VP_TRACED(LOG_FINER, kFunction);
    const int count = adb_CapabilityConstraints_sizeof_subProfiles(adbConstraints, env);
    // Returns early for the sake of its own log line; read_list would also return true for such a
    // count, without logging.
    if (count <= 0) {
        VP_LOG(LOG_FINEST, "%s: ADB list of CapabilityConstraints is empty", kFunction);
        return true;
    }
    return read_list(
        kFunction, count, [&](int i) { return adb_CapabilityConstraints_get_subProfiles_at(adbConstraints, env, i); },
        "SubProfile from ADB is NULL",
        [&](adb_SubProfile_t *entry, Vasa_SubProfile &subProfile) {
            return ws2cpp_set_vasa_subProfile(env, entry, subProfile, fault);
        },
        "ws2cpp_set_vasa_subProfile", constraints.subProfiles);
}

bool ws2cpp_set_vasa_storageProfile(const axutil_env_t *env, adb_StorageProfile_t *adbProfile,
                                    Vasa_StorageProfile &profile, Vasa_VASAFault &fault) {
    static const char kFunction[] = "ws2cpp_set_vasa_storageProfile";
    VP_TRACED(LOG_FINER, kFunction);
    // Absent texts leave their fields as they were, and so do the two times below; generationId is
    // assigned unconditionally.
    copy_text(adb_StorageProfile_get_createdBy(adbProfile, env), profile.createdBy, kFunction, "createdBy");
    copy_text(adb_StorageProfile_get_description(adbProfile, env), profile.description, kFunction, "description");
    copy_text(adb_StorageProfile_get_lastUpdatedBy(adbProfile, env), profile.lastUpdatedBy, kFunction,
              "lastUpdatedBy");
    copy_text(adb_StorageProfile_get_name(adbProfile, env), profile.name, kFunction, "name");
    copy_text(adb_StorageProfile_get_profileId(adbProfile, env), profile.profileId, kFunction, "profileId");
    profile.generationId = adb_StorageProfile_get_generationId(adbProfile, env);

    if (axutil_date_time_t *created = adb_StorageProfile_get_creationTime(adbProfile, env))
        profile.creationTimeSecs = ws2cpp_get_vasa_time(env, created);
    else
        VP_LOG(LOG_FINEST, "%s: creationTime from ADB is NULL", kFunction);
    if (axutil_date_time_t *updated = adb_StorageProfile_get_lastUpdatedTime(adbProfile, env))
        profile.lastUpdatedTimeSecs = ws2cpp_get_vasa_time(env, updated);
    else
        VP_LOG(LOG_FINEST, "%s: adbDateTime for lastUpdatedTime is NULL", kFunction);

    adb_CapabilityConstraints_t *adbConstraints = adb_StorageProfile_get_constraints(adbProfile, env);
    // A profile without constraints is valid: the call succeeds and profile.constraints stays as
    // the caller passed it.
    if (!adbConstraints) {
        VP_LOG(LOG_FINEST, "%s: Constraints from ADB is NULL", kFunction);
        return true;
    }
    Vasa_CapabilityConstraints constraints;
    // The one step here that can fail, placed last. If a property deep in the second sub-profile
    // fails, each list on the way up releases the entries it had finished: first the earlier
    // properties, then the earlier constraints and capabilities, and finally the whole first
    // sub-profile. Nothing is left to release here, although the profile's texts and times are
    // already filled in.
    if (!ws2cpp_set_vasa_capabilityConstraints(env, adbConstraints, constraints, fault)) {
        VP_LOG(LOG_SEVERE, "%s: ws2cpp_set_vasa_capabilityConstraints failed", kFunction);
        return false;
    }
    // Replaces the constraints as a whole and does not release typed values that the profile held
    // before.
    profile.constraints = constraints;
    return true;
}
