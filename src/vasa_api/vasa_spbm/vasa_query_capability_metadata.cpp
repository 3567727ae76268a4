/*
 * Answers a client's query for capability metadata from an XML schema file that is read anew for
 * each request. The file's text is cut up by tag searches into categories, capabilities and
 * properties, then the CPGs the session's user may use are added as allowed and default values,
 * and one schema goes out per requested id. Typed values hang on raw pointers that plain
 * assignment shares, so each step that can fail must release what it built, and further schemas
 * need deep copies. Allocation failures travel as std::bad_alloc inside the helpers and become a
 * false result or a fault further out.
 */
#include "vasa_spbm/vasa_query_capability_metadata.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "config.h"
#include "log.h"
#include "qor_storage_info.h"
#include "qortcl_api.h"
#include "vasa_common_objs.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_capability_profile.h"

const char kVasaSchemaFileName[] = "Vexa_KelmDefinedCapabilities.xml";
const char kVasaSchemaName[] = "com.vexa.kelm.spbm.cap.schema.v1";

namespace {

const char kSchemaVersion[] = "1";
// The categories whose first property offers the user's CPGs.
const char *const kCpgCategories[] = {"Provisioning Group", "Snapshot Provisioning Group"};

// The five predefined entities; any other '&' stays as it stands.
std::string decode_entities(const std::string &text) {
    static const struct {
        const char *entity;
        char ch;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    if (text.find('&') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    // One pass from left to right, and decoded characters are not looked at again: "&amp;lt;"
    // becomes "&lt;" and not "<".
    for (size_t i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == '&') {
            for (const auto &e : kEntities) {
                if (text.compare(i, std::char_traits<char>::length(e.entity), e.entity) == 0) {
                    out += e.ch;
                    i += std::char_traits<char>::length(e.entity);
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += text[i++];
    }
    return out;
}

// The path is taken by value because parseSchemaXML empties the list it is given.
std::vector<std::string> all_of(const std::string &xml, std::vector<std::string> path) {
    std::vector<std::string> values;
    parseSchemaXML(xml, path, values);
    return values;
}

// The first text at the path into `out`; nothing found leaves `out` alone.
void first_of(const std::string &xml, std::vector<std::string> path, std::string &out) {
    std::vector<std::string> values = all_of(xml, std::move(path));
    if (!values.empty()) out = values.front();
}

// Only the exact text "true" counts; a missing tag, "TRUE" or "1" gives false.
bool is_true(const std::string &xml, std::vector<std::string> path) {
    std::string text;
    first_of(xml, std::move(path), text);
    return text == "true";
}

// key, label, messageCatalogKeyPrefix and summary under `prefix` (the path down to the description).
void read_description(const std::string &xml, const std::vector<std::string> &prefix,
                      Vasa_ExtendedElementDescription &d) {
    auto path = [&prefix](const char *field) {
        std::vector<std::string> p = prefix;
        p.push_back(field);
        return p;
    };
    first_of(xml, path("key"), d.key);
    first_of(xml, path("label"), d.label);
    first_of(xml, path("messageCatalogKeyPrefix"), d.messageCatalogKeyPrefix);
    first_of(xml, path("summary"), d.summary);
}

// The new string belongs to whoever holds the value and is released through the free_Vasa_
// functions. The type tag must match what data points to, since data itself carries no type.
Vasa_AnyType string_value(const std::string &text) {
    Vasa_AnyType value;
    value.data = new std::string(text);
    value.type = ANY_TYPE_STRING;
    return value;
}

// A set of new strings; throws std::bad_alloc with nothing left behind.
Vasa_AnyType string_set(const std::vector<std::string> &texts) {
    std::unique_ptr<Vasa_DiscreteSet> set(new Vasa_DiscreteSet);
    try {
        for (const std::string &t : texts) {
            // The slot is made before the string is allocated: if growing the vector throws, there
            // is no string yet that could be lost. read_property fills allowedValue in the same
            // order for the same reason.
            set->set.emplace_back();
            set->set.back() = string_value(t);
        }
    } catch (const std::bad_alloc &) {
        // This releases the strings held by the set; the set object itself goes with the
        // unique_ptr as the exception leaves.
        free_Vasa_DiscreteSet(set.get());
        throw;
    }
    Vasa_AnyType value;
    value.type = ANY_TYPE_SET;
    // Ownership passes to the value only here, after the last step that can throw.
    value.data = set.release();
    return value;
}

// Reads one property; throws std::bad_alloc with the property's values released.
Vasa_PropertyMetadata read_property(const std::string &xml) {
    Vasa_PropertyMetadata p;
    first_of(xml, {"id"}, p.id);
    first_of(xml, {"requirementsTypeHint"}, p.requirementsTypeHint);
    p.hint = is_true(xml, {"hint"});
    p.mandatory = is_true(xml, {"mandatory"});
    read_description(xml, {"summary"}, p.summary);
    first_of(xml, {"type", "typeName"}, p.type.typeName);
    first_of(xml, {"type", "genericTypeName"}, p.type.genericTypeName);
    try {
        std::string kind;
        first_of(xml, {"defaultValue", "type"}, kind);
        std::vector<std::string> values = all_of(xml, {"defaultValue", "value"});
        // Only a string default is taken over; with another type, or without a value, defaultValue
        // stays as it was constructed.
        if (kind == "XSD_STRING" && !values.empty()) p.defaultValue = string_value(values.front());
        // first_of leaves its output alone when it finds nothing, so without this reset a property
        // lacking an allowed type would inherit the type of its default.
        kind.clear();
        first_of(xml, {"allowedValue", "type"}, kind);
        values = all_of(xml, {"allowedValue", "value"});
        // A string type uses the first value and ignores further ones, while a discrete set
        // gathers them all into a single allowedValue entry. Other types add no entry.
        if (!values.empty() && kind == "XSD_STRING") {
            p.allowedValue.emplace_back();
            p.allowedValue.back() = string_value(values.front());
        } else if (!values.empty() && kind == "XSD_DISCRETSET") {
            p.allowedValue.emplace_back();
            p.allowedValue.back() = string_set(values);
        }
    } catch (const std::bad_alloc &) {
        free_Vasa_PropertyMetadata(&p);
        throw;
    }
    return p;
}

// Reads one capability; throws std::bad_alloc with the capability's values released.
Vasa_CapabilityMetadata read_capability(const std::string &xml) {
    Vasa_CapabilityMetadata c;
    c.allowMultipleConstraints = is_true(xml, {"allowMultipleConstraints"});
    first_of(xml, {"capabilityId", "namespace"}, c.capabilityId.nameSpace);
    first_of(xml, {"capabilityId", "id"}, c.capabilityId.id);
    c.hint = is_true(xml, {"hint"});
    first_of(xml, {"keyId"}, c.keyId);
    c.mandatory = is_true(xml, {"mandatory"});
    read_description(xml, {"summary"}, c.summary);
    try {
        for (const std::string &property : all_of(xml, {"propertyMetadata"}))
            c.propertyMetadata.push_back(read_property(property));
    } catch (const std::bad_alloc &) {
        // The properties read so far are plain structs in a local vector, whose destruction would
        // not release their values, so they are freed one by one before the exception goes on.
        for (Vasa_PropertyMetadata &p : c.propertyMetadata) free_Vasa_PropertyMetadata(&p);
        throw;
    }
    return c;
}

// Why a schema cannot go out (the response needs a category per schema, a capability per category
// and a property per capability), or "" when it can.
std::string unwritable(const Vasa_CapabilitySchema &schema) {
    if (schema.capMetadataPerCategory.empty()) return "it holds no category";
    for (const Vasa_CapabilityMetadataPerCategory &category : schema.capMetadataPerCategory) {
        if (category.capabilityMetadata.empty())
            return "the category \"" + category.category + "\" holds no capability";
        for (const Vasa_CapabilityMetadata &c : category.capabilityMetadata)
            if (c.propertyMetadata.empty()) return "the capability \"" + c.capabilityId.id + "\" holds no property";
    }
    return std::string();
}

bool read_file(const std::string &path, std::string &text) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        VP_LOG(LOG_SEVERE, "getMetadata, cannot open %s", path.c_str());
        return false;
    }
    // The size stays -1 when the seek fails, and ftell also reports failure as -1, so one test
    // covers both.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    bool ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            text.assign(static_cast<size_t>(size), '\0');
            // An empty file counts as read, since 0 bytes are wanted and 0 arrive; getMetadata
            // then refuses it because it yields no category.
            ok = std::fread(&text[0], 1, text.size(), file) == text.size();
        } catch (const std::bad_alloc &) {
            // The exception stops here so that the file is still closed below and the caller sees
            // an ordinary read failure.
            ok = false;
        }
    }
    std::fclose(file);
    if (!ok) VP_LOG(LOG_SEVERE, "getMetadata, cannot read %s", path.c_str());
    return ok;
}

// Every typed value of a schema, in one fixed order.
void for_each_value(Vasa_CapabilitySchema &schema, const std::function<void(Vasa_AnyType &)> &fn) {
    for (Vasa_CapabilityMetadataPerCategory &category : schema.capMetadataPerCategory)
        for (Vasa_CapabilityMetadata &c : category.capabilityMetadata) {
            for (Vasa_PropertyMetadata &p : c.propertyMetadata) {
                for (Vasa_AnyType &v : p.allowedValue) fn(v);
                // The default value is passed on even when the property has none, so fn has to
                // cope with a value that was never set.
                fn(p.defaultValue);
                for (Vasa_KeyAnyValue &arg : p.summary.messageArg) fn(arg.value);
            }
            for (Vasa_KeyAnyValue &arg : c.summary.messageArg) fn(arg.value);
        }
    for (Vasa_KeyAnyValue &arg : schema.vendorInfo.info.messageArg) fn(arg.value);
}

// A deep copy; false with nothing of its own left in `to`.
bool copy_schema(const Vasa_CapabilitySchema &from, Vasa_CapabilitySchema &to) {
    // After this assignment both schemas point to the same values. The loop must therefore replace
    // every one of them, even once a copy has failed; otherwise the clean-up below would free
    // values that still belong to `from`.
    to = from;
    bool ok = true;
    std::string error;
    for_each_value(to, [&](Vasa_AnyType &v) {
        Vasa_AnyType copy;
        if (ok && !copyAnyType(v, copy, error)) ok = false;
        v = copy;  // after a failure, values not copied are dropped, not shared
    });
    if (!ok) {
        VP_LOG(LOG_SEVERE, "vasa_queryCapabilityMetadata, copyAnyType failed: %s", error.c_str());
        free_Vasa_CapabilitySchema(&to);
    }
    return ok;
}

// The names of the CPGs the user may use, in the array's order.
std::vector<std::string> offered_cpgs(const std::vector<QorCpgType> &cpgs, const VasaSessionProfile &profile) {
    std::vector<std::string> domains = vasa_visible_domains(profile.userDomainNames, profile.userDomainName);
    std::vector<std::string> names;
    for (const QorCpgType &cpg : cpgs)
        for (const std::string &domain : domains)
            if (vasa_user_sees_cpg(cpg, domain)) {
                names.push_back(cpg.name);
                // A CPG visible through several domains is listed once, because the search stops
                // at the first domain that fits.
                break;
            }
    return names;
}

// The CPG names as the allowed set (after the file's own values) and the first as the default of
// the first property of each provisioning-group category. Throws std::bad_alloc.
void offer_cpgs(Vasa_CapabilitySchema &schema, const std::vector<std::string> &names) {
    // Without a visible CPG the allowed and default values from the file stay in force.
    if (names.empty()) return;
    for (Vasa_CapabilityMetadataPerCategory &category : schema.capMetadataPerCategory) {
        bool cpg_category = false;
        for (const char *name : kCpgCategories) cpg_category = cpg_category || category.category == name;
        if (!cpg_category || category.capabilityMetadata.empty() ||
            category.capabilityMetadata.front().propertyMetadata.empty())
            continue;
        Vasa_PropertyMetadata &property = category.capabilityMetadata.front().propertyMetadata.front();
        // The set belongs to nobody until push_back succeeds, hence the separate release when it
        // throws.
        Vasa_AnyType set = string_set(names);
        try {
            property.allowedValue.push_back(set);
        } catch (const std::bad_alloc &) {
            free_Vasa_AnyType(&set);
            throw;
        }
        // The new default is allocated before the old one is freed: if the allocation throws, the
        // property still holds a valid value, which the caller frees with the rest of the schema.
        Vasa_AnyType first = string_value(names.front());
        free_Vasa_AnyType(&property.defaultValue);
        property.defaultValue = first;
    }
}

}  // namespace

