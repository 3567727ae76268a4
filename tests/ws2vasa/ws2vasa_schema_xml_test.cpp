// Capability schema bodies: exact text, the refusals of what the schema cannot carry, the schema
// everywhere.
#include "vasa_common_objs.h"
#include "ws2vasa_schema_xml.h"
#include "ws2vasa_test_support.h"

namespace {

// The summary is derived from the label, so "CPG" gives "CPG summary", and the catalog prefix is
// fixed. description_text() spells out both again, so a change here needs the same change there.
Vasa_ExtendedElementDescription description(const std::string &key, const std::string &label) {
    Vasa_ExtendedElementDescription d;
    d.key = key;
    d.label = label;
    d.messageCatalogKeyPrefix = "com.vexa.kelm.spbm.cap";
    d.summary = label + " summary";
    return d;
}

// The provisioning group as the operation offers it: one capability of one string property, its
// allowed value and default the first CPG.
Vasa_CapabilitySchema schema(Vasa_AnyType allowed) {
    // Built from the inside out: push_back() copies, so a property, capability or category has to
    // be complete before it goes into its parent. A field set on p after it was pushed into c
    // would not reach the schema.
    Vasa_PropertyMetadata p;
    p.allowedValue.push_back(allowed);
    p.defaultValue = wst::str("cpgA");
    p.id = "cpg";
    p.mandatory = true;
    p.summary = description("cpg.property", "CPG");
    p.type.typeName = "XSD_STRING";
    p.type.genericTypeName = "VMW_SET";
    Vasa_CapabilityMetadata c;
    c.capabilityId = {"provisioningGroup", "com.vexa.kelm.spbm"};
    c.mandatory = true;
    c.propertyMetadata.push_back(p);
    c.summary = description("provisioningGroup.capability", "Provisioning group");
    Vasa_CapabilityMetadataPerCategory category;
    category.category = "Provisioning Group";
    category.capabilityMetadata.push_back(c);
    Vasa_CapabilitySchema s;
    s.capMetadataPerCategory.push_back(category);
    s.namespaceInfo = {"com.vexa.kelm.spbm", "1"};
    s.schemaId = "5150:schema:com.vexa.kelm.spbm.cap.schema.v1";
    s.vendorInfo.info = description("vendor", "Vexa Kelm storage");
    s.vendorInfo.vendorUuid = "f2218259-4b91-4662-99c4-d576b26b6cfd";
    return s;
}

// Owns the values inside the schemas of a test. Copies of a schema share those values, so one
// holder releases them when it goes out of scope; a second Schemas over the same values would
// release them again.
struct Schemas {
    std::vector<Vasa_CapabilitySchema> list;
    ~Schemas() {
        for (Vasa_CapabilitySchema &s : list) free_Vasa_CapabilitySchema(&s);
    }
};

class SchemaXml : public wst::SchemaTest {
protected:
    // Writes the schemas as a queryCapabilityMetadata response; the body must validate.
    std::string write(const std::vector<Vasa_CapabilitySchema> &list) {
        axiom_node_t *node = nullptr;
        Vasa_VASAFault fault;
        // EXPECT and not ASSERT, because the fatal macros of GoogleTest need a function returning
        // void. The null check that follows does the stopping instead; text then keeps its
        // previous content.
        EXPECT_TRUE(ws2cpp_create_adbQueryCapMetadataResponseNode(env, list, &node, fault)) << fault.getMessage();
        if (!node) return "";
        std::string xml = wst::to_xml(env, node);
        text = wst::data_text(env, node);
        axiom_node_free_tree(node, env);
        expect_valid(xml);
        return xml;
    }
    // Expects the writer to fail with the "Nil value" fault and to leave its out node alone.
    void refuse(const std::vector<Vasa_CapabilitySchema> &list, const std::string &what) {
        // An address that is compared and never dereferenced. Starting from null would not tell an
        // untouched out parameter from one the writer had reset to null.
        axiom_node_t *const sentinel = reinterpret_cast<axiom_node_t *>(0x1);
        axiom_node_t *node = sentinel;
        Vasa_VASAFault fault;
        EXPECT_FALSE(ws2cpp_create_adbQueryCapMetadataResponseNode(env, list, &node, fault)) << what;
        EXPECT_EQ(node, sentinel) << what;
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT) << what;
        EXPECT_EQ(fault.getMessageId(), "CE0009") << what;
        EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Nil value found in non-nillable property")
            << what;
    }
    wst::Env env;
    std::string text;  // the data-source text of the last body written
};

