// The rules the provider relies on: what goes on the wire for absent, nil and
// empty values; what a request must hold to be read; how anyType values and
// derived types come through; and that bad input fails cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adb_test_support.h"
#include "adb_vasa.h"

namespace {

const std::string kMsg = ADB_NS_VASA_MSG;
const std::string kXsi = "http://www.w3.org/2001/XMLSchema-instance";

// Gives each test its own environment and log, and room for one parsed request tree, which
// TearDown frees even when an ASSERT leaves the test early.
class Binding : public ::testing::Test {
protected:
    TestEnv t;
    // Initialised from t, so t must stay declared before it.
    const axutil_env_t* env = t.env;

    // Takes the tree over: it is freed once written, so the caller must not touch the node again.
    // A null node gives an empty string, which makes a failed write show up as a text mismatch
    // instead of a crash.
    std::string xml_of(axiom_node_t* node) {
        std::string s = node ? to_xml(env, node) : "";
        if (node) axiom_node_free_tree(node, env);
        return s;
    }

    // Builds a list to hand over to a binding object. Each text is duplicated with the
    // environment's allocator because the object that takes the list releases its entries; a null
    // item becomes a nil entry.
    axutil_array_list_t* strings(std::initializer_list<const char*> items) {
        axutil_array_list_t* l = axutil_array_list_create(env, 4);
        for (const char* s : items) axutil_array_list_add(l, env, s ? axutil_strdup(env, s) : nullptr);
        return l;
    }

    // Reads a request element from text with the element class of its name.
    template <typename T>
    axis2_status_t read(const std::string& text, axis2_status_t (*deser)(T*, const axutil_env_t*, axiom_node_t**,
                                                                           axis2_bool_t*, axis2_bool_t),
                        T* obj, axis2_bool_t dont_care = AXIS2_FALSE) {
        // The tree is parked in doc_ without freeing an earlier one, so a test that reads more
        // than once calls drop_doc in between.
        doc_ = parse_xml(env, text);
        EXPECT_NE(doc_, nullptr) << text;
        // The reader may move the node it is given; doc_ must keep pointing at the root for the
        // free.
        axiom_node_t* n = doc_;
        return deser(obj, env, &n, nullptr, dont_care);
    }

    // Resetting the pointer makes a second call harmless, which matters because TearDown calls
    // this again after a test has dropped the tree itself.
    void drop_doc() {
        if (doc_) axiom_node_free_tree(doc_, env);
        doc_ = nullptr;
    }

    void TearDown() override { drop_doc(); }

