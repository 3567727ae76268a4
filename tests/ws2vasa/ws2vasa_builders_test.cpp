// Builders of the small response types: task records, name/value pairs, date-times, string lists,
// association objects and entities, events, written as the responses that carry them and checked against
// the schema; and the release of what the data model leaves to its holder.
#include <cstdlib>
#include <ctime>

#include "adb_vasa.h"
#include "vasa_common_objs.h"
#include "ws2vasa_base_profile.h"
#include "ws2vasa_common.h"
#include "ws2vasa_test_support.h"

namespace {

// The tests here share one path: fill a data model record, let a ws2cpp_create_adb builder turn it
// into a binding object, put that object into a response that can carry it, and search the XML
// that written() returns. Once an object is in a response it is not freed on its own, because the
// response's free function is handed to written(). Objects that never reach a response are freed
// by the test.
class Builders : public wst::SchemaTest {
protected:
    // Response is deduced from all three arguments, so a serializer or free function of another
    // type does not compile. The qualified call in the body is needed because this member hides
    // the inherited one of the same name.
    template <class Response>
    std::string written(Response *response, axiom_node_t *(*serialize)(Response *, const axutil_env_t *, axiom_node_t *,
                                                                      axiom_element_t *, int, axutil_hash_t *, int *),
                        axis2_status_t (*free_response)(Response *, const axutil_env_t *)) {
        return SchemaTest::written(env, response, serialize, free_response);
    }
    // Plain substring search. Patterns leave out the namespace prefix, so "name></" finds an empty
    // name element under whatever prefix, but it would also match a longer element name with the
    // same ending.
    bool has(const std::string &xml, const std::string &part) { return xml.find(part) != std::string::npos; }

    wst::Env env;
};

// A builder that refused its record: no object, the conversion fault, and the details it gives
// unless `details` is empty.
void expect_refused(const void *object, const Vasa_VASAFault &fault, const char *details, const std::string &what) {
    // Written with EXPECT so that one failing case in a table reports itself through `what` and
    // the remaining cases still run. The null check relies on the caller having set its pointer to
    // null before the build.
    EXPECT_EQ(object, nullptr) << what;
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT) << what;
    EXPECT_EQ(fault.getMessageId(), "CE0009") << what;
    if (*details) {
        EXPECT_EQ(fault.getMessage(), std::string("ADB conversion error. Details: ") + details) << what;
    }
}

// A record that builds as it stands, so that a case which changes one field shows the effect of
// that field. The start, 1700000000, is 2023-11-14T22:13:20Z and the estimate is 60 seconds later.
Vasa_TaskInfo finished_task() {
    Vasa_TaskInfo t;
    t.arrayId = "ARRAY-1";
    t.name = "activateProviderEx";
    t.taskId = "ARRAY-1:ph:7";
    t.progress = 100;
    t.startTime = 1700000000;
    t.estimatedTimeToComplete = 1700000060;
    t.taskState = TASK_SUCCESS;
    return t;
}