// For an array id "7" this gives "7:schema:" followed by kVasaSchemaName. A client must send
// exactly this text, as the query compares whole strings.
std::string vasa_capability_schema_id() { return QorStorageInfo::getBrisenId() + ":schema:" + kVasaSchemaName; }

// Follows taglist from the outermost tag inwards, narrowing the text to the first matching element
// at each level, and collects the text of every match of the last tag. It is a plain text search,
// not an XML parser: a tag is found at whatever depth it stands, and one written with attributes
// does not match. A tag missing on the way leaves values empty. The caller's taglist is always
// emptied.
void parseSchemaXML(const std::string &xml, std::vector<std::string> &taglist, std::vector<std::string> &values) {
    values.clear();
    std::vector<std::string> path;
    path.swap(taglist);
    if (xml.empty() || path.empty()) return;
    std::string s = xml;
    for (size_t i = 0; i < path.size(); ++i) {
        const std::string open = "<" + path[i] + ">";
        const std::string close = "</" + path[i] + ">";
        const bool last = i + 1 == path.size();
        size_t start = s.find(open);
        // An outer summary or type can contain an element of the same name, so its end is the last
        // closing tag. In "<summary><summary>a</summary></summary>" the first closing tag belongs
        // to the inner element and would cut the outer one short.
        size_t end = (!last && (path[i] == "summary" || path[i] == "type")) ? s.rfind(close) : s.find(close);
        if (start == std::string::npos || end == std::string::npos) return;
        if (last) {
            while (start != std::string::npos && end != std::string::npos) {
                const size_t from = start + open.size();
                // Entities are decoded only in the final text. Decoding at an outer level could
                // turn an escaped "&lt;" into something the next search takes for a tag.
                values.push_back(decode_entities(end < from ? s.substr(from) : s.substr(from, end - from)));
                // The search resumes just behind the start of the closing tag already used, so
                // that tag cannot match again. With "<value>a</value><value>b</value>" the first
                // round takes "a" with the closing tag at 8, the second searches from 9 and takes
                // "b", and the third finds nothing and ends the loop.
                const size_t next = end + 1;
                end = s.find(close, next);
                start = s.find(open, next);
            }
            return;
        }
        const size_t from = start + open.size();
        s = end < from ? s.substr(from) : s.substr(from, end - from);
        // An element without content holds no inner tags, so the search ends with no values.
        if (s.empty()) return;
    }
}

