// Virtual-volume enumerations as their wire texts, both ways.
#include "ws2vasa_test_support.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// Each strict reader: accepted texts and values, then texts that must be refused.
template <class Enum, class Reader>
void check_strict(Reader read, const std::vector<std::pair<std::string, Enum>> &accepted,
                  const std::vector<std::string> &refused, const std::string &log_head) {
    for (const auto &a : accepted) {
        Enum out = static_cast<Enum>(99);
        Vasa_VASAFault fault;
        EXPECT_TRUE(read(a.first, out, fault)) << a.first;
        EXPECT_EQ(out, a.second) << a.first;
    }
    for (const std::string &text : refused) {
        Enum out = static_cast<Enum>(99);
        Vasa_VASAFault fault;
        std::string logged = wst::logged_by([&] { EXPECT_FALSE(read(text, out, fault)) << text; });
        EXPECT_EQ(static_cast<int>(out), 99) << text;
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT) << text;
        EXPECT_EQ(fault.getMessageId(), "E0003") << text;
        EXPECT_EQ(fault.getMessage(), "Invalid argument") << text;
        EXPECT_NE(logged.find(log_head + text + "\n\n"), std::string::npos) << logged;
    }
}

TEST(EnumTexts, BindContext) {
    check_strict<Vasa_BindContextEnum>(ws2cpp_get_bindCtxEnum,
                                       {{"Normal", BIND_NORMAL}, {"RebindStart", BIND_REBIND_START}},
                                       {"normal", " Normal", "Normal ", "", "RebindEnd", "Undefined", "Unknown"},
                                       "ws2cpp_get_bindCtxEnum:\n            Invalid BindContext: ");
}

TEST(EnumTexts, UnbindContext) {
    check_strict<Vasa_UnbindContextEnum>(
        ws2cpp_get_unbindCtxEnum, {{"Normal", NORMAL}, {"RebindStart", REBIND_START}, {"RebindEnd", REBIND_END}},
        {"NORMAL", "rebindEnd", "", "Undefined", "Unknown"},
        "ws2cpp_get_unbindCtxEnum:\n            Invalid UnbindContext: ");
}

TEST(EnumTexts, ProtocolEndpointType) {
    check_strict<Vasa_ProtocolEndpointTypeEnum>(ws2cpp_get_peTypeEnum,
                                                {{"NFS", PE_NFS}, {"SCSI", PE_SCSI}, {"NFS4x", PE_NFS_4X}},
                                                {"NFS4X", "nfs", "scsi", "", "UNDEFINED", "UNKNOWN"},
                                                "ws2cpp_get_peTypeEnum:\n            Invalid ProtocolEndpointType: ");
}

TEST(EnumTexts, LenientReadersFallBackToTheirDefaults) {
    const std::pair<std::string, Vasa_SnapTypeEnum> snaps[] = {{"SnapshotReadOnly", SNAPSHOT_READ_ONLY},
                                                                {"SnapshotReadWrite", SNAPSHOT_READ_WRITE},
                                                                {"snapshotreadonly", SNAPSHOT_UNDEFINED},
                                                                {"", SNAPSHOT_UNDEFINED},
                                                                {"Unknown", SNAPSHOT_UNDEFINED}};
    for (const auto &s : snaps) {
        Vasa_SnapTypeEnum out = SNAPSHOT_UNKNOWN;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_get_snapTypeEnum(s.first, out, fault));
        EXPECT_EQ(out, s.second) << s.first;
        EXPECT_EQ(fault.getFaultId(), SUCCESS);
    }
    const std::pair<std::string, Vasa_InBandBindCapabilityEnum> caps[] = {
        {"None", NONE_BIND}, {"LocalBind", LOCAL_BIND}, {"GlobalBind", GLOBAL_BIND},
        {"none", UNKNOWN_BIND}, {"", UNKNOWN_BIND}, {"Undefined", UNKNOWN_BIND}};
    for (const auto &c : caps) {
        Vasa_InBandBindCapabilityEnum out = UNDEFINED_BIND;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_get_inBandBindCapEnum(c.first, out, fault));
        EXPECT_EQ(out, c.second) << c.first;
    }
}

TEST(EnumTexts, InBandBindCapabilityToText) {
    const std::pair<Vasa_InBandBindCapabilityEnum, std::string> ok[] = {
        {UNDEFINED_BIND, ""}, {NONE_BIND, "None"}, {LOCAL_BIND, "LocalBind"}, {GLOBAL_BIND, "GlobalBind"}};
    for (const auto &o : ok) {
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
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Invalid InBandBindCapability Enum");
        EXPECT_NE(logged.find("ws2cpp_get_inBandBindCapEnumStr:\n        Invalid InBandBindCapability Enum\n\n"),
                  std::string::npos)
            << logged;
    }
}

}  // namespace