    axiom_node_t* doc_ = nullptr;
};

// Gives only the start tag, with the prefixes v, xsi, d and vv bound for use in the body. The
// caller adds the children and the matching end tag.
std::string msg_open(const std::string& name) {
    return "<v:" + name + " xmlns:v=\"" + kMsg + "\" xmlns:xsi=\"" + kXsi +
           "\" xmlns:d=\"" ADB_NS_DATA "\" xmlns:vv=\"" ADB_NS_VVOL_DATA "\">";
}

// ---------------------------------------------------------------------------
// Writing: absent, nil and present-empty.

TEST_F(Binding, FaultElementsKeepPresentEmptyTextsAndLeaveAbsentOnesOut) {
    // InactiveProvider: entityId and entityType present and empty, Exception absent.
    adb_InactiveProvider_t* ip = adb_InactiveProvider_create_with_values(env, nullptr, "", "");
    // The element object takes ip over, so only ipe is freed below; the other faults in this test
    // follow the same pattern.
    adb_InactiveProviderE11_t* ipe = adb_InactiveProviderE11_create_with_values(env, ip);
    // The whole text is compared, which also pins the prefixes: n for the message namespace on
    // both the wrapper and the fault inside it, n0 for the namespace of the fault's own fields.
    EXPECT_EQ(xml_of(adb_InactiveProviderE11_serialize(ipe, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr)),
              "<n:InactiveProvider xmlns:n=\"" + kMsg + "\" xmlns:n0=\"" ADB_NS_FAULT "\"><n:InactiveProvider>"
              "<n0:entityId></n0:entityId><n0:entityType></n0:entityType></n:InactiveProvider></n:InactiveProvider>");
    adb_InactiveProviderE11_free(ipe, env);

    // StorageFault: empty message id written, one parameter with an empty value.
    axutil_array_list_t* params = axutil_array_list_create(env, 1);
    axutil_array_list_add(params, env, adb_NameValuePair_create_with_values(env, "param0", ""));
    adb_StorageFault_t* sf = adb_StorageFault_create_with_values(env, nullptr, "", params);
    adb_StorageFaultE12_t* sfe = adb_StorageFaultE12_create_with_values(env, sf);
    EXPECT_EQ(xml_of(adb_StorageFaultE12_serialize(sfe, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr)),
              "<n:StorageFault xmlns:n=\"" + kMsg + "\" xmlns:n0=\"" ADB_NS_FAULT "\" xmlns:n1=\"" ADB_NS_DATA
              "\"><n:StorageFault><n0:faultMessageId></n0:faultMessageId><n0:parameterList>"
              "<n1:parameterName>param0</n1:parameterName><n1:parameterValue></n1:parameterValue>"
              "</n0:parameterList></n:StorageFault></n:StorageFault>");
    adb_StorageFaultE12_free(sfe, env);

    // TooMany with maxBatchSize reset, InvalidSession with Exception reset.
    adb_TooMany_t* tm = adb_TooMany_create_with_values(env, nullptr, 0);
    // A number has no null that could stand for absent, so reset is the way to take the 0 given
    // above out of the message.
    ASSERT_EQ(adb_TooMany_reset_maxBatchSize(tm, env), AXIS2_SUCCESS);
    adb_TooManyE13_t* tme = adb_TooManyE13_create_with_values(env, tm);
    std::string x = xml_of(adb_TooManyE13_serialize(tme, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr));
    EXPECT_EQ(x.find("maxBatchSize"), std::string::npos) << x;
    adb_TooManyE13_free(tme, env);
}

TEST_F(Binding, NilAndResetLeaveOptionalElementsOutAndRequiredValuesMustBeThere) {
    // startTime is among the nulls given here, which sets up the refused write below; error is
    // null too and is also reset explicitly.
    adb_TaskInfo_t* ti = adb_TaskInfo_create_with_values(env, "", AXIS2_TRUE, AXIS2_FALSE, nullptr, nullptr, "", 0,
                                                         AXIS2_FALSE, nullptr, nullptr, "t1", "Running");
    ASSERT_NE(ti, nullptr);
    ASSERT_EQ(adb_TaskInfo_set_arrayId_nil(ti, env), AXIS2_SUCCESS);
    EXPECT_TRUE(adb_TaskInfo_is_arrayId_nil(ti, env));
    EXPECT_EQ(adb_TaskInfo_get_arrayId(ti, env), nullptr);
    ASSERT_EQ(adb_TaskInfo_reset_error(ti, env), AXIS2_SUCCESS);
    // startTime is required: without it there is no element.
    t.log.clear();
    // A missing required value makes the whole write return null, not an element with a gap. The
    // log was cleared just before, so its last line comes from this call.
    EXPECT_EQ(adb_TaskInfo_serialize(ti, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr), nullptr);
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(t.log.empty());
    EXPECT_NE(t.log.back().find("Nil value found in non-nillable property startTime"), std::string::npos);

    axutil_date_time_t* start = axutil_date_time_create(env);
    axutil_date_time_set_date_time(start, env, 2024, 5, 1, 13, 7, 9, 0);
    // The object takes the date over, so start is not freed here. With it set, the same object
    // that was refused above can be written.
    ASSERT_EQ(adb_TaskInfo_set_startTime(ti, env, start), AXIS2_SUCCESS);
    std::string x = xml_of(adb_TaskInfo_serialize(ti, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr));
    // The writers set an empty text nil to leave it out of the message.
    EXPECT_EQ(x.find("arrayId"), std::string::npos) << x;
    // Setting arrayId nil drops the element altogether; it does not leave an element marked with
    // xsi:nil.
    EXPECT_EQ(x.find("xsi:nil"), std::string::npos) << x;
    EXPECT_NE(x.find("<n:name></n:name>"), std::string::npos) << x;  // required text, empty
    EXPECT_NE(x.find("<n:startTime>2024-05-01T13:07:09.000Z</n:startTime>"), std::string::npos) << x;
    EXPECT_EQ(x.find("error"), std::string::npos) << x;
    EXPECT_EQ(x.find("estimatedTimeToComplete"), std::string::npos) << x;
    // A nil for an element that cannot be nil is left out.
    adb_OperationalStatus_t* os = adb_OperationalStatus_create_with_values(env, AXIS2_TRUE, nullptr, 5, AXIS2_FALSE);
    // The object was created with progress 5, so this shows that nil removes a value that was
    // there before, not just one never given.
    ASSERT_EQ(adb_OperationalStatus_set_operationProgress_nil(os, env), AXIS2_SUCCESS);
    x = xml_of(adb_OperationalStatus_serialize(os, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr));
    EXPECT_EQ(x.find("operationProgress"), std::string::npos) << x;
    adb_OperationalStatus_free(os, env);
    adb_TaskInfo_free(ti, env);
}

TEST_F(Binding, ResponsesWithoutListHaveNoReturnAndDerivedValuesCarryXsiType) {
    // A null list means no return element at all: the response is written as an empty wrapper, not
    // with a nil or empty child.
    adb_queryVirtualVolumeResponse_t* r = adb_queryVirtualVolumeResponse_create_with_values(env, nullptr);
    EXPECT_EQ(xml_of(adb_queryVirtualVolumeResponse_serialize(r, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr)),
              "<n:queryVirtualVolumeResponse xmlns:n=\"" + kMsg + "\"></n:queryVirtualVolumeResponse>");
    adb_queryVirtualVolumeResponse_free(r, env);

    // A capability where the schema says BaseStorageEntity.
    adb_VasaAssociationObject_t* a = adb_VasaAssociationObject_create(env);
    // C has no conversion from a derived type to its base, so the pointers are cast by hand. The
    // binding checks the object's own type at run time, as the refused TaskInfo further down
    // shows. Once added, arr belongs to a and is not freed separately.
    adb_StorageCapability_t* arr = adb_StorageCapability_create(env);
    adb_StorageCapability_set_uniqueIdentifier(arr, env, "AR:1");
    ASSERT_EQ(adb_VasaAssociationObject_add_entityId(a, env, reinterpret_cast<adb_BaseStorageEntity_t*>(arr)),
              AXIS2_SUCCESS);
    // Base accessors work on the derived object.
    EXPECT_STREQ(adb_BaseStorageEntity_get_uniqueIdentifier(
                     reinterpret_cast<adb_BaseStorageEntity_t*>(adb_VasaAssociationObject_get_entityId_at(a, env, 0)),
                     env),
                 "AR:1");
    std::string x = xml_of(adb_VasaAssociationObject_serialize(a, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr));
    // The element keeps the field's name, entityId, and only xsi:type tells the reader that a
    // StorageCapability is inside.
    EXPECT_NE(x.find("<n:entityId xsi:type=\"n:StorageCapability\"><n:uniqueIdentifier>AR:1</n:uniqueIdentifier>"),
              std::string::npos)
        << x;
    // An object of an unrelated type does not go in.
    adb_TaskInfo_t* wrong = adb_TaskInfo_create(env);
    // A refused object stays with the caller, so wrong can be used again in the list below and is
    // freed by the test.
    EXPECT_EQ(adb_VasaAssociationObject_add_entityId(a, env, reinterpret_cast<adb_BaseStorageEntity_t*>(wrong)),
              AXIS2_FAILURE);
    axutil_array_list_t* mixed = axutil_array_list_create(env, 1);
    axutil_array_list_add(mixed, env, wrong);
    // One entry of the wrong type makes the set refuse the whole list. The list also stays with
    // the caller: the list itself is freed first, then the entry.
    EXPECT_EQ(adb_VasaAssociationObject_set_associatedId(a, env, mixed), AXIS2_FAILURE);
    axutil_array_list_free(mixed, env);
    adb_TaskInfo_free(wrong, env);
    adb_VasaAssociationObject_free(a, env);
}

TEST_F(Binding, SerializesUnderAGivenParent) {
    // The element's node comes back through the last argument of axiom_element_create; the binding
    // needs both the node and the element as parent.
    axiom_node_t* body = nullptr;
    axiom_element_t* be = axiom_element_create(env, nullptr, "Body", nullptr, &body);
    ASSERT_NE(be, nullptr);
    adb_getTaskUpdate_t* req = adb_getTaskUpdate_create_with_values(env, "T:1");
    axiom_node_t* n = adb_getTaskUpdate_serialize(req, env, body, be, AXIS2_TRUE, nullptr, nullptr);
    ASSERT_NE(n, nullptr);
    // With a parent given, the write returns the new request element, not the parent it was
    // attached to.
    EXPECT_EQ(axiom_node_get_parent(n, env), body);
    // Writing and freeing body takes the request's element with it, so n is dangling from here on.
    // The request object req is separate and still has to be freed.
    EXPECT_EQ(xml_of(body), "<Body><n:getTaskUpdate xmlns:n=\"" + kMsg + "\"><n:taskId>T:1</n:taskId></n:getTaskUpdate></Body>");
    adb_getTaskUpdate_free(req, env);
}

// ---------------------------------------------------------------------------
// Lists.

TEST_F(Binding, ListAccessorsKeepNilEntriesApartFromEmptyOnes) {
    // Three entries that must stay apart: a text, a nil and an empty text. The null passed last
    // leaves the crl list unset.
    adb_InvalidCertificate_t* ic = adb_InvalidCertificate_create_with_values(env, nullptr, strings({"c1", nullptr, ""}),
                                                                            nullptr);
    EXPECT_EQ(adb_InvalidCertificate_sizeof_certificate(ic, env), 3);
    EXPECT_FALSE(adb_InvalidCertificate_is_certificate_nil_at(ic, env, 0));
    EXPECT_TRUE(adb_InvalidCertificate_is_certificate_nil_at(ic, env, 1));
    // An empty text counts as a value. Only the null entry at index 1 is nil.
    EXPECT_FALSE(adb_InvalidCertificate_is_certificate_nil_at(ic, env, 2));
    EXPECT_STREQ(adb_InvalidCertificate_get_certificate_at(ic, env, 2), "");
    EXPECT_EQ(adb_InvalidCertificate_get_certificate_at(ic, env, 3), nullptr);   // out of range
    EXPECT_EQ(adb_InvalidCertificate_get_certificate_at(ic, env, -1), nullptr);
    // A list that was never given is nil and has size 0, yet the add below works on it without any
    // list being set first.
    EXPECT_TRUE(adb_InvalidCertificate_is_crl_nil(ic, env));
    EXPECT_EQ(adb_InvalidCertificate_sizeof_crl(ic, env), 0);
    ASSERT_EQ(adb_InvalidCertificate_add_crl(ic, env, "r1"), AXIS2_SUCCESS);
    ASSERT_EQ(adb_InvalidCertificate_set_crl_at(ic, env, 0, "r2"), AXIS2_SUCCESS);
    // An index equal to the size is allowed. The size is 1 here, so index 1 appends and makes it
    // 2; index 5 then lies beyond the end and is refused without filling the gap.
    ASSERT_EQ(adb_InvalidCertificate_set_crl_at(ic, env, 1, "r3"), AXIS2_SUCCESS);  // at the end: appends
    EXPECT_EQ(adb_InvalidCertificate_set_crl_at(ic, env, 5, "r4"), AXIS2_FAILURE);
    // Turns "r3" into a nil entry but keeps its place, so the list still has two entries when
    // written.
    ASSERT_EQ(adb_InvalidCertificate_set_crl_nil_at(ic, env, 1), AXIS2_SUCCESS);
    // Later entries move down by one: c1 goes, the nil is now at index 0 and the empty text at
    // index 1. The indexes checked after reading back rely on this.
    ASSERT_EQ(adb_InvalidCertificate_remove_certificate_at(ic, env, 0), AXIS2_SUCCESS);
    std::string x = xml_of(adb_InvalidCertificate_serialize(ic, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr));
    // Nil and empty look alike except for the xsi:nil attribute, and that attribute is all the
    // reader has to tell them apart.
    EXPECT_NE(x.find("<n:certificate xsi:nil=\"true\"></n:certificate><n:certificate></n:certificate>"
                     "<n:crl>r2</n:crl><n:crl xsi:nil=\"true\"></n:crl>"),
              std::string::npos)
        << x;

    // Read back: the nil entry stays nil, the empty one stays empty.
    doc_ = parse_xml(env, x);
    // The tree goes into doc_ directly, not through read, so TearDown still frees it.
    axiom_node_t* n = doc_;
    adb_InvalidCertificate_t* back = adb_InvalidCertificate_create(env);
    ASSERT_EQ(adb_InvalidCertificate_deserialize(back, env, &n, nullptr, AXIS2_FALSE), AXIS2_SUCCESS);
    ASSERT_EQ(adb_InvalidCertificate_sizeof_certificate(back, env), 2);
    EXPECT_TRUE(adb_InvalidCertificate_is_certificate_nil_at(back, env, 0));
    EXPECT_STREQ(adb_InvalidCertificate_get_certificate_at(back, env, 1), "");
    EXPECT_TRUE(adb_InvalidCertificate_is_crl_nil_at(back, env, 1));
    adb_InvalidCertificate_free(back, env);
    adb_InvalidCertificate_free(ic, env);
}

// ---------------------------------------------------------------------------
// Reading requests.

TEST_F(Binding, ReadsTextsListsAndNumbersOfARequest) {
    adb_createVirtualVolume_t* r = adb_createVirtualVolume_create(env);
    ASSERT_EQ(read(msg_open("createVirtualVolume") +
                       "<v:containerId>c1</v:containerId><v:vvolType>Data</v:vvolType>"
                       "<v:storageProfile xsi:nil=\"true\"/><v:sizeInMB> 42 </v:sizeInMB>"
                       "<v:metadata><d:parameterName>k</d:parameterName></v:metadata>"
                       "<v:metadata><d:parameterName>k2</d:parameterName><d:parameterValue>v2</d:parameterValue></v:metadata>"
                       "<v:containerCookie/></v:createVirtualVolume>",
                   adb_createVirtualVolume_deserialize, r),
              AXIS2_SUCCESS)
        << join_lines(t.log);
    EXPECT_STREQ(adb_createVirtualVolume_get_containerId(r, env), "c1");
    // An empty element reads as an empty text, while the missing parameterValue below reads as
    // null.
    EXPECT_STREQ(adb_createVirtualVolume_get_containerCookie(r, env), "");
    EXPECT_STREQ(adb_createVirtualVolume_get_vvolType(r, env), "Data");
    // A nil element also reads as null through the getter, although it was present in the request.
    EXPECT_EQ(adb_createVirtualVolume_get_storageProfile(r, env), nullptr);
    EXPECT_TRUE(adb_createVirtualVolume_is_storageProfile_nil(r, env));
    // Blanks around a number are dropped, so " 42 " reads as 42.
    EXPECT_EQ(adb_createVirtualVolume_get_sizeInMB(r, env), 42);
    // Repeated elements are collected into one list in document order, which is why k is at index
    // 0 and k2 at index 1.
    ASSERT_EQ(adb_createVirtualVolume_sizeof_metadata(r, env), 2);
    adb_NameValuePair_t* p0 = adb_createVirtualVolume_get_metadata_at(r, env, 0);
    EXPECT_STREQ(adb_NameValuePair_get_parameterName(p0, env), "k");
    EXPECT_EQ(adb_NameValuePair_get_parameterValue(p0, env), nullptr);  // absent
    EXPECT_STREQ(adb_NameValuePair_get_parameterValue(adb_createVirtualVolume_get_metadata_at(r, env, 1), env), "v2");
    adb_createVirtualVolume_free(r, env);
}

struct BadRequest {
    const char* what;
    const char* body;  // children of bindVirtualVolume
};

TEST_F(Binding, RefusesRequestsThatBreakTheSchema) {
    // A valid body is one or more vvolId followed by one bindContext. Each case departs from that
    // in a single way, so a refusal points to the named rule; keep it so when adding cases.
    const BadRequest cases[] = {
        {"missing required element", "<v:vvolId>a</v:vvolId>"},
        {"nil required text", "<v:vvolId>a</v:vvolId><v:bindContext xsi:nil=\"true\"/>"},
        {"nil entry of a list that cannot hold nil", "<v:vvolId xsi:nil=\"true\"/><v:bindContext>Normal</v:bindContext>"},
        {"unknown element", "<v:vvolId>a</v:vvolId><v:bindContext>Normal</v:bindContext><v:extra/>"},
        {"elements out of order", "<v:bindContext>Normal</v:bindContext><v:vvolId>a</v:vvolId>"},
        {"element in the wrong namespace", "<d:vvolId>a</d:vvolId><v:bindContext>Normal</v:bindContext>"},
        {"single element twice", "<v:vvolId>a</v:vvolId><v:bindContext>A</v:bindContext><v:bindContext>B</v:bindContext>"},
        {"text between elements", "<v:vvolId>a</v:vvolId>stray<v:bindContext>Normal</v:bindContext>"},
        {"element inside a text", "<v:vvolId><v:x/></v:vvolId><v:bindContext>Normal</v:bindContext>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new object, so values from one failed read cannot reach the next. After
        // a failure the object is still the caller's to free.
        adb_bindVirtualVolume_t* r = adb_bindVirtualVolume_create(env);
        t.log.clear();
        EXPECT_EQ(read(msg_open("bindVirtualVolume") + c.body + "</v:bindVirtualVolume>", adb_bindVirtualVolume_deserialize, r),
                  AXIS2_FAILURE);
        // A refusal has to leave a message too, and because the log was cleared for this case, an
        // earlier one cannot satisfy the check.
        EXPECT_FALSE(t.log.empty());
        adb_bindVirtualVolume_free(r, env);
        drop_doc();
    }
    // The same request, well formed, reads; blanks between elements are fine.
    adb_bindVirtualVolume_t* r = adb_bindVirtualVolume_create(env);
    // Whitespace between elements is accepted where the word "stray" above was not. The second
    // vvolId is empty but still counts, so the list has two entries and the last one is an empty
    // text.
    EXPECT_EQ(read(msg_open("bindVirtualVolume") + "\n  <v:vvolId>a</v:vvolId>\n  <v:vvolId/>\n  "
                   "<v:bindContext>Normal</v:bindContext>\n</v:bindVirtualVolume>",
                   adb_bindVirtualVolume_deserialize, r),
              AXIS2_SUCCESS);
    EXPECT_EQ(adb_bindVirtualVolume_sizeof_vvolId(r, env), 2);
    EXPECT_STREQ(adb_bindVirtualVolume_get_vvolId_at(r, env, 1), "");
    EXPECT_EQ(adb_bindVirtualVolume_get_containerCookie(r, env), nullptr);
    adb_bindVirtualVolume_free(r, env);
    drop_doc();
    // Missing required elements are accepted when the caller asks for it.
    r = adb_bindVirtualVolume_create(env);
    // The last argument waives the check for required elements; the same request with the default
    // false would fail, like the first case above.
    EXPECT_EQ(read(msg_open("bindVirtualVolume") + "</v:bindVirtualVolume>", adb_bindVirtualVolume_deserialize, r,
                   AXIS2_TRUE),
              AXIS2_SUCCESS);
    adb_bindVirtualVolume_free(r, env);
}

TEST_F(Binding, RefusesBadSimpleValues) {
    // 9223372036854775808 is one above the largest 64-bit value and -9223372036854775809 one below
    // the smallest, so a number out of range must be refused, not wrapped or clamped. In "1 2" the
    // blank is inside the number, unlike blanks around it, which are allowed.
    const char* bad[] = {"12x", "", "9223372036854775808", "-9223372036854775809", "0x10", "1 2", "+", "--1"};
    for (const char* v : bad) {
        SCOPED_TRACE(v);
        adb_resizeVirtualVolume_t* r = adb_resizeVirtualVolume_create(env);
        EXPECT_EQ(read(msg_open("resizeVirtualVolume") + "<v:vvolId>a</v:vvolId><v:sizeInMB>" + v +
                           "</v:sizeInMB></v:resizeVirtualVolume>",
                       adb_resizeVirtualVolume_deserialize, r),
                  AXIS2_FAILURE);
        adb_resizeVirtualVolume_free(r, env);
        drop_doc();
    }
    adb_resizeVirtualVolume_t* r = adb_resizeVirtualVolume_create(env);
    // The smallest 64-bit value is still valid. Its magnitude does not fit a positive int64_t, so
    // a reader that parses the digits first and negates afterwards would fail here.
    ASSERT_EQ(read(msg_open("resizeVirtualVolume") +
                       "<v:vvolId>a</v:vvolId><v:sizeInMB>-9223372036854775808</v:sizeInMB></v:resizeVirtualVolume>",
                   adb_resizeVirtualVolume_deserialize, r),
              AXIS2_SUCCESS);
    EXPECT_EQ(adb_resizeVirtualVolume_get_sizeInMB(r, env), INT64_MIN);
    adb_resizeVirtualVolume_free(r, env);
    drop_doc();

    // int range and booleans (TaskInfo inside a getTaskUpdate response).
    const char* task = "<v:return><vv:cancelable>%s</vv:cancelable><vv:cancelled>0</vv:cancelled><vv:name/>"
                       "<vv:progress>%s</vv:progress><vv:progressUpdateAvailable>true</vv:progressUpdateAvailable>"
                       "<vv:startTime>2024-05-01T13:07:09+02:00</vv:startTime><vv:taskId/><vv:taskState/></v:return>";
    // The two texts fill the two %s of the template above. XML Schema booleans are true, false, 1
    // and 0 in lower case, so "yes" and "TRUE" fail. 2147483647 and -2147483648 are the limits of
    // a 32-bit int, and 2147483648 is one too many.
    struct Case {
        const char* cancelable;
        const char* progress;
        bool ok;
    } cases[] = {{"1", "2147483647", true}, {" false ", "-2147483648", true}, {"yes", "1", false},
                 {"true", "2147483648", false}, {"TRUE", "1", false}};
    // A broken zone offset is refused like any other bad date.
    for (const char* when : {"2024-05-01T13:07:09+0x:00", "2024-05-01T13:07:09+02:9", "2024-13-01T00:00:00Z"}) {
        // In turn: a letter in the offset's hours, a single digit for its minutes, and a month 13.
        // The rest of the body is valid, so only the date can cause the refusal.
        SCOPED_TRACE(when);
        adb_getTaskUpdateResponse_t* tr = adb_getTaskUpdateResponse_create(env);
        std::string body = std::string("<v:return><vv:cancelable>1</vv:cancelable><vv:cancelled>0</vv:cancelled>"
                                       "<vv:name/><vv:progress>1</vv:progress><vv:progressUpdateAvailable>true"
                                       "</vv:progressUpdateAvailable><vv:startTime>") +
                           when + "</vv:startTime><vv:taskId/><vv:taskState/></v:return>";
        EXPECT_EQ(read(msg_open("getTaskUpdateResponse") + body + "</v:getTaskUpdateResponse>",
                       adb_getTaskUpdateResponse_deserialize, tr),
                  AXIS2_FAILURE);
        adb_getTaskUpdateResponse_free(tr, env);
        drop_doc();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cancelable) + "/" + c.progress);
        char body[1024];
        std::snprintf(body, sizeof body, task, c.cancelable, c.progress);
        adb_getTaskUpdateResponse_t* tr = adb_getTaskUpdateResponse_create(env);
        EXPECT_EQ(read(msg_open("getTaskUpdateResponse") + body + "</v:getTaskUpdateResponse>",
                       adb_getTaskUpdateResponse_deserialize, tr),
                  c.ok ? AXIS2_SUCCESS : AXIS2_FAILURE)
            << join_lines(t.log);
        // Only an accepted response is looked into; a refused one may hold no TaskInfo to ask.
        if (c.ok) {
            adb_TaskInfo_t* ti = adb_getTaskUpdateResponse_get_return(tr, env);
            char* when = axutil_date_time_serialize_date_time(adb_TaskInfo_get_startTime(ti, env), env);
            // The offset is taken off when reading: 13:07:09+02:00 becomes 11:07:09 UTC, and
            // milliseconds are written even though the input had none.
            EXPECT_STREQ(when, "2024-05-01T11:07:09.000Z");  // kept in UTC
            // The serialized text belongs to the caller and must go back to the allocator it came
            // from.
            AXIS2_FREE(env->allocator, when);
        }
        adb_getTaskUpdateResponse_free(tr, env);
        drop_doc();
    }
}