// Fields the file does not hold keep whatever info had before, as first_of writes only what it
// finds.
void getVendorInfo(const std::string &xml, Vasa_VendorInfo &info) {
    first_of(xml, {"capabilitySchema", "vendorInfo", "vendorUuid"}, info.vendorUuid);
    read_description(xml, {"capabilitySchema", "vendorInfo", "info"}, info.info);
}

bool getCapabilityMetadataPerCategory(const std::string &xml,
                                      std::vector<Vasa_CapabilityMetadataPerCategory> &metadata) {
    for (const std::string &text : all_of(xml, {"capabilitySchema", "capabilityMetadataPerCategory"})) {
        Vasa_CapabilityMetadataPerCategory category;
        first_of(text, {"category"}, category.category);
        try {
            for (const std::string &capability : all_of(text, {"capabilityMetadata"}))
                category.capabilityMetadata.push_back(read_capability(capability));
            // The pushed copy shares its value pointers with the local category, so from here on
            // the values belong to metadata and the local one must not be freed.
            metadata.push_back(category);
        } catch (const std::bad_alloc &) {
            VP_LOG(LOG_SEVERE, "Unable to allocate memory");
            free_Vasa_CapabilityMetadataPerCategory(&category);
            // Categories added before the failure remain in metadata with their values;
            // getMetadata, the caller here, releases them.
            return false;
        }
    }
    return true;
}

