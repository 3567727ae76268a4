// The statistics builders and the DRS result builder, whose results the operations never give in
// this system: each case written as the response that carries it and checked against the schema,
// or refused as the conversion fault that says why.
#include "adb_vasa.h"
#include "ws2vasa_base_profile.h"
#include "ws2vasa_statistics_profile.h"
#include "ws2vasa_test_support.h"

namespace {

// A test hands values to a builder, checks the outcome, and on success puts the result into the
// matching response object, which written() turns into XML. has() and count() then look for
// fragments in that text.
class StatisticsBuilders : public wst::SchemaTest {
protected:
    static bool has(const std::string &xml, const std::string &part) { return xml.find(part) != std::string::npos; }
    static size_t count(const std::string &xml, const std::string &part) {
        // An element such as entityId counts twice under "entityId>", once for its start tag and
        // once for its end tag, so two elements give 4.
        size_t n = 0;
        for (size_t at = xml.find(part); at != std::string::npos; at = xml.find(part, at + 1)) ++n;
        return n;
    }
    static std::string conversion(const char *detail) {
        return std::string("ADB conversion error. Details: ") + detail;
    }
    // "" after success (the response written), else the fault's message with kind and id checked.
    static std::string refusal(bool built, const Vasa_VASAFault &fault) {
        if (built) return "";
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        return fault.getMessage();
    }