TEST_F(Builders, TaskRecordRules) {
    // A change is a plain function pointer, which the lambdas convert to because they capture
    // nothing.
    struct Case {
        const char *what;
        void (*change)(Vasa_TaskInfo &);
        const char *fault;  // null: built
    };
    // Progress 0 is a value while -1 means absent, and a time of 0 means absent too; absent ones
    // are refused because the schema requires them. Of the states, undefined, unknown and a number
    // outside the enum are refused alike. Empty texts are no reason for refusal.
    const Case cases[] = {
        {"finished", [](Vasa_TaskInfo &) {}, nullptr},
        {"progress 0", [](Vasa_TaskInfo &t) { t.progress = 0; }, nullptr},
        {"progress -1 with both times", [](Vasa_TaskInfo &t) { t.progress = -1; },
         "Nil value found in non-nillable property"},
        {"no start time", [](Vasa_TaskInfo &t) { t.startTime = 0; }, "Nil value found in non-nillable property"},
        {"no estimate", [](Vasa_TaskInfo &t) { t.estimatedTimeToComplete = 0; },
         "Nil value found in non-nillable property"},
        {"state undefined", [](Vasa_TaskInfo &t) { t.taskState = TASK_UNDEFINED; }, "Invalid TaskState enum"},
        {"state unknown", [](Vasa_TaskInfo &t) { t.taskState = TASK_UNKNOWN; }, "Invalid TaskState enum"},
        {"state beyond", [](Vasa_TaskInfo &t) { t.taskState = static_cast<Vasa_TaskStateEnum>(6); },
         "Invalid TaskState enum"},
        {"running", [](Vasa_TaskInfo &t) { t.taskState = TASK_RUNNING; }, nullptr},
        {"empty texts", [](Vasa_TaskInfo &t) { t.arrayId = t.name = t.taskId = ""; }, nullptr},
    };
    for (const Case &c : cases) {
        Vasa_TaskInfo task = finished_task();
        c.change(task);
        // Declared inside the loop with a null start, so a refused case cannot see the object of
        // an earlier one.
        adb_TaskInfo_t *object = nullptr;
        Vasa_VASAFault fault;
        const bool built = ws2cpp_create_adbTaskInfo(env, task, &object, fault);
        EXPECT_EQ(built, c.fault == nullptr) << c.what;
        if (!built) {
            expect_refused(object, fault, c.fault, c.what);
            // A refused record leaves no object, so there is nothing to write or to free.
            continue;
        }
        // Carried in this response because its content is a single task record, which lets the
        // schema check the record in place.
        const std::string xml = written(adb_activateProviderExResponse_create_with_values(env, object),
                                        adb_activateProviderExResponse_serialize, adb_activateProviderExResponse_free);
        ASSERT_FALSE(xml.empty()) << c.what;
        // The expected texts follow from the base record: 1700000000 gives 22:13:20 and the
        // estimate, 60 seconds more, gives 22:14:20. The built cases do not touch the times, so
        // both hold for each of them.
        EXPECT_TRUE(has(xml, "startTime>2023-11-14T22:13:20.000Z</")) << xml;
        EXPECT_TRUE(has(xml, "estimatedTimeToComplete>2023-11-14T22:14:20.000Z</")) << xml;
        EXPECT_FALSE(has(xml, "error")) << xml;
        EXPECT_FALSE(has(xml, "result")) << xml;
        // The three empty texts are treated differently: arrayId disappears, while name and taskId
        // are still written as empty elements. One common rule for empty texts would break one
        // side or the other.
        if (task.arrayId.empty()) {
            EXPECT_FALSE(has(xml, "arrayId")) << xml;
            EXPECT_TRUE(has(xml, "name></")) << xml;
            EXPECT_TRUE(has(xml, "taskId></")) << xml;
        } else {
            EXPECT_TRUE(has(xml, "arrayId>ARRAY-1</")) << xml;
        }
    }
}

TEST_F(Builders, TaskErrorAndResultNeverGoOut) {
    Vasa_TaskInfo task = finished_task();
    task.dataType = TYPE_STRING;
    // A result on the heap, owned by the task and not by the object built from it. Its text starts
    // with "naa.", which occurs nowhere else in the record, so finding that in the XML would mean
    // the result was sent.
    task.result = new std::string("naa.60002ac0000000000000000000012345");
    adb_TaskInfo_t *object = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_adbTaskInfo(env, task, &object, fault));
    const std::string xml = written(adb_activateProviderExResponse_create_with_values(env, object),
                                    adb_activateProviderExResponse_serialize, adb_activateProviderExResponse_free);
    EXPECT_FALSE(has(xml, "naa.")) << xml;
    // The response with the built object is already gone here, and the result is still the task's
    // to release. The pointer is reset to null as well.
    ws2cpp_free_taskInfo(task);
    EXPECT_EQ(task.result, nullptr);
}