// Fills metadata from the schema file. When reading the categories or the final check fails, the
// values are freed and the categories cleared, so the caller has nothing to release after false.
bool getMetadata(const std::string & /*id*/, Vasa_CapabilitySchema &metadata) {
    const char *folder = get_config(VP_SCHEMA_DIR);
    if (!folder) {
        VP_LOG(LOG_SEVERE, "getMetadata, no schema folder configured");
        return false;
    }
    // Folder and file name are joined without a separator, so the configured folder has to end
    // with "/".
    const std::string path = std::string(folder) + kVasaSchemaFileName;
    std::string text;
    if (!read_file(path, text)) return false;
    VP_LOG(LOG_FINER, "getMetadata, read %s (%zu bytes)", path.c_str(), text.size());
    getVendorInfo(text, metadata.vendorInfo);
    metadata.schemaId = vasa_capability_schema_id();
    metadata.namespaceInfo.nameSpace = kVasaSpbmNamespace;
    metadata.namespaceInfo.version = kSchemaVersion;
    if (!getCapabilityMetadataPerCategory(text, metadata.capMetadataPerCategory)) {
        free_Vasa_CapabilitySchema(&metadata);
        // The free call releases what the values point to, but the entries would still be there;
        // clearing them keeps a later free from reaching the same values again.
        metadata.capMetadataPerCategory.clear();
        return false;
    }
    // The check runs on the finished schema, before CPGs are offered, so a file with an empty
    // level is reported with its reason in the log instead of reaching the response.
    const std::string why = unwritable(metadata);
    if (!why.empty()) {
        VP_LOG(LOG_SEVERE, "getMetadata, %s is no schema the response can carry: %s", path.c_str(), why.c_str());
        free_Vasa_CapabilitySchema(&metadata);
        metadata.capMetadataPerCategory.clear();
        return false;
    }
    return true;
}

