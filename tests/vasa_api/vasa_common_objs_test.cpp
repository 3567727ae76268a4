// Release helpers and entity type names. Leaks show up through LeakSanitizer in the asan build:
// every payload built here is either released by the function under test or, where the function
// must leave it alone, by the test itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "vasa_common_objs.h"
#include "vasa_paths.h"

namespace {

// All fixed paths under a scratch root with the log at FINER, so the log lines can be read back.
class LogRoot : public testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters in place, so the template has
        // to be a writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/vp-datamodel-XXXXXX";
        root_ = mkdtemp(tmpl);
        // mkdir creates one level per call, so each parent stands before its children:
        // "/etc/zizuru" needs "/etc" to exist.
        for (const char *d : {"/etc", "/etc/zizuru", "/var", "/var/log", "/var/log/qor"})
            mkdir((root_ + d).c_str(), 0755);
        // The root is set before vp_path is called, so that the level file lands in the scratch
        // tree. The temporary stream closes at the end of its statement, which puts the level on
        // disk before a test runs.
        vp_set_path_root(root_);
        std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "5\n";
    }
    void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

private:
    std::string root_;
};
// Registration happens during static initialisation, before the tests are run. googletest takes
// ownership of the object, so nothing here may delete it.
testing::Environment *const g_log_root = testing::AddGlobalTestEnvironment(new LogRoot);

