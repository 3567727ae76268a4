// Enumerations as their wire texts, both ways.
#include <functional>

#include "ws2vasa_common.h"
#include "ws2vasa_test_support.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// Each strict reader: accepted texts and values, then texts that must be refused.
template <class Enum, class Reader>
void check_strict(Reader read, const std::vector<std::pair<std::string, Enum>> &accepted,
                  const std::vector<std::string> &refused, const std::string &log_head) {
    // Both passes start out at 99, a marker the reader has to overwrite on success. A reader that
    // returned true without assigning its result would leave 99 behind and fail the comparison
    // with a.second.
    for (const auto &a : accepted) {
        Enum out = static_cast<Enum>(99);
        Vasa_VASAFault fault;
        EXPECT_TRUE(read(a.first, out, fault)) << a.first;
        EXPECT_EQ(out, a.second) << a.first;
    }
    // A refusal has to leave the output alone as well as fill the fault, so 99 must still be there
    // afterwards. A caller can therefore keep its earlier value when a strict reader returns
    // false.
    for (const std::string &text : refused) {
        Enum out = static_cast<Enum>(99);
        Vasa_VASAFault fault;
        // The return value is checked inside the lambda because logged_by hands back only the log
        // text produced while the lambda runs.
        std::string logged = wst::logged_by([&] { EXPECT_FALSE(read(text, out, fault)) << text; });
        EXPECT_EQ(static_cast<int>(out), 99) << text;
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT) << text;
        EXPECT_EQ(fault.getMessageId(), "E0003") << text;
        EXPECT_EQ(fault.getMessage(), "Invalid argument") << text;
        // The two newlines pin the end of the logged text. For the refused "Normal " the search is
        // for the head, then "Normal ", then the newlines, so a reader that trimmed the blank
        // before logging would fail here. For "" the newlines follow the head directly.
        EXPECT_NE(logged.find(log_head + text + "\n\n"), std::string::npos) << logged;
    }
}

// The refused texts cover letter case, a blank on either side and the empty text. "RebindEnd" is
// among them because it belongs to the unbind context alone, so the two contexts cannot share one
// table of texts.
TEST(EnumTexts, BindContext) {
    check_strict<Vasa_BindContextEnum>(ws2cpp_get_bindCtxEnum,
                                       {{"Normal", BIND_NORMAL}, {"RebindStart", BIND_REBIND_START}},
                                       {"normal", " Normal", "Normal ", "", "RebindEnd", "Undefined", "Unknown"},
                                       "ws2cpp_get_bindCtxEnum:\n            Invalid BindContext: ");
}

// Here "RebindEnd" is accepted, unlike in the bind context. "Undefined" and "Unknown" are refused
// in both, so no wire text can produce those states.
TEST(EnumTexts, UnbindContext) {
    check_strict<Vasa_UnbindContextEnum>(
        ws2cpp_get_unbindCtxEnum, {{"Normal", NORMAL}, {"RebindStart", REBIND_START}, {"RebindEnd", REBIND_END}},
        {"NORMAL", "rebindEnd", "", "Undefined", "Unknown"},
        "ws2cpp_get_unbindCtxEnum:\n            Invalid UnbindContext: ");
}

// Letter case matters inside a text too: "NFS4x" is accepted and "NFS4X" is refused, so the
// comparison must not fold case.
TEST(EnumTexts, ProtocolEndpointType) {
    check_strict<Vasa_ProtocolEndpointTypeEnum>(ws2cpp_get_peTypeEnum,
                                                {{"NFS", PE_NFS}, {"SCSI", PE_SCSI}, {"NFS4x", PE_NFS_4X}},
                                                {"NFS4X", "nfs", "scsi", "", "UNDEFINED", "UNKNOWN"},
                                                "ws2cpp_get_peTypeEnum:\n            Invalid ProtocolEndpointType: ");
}