// ---------------------------------------------------------------------------
// anyType values and derived types on the way in.

const char* kProfile =
    "<v:newStorageProfile xmlns:p=\"" ADB_NS_PROFILE_POLICY_DATA "\" xmlns:c=\"" ADB_NS_CAPABILITY_POLICY_DATA
    "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<p:constraints><p:subProfiles xsi:type=\"p:SubProfileWithCandidates\">"
    "<p:capability><c:capabilityId><c:id>cap1</c:id><c:namespace>ns</c:namespace></c:capabilityId>"
    "<c:constraint><c:propertyInstance><c:id>p1</c:id><c:value xsi:type=\"xs:int\">5</c:value></c:propertyInstance>"
    "<c:propertyInstance><c:id>p2</c:id><c:value xsi:type=\"c:DiscreteSet\">"
    "<c:values xsi:type=\"xs:string\">a</c:values><c:values xsi:type=\"xs:string\">b</c:values></c:value>"
    "</c:propertyInstance></c:constraint></p:capability>"
    "<p:name>sp</p:name><p:candidateCapabilityProfiles>x</p:candidateCapabilityProfiles>"
    "<p:forceProvision>true</p:forceProvision></p:subProfiles></p:constraints>"
    "<p:createdBy>me</p:createdBy><p:creationTime>2024-01-01T00:00:00Z</p:creationTime>"
    "<p:generationId>3</p:generationId><p:lastUpdatedTime>2024-01-01T00:00:00Z</p:lastUpdatedTime>"
    "<p:name>gold</p:name><p:profileId>P1</p:profileId></v:newStorageProfile>";