TEST_F(Builders, NameValuePairsInNameOrderWithAnEmptyValuePresent) {
    axutil_array_list_t *list = nullptr;
    Vasa_VASAFault fault;
    // The pairs are given as b, then a, so that finding a first shows the sorting by name and not
    // the input order.
    ASSERT_TRUE(ws2cpp_create_adbNameValuePairList(env, {{"b", "two"}, {"a", ""}}, &list, fault));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(axutil_array_list_size(list, env), 2);
    auto *first = static_cast<adb_NameValuePair_t *>(axutil_array_list_get(list, env, 0));
    EXPECT_STREQ(adb_NameValuePair_get_parameterName(first, env), "a");
    // An empty value is an empty string in the object, not null. A null would mean an absent
    // element, and the written text below has to contain parameterValue.
    EXPECT_STREQ(adb_NameValuePair_get_parameterValue(first, env), "");
    // Written as a StorageFault's parameters, which the schema checks.
    adb_StorageFaultE12_t *element =
        adb_StorageFaultE12_create_with_values(env, adb_StorageFault_create_with_values(env, nullptr, "E0003", list));
    const std::string xml = written(element, adb_StorageFaultE12_serialize, adb_StorageFaultE12_free);
    const size_t a = xml.find("parameterName>a</");
    const size_t b = xml.find("parameterName>b</");
    ASSERT_NE(a, std::string::npos) << xml;
    ASSERT_NE(b, std::string::npos) << xml;
    EXPECT_LT(a, b);
    // The stretch from the name a to the name b holds just the first pair's value, so an empty
    // value elsewhere cannot satisfy the check.
    const std::string after_a = xml.substr(a, b - a);
    EXPECT_TRUE(has(after_a, "parameterValue></")) << after_a;

    // No pairs is a success that gives no list rather than an empty one, so callers have to accept
    // null after a true return.
    axutil_array_list_t *none = nullptr;
    EXPECT_TRUE(ws2cpp_create_adbNameValuePairList(env, {}, &none, fault));
    EXPECT_EQ(none, nullptr);
}

TEST_F(Builders, NameValuePairsReadFromARequest) {
    std::map<std::string, std::string> pairs;
    Vasa_VASAFault fault;
    struct In {
        // Either text may be null in what the binding read. The third entry repeats the name k to
        // show which value stays.
        const char *name;
        const char *value;
    } in[] = {{"k", "first"}, {nullptr, "no name"}, {"k", "later"}, {"v", nullptr}};
    for (const In &i : in) {
        adb_NameValuePair_t *pair = adb_NameValuePair_create_with_values(env, i.name, i.value);
        EXPECT_TRUE(ws2cpp_set_vasa_nameValuePair(env, pair, pairs, fault));
        // Freed before the map is compared: the map holds its own strings and does not depend on
        // the pair.
        adb_NameValuePair_free(pair, env);
    }
    // Four pairs leave three entries. The later k replaces the first, the missing name becomes an
    // empty key, and the missing value becomes an empty text.
    EXPECT_EQ(pairs, (std::map<std::string, std::string>{{"", "no name"}, {"k", "later"}, {"v", ""}}));
}