// These two readers return true even for a text they do not know and put a default in the output.
// A caller cannot detect a bad text from the return value and has to look at the value itself.
TEST(EnumTexts, LenientReadersFallBackToTheirDefaults) {
    const std::pair<std::string, Vasa_SnapTypeEnum> snaps[] = {{"SnapshotReadOnly", SNAPSHOT_READ_ONLY},
                                                                {"SnapshotReadWrite", SNAPSHOT_READ_WRITE},
                                                                {"snapshotreadonly", SNAPSHOT_UNDEFINED},
                                                                {"", SNAPSHOT_UNDEFINED},
                                                                {"Unknown", SNAPSHOT_UNDEFINED}};
    for (const auto &s : snaps) {
        // The start value differs from the fallback SNAPSHOT_UNDEFINED, so the rows for "" and
        // "snapshotreadonly" pass only if the reader really assigned its default. The text
        // "Unknown" also ends as SNAPSHOT_UNDEFINED, not as SNAPSHOT_UNKNOWN.
        Vasa_SnapTypeEnum out = SNAPSHOT_UNKNOWN;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_get_snapTypeEnum(s.first, out, fault));
        EXPECT_EQ(out, s.second) << s.first;
        // An unknown text leaves no trace in the fault either; its kind stays SUCCESS.
        EXPECT_EQ(fault.getFaultId(), SUCCESS);
    }
    const std::pair<std::string, Vasa_InBandBindCapabilityEnum> caps[] = {
        {"None", NONE_BIND}, {"LocalBind", LOCAL_BIND}, {"GlobalBind", GLOBAL_BIND},
        {"none", UNKNOWN_BIND}, {"", UNKNOWN_BIND}, {"Undefined", UNKNOWN_BIND}};
    for (const auto &c : caps) {
        // The roles are swapped compared with the snapshot types: the fallback is UNKNOWN_BIND, so
        // the output starts at UNDEFINED_BIND. Even the text "Undefined" reads as UNKNOWN_BIND.
        Vasa_InBandBindCapabilityEnum out = UNDEFINED_BIND;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_get_inBandBindCapEnum(c.first, out, fault));
        EXPECT_EQ(out, c.second) << c.first;
    }
}

// UNDEFINED_BIND is a valid input here and is written as the empty text. Reading that empty text
// back gives UNKNOWN_BIND, so this value does not survive a round trip.
TEST(EnumTexts, InBandBindCapabilityToText) {
    const std::pair<Vasa_InBandBindCapabilityEnum, std::string> ok[] = {
        {UNDEFINED_BIND, ""}, {NONE_BIND, "None"}, {LOCAL_BIND, "LocalBind"}, {GLOBAL_BIND, "GlobalBind"}};
    for (const auto &o : ok) {
        // Starting from "unchanged" separates a writer that sets the empty text from one that
        // leaves its output alone, which matters for the UNDEFINED_BIND row.
        std::string text = "unchanged";
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_get_inBandBindCapEnumStr(o.first, text, fault));
        EXPECT_EQ(text, o.second);
    }
    for (int bad : {1, 5, -1}) {
        std::string text = "unchanged";
        Vasa_VASAFault fault;
        std::string logged = wst::logged_by([&] {
            EXPECT_FALSE(ws2cpp_get_inBandBindCapEnumStr(static_cast<Vasa_InBandBindCapabilityEnum>(bad), text, fault));
        });
        EXPECT_EQ(text, "unchanged");
        // A value that cannot be written is a storage fault with a conversion message, whereas the
        // strict readers answer a bad text with INVALID_ARGUMENT. The difference tells the client
        // whether its own request or the provider's data was at fault.
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Invalid InBandBindCapability Enum");
        EXPECT_NE(logged.find("ws2cpp_get_inBandBindCapEnumStr:\n        Invalid InBandBindCapability Enum\n\n"),
                  std::string::npos)
            << logged;
    }
}

// ---- base enumerations ----

// One writer: every value it sends with its text, then values it must refuse with the detail of its
// conversion fault and the head of its ERROR line.
struct WriterCase {
    // Used only to label failures, since all the writers share the same two loops.
    const char *name;
    // Takes an int so that writers of different enumeration types fit one table and values outside
    // an enumeration can be passed.
    std::function<bool(int, std::string &, Vasa_VASAFault &)> write;
    std::vector<std::pair<int, std::string>> sent;
    std::vector<int> refused;
    // Either the part that follows "ADB conversion error. Details: " or, when it begins with
    // "Error", the whole fault message.
    const char *detail;
    // Only the head of the log line is compared. What follows it, such as the refused value, is
    // left open.
    const char *logged;
};