// A description in the policy data namespace under prefix `d`.
std::string description_text(const char *element, const std::string &p, const std::string &d, const std::string &key,
                             const std::string &label, const std::string &args = "") {
    // p is the prefix of the element itself, d that of its type and children: summary with n1 and
    // n2 opens as n1:summary with the type n2:ExtendedElementDescription, followed by n2:key.
    return "<" + p + ":" + element + " xsi:type=\"" + d + ":ExtendedElementDescription\"><" + d + ":key>" + key + "</" +
           d + ":key><" + d + ":label>" + label + "</" + d + ":label>" + args + "<" + d +
           ":messageCatalogKeyPrefix>com.vexa.kelm.spbm.cap</" + d + ":messageCatalogKeyPrefix><" + d + ":summary>" +
           label + " summary</" + d + ":summary></" + p + ":" + element + ">";
}

// One schema's "return" whose property has `allowed` (its allowedValue elements) and whose
// descriptions are in prefix `d`.
std::string schema_text(const std::string &allowed, const std::string &d) {
    // Starts at the return element, so the response element around it and its namespace
    // declarations are not part of the comparison. d is a parameter because the policy data prefix
    // moves: n2 when allowedValue is a plain string, n3 when a DiscreteSet has taken n2.
    return "<n:return xsi:type=\"n0:CapabilitySchema\">"
           "<n0:capabilityMetadataPerCategory xsi:type=\"n0:CapabilityMetadataPerCategory\">"
           "<n0:capabilityMetadata xsi:type=\"n1:CapabilityMetadata\">"
           "<n1:allowMultipleConstraints>false</n1:allowMultipleConstraints>"
           "<n1:capabilityId xsi:type=\"n1:CapabilityId\"><n1:id>provisioningGroup</n1:id>"
           "<n1:namespace>com.vexa.kelm.spbm</n1:namespace></n1:capabilityId>"
           "<n1:hint>false</n1:hint><n1:mandatory>true</n1:mandatory>"
           "<n1:propertyMetadata xsi:type=\"n1:PropertyMetadata\">" +
           allowed +
           "<n1:defaultValue s0:type=\"xs:string\">cpgA</n1:defaultValue>"
           "<n1:hint>false</n1:hint><n1:id>cpg</n1:id><n1:mandatory>true</n1:mandatory>" +
           description_text("summary", "n1", d, "cpg.property", "CPG") +
           "<n1:type xsi:type=\"n1:GenericTypeInfo\"><n1:typeName>XSD_STRING</n1:typeName>"
           "<n1:genericTypeName>VMW_SET</n1:genericTypeName></n1:type></n1:propertyMetadata>" +
           description_text("summary", "n1", d, "provisioningGroup.capability", "Provisioning group") +
           "</n0:capabilityMetadata><n0:category>Provisioning Group</n0:category>"
           "</n0:capabilityMetadataPerCategory>"
           "<n0:namespaceInfo xsi:type=\"n0:NamespaceInfo\"><n0:namespace>com.vexa.kelm.spbm</n0:namespace>"
           "<n0:version>1</n0:version></n0:namespaceInfo>"
           "<n0:schemaId>5150:schema:com.vexa.kelm.spbm.cap.schema.v1</n0:schemaId>"
           "<n0:vendorInfo xsi:type=\"n0:VendorInfo\">" +
           description_text("info", "n0", d, "vendor", "Vexa Kelm storage") +
           "<n0:vendorUuid>f2218259-4b91-4662-99c4-d576b26b6cfd</n0:vendorUuid></n0:vendorInfo></n:return>";
}