TEST_F(Binding, AnyTypeValuesKeepTheirTypedElementAsParent) {
    adb_updateStorageProfileForVirtualVolume_t* r = adb_updateStorageProfileForVirtualVolume_create(env);
    ASSERT_EQ(read(msg_open("updateStorageProfileForVirtualVolume") + "<v:vvolId>V1</v:vvolId>" + kProfile +
                       "</v:updateStorageProfileForVirtualVolume>",
                   adb_updateStorageProfileForVirtualVolume_deserialize, r),
              AXIS2_SUCCESS)
        << join_lines(t.log);
    // The request tree may go away: the object keeps what it needs.
    drop_doc();
    // The getters from here on return pointers into r, so none of these objects is freed on its
    // own and all of them end with r.
    adb_StorageProfile_t* sp = adb_updateStorageProfileForVirtualVolume_get_newStorageProfile(r, env);
    ASSERT_NE(sp, nullptr);
    // The field is declared as SubProfile but the request sent a derived type; base getters work
    // on it as it is, and the cast below reaches the derived field.
    adb_SubProfile_t* sub = adb_CapabilityConstraints_get_subProfiles_at(adb_StorageProfile_get_constraints(sp, env), env, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(adb_SubProfile_get_name(sub, env), "sp");
    // The derived type came through xsi:type.
    EXPECT_STREQ(adb_SubProfileWithCandidates_get_candidateCapabilityProfiles_at(
                     reinterpret_cast<adb_SubProfileWithCandidates_t*>(sub), env, 0),
                 "x");
    adb_ConstraintInstance_t* ci =
        adb_CapabilityInstance_get_constraint_at(adb_SubProfile_get_capability_at(sub, env, 0), env, 0);
    adb_PropertyInstance_t* p1 = adb_ConstraintInstance_get_propertyInstance_at(ci, env, 0);
    // The value is the first child of the c:value element, not that element itself. The type sits
    // on the parent, so code that needs it has to climb one level, as the next lines do.
    axiom_node_t* v1 = adb_PropertyInstance_get_value(p1, env);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(axiom_node_get_node_type(v1, env), AXIOM_TEXT);
    axiom_node_t* typed = axiom_node_get_parent(v1, env);
    ASSERT_NE(typed, nullptr);
    auto* te = static_cast<axiom_element_t*>(axiom_node_get_data_element(typed, env));
    char* type = axiom_element_get_attribute_value_by_name(te, env, "type");
    ASSERT_NE(type, nullptr);
    std::string ts = type;
    // Only the local part is compared. Without a colon, npos + 1 wraps to 0 and the whole text is
    // kept.
    EXPECT_EQ(ts.substr(ts.find(':') + 1), "int");
    EXPECT_STREQ(axiom_element_get_text(te, env, typed), "5");
    // A set keeps its member elements, each with its own type.
    axiom_node_t* v2 = adb_PropertyInstance_get_value(adb_ConstraintInstance_get_propertyInstance_at(ci, env, 1), env);
    ASSERT_NE(v2, nullptr);
    // For a set the first child is its first member element; the remaining members are its
    // siblings. Here v2 is the first c:values, holding "a".
    ASSERT_EQ(axiom_node_get_node_type(v2, env), AXIOM_ELEMENT);
    auto* m1 = static_cast<axiom_element_t*>(axiom_node_get_data_element(v2, env));
    EXPECT_STREQ(axiom_element_get_localname(m1, env), "values");
    EXPECT_NE(axiom_element_get_attribute_value_by_name(m1, env, "type"), nullptr);
    // Climbs from the member to the element around it, whose type names the set; the member's own
    // type was checked just before.
    std::string set_type = axiom_element_get_attribute_value_by_name(
        static_cast<axiom_element_t*>(axiom_node_get_data_element(axiom_node_get_parent(v2, env), env)), env, "type");
    EXPECT_EQ(set_type.substr(set_type.find(':') + 1), "DiscreteSet");

    // Written again, the typed values keep their meaning.
    std::string x = xml_of(adb_updateStorageProfileForVirtualVolume_serialize(r, env, nullptr, nullptr, AXIS2_TRUE,
                                                                              nullptr, nullptr));
    // The request used the prefix xs and the output uses xsd: prefixes are chosen anew on writing,
    // so the type is carried by its namespace and not copied as text.
    EXPECT_NE(x.find("xsi:type=\"xsd:int\">5<"), std::string::npos) << x;
    EXPECT_NE(x.find("DiscreteSet\"><n1:values xsi:type=\"xsd:string\">a</n1:values>"), std::string::npos) << x;
    adb_updateStorageProfileForVirtualVolume_free(r, env);
}

TEST_F(Binding, RefusesUnknownOrUnrelatedTypes) {
    // The well-typed request reads (AnyTypeValuesKeepTheirTypedElementAsParent); these do not.
    const char* types[] = {"p:StorageProfile", "p:NoSuchType", "zz:SubProfile", "c:CapabilityInstance",
                           "c:SubProfileWithCandidates"};
    // In turn: another type where a sub profile belongs, a name that does not exist, a prefix that
    // is not declared, another type under prefix c, and the right local name in the wrong
    // namespace.
    for (const char* ty : types) {
        SCOPED_TRACE(ty);
        std::string profile = kProfile;
        // Swaps only the xsi:type value and leaves the rest of the profile valid. If the name were
        // no longer in kProfile, find would give npos and replace would throw, so the test could
        // not go on with an unchanged text.
        profile.replace(profile.find("p:SubProfileWithCandidates"), std::strlen("p:SubProfileWithCandidates"), ty);
        adb_updateStorageProfileForVirtualVolume_t* r = adb_updateStorageProfileForVirtualVolume_create(env);
        EXPECT_EQ(read(msg_open("updateStorageProfileForVirtualVolume") + "<v:vvolId>V1</v:vvolId>" + profile +
                           "</v:updateStorageProfileForVirtualVolume>",
                       adb_updateStorageProfileForVirtualVolume_deserialize, r),
                  AXIS2_FAILURE);
        adb_updateStorageProfileForVirtualVolume_free(r, env);
        drop_doc();
    }
}

TEST_F(Binding, AnyTypeValueFromAParentlessTextNodeTravelsAsString) {
    axiom_node_t* text = nullptr;
    // The node has no parent, so there is no element with an xsi:type to take the type from. The
    // writer then falls back to xsd:string and escapes the ampersand.
    axiom_text_create(env, nullptr, "gold & silver", &text);
    adb_PropertyInstance_t* p = adb_PropertyInstance_create_with_values(env, "p1", text);
    ASSERT_NE(p, nullptr);
    // The getter returns the very same node, so the text was taken over and not copied, and the
    // test must not free it.
    EXPECT_EQ(adb_PropertyInstance_get_value(p, env), text);  // the object owns it now
    std::string x = xml_of(adb_PropertyInstance_serialize(p, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr));
    EXPECT_NE(x.find("<n:value xsi:type=\"xsd:string\">gold &amp; silver</n:value>"), std::string::npos) << x;
    adb_PropertyInstance_free(p, env);
}

// ---------------------------------------------------------------------------
// Fault element objects and hostile input.

TEST_F(Binding, FaultElementObjectsCarryTheirNumbers) {
    // One row per fault: the name, turned into text by the macro, and the tree its element object
    // wrote.
    struct Fault {
        const char* kind;
        axiom_node_t* node;
    };
    // The element object of each kind writes the wrapper element of that kind.
#define FAULT(K, N)                                                                                               \
    {                                                                                                             \
        #K, [&] {                                                                                                 \
            adb_##K##E##N##_t* f = adb_##K##E##N##_create_with_values(env, adb_##K##_create(env));                \
            axiom_node_t* n = adb_##K##E##N##_serialize(f, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr); \
            adb_##K##E##N##_free(f, env);                                                                         \
            return n;                                                                                             \
        }()                                                                                                       \
    }
    // The number is part of the C names: FAULT(Timeout, 9) uses adb_TimeoutE9_create_with_values,
    // and a wrong number does not compile. Each lambda runs while the array is built and frees its
    // object before returning, so the trees must outlive the objects.
    Fault faults[] = {FAULT(PermissionDenied, 0), FAULT(InvalidLogin, 1), FAULT(OutOfResource, 2),
                      FAULT(ResourceInUse, 3), FAULT(LostAlarm, 4), FAULT(NotImplemented, 5),
                      FAULT(InvalidSession, 6), FAULT(NotCancellable, 7), FAULT(SnapshotTooMany, 8),
                      FAULT(Timeout, 9), FAULT(InvalidCertificate, 10), FAULT(InactiveProvider, 11),
                      FAULT(StorageFault, 12), FAULT(TooMany, 13), FAULT(InvalidProfile, 14),
                      FAULT(LostEvent, 15), FAULT(NotSupported, 16), FAULT(NotFound, 17),
                      FAULT(InvalidStatisticsContext, 18), FAULT(IncompatibleVolume, 19),
                      FAULT(InvalidArgument, 20), FAULT(ActivateProviderFailed, 21), FAULT(VasaProviderBusy, 22)};
#undef FAULT
    for (const auto& f : faults) {
        std::string x = xml_of(f.node);
        std::string kind = f.kind;
        // Wrapper and fault share one name, so it appears nested in itself. The fault objects are
        // left unfilled, and no field of the fault namespace is written, so only the prefix n is
        // declared.
        EXPECT_EQ(x, "<n:" + kind + " xmlns:n=\"" + kMsg + "\"><n:" + kind + "></n:" + kind + "></n:" + kind + ">");
    }
}