// Wraps a writer in a lambda that casts the int to the writer's own enumeration, which gives all
// of them the signature of WriterCase::write.
#define WRITER(fn, Enum) [](int v, std::string &t, Vasa_VASAFault &f) { return fn(static_cast<Enum>(v), t, f); }

TEST(EnumTexts, BaseWriters) {
    // The refused values sit mostly at the edges of each range. Event types are single bits, so 6
    // (2+4) and 12 (4+8) are refused as combinations and 64 as the bit after the last. Zero is a
    // real value only for alarmType; the other rows refuse it. The entityType row samples three
    // values, and BaseReaders walks the whole range.
    const WriterCase cases[] = {
        {"vvolType", WRITER(ws2cpp_get_vvolTypeEnumStr, Vasa_VVolTypeEnum),
         {{2, "Config"}, {3, "Data"}, {4, "Swap"}, {5, "Memory"}, {6, "Other"}}, {0, 1, 7, -1, 1000},
         "Invalid VirtualVolumeType enum", "ws2cpp_get_vvolTypeEnumStr: Invalid VirtualVolumeType Enum: "},
        {"taskState", WRITER(ws2cpp_get_taskStateEnumStr, Vasa_TaskStateEnum),
         {{2, "Error"}, {3, "Queued"}, {4, "Running"}, {5, "Success"}}, {0, 1, 6, -1}, "Invalid TaskState enum",
         "ws2cpp_get_taskStateEnumStr: Invalid TaskState Enum: "},
        {"eventConfigType", WRITER(ws2cpp_get_eventConfigTypeEnumStr, Vasa_EventConfigTypeEnum),
         {{6, "New"}, {7, "Update"}, {8, "Delete"}}, {-1, 0, 5, 9}, "Invalid EventConfigType enum",
         "ws2cpp_get_eventConfigTypeEnumStr: Invalid EventConfigType Enum: "},
        {"eventType", WRITER(ws2cpp_get_eventTypeEnumStr, Vasa_EventTypeEnum),
         {{2, "System"}, {4, "Config"}, {8, "Policy"}, {16, "ConfigProtocolEndpoint"}, {32, "Rebind"}},
         {-1, 0, 1, 6, 12, 64}, "Invalid EventType enum", "ws2cpp_get_eventTypeEnumStr: Invalid EventType Enum: "},
        {"alarmStatus", WRITER(ws2cpp_get_alarmStatusEnumStr, Vasa_AlarmStatusEnum),
         {{1, "Red"}, {2, "Green"}, {3, "Yellow"}}, {0, 4, -1, 5}, "Invalid AlarmStatus enum",
         "ws2cpp_get_alarmStatusEnumStr: Invalid AlarmStatus Enum: "},
        {"alarmType", WRITER(ws2cpp_get_alarmTypeEnumStr, Vasa_AlarmTypeEnum),
         {{0, "SpaceCapacity"}, {1, "Capability"}, {2, "Object"}, {3, "Compliance"}, {4, "Manageability"}},
         {-1, 5}, "Invalid AlarmType enum", "ws2cpp_get_alarmTypeEnumStr: Invalid AlarmType Enum: "},
        {"block", WRITER(ws2cpp_get_blockEnumStr, Vasa_BlockEnum),
         {{2, "FC"}, {3, "FCoE"}, {4, "ISCSI"}, {5, "Other"}}, {0, 1, 6, -2}, "Invalid BlockEnum value",
         "ws2cpp_get_blockEnumStr: Invalid BlockEnum: "},
        {"profile", WRITER(ws2cpp_get_profileEnumStr, Vasa_ProfileEnum),
         {{2, "BlockDeviceProfile"},
          {3, "FileSystemProfile"},
          {4, "CapabilityProfile"},
          {5, "ProfileBasedManagementProfile"},
          {6, "StorageObjectProfile"},
          {7, "VirtualVolumeProfile"},
          {8, "VirtualMetroStorageClusterProfile"},
          {9, "StatisticsProfile"}},
         {0, 1, 10, -1}, "Invalid ProfileEnum value", "ws2cpp_get_profileEnumStr: Invalid ProfileEnum: "},
        {"complianceStatus", WRITER(ws2cpp_get_complianceStatusEnumStr, Vasa_ComplianceStatusEnum),
         {{1, "compliant"}, {2, "nonCompliant"}, {3, "unknown"}}, {0, 4, -1}, "Invalid ComplianceStatus Enum",
         "ws2cpp_get_complianceStatusEnumStr: Invalid ComplianceStatus Enum"},
        {"entityType", WRITER(ws2cpp_get_entityTypeEnumStr, Vasa_EntityTypeEnum),
         {{2, "StorageArray"}, {5, "StorageLun"}, {16, "VirtualVolumeInfo"}}, {0, 1, 17, -1},
         "Error has occurred. Details: Storage fault : Details: Invalid EntityType enum",
         "get_entityTypeEnumStr:\n        Invalid EntityType Enum: "},
    };
    for (const WriterCase &c : cases) {
        for (const auto &s : c.sent) {
            std::string text = "unchanged";
            Vasa_VASAFault fault;
            EXPECT_TRUE(c.write(s.first, text, fault)) << c.name << " " << s.first;
            EXPECT_EQ(text, s.second) << c.name;
            EXPECT_EQ(fault.getFaultId(), SUCCESS) << c.name;
        }
        // As with the strict readers, a refusal must leave the output text as it was.
        for (int value : c.refused) {
            std::string text = "unchanged";
            Vasa_VASAFault fault;
            std::string logged = wst::logged_by([&] { EXPECT_FALSE(c.write(value, text, fault)) << c.name << value; });
            EXPECT_EQ(text, "unchanged") << c.name << " " << value;
            EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT) << c.name;
            EXPECT_EQ(fault.getMessageId(), "CE0009") << c.name;
            const std::string detail = c.detail;
            // rfind with position 0 is a prefix test. "Invalid TaskState enum" becomes "ADB
            // conversion error. Details: Invalid TaskState enum", while the entityType detail
            // starts with "Error has occurred" and is compared as it stands.
            const std::string expected =
                detail.rfind("Error", 0) == 0 ? detail : "ADB conversion error. Details: " + detail;
            EXPECT_EQ(fault.getMessage(), expected) << c.name << " " << value;
            EXPECT_NE(logged.find(std::string("ERROR ") + c.logged), std::string::npos) << c.name << "[" << logged << "]";
        }
    }
}