// Reads the whole log afresh on each call. If the file does not exist yet, nothing is streamed in
// and the result is an empty string, so a first measurement of size 0 works too.
std::string log_text() {
    std::ifstream in(vp_path(VP_PATH_LOG_FILE));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The log lines written while `fn` ran.
template <class Fn>
std::string logged_by(Fn fn) {
    // The log's size marks where the new text begins: with 120 bytes before and 200 after, the
    // last 80 are returned. This relies on the log only growing while `fn` runs; were it shorter
    // afterwards, substr would throw.
    const size_t before = log_text().size();
    fn();
    return log_text().substr(before);
}

// A typed value owning a new payload of type T.
template <class T>
Vasa_AnyType make_value(Vasa_AnyTypeEnum tag, T payload) {
    // The tag and T are not checked against each other. The release function sees only the tag and
    // an untyped pointer, so a caller must pair them correctly or the payload is deleted as the
    // wrong type.
    Vasa_AnyType v;
    v.type = tag;
    v.data = new T(std::move(payload));
    return v;
}

// The tag is a parameter because several kinds carry a plain std::string: text, invalid argument
// and not found.
Vasa_AnyType make_string(Vasa_AnyTypeEnum tag, const std::string &text) { return make_value(tag, text); }
// The parameter's fixed-width type decides which T is deduced, and so which type is allocated; a
// bare literal passed to make_value could give another one.
Vasa_AnyType make_int(int32_t n) { return make_value(ANY_TYPE_INT, n); }
Vasa_AnyType make_long(int64_t n) { return make_value(ANY_TYPE_LONG, n); }
Vasa_AnyType make_bool(bool b) { return make_value(ANY_TYPE_BOOL, b); }

Vasa_AnyType make_storage_fault(const std::string &msg) {
    Vasa_StorageFault sf;
    sf.faultMsgId = "E0003";
    sf.nvPairLst["param0"] = msg;
    sf.exception = msg;
    return make_value(ANY_TYPE_STORAGE_FAULT, sf);
}

// The bounds become new holders of the payloads passed in. From here on the range is responsible
// for them, and the caller must not free its arguments as well.
Vasa_AnyType make_range(Vasa_AnyType min, Vasa_AnyType max) {
    Vasa_Range r;
    r.min = new Vasa_AnyType(min);
    r.max = new Vasa_AnyType(max);
    return make_value(ANY_TYPE_RANGE, r);
}

Vasa_AnyType make_set(std::vector<Vasa_AnyType> values) {
    Vasa_DiscreteSet s;
    s.set = std::move(values);
    return make_value(ANY_TYPE_SET, std::move(s));
}

TEST(EntityTypeNames, EveryValue) {
    const char *const names[] = {"Undefined", "Unknown", "StorageArray", "StorageProcessor", "StoragePort",
                                 "StorageLun", "StorageFileSystem", "StorageCapability",
                                 "StorageCapabilitySchema", "CapabilitySchema", "CapabilityProfile",
                                 "DefaultProfile", "ResourceAssociation", "StorageContainer", "StorageObject",
                                 "ProtocolEndpoint", "VirtualVolumeInfo"};
    // The table has a name for each value, but the function refuses the first two: v = 1 returns
    // false and leaves "unchanged", while v = 2 returns true with "StorageArray". `names` holds 17
    // entries, so a new enum value needs a new name here, or the loop reads past the end.
    for (int v = 0; v < VASA_ENTITY_TYPE_COUNT; ++v) {
        EXPECT_STREQ(ENTITY_TYPE_ENUM_STRING[v], names[v]) << v;
        std::string name = "unchanged";
        Vasa_VASAFault fault;
        const bool ok = get_entityTypeEnumStr(static_cast<Vasa_EntityTypeEnum>(v), name, fault);
        EXPECT_EQ(ok, v >= 2) << v;
        EXPECT_EQ(name, v >= 2 ? names[v] : "unchanged") << v;
        if (ok) {
            EXPECT_EQ(fault.getFaultId(), SUCCESS);
        }
    }
}

TEST(EntityTypeNames, PlaceholdersAndOutOfRangeFailWithConversionFault) {
    // 0 and 1 are the placeholders, 17 is the first value past the table, and -1 and 1000 lie
    // further out on either side.
    for (int v : {0, 1, 17, -1, 1000}) {
        std::string name = "unchanged";
        Vasa_VASAFault fault;
        std::string logged = logged_by([&] {
            EXPECT_FALSE(get_entityTypeEnumStr(static_cast<Vasa_EntityTypeEnum>(v), name, fault));
        });
        EXPECT_EQ(name, "unchanged");
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Details: Invalid EntityType enum");
        std::string p0;
        EXPECT_TRUE(fault.getKeyValue("param0", p0));
        // param0 carries its own leading " : Details: ", and the full message above is the fixed
        // storage fault text with this string appended.
        EXPECT_EQ(p0, " : Details: Invalid EntityType enum");
        EXPECT_NE(logged.find("ERROR get_entityTypeEnumStr:\n        Invalid EntityType Enum: " + std::to_string(v)),
                  std::string::npos)
            << logged;
    }
}

TEST(FreeAnyType, EveryPayloadKindIsReleasedAndNulled) {
    // The braced temporaries are copied into the vector, and a copy shares its payload. The
    // vector's elements are therefore the only holders left to free, and each payload is released
    // once.
    std::vector<Vasa_AnyType> values = {
        make_string(ANY_TYPE_STRING, "text"),
        make_string(ANY_TYPE_INVALID_ARGUMENT, "bad id"),
        make_string(ANY_TYPE_NOT_FOUND, "no such volume"),
        make_int(-1),
        make_long(1LL << 40),
        make_bool(true),
        make_storage_fault("Error has occurred. Details: Storage fault"),
        make_set({make_string(ANY_TYPE_STRING, "a"), make_string(ANY_TYPE_STRING, "b"),
                  make_string(ANY_TYPE_STRING, "c")}),
        make_range(make_int(1), make_int(100)),
        // Nested: a set holding a range whose bounds are longs, and a set inside a set.
        make_set({make_range(make_long(0), make_long(9)), make_set({make_bool(false)}), Vasa_AnyType()}),
    };
    // Iterating by reference matters: freeing a loop copy would null the copy's pointer and leave
    // the vector's element dangling.
    for (Vasa_AnyType &v : values) {
        const Vasa_AnyTypeEnum tag = v.type;
        free_Vasa_AnyType(&v);
        EXPECT_EQ(v.data, nullptr) << tag;
        // The tag survives the release. A freed value is then a known tag with a null pointer,
        // which the next test shows can be passed in again without effect.
        EXPECT_EQ(v.type, tag);
    }
}

TEST(FreeAnyType, NothingToReleaseLeavesTheValueAsItIs) {
    free_Vasa_AnyType(nullptr);

    // Covers each tag in the range with no payload attached, so that no branch may dereference the
    // pointer before checking it.
    for (int tag = ANY_TYPE_NONE; tag <= ANY_TYPE_STORAGE_FAULT; ++tag) {
        Vasa_AnyType v;
        v.type = static_cast<Vasa_AnyTypeEnum>(tag);
        free_Vasa_AnyType(&v);
        EXPECT_EQ(v.data, nullptr);
        EXPECT_EQ(v.type, tag);
    }

    // No payload kind: a pointer there is not the typed value's to delete.
    int marker = 0;
    for (Vasa_AnyTypeEnum tag : {ANY_TYPE_NONE, ANY_TYPE_TIME_SPAN}) {
        Vasa_AnyType v;
        v.type = tag;
        // The marker is on the stack, so any attempt to delete it would be an invalid free and
        // stop the asan build.
        v.data = &marker;
        free_Vasa_AnyType(&v);
        EXPECT_EQ(v.data, &marker);
    }
}

TEST(FreeAnyType, UnknownTagIsLoggedAndReleasesNothing) {
    auto *payload = new std::string("kept");
    Vasa_AnyType v;
    // 11 is not a tag the function handles. Without a known type it cannot choose a destructor, so
    // it must leave the pointer alone, and the test deletes the string itself at the end.
    v.type = static_cast<Vasa_AnyTypeEnum>(11);
    v.data = payload;
    const std::string logged = logged_by([&] { free_Vasa_AnyType(&v); });
    EXPECT_EQ(v.data, payload);
    EXPECT_EQ(*payload, "kept");
    EXPECT_NE(logged.find("ERROR free_Vasa_AnyType: Invalid type for anyType"), std::string::npos) << logged;
    // The enter and exit lines are expected even on the error path, so an early return that skips
    // the exit line would fail here.
    EXPECT_NE(logged.find("free_Vasa_AnyType ENTER ========"), std::string::npos);
    EXPECT_NE(logged.find("free_Vasa_AnyType EXIT ========"), std::string::npos);
    delete payload;
}

TEST(FreeAnyType, CopiesShareThePayloadAndOnlyTheFreedCopyIsNulled) {
    Vasa_AnyType a = make_string(ANY_TYPE_STRING, "shared");
    // Copying duplicates the pointer and not the string, so one call on either holder releases the
    // payload for both.
    Vasa_AnyType b = a;
    EXPECT_EQ(a.data, b.data);
    free_Vasa_AnyType(&a);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_NE(b.data, nullptr);  // dangling now: the second holder must not free it again
}

TEST(FreeCompound, SetAndRangeKeepTheirOwnObject) {
    Vasa_DiscreteSet set;
    // Mixes a string, an integer and a range, so the release has to follow each element's own tag
    // and descend into the range's two bounds.
    set.set = {make_string(ANY_TYPE_STRING, "x"), make_int(7), make_range(make_int(1), make_int(2))};
    free_Vasa_DiscreteSet(&set);
    // The elements are released and the vector emptied, but the set itself is a local here. A
    // function that also deleted its argument would be freeing stack memory.
    EXPECT_TRUE(set.set.empty());
    free_Vasa_DiscreteSet(nullptr);

    Vasa_Range range;
    range.max = new Vasa_AnyType(make_long(10));
    range.min = nullptr;  // a half-filled range releases the bound it has
    free_Vasa_Range(&range);
    EXPECT_EQ(range.max, nullptr);
    EXPECT_EQ(range.min, nullptr);
    free_Vasa_Range(nullptr);
}

// The error kinds cycle with i % 3: five errors give invalid, not found, storage, invalid, not
// found. Zero gives an empty error list, the case of an item that succeeded.
Vasa_BatchReturnStatus make_status(const std::string &id, int errors) {
    Vasa_BatchReturnStatus s;
    s.uniqueId = id;
    for (int i = 0; i < errors; ++i) {
        s.errorRes.error.push_back(i % 3 == 0   ? make_string(ANY_TYPE_INVALID_ARGUMENT, "invalid")
                                   : i % 3 == 1 ? make_string(ANY_TYPE_NOT_FOUND, "not found")
                                                : make_storage_fault("storage"));
    }
    return s;
}

TEST(FreeBatch, StatusAndStatusArray) {
    Vasa_BatchReturnStatus one = make_status("naa.60002ac0000000000000000000001234", 3);
    free_Vasa_BatchReturnStatus(&one);
    EXPECT_TRUE(one.errorRes.error.empty());
    // Only the error list is cleared; the id stays readable after the release.
    EXPECT_EQ(one.uniqueId, "naa.60002ac0000000000000000000001234");
    free_Vasa_BatchReturnStatus(nullptr);

    Vasa_BatchReturnStatusArray arr;
    // The sizes 0, 2 and 5 cover an entry with nothing to release, one with part of the cycle and
    // one where kinds repeat.
    arr.brsArray = {make_status("a", 0), make_status("b", 2), make_status("c", 5)};
    free_Vasa_BatchReturnStatusArray(&arr);
    EXPECT_TRUE(arr.brsArray.empty());
    free_Vasa_BatchReturnStatusArray(nullptr);
}

TEST(FreeTaskInfo, EveryResultKindAndTheError) {
    // A finished task with a text result and no error.
    Vasa_TaskInfo text;
    text.dataType = TYPE_STRING;
    text.result = new std::string("naa.60002ac0000000000000000000001234");
    free_Vasa_TaskInfo(&text);
    EXPECT_EQ(text.result, nullptr);
    EXPECT_EQ(text.error, nullptr);

    // A failed task: a storage-fault value as the error.
    Vasa_TaskInfo failed;
    // The error is two allocations, the typed value and the fault it points to, and both have to
    // go. No result is set, so the error must be released independently of it.
    failed.error = new Vasa_AnyType(make_storage_fault("Error has occurred. Details: Storage fault : x"));
    free_Vasa_TaskInfo(&failed);
    EXPECT_EQ(failed.error, nullptr);

    Vasa_TaskInfo snap;
    snap.dataType = TYPE_PREPARE_SNAPSHOT_RESULT;
    auto *psr = new Vasa_PrepareSnapshotResult;
    psr->parentInfo.vvolId = "naa.60002ac0000000000000000000001234";
    psr->parentInfo.metadata["VMW_VVolName"] = "disk";
    psr->snapshotId = "naa.60002ac0ffffffff0000000000000001";
    snap.result = psr;
    // Result and error are set together here, so releasing one must not skip the other.
    snap.error = new Vasa_AnyType(make_string(ANY_TYPE_NOT_FOUND, "gone"));
    free_Vasa_TaskInfo(&snap);
    EXPECT_EQ(snap.result, nullptr);
    EXPECT_EQ(snap.error, nullptr);

    Vasa_TaskInfo batch;
    batch.dataType = TYPE_BATCH_RETURN_STATUS_ARRAY;
    auto *arr = new Vasa_BatchReturnStatusArray;
    // Three levels are released from one call: the array, its two statuses, and the three error
    // values they hold between them.
    arr->brsArray = {make_status("a", 2), make_status("b", 1)};
    batch.result = arr;
    free_Vasa_TaskInfo(&batch);
    EXPECT_EQ(batch.result, nullptr);

    Vasa_TaskInfo empty;
    free_Vasa_TaskInfo(&empty);
    EXPECT_EQ(empty.result, nullptr);
    EXPECT_EQ(empty.error, nullptr);
    free_Vasa_TaskInfo(nullptr);
}

TEST(FreeTaskInfo, UnreleasableResultKindsAreLoggedAndLeftToTheCaller) {
    for (Tasks_ResultDataTypeEnum kind : {TYPE_BATCH_RETURN_STATUS_LIST, static_cast<Tasks_ResultDataTypeEnum>(9)}) {
        // The test keeps its own pointer, because the function nulls t.result without deleting the
        // payload. Without this copy nothing could release the vector afterwards.
        auto *payload = new std::vector<Vasa_BatchReturnStatus>();
        Vasa_TaskInfo t;
        t.dataType = kind;
        t.result = payload;
        const std::string logged = logged_by([&] { free_Vasa_TaskInfo(&t); });
        EXPECT_EQ(t.result, nullptr);
        EXPECT_NE(logged.find("ERROR free_TaskInfo_Result: Invalid TaskInfo result dataType"), std::string::npos)
            << logged;
        delete payload;
    }
    // A releasable kind with no result is called directly and must simply return.
    free_TaskInfo_Result(TYPE_STRING, nullptr);
}

}  // namespace