TEST_F(Binding, NullsAndForeignNodesFailCleanly) {
    adb_cancelTask_t* r = adb_cancelTask_create(env);
    axiom_node_t* none = nullptr;
    // Three kinds of null in turn: a cursor that points to no node, no cursor at all, and no
    // object. Each has to come back as a failure status.
    EXPECT_EQ(adb_cancelTask_deserialize(r, env, &none, nullptr, AXIS2_FALSE), AXIS2_FAILURE);
    EXPECT_EQ(adb_cancelTask_deserialize(r, env, nullptr, nullptr, AXIS2_FALSE), AXIS2_FAILURE);
    EXPECT_EQ(adb_cancelTask_deserialize(nullptr, env, &none, nullptr, AXIS2_FALSE), AXIS2_FAILURE);
    // Another operation's element is not this request.
    EXPECT_EQ(read(msg_open("getTaskUpdate") + "<v:taskId>t</v:taskId></v:getTaskUpdate>", adb_cancelTask_deserialize, r),
              AXIS2_FAILURE);
    // Calls on a null object answer with their own failure value: null from the getter and from
    // serialize, AXIS2_FAILURE from the setter and from free.
    EXPECT_EQ(adb_cancelTask_get_taskId(nullptr, env), nullptr);
    EXPECT_EQ(adb_cancelTask_set_taskId(nullptr, env, "x"), AXIS2_FAILURE);
    EXPECT_EQ(adb_cancelTask_serialize(nullptr, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr), nullptr);
    EXPECT_EQ(adb_cancelTask_free(nullptr, env), AXIS2_FAILURE);
    // None of the failed reads above has freed r, so it is still released here, exactly once.
    adb_cancelTask_free(r, env);
}