// Date-times go out in UTC, whatever the process's zone, and read back to the same second; a
// text with another offset is read as the instant it names.
class DateTimes : public Builders {
protected:
    // The value is copied into a string because the pointer from getenv may no longer hold once
    // setenv has changed the variable. The flag is kept apart since an unset TZ and an empty one
    // are different settings.
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        had_ = tz != nullptr;
    }
    // Puts the zone back for the tests that follow in the same process. The variable alone is not
    // enough: tzset makes the C library take up the restored value.
    void TearDown() override {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        Builders::TearDown();
    }
    // Changes the zone of the whole process, so these tests depend on TearDown and cannot share
    // the process with threads that read the local time or the environment.
    static void zone(const char *tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string text_of(time_t seconds) {
        axutil_date_time_t *dt = nullptr;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_create_adbDateTime(env, seconds, &dt, fault));
        if (!dt) return "";
        // The text comes from the environment's allocator, so it is copied and then given back
        // through the same allocator, not with free or delete.
        axis2_char_t *text = axutil_date_time_serialize_date_time(dt, env);
        std::string out = text;
        AXIS2_FREE(env.env->allocator, text);
        axutil_date_time_free(dt, env);
        return out;
    }
    // Parses a text with the library and converts the result with the function under test. The
    // fraction of a second has no place in time_t.
    time_t read(const std::string &text) {
        axutil_date_time_t *dt = axutil_date_time_create(env);
        EXPECT_EQ(axutil_date_time_deserialize_date_time(dt, env, text.c_str()), AXIS2_SUCCESS) << text;
        time_t seconds = ws2cpp_get_vasa_time(env, dt);
        axutil_date_time_free(dt, env);
        return seconds;
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(DateTimes, RoundTripsInAnyZone) {
    // In this notation the sign counts westward: XYZ-05:30 is five and a half hours ahead of UTC
    // and ABC+10 ten hours behind. The last zone has summer time from the second Sunday in March
    // to the first in November. A conversion through local time would go wrong in at least one of
    // them.
    for (const char *tz : {"UTC0", "XYZ-05:30", "ABC+10", "EST5EDT,M3.2.0,M11.1.0"}) {
        zone(tz);
        EXPECT_EQ(text_of(0), "1970-01-01T00:00:00.000Z") << tz;
        EXPECT_EQ(text_of(1700000000), "2023-11-14T22:13:20.000Z") << tz;
        EXPECT_EQ(text_of(1720000000), "2024-07-03T09:46:40.000Z") << tz;  // summer time where there is one
        // The edges: the epoch and the second after it, the last second of the first day, the leap
        // day 2000-02-29, 2147483648 as the first value beyond a signed 32-bit count, and the
        // start of 2100.
        for (time_t t : {time_t(0), time_t(1), time_t(86399), time_t(951782400), time_t(1700000000),
                         time_t(2147483648LL), time_t(4102444800LL)})
            EXPECT_EQ(read(text_of(t)), t) << tz << " " << t;
        // The same instant in several spellings. 23:13:20 at +01:00 is 22:13:20 UTC. The next line
        // is 17:13:20 plus five hours, with its quarter second dropped. The third is on the
        // following day, and taking off 5:30 leads back to the 14th.
        EXPECT_EQ(read("2023-11-14T23:13:20+01:00"), 1700000000) << tz;
        EXPECT_EQ(read("2023-11-14T17:13:20.250-05:00"), 1700000000) << tz;
        EXPECT_EQ(read("2023-11-15T03:43:20+05:30"), 1700000000) << tz;
        EXPECT_EQ(read("2023-11-14T22:13:20"), 1700000000) << tz;  // no zone: UTC
    }
    // A missing date-time reads as 0, the same value that the builders take as an absent time.
    EXPECT_EQ(ws2cpp_get_vasa_time(env, nullptr), 0);
}

TEST_F(Builders, ListOfStrings) {
    axutil_array_list_t *list = nullptr;
    Vasa_VASAFault fault;
    // An empty input succeeds without a list, as with the name/value pairs.
    EXPECT_TRUE(ws2cpp_create_adbListOfStrings(env, {}, &list, fault));
    EXPECT_EQ(list, nullptr);
    // A plain text, an empty one and one with reserved characters. The empty string keeps its
    // place as an empty return element, so the number of returns equals the number of strings.
    ASSERT_TRUE(ws2cpp_create_adbListOfStrings(env, {"-----BEGIN CERTIFICATE-----", "", "b&<"}, &list, fault));
    const std::string xml = written(adb_queryCACertificatesResponse_create_with_values(env, list),
                                    adb_queryCACertificatesResponse_serialize, adb_queryCACertificatesResponse_free);
    EXPECT_TRUE(has(xml, "return>-----BEGIN CERTIFICATE-----</")) << xml;
    EXPECT_TRUE(has(xml, "return></")) << xml;
    EXPECT_TRUE(has(xml, "return>b&amp;&lt;</")) << xml;
}

TEST_F(Builders, AssociationsLeaveOutAnEmptySide) {
    std::vector<Vasa_VasaAssociationObject> associations(2);
    associations[0].entityId = {{"ARRAY-1:fcp:20210002AC012345"}};
    // An id in the middle is empty while its neighbours are not; both neighbours have to appear in
    // the answer, so the empty one must not end the list.
    associations[0].associatedId = {{"ARRAY-1:vv:60002AC1"}, {""}, {"ARRAY-1:vv:60002AC2"}};
    associations[1].entityId = {{"ARRAY-1:fcp:20210002AC054321"}};
    axutil_array_list_t *list = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_adbVasaAssociationObjList(env, associations, &list, fault));
    // Stops the test on a wrong size, because the next step takes the entry at index 1.
    ASSERT_EQ(axutil_array_list_size(list, env), 2);
    auto *second = static_cast<adb_VasaAssociationObject_t *>(axutil_array_list_get(list, env, 1));
    // The second association has only an entity. Its other side is null in the object rather than
    // an empty list.
    EXPECT_EQ(adb_VasaAssociationObject_get_associatedId(second, env), nullptr);
    const std::string xml =
        written(adb_queryAssociatedLunsForPortResponse_create_with_values(env, list),
                adb_queryAssociatedLunsForPortResponse_serialize, adb_queryAssociatedLunsForPortResponse_free);
    EXPECT_TRUE(has(xml, ">ARRAY-1:vv:60002AC1</")) << xml;
    EXPECT_TRUE(has(xml, ">ARRAY-1:vv:60002AC2</")) << xml;
    EXPECT_TRUE(has(xml, ">ARRAY-1:fcp:20210002AC054321</")) << xml;

    axutil_array_list_t *none = nullptr;
    EXPECT_TRUE(ws2cpp_create_adbVasaAssociationObjList(env, {}, &none, fault));
    EXPECT_EQ(none, nullptr);
    adb_BaseStorageEntity_t *entity = nullptr;
    // An empty id does not make the builder fail. The entity exists and its identifier is simply
    // not set, which the getter shows as null.
    ASSERT_TRUE(ws2cpp_create_adbBaseStorageEntity(env, {""}, &entity, fault));
    EXPECT_EQ(adb_BaseStorageEntity_get_uniqueIdentifier(entity, env), nullptr);
    // No response carries this entity, so it is released directly.
    adb_BaseStorageEntity_free(entity, env);
}