bool vasa_queryCapabilityMetadata(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &schemaIds,
                                  std::vector<Vasa_CapabilitySchema> &capSchemas, Vasa_VASAFault &fault) {
    VP_LOG(LOG_INFO, "vasa_queryCapabilityMetadata entering ===============\n");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_queryCapabilityMetadata invalid session");
        return false;
    }
    capSchemas.clear();
    const std::string id = vasa_capability_schema_id();
    // A single foreign id refuses the whole request, before the file is read or the array is
    // asked.
    for (const std::string &requested : schemaIds)
        if (requested != id) return vasa_fail(fault, NOT_FOUND, "");

    Vasa_CapabilitySchema schema;
    if (!getMetadata(id, schema)) {
        VP_LOG(LOG_SEVERE, "vasa_queryCapabilityMetadata : getMetadata failed");
        return vasa_fail(fault, STORAGE_FAULT, " : Parse schema XML failed");
    }
    std::vector<QorCpgType> cpgs;
    std::string error;
    if (qortcl_getcpg(session.credential(), "", cpgs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getcpg failed; error: %s", error.c_str());
        // The schema is still a local that owns its values, so each exit before the push_back
        // below has to free it.
        free_Vasa_CapabilitySchema(&schema);
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // One schema per requested id, each owning its values: copies of the one read.
    const size_t count = schemaIds.empty() ? 1 : schemaIds.size();
    try {
        offer_cpgs(schema, offered_cpgs(cpgs, *session.profile()));
        // Reserving here keeps the growth of the vector inside the try, where a failure can still
        // free the schema.
        capSchemas.reserve(count);
    } catch (const std::bad_alloc &) {
        VP_LOG(LOG_SEVERE, "Unable to allocate memory");
        free_Vasa_CapabilitySchema(&schema);
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to allocate memory");
    }
    // The first entry takes over the values of the local schema, which must not be freed after
    // this. The further entries are copied from that first one, so they include the offered CPGs.
    capSchemas.push_back(schema);
    for (size_t i = 1; i < count; ++i) {
        Vasa_CapabilitySchema copy;
        if (!copy_schema(capSchemas.front(), copy))
            return vasa_fail(fault, STORAGE_FAULT, " : Unable to allocate memory");
        capSchemas.push_back(copy);
    }
    fault = SUCCESS;
    session.release();
    VP_LOG(LOG_INFO, "vasa_queryCapabilityMetadata succeeded ===============\n");
    return true;
}