// Every element the samples write, with one of its nodes cut out or renamed
// in turn: reading either succeeds or fails, and never misbehaves (the ASan
// build checks the memory side).
TEST_F(Binding, MutatedMessagesNeverCrash) {
    int runs = 0;
    for (int k = 0; k < adb_sample_count; ++k) {
        const adb_sample_entry_t& e = adb_sample_table[k];
        if (!e.desc->is_element) continue;
        // One variant per class is enough here; the round trip test covers all three.
        void* obj = e.sample(env, 1);
        axiom_node_t* n = e.serialize(obj, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
        e.free_fn(obj, env);
        ASSERT_NE(n, nullptr);
        std::string xml = to_xml(env, n);
        axiom_node_free_tree(n, env);
        // Cut each element out, by text position of its start tag.
        for (size_t pos = xml.find('<', 1); pos != std::string::npos; pos = xml.find('<', pos + 1)) {
            // End tags are skipped. The search began at index 1, so the root's own start tag is
            // left alone and each mutation hits something inside it.
            if (xml[pos + 1] == '/') continue;
            size_t gt = xml.find('>', pos);
            // The name ends at the first blank or closing bracket, so attributes do not become
            // part of it and the end tag can be built from it.
            std::string tag = xml.substr(pos + 1, xml.find_first_of(" >", pos) - pos - 1);
            std::string end = "</" + tag + ">";
            size_t close = xml.find(end, gt);
            if (close == std::string::npos) continue;
            for (int variant = 0; variant < 2; ++variant) {
                // With <n:a><n:b>1</n:b></n:a> and tag n:b, variant 0 cuts the element out and
                // gives <n:a></n:a>; variant 1 renames both of its tags and gives
                // <n:a><n:bx>1</n:bx></n:a>.
                std::string mutated = variant == 0
                                          ? xml.substr(0, pos) + xml.substr(close + end.size())
                                          : xml.substr(0, pos + 1) + tag + "x" + xml.substr(pos + 1 + tag.size(), close - pos - 1 - tag.size()) +
                                                "</" + tag + "x>" + xml.substr(close + end.size());
                axiom_node_t* doc = parse_xml(env, mutated);
                // The end tag found is the first one after the start tag. If an element holds
                // another of the same name, that is the inner one, the mutated text is no longer
                // well formed, and there is no tree to read.
                if (!doc) continue;
                void* back = e.create(env);
                axiom_node_t* cur = doc;
                // The status is ignored because both outcomes are allowed. What counts is that the
                // object can be freed after either one, even when it was only partly filled.
                e.deserialize(back, env, &cur, nullptr, AXIS2_FALSE);
                e.free_fn(back, env);
                axiom_node_free_tree(doc, env);
                ++runs;
            }
        }
    }
    // A floor on the work done: if the search matched nothing or the parser turned every text
    // down, the loops would otherwise pass without having read a message.
    EXPECT_GT(runs, 1000);
}

}  // namespace
