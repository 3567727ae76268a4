// The array's capability schema (queryCapabilityMetadata): the file "Vexa_KelmDefinedCapabilities.xml"
// in the folder vp.schema.dir names, read at every call by a tag-path extractor, with the user's
// CPG names offered in the two provisioning-group categories.
//
// The extractor reads elements by plain substring search, so the file is written for it: no
// attributes in any tag (the root included), a capability's own elements before its first
// "propertyMetadata", one "allowedValue" and one "defaultValue" per property (only the first of each
// is read). Texts are taken verbatim but for the five predefined entities (&lt; &gt; &amp; &quot;
// &apos;).
//
//   std::vector<std::string> path = {"capabilitySchema", "vendorInfo", "vendorUuid"}, values;
//   parseSchemaXML(text, path, values);   // values: every vendorUuid text; path is now empty
#ifndef VASA_QUERY_CAPABILITY_METADATA_H
#define VASA_QUERY_CAPABILITY_METADATA_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// The schema file's name inside vp.schema.dir.
extern const char kVasaSchemaFileName[];  // "Vexa_KelmDefinedCapabilities.xml"

// "com.vexa.kelm.spbm.cap.schema.v1": the name of the one schema of every array.
extern const char kVasaSchemaName[];

// "<array id>:schema:" and the schema's name: the one schema of this array, also the object id
// of the events that report on it.
std::string vasa_capability_schema_id();

// Every text found at the tag path (outermost name first) in `xml`, in order; `values` is emptied
// first and `taglist` is consumed (empty on return). A path that does not match gives nothing.
void parseSchemaXML(const std::string &xml, std::vector<std::string> &taglist, std::vector<std::string> &values);

// The vendor description of the file; absent elements leave their fields alone.
void getVendorInfo(const std::string &xml, Vasa_VendorInfo &info);

// Appends one record per category of the file, in file order; the typed values are new and
// belong to `metadata` (free_Vasa_CapabilityMetadataPerCategory). False only when memory runs out.
bool getCapabilityMetadataPerCategory(const std::string &xml,
                                      std::vector<Vasa_CapabilityMetadataPerCategory> &metadata);

// Reads the schema file into `metadata` with the fixed id, namespace and version. False, with the
// reason logged and `metadata` holding no typed value, when the file cannot be read or gives a
// schema the response cannot carry (no category, a category without capability, a capability
// without property). `id` is not consulted: the id is this array's.
bool getMetadata(const std::string &id, Vasa_CapabilitySchema &metadata);

// One schema when `schemaIds` is empty, else one per requested id (each must be this array's
// schema id, letter case included: NOT_FOUND before anything is read). The file is read and the
// CPGs listed once per call. The typed values of `capSchemas` are the caller's
// (free_Vasa_CapabilitySchema); schemas made before a failure stay in the list.
bool vasa_queryCapabilityMetadata(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &schemaIds,
                                  std::vector<Vasa_CapabilitySchema> &capSchemas, Vasa_VASAFault &fault);

#endif