// This writer returns true for every value in the list. For 0, 1 and 5 no text results, so a
// caller has to check for an empty text instead of relying on the return value.
TEST(EnumTexts, ProtocolEndpointTypeToText) {
    const std::pair<int, std::string> cases[] = {{2, "NFS"}, {3, "SCSI"}, {4, "NFS4x"}, {0, ""}, {1, ""}, {5, ""}};
    for (const auto &c : cases) {
        std::string text;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_get_peTypeEnumStr(static_cast<Vasa_ProtocolEndpointTypeEnum>(c.first), text, fault));
        EXPECT_EQ(text, c.second) << c.first;
    }
    // The loop above starts from an empty text and cannot tell "set to empty" from "left alone".
    // This run starts from "kept" and shows that PE_UNDEFINED leaves the text alone and only logs.
    std::string kept = "kept";
    Vasa_VASAFault fault;
    std::string logged = wst::logged_by([&] { ws2cpp_get_peTypeEnumStr(PE_UNDEFINED, kept, fault); });
    EXPECT_EQ(kept, "kept");
    EXPECT_NE(logged.find("ws2cpp_get_peTypeEnumStr: Got PE_UNDEFINED"), std::string::npos);
}

// The tables are indexed with the enumerator itself, without subtracting an offset. An entry
// inserted or dropped at the front would make each lookup return a neighbour's text.
TEST(EnumTexts, ShiftedTablesSay) {
    EXPECT_STREQ(ALARM_STATUS_ENUM_STRING[GREEN], "Green");
    EXPECT_STREQ(STORAGE_CATALOG_ENUM_STRING[CATALOG_POLICY], "Policy");
    EXPECT_STREQ(PE_TYPE_ENUM_STRING[PE_NFS_4X], "NFS4x");
}