TEST_F(SchemaXml, OneSchemaGoldenBody) {
    Schemas s;
    s.list.push_back(schema(wst::str("cpgA")));
    const std::string xml = write(s.list);
    EXPECT_EQ(text, schema_text("<n1:allowedValue s0:type=\"xs:string\">cpgA</n1:allowedValue>", "n2"));
    // Prefixes in the order of first use: the provider capability namespace, the capability
    // namespace, then the policy data namespace of the first property's summary.
    for (const char *declaration : {"xmlns:n=\"http://com.vmware.vim.vasa/2.0/xsd\"",
                                    "xmlns:n0=\"http://provider.capability.policy.data.vasa.vim.vmware.com/xsd\"",
                                    "xmlns:n1=\"http://capability.policy.data.vasa.vim.vmware.com/xsd\"",
                                    "xmlns:n2=\"http://policy.data.vasa.vim.vmware.com/xsd\""})
        EXPECT_NE(xml.find(declaration), std::string::npos) << declaration << "\n" << xml;
    // rfind() with position 0 can match at the very beginning alone, which makes this a
    // starts-with check.
    EXPECT_EQ(xml.rfind("<n:queryCapabilityMetadataResponse ", 0), 0u) << xml;
    // Cut at the end of the first tag, as the nested elements do carry type attributes and would
    // be found otherwise.
    const std::string start = xml.substr(0, xml.find('>'));
    EXPECT_EQ(start.find("type="), std::string::npos) << "no record type attribute: " << start;
}