TEST(Release, ProfilesAndBatchResultsLetGoOfTheirValues) {
    // Builds the full depth of a profile: one sub-profile, two capabilities, one constraint in
    // each and two properties in each constraint, so four values have to be released. A release
    // that handled only the first entry at some level would leave some behind.
    auto profile_with_values = [] {
        Vasa_StorageProfile profile;
        profile.constraints.subProfiles.resize(1);
        profile.constraints.subProfiles[0].capability.resize(2);
        for (Vasa_CapabilityInstance &c : profile.constraints.subProfiles[0].capability) {
            c.constraint.resize(1);
            c.constraint[0].propertyInstance.resize(2);
            for (Vasa_PropertyInstance &p : c.constraint[0].propertyInstance) p.value = wst::str("gold");
        }
        return profile;
    };
    Vasa_StorageProfile profile = profile_with_values();
    ws2cpp_free_storageProfile(profile);
    // The single release clears the values but keeps the structure around them, so the walk is
    // still possible and each data pointer can be checked. The list form further down empties its
    // vector too.
    for (const Vasa_CapabilityInstance &c : profile.constraints.subProfiles[0].capability) {
        ASSERT_EQ(c.constraint[0].propertyInstance.size(), 2u);  // the lists stay
        for (const Vasa_PropertyInstance &p : c.constraint[0].propertyInstance) EXPECT_EQ(p.value.data, nullptr);
    }
    std::vector<Vasa_StorageProfile> profiles{profile_with_values(), profile_with_values()};
    ws2cpp_free_storageProfileLst(profiles);  // the leak checker sees what stays behind
    EXPECT_TRUE(profiles.empty());

    // The first status has no error at all and the second has one, so the release meets both an
    // empty error list and one with something to free.
    std::vector<Vasa_BatchReturnStatus> statuses(2);
    statuses[1].errorRes.error.push_back(wst::not_found("no such VVol"));
    // The vector is changed inside the lambda, which captures it by reference, so the check after
    // it sees the emptied list.
    const std::string logged = wst::logged_by([&] { ws2cpp_free_batchReturnStatusList(statuses); });
    EXPECT_TRUE(statuses.empty());
    EXPECT_NE(logged.find("ws2cpp_free_batchReturnStatusList ENTER ========"), std::string::npos);
    EXPECT_NE(logged.find("ws2cpp_free_batchReturnStatusList EXIT ========"), std::string::npos);

    // A single value released on its own also ends with a null data pointer, like the values
    // inside a profile.
    Vasa_AnyType value = wst::int64(7);
    ws2cpp_free_anyType(value);
    EXPECT_EQ(value.data, nullptr);
}