    wst::Env env;
};

// type is an int so that a case can pass numbers the builder has to refuse, such as 5. The
// defaults are accepted values, which lets a case change one thing.
Vasa_BackingStoragePool pool(int type, int64_t capacity = 2048, int64_t used = 512, const char *id = "pool-1") {
    Vasa_BackingStoragePool p;
    p.uniqueId = id;
    p.type = static_cast<Vasa_BackingStoragePoolTypeEnum>(type);
    p.capacityInMB = capacity;
    p.usedSpaceInMB = used;
    return p;
}

TEST_F(StatisticsBuilders, BackingStoragePools) {
    const std::string invalidType = conversion("Invalid BackingStoragePoolTypeEnum value");
    const std::string nil = conversion("Nil value is found in non-nillable property");
    struct Case {
        const char *what;
        Vasa_BackingStoragePool pool;
        std::string refused;  // "" written
        const char *part;
    };
    // Types 2 to 4 are written; 0 and 1, though named in the string table, and 5 are refused. For
    // the sizes, -1 counts as a missing value and is refused, while 0 is a real size and is
    // written.
    const Case cases[] = {
        {"thin", pool(2), "", "type>ThinProvisioningPool</"},
        {"dedup", pool(3), "", "type>DeduplicationPool</"},
        {"thin and dedup", pool(4), "", "type>ThinAndDeduplicationCombinedPool</"},
        {"undefined", pool(0), invalidType, nullptr},
        {"unknown", pool(1), invalidType, nullptr},
        {"beyond", pool(5), invalidType, nullptr},
        {"no capacity", pool(2, -1), nil, nullptr},
        {"no used space", pool(2, 2048, -1), nil, nullptr},
        {"zero sizes", pool(2, 0, 0), "", "capacityInMB>0</"},
        {"no id", pool(3, 10, 5, ""), "", "usedSpaceInMB>5</"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        axutil_array_list_t *list = nullptr;
        Vasa_VASAFault fault;
        // A good pool goes first, so a refusal has to drop a usable entry along with the bad one.
        const bool built = ws2cpp_create_adbBkStoragePoolList(env, {pool(2), c.pool}, &list, fault);
        ASSERT_EQ(refusal(built, fault), c.refused);
        if (!built) {
            EXPECT_EQ(list, nullptr) << "no partial list";
            continue;
        }
        const std::string xml =
            written(env, adb_queryBackingStoragePoolsResponse_create_with_values(env, list),
                    adb_queryBackingStoragePoolsResponse_serialize, adb_queryBackingStoragePoolsResponse_free);
        EXPECT_TRUE(has(xml, c.part)) << xml;
        EXPECT_EQ(has(xml, "uniqueIdentifier>pool-1<"), true) << xml;
        // Two pools with ids give four tags; in the "no id" case the first pool alone gives two.
        // That first pool is also why pool-1 is found in each written case.
        EXPECT_EQ(count(xml, "uniqueIdentifier>"), c.pool.uniqueId.empty() ? 2u : 4u) << "an empty id left out";
    }
    std::string text;
    Vasa_VASAFault fault;
    EXPECT_TRUE(ws2cpp_get_backingStoragePoolTypeEnumStr(POOL_THINPV, text, fault));
    EXPECT_EQ(text, POOL_TYPE_ENUM_STRING[POOL_THINPV]);
    EXPECT_STREQ(POOL_TYPE_ENUM_STRING[POOL_UNDEFINED], "Undefined");
    EXPECT_STREQ(POOL_TYPE_ENUM_STRING[POOL_UNKNOWN], "Unknown");
    axutil_array_list_t *none = nullptr;
    // No pools is a success without a list. A null list therefore does not mean a refusal; the
    // return value tells the two apart.
    EXPECT_TRUE(ws2cpp_create_adbBkStoragePoolList(env, {}, &none, fault));
    EXPECT_EQ(none, nullptr);
}

Vasa_ArrayStatisticsManifest manifest() {
    Vasa_CounterInfo counter;
    counter.counterId = 3;
    // The pairs are given with unit before scope, the reverse of the name order checked in the
    // output. The empty value of scope must not make its pair disappear.
    counter.nameValue = {{"unit", "ms"}, {"scope", ""}};
    Vasa_EntityStatisticsManifest entity;
    entity.entityTypeName = STORAGE_LUN;
    entity.counterInfo = {counter};
    entity.pollingInterval = 60;
    entity.maxRetrievalSize = 10;
    Vasa_ArrayStatisticsManifest m;
    m.arrayId = "4949:array:4949";
    m.entityStatsManifest = {entity};
    return m;
}

TEST_F(StatisticsBuilders, StatisticsManifests) {
    const std::string nil = conversion("Nil value is found in non-nillable property");
    struct Case {
        const char *what;
        // A change to a fresh valid manifest rather than a full value, so a case shows just what
        // makes it differ. Lambdas without captures convert to this plain function pointer.
        void (*change)(Vasa_ArrayStatisticsManifest &);
        std::string refused;
    };
    // The message depends on what is missing: no entity manifest, no counters and a counter id of
    // -1 have three different wordings, and the comparison is exact. A missing array id or an
    // empty pair list is no fault.
    const Case cases[] = {
        {"whole", [](Vasa_ArrayStatisticsManifest &) {}, ""},
        {"no array id", [](Vasa_ArrayStatisticsManifest &m) { m.arrayId.clear(); }, ""},
        {"a counter without pairs",
         [](Vasa_ArrayStatisticsManifest &m) { m.entityStatsManifest[0].counterInfo[0].nameValue.clear(); }, ""},
        {"no entity manifest", [](Vasa_ArrayStatisticsManifest &m) { m.entityStatsManifest.clear(); },
         conversion("Nil for non-nillable property")},
        {"a manifest without counters",
         [](Vasa_ArrayStatisticsManifest &m) { m.entityStatsManifest[0].counterInfo.clear(); }, nil},
        {"retrieval size 0", [](Vasa_ArrayStatisticsManifest &m) { m.entityStatsManifest[0].maxRetrievalSize = 0; },
         nil},
        {"polling interval -1", [](Vasa_ArrayStatisticsManifest &m) { m.entityStatsManifest[0].pollingInterval = -1; },
         nil},
        {"counter id -1",
         [](Vasa_ArrayStatisticsManifest &m) { m.entityStatsManifest[0].counterInfo[0].counterId = -1; },
         conversion("Nil value is found in non-nillable property counterId")},
        {"entity type unknown",
         [](Vasa_ArrayStatisticsManifest &m) { m.entityStatsManifest[0].entityTypeName = ENTITY_UNKNOWN; },
         "Error has occurred. Details: Storage fault : Details: Invalid EntityType enum"},
        {"a second entity manifest bad",
         [](Vasa_ArrayStatisticsManifest &m) {
             // The copy is emptied and the original keeps its counter, so the bad entry comes
             // second within one array.
             m.entityStatsManifest.push_back(m.entityStatsManifest[0]);
             m.entityStatsManifest[1].counterInfo.clear();
         },
         nil},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew in each turn, so the change of one case does not carry over to the next.
        Vasa_ArrayStatisticsManifest m = manifest();
        c.change(m);
        axutil_array_list_t *list = nullptr;
        Vasa_VASAFault fault;
        const bool built = ws2cpp_create_adbRetArrStatsMnfstList(env, {manifest(), m}, &list, fault);
        ASSERT_EQ(refusal(built, fault), c.refused);
        if (!built) {
            EXPECT_EQ(list, nullptr) << "no partial list";
            continue;
        }
        const std::string xml =
            written(env, adb_queryAssociatedStatisticsManifestForArrayResponse_create_with_values(env, list),
                    adb_queryAssociatedStatisticsManifestForArrayResponse_serialize,
                    adb_queryAssociatedStatisticsManifestForArrayResponse_free);
        EXPECT_TRUE(has(xml, "entityTypeName>StorageLun</")) << xml;
        EXPECT_TRUE(has(xml, "counterId>3</")) << xml;
        EXPECT_TRUE(has(xml, "pollingInterval>60</")) << xml;
        EXPECT_TRUE(has(xml, "maxRetrievalSize>10</")) << xml;
        EXPECT_LT(xml.find("scope"), xml.find("unit")) << "pairs in name order";
    }
}

TEST_F(StatisticsBuilders, AssociatedStatisticsGoOutAsTheyAre) {
    axutil_array_list_t *list = nullptr;
    Vasa_VASAFault fault;
    // The second entry is empty in both fields and is still accepted, with no check for missing
    // values as in the other builders.
    ASSERT_TRUE(ws2cpp_create_adbAssociatedStatsList(env, {{"4949:vv:60002AC0", "iops=10"}, {"", ""}}, &list, fault));
    const std::string xml = written(env, adb_queryAssociatedStatisticsForEntityResponse_create_with_values(env, list),
                                    adb_queryAssociatedStatisticsForEntityResponse_serialize,
                                    adb_queryAssociatedStatisticsForEntityResponse_free);
    EXPECT_TRUE(has(xml, "statisticsString>iops=10</")) << xml;
    // Two entries with a start and an end tag each: the empty entity id is written as an element,
    // unlike the empty pool id.
    EXPECT_EQ(count(xml, "entityId>"), 4u) << xml;
}

TEST_F(StatisticsBuilders, DrsResults) {
    Vasa_VASAFault fault;
    adb_StorageDrsMigrationCapabilityResult_t *object = nullptr;
    ASSERT_TRUE(ws2cpp_create_adbStorageDrsMigCapResult(env, {}, &object, fault));
    EXPECT_EQ(object, nullptr) << "no set: no object";
    ASSERT_TRUE(ws2cpp_create_adbStorageDrsMigCapResult(env, {{{"a", "b"}}, {{"c"}}}, &object, fault));
    const std::string xml =
        written(env, adb_queryDrsMigrationCapabilityForPerformanceExResponse_create_with_values(env, object),
                adb_queryDrsMigrationCapabilityForPerformanceExResponse_serialize,
                adb_queryDrsMigrationCapabilityForPerformanceExResponse_free);
    EXPECT_EQ(count(xml, "nonRecommendedEntitySet>"), 4u) << xml;
    EXPECT_LT(xml.find(">a<"), xml.find(">c<")) << xml;
    // object still points at the result already handed to the response. It is reset so that the
    // null check at the end proves the refused call set nothing.
    object = nullptr;
    // An empty list of sets was fine above, but an empty set inside a list is refused, and the
    // good set before it is not returned either.
    EXPECT_FALSE(ws2cpp_create_adbStorageDrsMigCapResult(env, {{{"a"}}, {}}, &object, fault));
    // The message here reads "Nil value found", without the "is" of the pool and manifest
    // messages; the texts are compared exactly.
    EXPECT_EQ(refusal(false, fault), conversion("Nil value found in non-nillable property entityId"));
    EXPECT_EQ(object, nullptr);
}

}  // namespace