// The type name of the set is needed in allowedValue, which comes before the summary. The types
// namespace therefore gets n2 and the policy data namespace n3, one later than with a plain
// string.
TEST_F(SchemaXml, ASetOfCpgsTakesTheTypesNamespaceFirstAndTwoSchemasShareThePrefixes) {
    Schemas s;
    s.list.push_back(schema(wst::set_of({wst::str("cpgA"), wst::str("cpgB")})));
    // A second set is created instead of copying the first schema, since Schemas releases the
    // values of both entries.
    s.list.push_back(schema(wst::set_of({wst::str("cpgA"), wst::str("cpgB")})));
    const std::string xml = write(s.list);
    const std::string set =
        "<n1:allowedValue s0:type=\"n2:DiscreteSet\"><n2:values s0:type=\"xs:string\">cpgA"
        "</n2:values><n2:values s0:type=\"xs:string\">cpgB</n2:values></n1:allowedValue>";
    // The two return elements follow one another with nothing between them, and the second uses
    // the same prefix numbers as the first.
    EXPECT_EQ(text, schema_text(set, "n3") + schema_text(set, "n3"));
    EXPECT_NE(xml.find("xmlns:n2=\"http://types.capability.policy.data.vasa.vim.vmware.com/xsd\""), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("xmlns:n3=\"http://policy.data.vasa.vim.vmware.com/xsd\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("xmlns:n4"), std::string::npos) << xml;
}

TEST_F(SchemaXml, OptionalElementsLeftOutAndEmptyTextsWritten) {
    Schemas s;
    s.list.push_back(schema(wst::str("cpgA")));
    // References into the nested vectors: edits through c and p reach the schema that write()
    // gets. They stay valid because no element is added to or removed from the vectors that hold
    // them.
    Vasa_CapabilityMetadata &c = s.list[0].capMetadataPerCategory[0].capabilityMetadata[0];
    Vasa_PropertyMetadata &p = c.propertyMetadata[0];
    // No default, no allowed value, no requirements hint, no key id: none of them written.
    free_Vasa_PropertyMetadata(&p);
    // The values were just released, so the stale entries must go before the writer or the
    // destructor of Schemas meets them. The plain fields survive the release: id cpg is still
    // expected in the second half.
    p.allowedValue.clear();
    p.defaultValue = Vasa_AnyType();
    write(s.list);
    EXPECT_EQ(text.find("allowedValue"), std::string::npos) << text;
    EXPECT_EQ(text.find("defaultValue"), std::string::npos) << text;
    EXPECT_EQ(text.find("requirementsTypeHint"), std::string::npos) << text;
    EXPECT_EQ(text.find("keyId"), std::string::npos) << text;

    // With them, in the schema's order; empty texts stay as empty elements; message arguments in order.
    c.keyId = "provisioningGroup";
    c.allowMultipleConstraints = c.hint = true;
    p.requirementsTypeHint = "single";
    p.hint = true;
    // Empty strings are treated by field: an empty keyId or requirementsTypeHint is left out, as
    // the first half shows, while an empty genericTypeName, label or vendorUuid still gives an
    // element.
    p.type.genericTypeName.clear();
    s.list[0].vendorInfo.info.label.clear();
    s.list[0].vendorInfo.vendorUuid.clear();
    // The first value holds a character that XML must escape. The second is an empty string, which
    // is a value and so keeps its element and type, unlike the default-constructed one above.
    Vasa_KeyAnyValue first{"first", wst::str("1 < 2")}, second{"second", wst::str("")};
    s.list[0].vendorInfo.info.messageArg = {first, second};
    write(s.list);
    // The parts run across element borders to fix the order. For example, hint directly after the
    // propertyMetadata start tag also shows that allowedValue and defaultValue are still absent.
    for (const char *part :
         {"<n1:allowMultipleConstraints>true</n1:allowMultipleConstraints>",
          "</n1:capabilityId><n1:hint>true</n1:hint><n1:keyId>provisioningGroup</n1:keyId><n1:mandatory>",
          "<n1:propertyMetadata xsi:type=\"n1:PropertyMetadata\"><n1:hint>true</n1:hint><n1:id>cpg</n1:id>"
          "<n1:mandatory>true</n1:mandatory><n1:requirementsTypeHint>single</n1:requirementsTypeHint><n1:summary ",
          "<n1:genericTypeName></n1:genericTypeName>", "<n0:vendorUuid></n0:vendorUuid>",
          "<n2:label></n2:label><n2:messageArg xsi:type=\"n2:KeyAnyValue\"><n2:key>first</n2:key>"
          "<n2:value s0:type=\"xs:string\">1 &lt; 2</n2:value></n2:messageArg><n2:messageArg "
          "xsi:type=\"n2:KeyAnyValue\">"
          "<n2:key>second</n2:key><n2:value s0:type=\"xs:string\"></n2:value></n2:messageArg>"
          "<n2:messageCatalogKeyPrefix>"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(SchemaXml, WhatTheSchemaCannotCarryFailsTheWholeResponse) {
    // An empty list is accepted and validated, in contrast to the empty lists further down, which
    // are refused.
    write({});
    EXPECT_EQ(text, "") << "no schema: the bare element";

    Schemas s;
    s.list.push_back(schema(wst::str("cpgA")));
    // Each variant is a copy with one list emptied. clear() acts on the copy's own vector, so
    // s.list[0] stays complete for the last case.
    Vasa_CapabilitySchema no_category = s.list[0];
    no_category.capMetadataPerCategory.clear();
    Vasa_CapabilitySchema no_capability = s.list[0];
    no_capability.capMetadataPerCategory[0].capabilityMetadata.clear();
    Vasa_CapabilitySchema no_property = s.list[0];
    no_property.capMetadataPerCategory[0].capabilityMetadata[0].propertyMetadata.clear();
    // Shallow copies: the values stay the first schema's, released once.
    refuse({no_category}, "a schema without category");
    refuse({no_capability}, "a category without capability");
    refuse({no_property}, "a capability without property");
    // The first schema could be written by itself; the failure of the second has to discard it and
    // still leave the out node untouched.
    refuse({s.list[0], no_property}, "a good schema before a bad one");
}

}  // namespace