// An event that builds as it stands. It sets no arrayId and no parameters, which is why the table
// test can expect neither in the XML.
Vasa_StorageEvent licence_event() {
    Vasa_StorageEvent e;
    e.eventId = 7;
    e.eventType = SYSTEM;
    e.eventObjType = STORAGE_ARRAY;
    e.eventConfigType = UPDATE;
    e.eventTimeStampSec = 1700000000;
    e.objectId = "5757:array:5757";
    e.messageId = "BrisenEvent10000008";
    return e;
}

TEST_F(Builders, StorageEventRules) {
    struct Case {
        const char *what;
        void (*change)(Vasa_StorageEvent &);
        const char *fault;  // null: built
    };
    // An empty fault text still means refused, but without comparing the message; the two entity
    // cases use it. The last case is built: an id of -1, a time of 0 and empty texts count as
    // absent, not as errors.
    const Case cases[] = {
        {"licence", [](Vasa_StorageEvent &) {}, nullptr},
        {"type unknown", [](Vasa_StorageEvent &e) { e.eventType = EVENT_TYPE_UNKNOWN; }, "Invalid EventType enum"},
        {"type undefined", [](Vasa_StorageEvent &e) { e.eventType = EVENT_TYPE_UNDEFINED; }, "Invalid EventType enum"},
        {"config unknown", [](Vasa_StorageEvent &e) { e.eventConfigType = EVENT_CONFIG_UNKNOWN; },
         "Invalid EventConfigType enum"},
        {"entity 17", [](Vasa_StorageEvent &e) { e.eventObjType = static_cast<Vasa_EntityTypeEnum>(17); }, ""},
        {"entity unknown", [](Vasa_StorageEvent &e) { e.eventObjType = ENTITY_UNKNOWN; }, ""},
        {"absent id, time and texts",
         [](Vasa_StorageEvent &e) {
             e.eventId = -1;
             e.eventTimeStampSec = 0;
             e.objectId = e.messageId = "";
         },
         nullptr},
    };
    for (const Case &c : cases) {
        Vasa_StorageEvent event = licence_event();
        c.change(event);
        adb_StorageEvent_t *object = nullptr;
        Vasa_VASAFault fault;
        const bool built = ws2cpp_create_adbStorageEvent(env, event, &object, fault);
        EXPECT_EQ(built, c.fault == nullptr) << c.what;
        if (!built) {
            expect_refused(object, fault, c.fault, c.what);
            continue;
        }
        // The response carries a list of events, so the single object is wrapped in one. From
        // there on it is released together with the response.
        axutil_array_list_t *list = axutil_array_list_create(env, 1);
        axutil_array_list_add(list, env, object);
        const std::string xml = written(adb_getEventsResponse_create_with_values(env, list),
                                        adb_getEventsResponse_serialize, adb_getEventsResponse_free);
        // None of the built cases changes the two types or the kind of object, so these three
        // names are expected each time.
        EXPECT_TRUE(has(xml, "System")) << xml;
        EXPECT_TRUE(has(xml, "Update")) << xml;
        EXPECT_TRUE(has(xml, "StorageArray")) << xml;
        EXPECT_FALSE(has(xml, "arrayId>")) << xml;
        EXPECT_FALSE(has(xml, "parameterList")) << xml;
        // An absent id or time writes no element at all. For the object id only the base record's
        // value is ruled out, so this check holds whether an empty element is written or none.
        if (event.eventId == -1) {
            EXPECT_FALSE(has(xml, "eventId")) << xml;
            EXPECT_FALSE(has(xml, "eventTimeStamp")) << xml;
            EXPECT_FALSE(has(xml, "objectId>5757")) << xml;
        } else {
            EXPECT_TRUE(has(xml, "eventId>7<")) << xml;
            EXPECT_TRUE(has(xml, "2023-11-14T22:13:20")) << xml;
            EXPECT_TRUE(has(xml, "BrisenEvent10000008")) << xml;
        }
    }
}