TEST(EnumTexts, BaseReaders) {
    // Every text a writer sends reads back as its value; other letter case, blanks and the
    // never-sent texts are refused.
    for (int v = VVOL_CONFIG; v <= VVOL_OTHER; ++v) {
        std::string text;
        Vasa_VASAFault fault;
        // ASSERT rather than EXPECT, because after a failed write there would be no meaningful
        // text to read back.
        ASSERT_TRUE(ws2cpp_get_vvolTypeEnumStr(static_cast<Vasa_VVolTypeEnum>(v), text, fault));
        Vasa_VVolTypeEnum back = VVOL_UNKNOWN;
        EXPECT_TRUE(ws2cpp_get_vvolTypeEnum(text, back, fault));
        EXPECT_EQ(back, v);
    }
    // Event types are listed by name because their values are powers of two; a counting loop would
    // run into values such as 6 that the writer refuses.
    for (int v : {SYSTEM, CONFIG, POLICY, CONFIG_PROTOCOL_ENDPOINT, REBIND}) {
        std::string text;
        Vasa_VASAFault fault;
        ASSERT_TRUE(ws2cpp_get_eventTypeEnumStr(static_cast<Vasa_EventTypeEnum>(v), text, fault));
        Vasa_EventTypeEnum back = EVENT_TYPE_UNKNOWN;
        EXPECT_TRUE(ws2cpp_get_eventTypeEnum(text, back, fault));
        EXPECT_EQ(back, v);
    }
    // Visits the entity types one after the other, so a gap or a swapped text between the three
    // values sampled in BaseWriters shows up here.
    for (int v = STORAGE_ARRAY; v <= VVOL_INFO; ++v) {
        std::string text;
        Vasa_VASAFault fault;
        ASSERT_TRUE(ws2cpp_get_entityTypeEnumStr(static_cast<Vasa_EntityTypeEnum>(v), text, fault));
        Vasa_EntityTypeEnum back = ENTITY_UNKNOWN;
        EXPECT_TRUE(ws2cpp_get_entityTypeEnum(text, back, fault));
        EXPECT_EQ(back, v);
    }

    for (const std::string text : {"config", "DATA", " Data", "Data ", "", "Undefined", "Unknown"}) {
        Vasa_VVolTypeEnum out = VVOL_SWAP;
        Vasa_VASAFault fault;
        std::string logged = wst::logged_by([&] { EXPECT_FALSE(ws2cpp_get_vvolTypeEnum(text, out, fault)) << text; });
        // Unlike the other strict readers, this one overwrites the output on a refusal: VVOL_SWAP
        // becomes VVOL_UNDEFINED. Callers must not expect their earlier value to survive.
        EXPECT_EQ(out, VVOL_UNDEFINED) << text;
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_EQ(fault.getMessage(), "Details: Invalid VVolType");
        EXPECT_NE(logged.find("ERROR ws2cpp_get_vvolTypeEnum: Invalid VVolType: " + text), std::string::npos);
    }
    // The text "6" shows that a number is not taken for a value. The output starts at POLICY and
    // must still hold it after the refusal.
    for (const std::string text : {"system", "REBIND", "Config ", "", "Undefined", "Unknown", "6"}) {
        Vasa_EventTypeEnum out = POLICY;
        Vasa_VASAFault fault;
        std::string logged = wst::logged_by([&] { EXPECT_FALSE(ws2cpp_get_eventTypeEnum(text, out, fault)) << text; });
        EXPECT_EQ(out, POLICY) << text;
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_EQ(fault.getMessage(), "Invalid argument");
        // The searched head is the reader's log text, which is spelled differently from the
        // function's name; changing either one does not change the other.
        EXPECT_NE(logged.find("ws2cpp_getEventTypeEnum: Invalid Event type : " + text), std::string::npos);
    }
    for (const std::string text : {"storageArray", "STORAGELUN", "StorageLun ", "", "Undefined", "Unknown"}) {
        Vasa_EntityTypeEnum out = STORAGE_PORT;
        Vasa_VASAFault fault;
        EXPECT_FALSE(ws2cpp_get_entityTypeEnum(text, out, fault)) << text;
        EXPECT_EQ(out, STORAGE_PORT) << text;
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(fault.getMessage(), "Invalid argument");
    }
}

}  // namespace