TEST_F(Builders, StorageEventParametersInNameOrder) {
    Vasa_StorageEvent event = licence_event();
    // Given in reverse, zeta first. Upper case letters come before lower case ones in byte order,
    // so BrisenEventMsg has to be written first.
    event.parameterList = {{"zeta", "last"}, {"BrisenEventMsg", "{StorageArray:5757:array:5757}-License changed"}};
    // Two events, of which only the first has parameters, so the names found below can come from
    // that one alone.
    std::vector<Vasa_StorageEvent> events = {event, licence_event()};
    axutil_array_list_t *list = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_adbStorageEventList(env, events, &list, fault)) << fault.getMessage();
    ASSERT_EQ(axutil_array_list_size(list, env), 2);
    const std::string xml = written(adb_getEventsResponse_create_with_values(env, list),
                                    adb_getEventsResponse_serialize, adb_getEventsResponse_free);
    const size_t first = xml.find("BrisenEventMsg"), second = xml.find("zeta");
    ASSERT_NE(first, std::string::npos) << xml;
    ASSERT_NE(second, std::string::npos) << xml;
    EXPECT_LT(first, second);

    axutil_array_list_t *none = nullptr;
    EXPECT_TRUE(ws2cpp_create_adbStorageEventList(env, {}, &none, fault));
    EXPECT_EQ(none, nullptr);
}

}  // namespace

namespace {

// An alarm that builds as it stands. Unlike the event it does set arrayId, so that the table test
// can show that this value is not sent.
Vasa_StorageAlarm node_alarm() {
    Vasa_StorageAlarm a;
    a.arrayId = "5757";
    a.alarmId = 7;
    a.alarmType = ALARM_OBJECT;
    a.alarmTimeStampSec = 1700000000;
    a.objectId = "5757:node:2evn1";
    a.objType = STORAGE_PROCESSOR;
    a.status = RED;
    a.messageId = "BrisenAlert1a0002";
    return a;
}

TEST_F(Builders, StorageAlarmRules) {
    struct Case {
        const char *what;
        void (*change)(Vasa_StorageAlarm &);
        const char *fault;  // null: built
    };
    // The same pattern as for events: category and status must be known values, an unknown entity
    // is refused without comparing the message, and absent id, time and texts are accepted. The
    // last case is the only one with another status and a container.
    const Case cases[] = {
        {"node alarm", [](Vasa_StorageAlarm &) {}, nullptr},
        {"category absent", [](Vasa_StorageAlarm &a) { a.alarmType = ALARM_TYPE_ABSENT; }, "Invalid AlarmType enum"},
        {"category 5", [](Vasa_StorageAlarm &a) { a.alarmType = static_cast<Vasa_AlarmTypeEnum>(5); },
         "Invalid AlarmType enum"},
        {"status unknown", [](Vasa_StorageAlarm &a) { a.status = ALARM_STATUS_UNKNOWN; }, "Invalid AlarmStatus enum"},
        {"status undefined", [](Vasa_StorageAlarm &a) { a.status = ALARM_STATUS_UNDEFINED; },
         "Invalid AlarmStatus enum"},
        {"entity 17", [](Vasa_StorageAlarm &a) { a.objType = static_cast<Vasa_EntityTypeEnum>(17); }, ""},
        {"entity unknown", [](Vasa_StorageAlarm &a) { a.objType = ENTITY_UNKNOWN; }, ""},
        {"absent id, time and texts",
         [](Vasa_StorageAlarm &a) {
             a.alarmId = -1;
             a.alarmTimeStampSec = 0;
             a.objectId = a.messageId = "";
         },
         nullptr},
        {"green in a container",
         [](Vasa_StorageAlarm &a) {
             a.status = GREEN;
             a.containerId = "c-1";
         },
         nullptr},
    };
    for (const Case &c : cases) {
        Vasa_StorageAlarm alarm = node_alarm();
        c.change(alarm);
        adb_StorageAlarm_t *object = nullptr;
        Vasa_VASAFault fault;
        const bool built = ws2cpp_create_adbStorageAlarm(env, alarm, &object, fault);
        EXPECT_EQ(built, c.fault == nullptr) << c.what;
        if (!built) {
            expect_refused(object, fault, c.fault, c.what);
            continue;
        }
        // Wrapped in a list for the same reason as the event, and released with the response.
        axutil_array_list_t *list = axutil_array_list_create(env, 1);
        axutil_array_list_add(list, env, object);
        const std::string xml = written(adb_getAlarmsResponse_create_with_values(env, list),
                                        adb_getAlarmsResponse_serialize, adb_getAlarmsResponse_free);
        EXPECT_TRUE(has(xml, "alarmType>Object<")) << xml;
        EXPECT_TRUE(has(xml, "objectType>StorageProcessor<")) << xml;
        // The expected colour follows the record, since one built case changes Red to Green.
        EXPECT_TRUE(has(xml, alarm.status == GREEN ? "status>Green<" : "status>Red<")) << xml;
        EXPECT_FALSE(has(xml, "arrayId")) << xml;
        // Looks for the array id as a complete element text. The object id 5757:node:2evn1 also
        // begins with these digits, but a colon follows them there, so it does not match.
        EXPECT_FALSE(has(xml, "5757<")) << xml;
        EXPECT_FALSE(has(xml, "parameterList")) << xml;
        // Compares two truth values, so it checks both directions: a container id that is set must
        // appear, and one that is empty must not.
        EXPECT_EQ(has(xml, "containerId>c-1<"), !alarm.containerId.empty()) << xml;
        // With the id at -1 the record also has no time and no texts. The two text checks rule out
        // the base record's values and do not say whether an empty element remains.
        if (alarm.alarmId == -1) {
            EXPECT_FALSE(has(xml, "alarmId")) << xml;
            EXPECT_FALSE(has(xml, "alarmTimeStamp")) << xml;
            EXPECT_FALSE(has(xml, "objectId>5757")) << xml;
            EXPECT_FALSE(has(xml, "messageId>Brisen")) << xml;
        } else {
            EXPECT_TRUE(has(xml, "alarmId>7<")) << xml;
            EXPECT_TRUE(has(xml, "alarmTimeStamp>2023-11-14T22:13:20")) << xml;
            EXPECT_TRUE(has(xml, "messageId>BrisenAlert1a0002<")) << xml;
            EXPECT_TRUE(has(xml, "objectId>5757:node:2evn1<")) << xml;
        }
    }
}

TEST_F(Builders, StorageAlarmListParametersInNameOrderAndNoListForNone) {
    Vasa_StorageAlarm alarm = node_alarm();
    // Again in reverse name order, and with a line break at the end of the message, which has to
    // pass the schema check too.
    alarm.parameterList = {{"zeta", "last"}, {"BrisenAlertMsg", "{StorageProcessor:5757:node:2evn1}-down\n"}};
    axutil_array_list_t *list = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_adbStorageAlarmList(env, {alarm, node_alarm()}, &list, fault)) << fault.getMessage();
    ASSERT_EQ(axutil_array_list_size(list, env), 2);
    const std::string xml = written(adb_getAlarmsResponse_create_with_values(env, list),
                                    adb_getAlarmsResponse_serialize, adb_getAlarmsResponse_free);
    const size_t first = xml.find("BrisenAlertMsg"), second = xml.find("zeta");
    ASSERT_NE(first, std::string::npos) << xml;
    ASSERT_NE(second, std::string::npos) << xml;
    EXPECT_LT(first, second);

    // One record that cannot be sent: no list at all.
    Vasa_StorageAlarm bad = node_alarm();
    bad.status = ALARM_STATUS_UNKNOWN;
    axutil_array_list_t *none = nullptr;
    // The first record is good and the second is not, so the builder has already converted one
    // when it fails. The caller still gets null, not a list with the part that worked, and the
    // fault carries the reason of the bad record.
    EXPECT_FALSE(ws2cpp_create_adbStorageAlarmList(env, {node_alarm(), bad}, &none, fault));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Invalid AlarmStatus enum");
    // A fresh fault, because the other one still holds the refusal just checked.
    Vasa_VASAFault clean;
    EXPECT_TRUE(ws2cpp_create_adbStorageAlarmList(env, {}, &none, clean));
    EXPECT_EQ(none, nullptr);
}

}  // namespace
