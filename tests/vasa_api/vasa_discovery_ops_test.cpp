// The discovery operations against the simulated array: for a host session, a session naming
// every host's initiators and one naming none; the id cases of each operation; the counts.
#include <gtest/gtest.h>

#include <set>

#include "discovery_test_support.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"

namespace {

using namespace discovery;

// Runs the discovery operations against a simulated array through three sessions that differ only
// in the initiators they name, so the tables can show which answers depend on the host and which
// do not. kind() and flat() reduce faults and associations to short strings that a table row can
// hold. The later tests work on the simulator itself: they replace its answers to provoke failures
// and read its command log to see what was really sent. That log is cleared at the end of SetUp,
// after the sessions are made.
const std::string kFc = "4949:fcp:";
// An iSCSI port id is the array's number, the kind and the port's iqn; the part after "isp:" is
// also what iscsiIdentifier returns.
const std::string kIsp = "4949:isp:iqn.2026-01.test.qorsim:sn.1604949.121";

// The simulated array's WWN of the FC port at n:0:p.
std::string fc(int node, int port) {
    char buf[32];
    // Node, port and the low 16 bits of the serial number go into fixed places. 1604949 is
    // 0x187D55, so the last four digits are 7D55, and fc(0, 1) gives 4949:fcp:2000000100AA7D55.
    // The capitals matter, because ids are compared as text.
    std::snprintf(buf, sizeof buf, "20%02X00%02X00AA%04X", node, port, 1604949 & 0xffff);
    return kFc + buf;
}

// A name instead of a number makes a failed comparison readable; a kind outside the list still
// shows its number.
std::string kind(const Vasa_VASAFault &f) {
    switch (f.getFaultId()) {
        case SUCCESS: return "ok";
        case INVALID_ARGUMENT: return "InvalidArgument";
        case NOT_FOUND: return "NotFound";
        case NOT_IMPLEMENTED: return "NotImplemented";
        case STORAGE_FAULT: return "StorageFault";
        case INVALID_SESSION: return "InvalidSession";
        default: return "kind " + std::to_string(f.getFaultId());
    }
}

// "<entity>=<associated>,<associated>" per association.
std::vector<std::string> flat(const std::vector<Vasa_VasaAssociationObject> &objs) {
    // With node 0 and two ports the line reads "node0=portA,portB". Several entities would be
    // joined by "|", and an association without any associated id ends in "=", which keeps it
    // distinct from no association at all.
    std::vector<std::string> out;
    for (const Vasa_VasaAssociationObject &a : objs) {
        std::string line;
        for (const Vasa_BaseStorageEntity &e : a.entityId) line += (line.empty() ? "" : "|") + e.uniqueId;
        line += "=";
        for (size_t i = 0; i < a.associatedId.size(); ++i) line += (i ? "," : "") + a.associatedId[i].uniqueId;
        out.push_back(line);
    }
    return out;
}

class DiscoveryOps : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // sessions would be requested from an array that is not ready.
        if (HasFatalFailure()) return;
        host = session(esxa());
        all = session(every_host());
        none = session({});
        // Making the sessions may send commands of its own. Clearing the log here lets a test
        // claim that everything in commands() came from its own calls.
        h.sim.clearLog();
    }
    std::vector<std::string> port_ids(const Vasa_HttpCookies &c, const std::vector<std::string> &ids,
                                      std::string &result) {
        std::vector<Vasa_StoragePort> ports;
        Vasa_VASAFault f;
        // The boolean result is left aside; the caller judges by the kind of fault, which comes
        // back through result.
        vasa_queryStoragePorts(c, ids, ports, f);
        result = kind(f);
        std::vector<std::string> out;
        for (const Vasa_StoragePort &p : ports) out.push_back(p.uniqueId);
        return out;
    }
    // Cookies of the three sessions. host sees ports 0:0:1 and 1:0:1, all sees these and also
    // 0:0:2 and the iSCSI port, and none, made without initiators, sees no port.
    Vasa_HttpCookies host, all, none;
};

TEST_F(DiscoveryOps, QueryArrays) {
    const struct {
        const char *name;
        std::vector<std::string> ids;
        std::string result;
        // The number of entries expected back. Naming the array twice returns it twice, while any
        // id that is not this array refuses the whole request and leaves none.
        size_t copies;
    } rows[] = {
        {"no ids", {}, "ok", 1},
        {"an empty entry", {""}, "ok", 1},
        {"the array", {kArrayUid}, "ok", 1},
        {"the array twice", {kArrayUid, kArrayUid}, "ok", 2},
        {"an empty entry beside the array", {"", kArrayUid}, "InvalidArgument", 0},
        {"another array", {"4950:array:4950"}, "InvalidArgument", 0},
        {"a node id", {kNode0}, "InvalidArgument", 0},
        {"a brace", {"4949:array:4949}"}, "InvalidArgument", 0},
        {"a line feed", {"4949:array:4949\n{getsys }"}, "InvalidArgument", 0},
        {"10 KB", {std::string(10240, 'a')}, "InvalidArgument", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The list starts with one entry, so the size check also proves that old content is
        // dropped: a refused request must end with 0 entries, not 1.
        std::vector<Vasa_StorageArray> arrays{Vasa_StorageArray()};
        Vasa_VASAFault f;
        vasa_queryArrays(all, row.ids, arrays, f);
        EXPECT_EQ(kind(f), row.result);
        ASSERT_EQ(arrays.size(), row.copies);
        if (row.result != "ok") {
            EXPECT_EQ(f.getMessageId(), "E0003");
            EXPECT_EQ(f.getMessage(), "Invalid argument");
        }
    }
    std::vector<Vasa_StorageArray> arrays;
    Vasa_VASAFault f;
    ASSERT_TRUE(vasa_queryArrays(all, {}, arrays, f));
    ASSERT_EQ(arrays.size(), 1u);
    const Vasa_StorageArray &a = arrays[0];
    EXPECT_EQ(a.uniqueId, kArrayUid);
    EXPECT_EQ(a.arrayName, "discarray");
    EXPECT_EQ(a.vendorId, "Kelmdata");
    EXPECT_EQ(a.modelId, "VV");
    EXPECT_EQ(a.firmware, "4.9.1.49");
    // The array's serial number as text, the same number from which fc() builds the port WWNs.
    EXPECT_EQ(a.alternateName, std::vector<std::string>{"1604949"});
    EXPECT_EQ(a.supportedBlock, (std::vector<Vasa_BlockEnum>{BLOCK_FC, BLOCK_ISCSI}));
    EXPECT_TRUE(a.supportedFileSystem.empty());
    EXPECT_EQ(a.supportedProfile, (std::vector<Vasa_ProfileEnum>{PROFILE_BLOCKDEVICE, PROFILE_CAPABILITY,
                                                                  PROFILE_VIRTUAL_VOLUME, PROFILE_PROFILE_BASED_MGMT}));
    EXPECT_EQ(a.priority, 255);
    // What the session's own initiators reach: FC only for the host, nothing for none.
    ASSERT_TRUE(vasa_queryArrays(host, {}, arrays, f));
    EXPECT_EQ(arrays.at(0).supportedBlock, std::vector<Vasa_BlockEnum>{BLOCK_FC});
    // Even a session that reaches no port gets the array itself, with an empty list of block
    // protocols. The list still holds the host's answer from above, so a size of 2 shows that it
    // is replaced, not extended.
    ASSERT_TRUE(vasa_queryArrays(none, {kArrayUid, kArrayUid}, arrays, f));
    EXPECT_TRUE(arrays.at(0).supportedBlock.empty());
    EXPECT_EQ(arrays.size(), 2u);
    // Without a System Manager component the firmware is unknown.
    answer("{getversion", "0 {{OS 4.9.0.1}}");
    ASSERT_TRUE(vasa_queryArrays(all, {}, arrays, f));
    EXPECT_EQ(arrays.at(0).firmware, "Unknown");
}

// Two kinds of unusable id are told apart. One with this array's node prefix that matches no node
// is skipped, so the call succeeds with a shorter list, even for a stray brace or 10 KB of digits.
// An id of another kind or another array refuses the request. An empty entry is refused here,
// whereas queryArrays takes a lone one as no filter.
TEST_F(DiscoveryOps, QueryStorageProcessors) {
    const struct {
        const char *name;
        std::vector<std::string> ids;
        std::string result;
        std::vector<std::string> found;
    } rows[] = {
        {"no ids", {}, "ok", {kNode0, kNode1}},
        {"one node", {kNode1}, "ok", {kNode1}},
        {"in request order, repeated", {kNode1, kNode0, kNode1}, "ok", {kNode1, kNode0, kNode1}},
        {"an unknown well-formed node", {"4949:node:4discnode2"}, "ok", {}},
        {"an empty entry", {""}, "InvalidArgument", {}},
        {"a port id", {fc(0, 1)}, "InvalidArgument", {}},
        {"another array's node", {"4950:node:1discnode0"}, "InvalidArgument", {}},
        {"the array", {kArrayUid}, "InvalidArgument", {}},
        {"a brace", {std::string(kNode0) + "}"}, "ok", {}},
        {"a line feed", {std::string(kNode0) + "\n"}, "ok", {}},
        {"10 KB", {"4949:node:" + std::string(10240, '1')}, "ok", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Vasa_StorageProcessor> processors;
        Vasa_VASAFault f;
        vasa_queryStorageProcessors(host, row.ids, processors, f);
        EXPECT_EQ(kind(f), row.result);
        std::vector<std::string> found;
        for (const Vasa_StorageProcessor &p : processors) found.push_back(p.uniqueId);
        EXPECT_EQ(found, row.found);
        if (row.result == "InvalidArgument") {
            // This refusal carries an added detail, unlike that of queryArrays, whose message is
            // "Invalid argument" alone.
            EXPECT_EQ(f.getMessage(), "Invalid argument : Specified identifiers are not valid");
        }
    }
    std::vector<Vasa_StorageProcessor> processors;
    Vasa_VASAFault f;
    ASSERT_TRUE(vasa_queryStorageProcessors(host, {}, processors, f));
    ASSERT_EQ(processors.size(), 2u);
    // The position comes first, then the node's name; the order is part of the expectation.
    EXPECT_EQ(processors[0].spIdentifiers, (std::vector<std::string>{"node 0", "discnode0"}));
    EXPECT_EQ(processors[1].spIdentifiers, (std::vector<std::string>{"node 1", "discnode1"}));
}

TEST_F(DiscoveryOps, QueryStoragePorts) {
    // The order in which ports are listed without a filter: FC by node and port, then iSCSI.
    const std::vector<std::string> everyPort = {fc(0, 1), fc(0, 2), fc(1, 1), kIsp};
    // For ports the session acts as a filter. Empty entries are ignored, a repeated id is answered
    // once at its first place, and a port the session does not reach is left out without a fault:
    // fc(0, 2) asked for by host gives "ok" and an empty list. Ids of another kind or another
    // array are still refused.
    const struct {
        const char *name;
        Vasa_HttpCookies *session;
        std::vector<std::string> ids;
        std::string result;
        std::vector<std::string> found;
    } rows[] = {
        {"host, no ids", &host, {}, "ok", {fc(0, 1), fc(1, 1)}},
        {"host, empty entries", &host, {"", ""}, "ok", {fc(0, 1), fc(1, 1)}},
        {"every host, no ids: 0:0:1 once", &all, {}, "ok", everyPort},
        {"no initiator", &none, {}, "ok", {}},
        {"requested in order, each once", &all, {kIsp, fc(0, 1), "", kIsp}, "ok", {kIsp, fc(0, 1)}},
        {"a port the host does not reach", &host, {fc(0, 2)}, "ok", {}},
        {"an unknown well-formed FC id", &all, {kFc + "2FFFFFFFFFFFFFFF"}, "ok", {}},
        {"a node id", &all, {kNode0}, "InvalidArgument", {}},
        {"the array", &all, {kArrayUid}, "InvalidArgument", {}},
        {"another array's port", &all, {"4950:fcp:20000000"}, "InvalidArgument", {}},
        {"a brace", &all, {fc(0, 1) + "}"}, "ok", {}},
        {"a line feed", &all, {fc(0, 1) + "\n"}, "ok", {}},
        {"10 KB", &all, {kFc + std::string(10240, 'F')}, "ok", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string result;
        // port_ids fills result, so the fault can only be checked in a statement after this one.
        EXPECT_EQ(port_ids(*row.session, row.ids, result), row.found);
        EXPECT_EQ(result, row.result);
    }
    std::vector<Vasa_StoragePort> ports;
    Vasa_VASAFault f;
    ASSERT_TRUE(vasa_queryStoragePorts(all, {}, ports, f));
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].alternateName, std::vector<std::string>{"{0:0:1}"});
    EXPECT_EQ(ports[0].portType, BLOCK_FC);
    EXPECT_EQ(ports[3].portType, BLOCK_ISCSI);
    EXPECT_EQ(ports[3].iscsiIdentifier, "iqn.2026-01.test.qorsim:sn.1604949.121");
    // The alternate name is the position as node, slot and port. It puts the iSCSI port on node 1,
    // which is why AssociatedPortsForProcessor expects it there.
    EXPECT_EQ(ports[3].alternateName, std::vector<std::string>{"{1:2:1}"});
}

TEST_F(DiscoveryOps, AssociatedPortsForProcessor) {
    const std::string n0 = kNode0, n1 = kNode1;
    // Processor ids are treated more strictly here than in queryStorageProcessors:
    // 4949:node:4discnode2 is skipped there but refuses the request here, as does a real node id
    // with a brace added. For none it matters whether a node is named: without ids there is no
    // association, while a named node comes back with nothing after the "=". Repeated nodes are
    // answered each time, in the order asked.
    const struct {
        const char *name;
        Vasa_HttpCookies *session;
        std::vector<std::string> ids;
        std::string result;
        std::vector<std::string> found;
    } rows[] = {
        {"host: each node its own ports", &host, {}, "ok", {n0 + "=" + fc(0, 1), n1 + "=" + fc(1, 1)}},
        {"every host: 0:0:1 once under node 0", &all, {}, "ok",
         {n0 + "=" + fc(0, 1) + "," + fc(0, 2), n1 + "=" + fc(1, 1) + "," + kIsp}},
        {"no initiator: no association", &none, {}, "ok", {}},
        {"no initiator, a node asked for: one empty entity", &none, {n1}, "ok", {n1 + "="}},
        {"request order, repeated", &host, {n1, n0, n1}, "ok",
         {n1 + "=" + fc(1, 1), n0 + "=" + fc(0, 1), n1 + "=" + fc(1, 1)}},
        {"empty entries alone: every processor", &host, {""}, "ok", {n0 + "=" + fc(0, 1), n1 + "=" + fc(1, 1)}},
        {"an empty entry beside a node", &host, {n0, ""}, "InvalidArgument", {}},
        {"no node's id", &host, {"4949:node:4discnode2"}, "InvalidArgument", {}},
        {"a port id", &host, {fc(0, 1)}, "InvalidArgument", {}},
        {"another array", &host, {"4950:node:1discnode0"}, "InvalidArgument", {}},
        {"a brace", &host, {n0 + "}"}, "InvalidArgument", {}},
        {"a line feed", &host, {n0 + "\n"}, "InvalidArgument", {}},
        {"10 KB", &host, {std::string(10240, 'n')}, "InvalidArgument", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Vasa_VasaAssociationObject> objs;
        Vasa_VASAFault f;
        vasa_queryAssociatedPortsForProcessor(*row.session, row.ids, objs, f);
        EXPECT_EQ(kind(f), row.result);
        EXPECT_EQ(flat(objs), row.found);
    }
}

TEST_F(DiscoveryOps, AssociatedProcessorsForArray) {
    // Each node gets an association of its own with the array as the entity, instead of one
    // association with two nodes. Naming the array twice does not double them, although
    // queryArrays would return two copies.
    const std::vector<std::string> both = {std::string(kArrayUid) + "=" + kNode0,
                                           std::string(kArrayUid) + "=" + kNode1};
    const struct {
        const char *name;
        std::vector<std::string> ids;
        std::string result;
        std::vector<std::string> found;
    } rows[] = {
        {"no ids", {}, "ok", both},
        {"an empty entry", {""}, "ok", both},
        {"the array twice", {kArrayUid, kArrayUid}, "ok", both},
        {"another array", {"4950:array:4950"}, "InvalidArgument", {}},
        {"a line feed", {std::string(kArrayUid) + "\n"}, "InvalidArgument", {}},
        {"10 KB", {std::string(10240, 'x')}, "InvalidArgument", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Vasa_VasaAssociationObject> objs;
        Vasa_VASAFault f;
        // The session without initiators is used on purpose: it still gets both nodes, so this
        // answer does not depend on the ports a host reaches.
        vasa_queryAssociatedProcessorsForArray(none, row.ids, objs, f);
        EXPECT_EQ(kind(f), row.result);
        EXPECT_EQ(flat(objs), row.found);
    }
}

TEST_F(DiscoveryOps, UniqueIdsAndCountsAgree) {
    const Vasa_EntityTypeEnum listed[] = {STORAGE_ARRAY, STORAGE_PROCESSOR, STORAGE_PORT, STORAGE_CAPABILITY};
    for (Vasa_HttpCookies *c : {&host, &all, &none}) {
        for (Vasa_EntityTypeEnum type : listed) {
            SCOPED_TRACE(type);
            // An entry that was there before the call shows that ids are appended. The list must
            // therefore be one longer than the count, and with the set comparison below no id may
            // occur twice.
            std::vector<std::string> ids{"kept"};
            Vasa_VASAFault f;
            ASSERT_TRUE(vasa_queryUniqueIdentifiersForEntity(*c, type, ids, f)) << f.getMessage();
            // -1 is no possible count, so a call that succeeds without writing a number is
            // noticed.
            int count = -1;
            ASSERT_TRUE(vasa_getNumberOfEntities(*c, type, count, f)) << f.getMessage();
            EXPECT_EQ(static_cast<size_t>(count) + 1, ids.size()) << "appended after what the list held";
            EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << "no id twice";
        }
        // The port count is the length of queryStoragePorts' list.
        std::string result;
        int count = -1;
        Vasa_VASAFault f;
        ASSERT_TRUE(vasa_getNumberOfEntities(*c, STORAGE_PORT, count, f));
        EXPECT_EQ(static_cast<size_t>(count), port_ids(*c, {}, result).size());
    }
    std::vector<std::string> ids;
    Vasa_VASAFault f;
    // The three calls share one list without clearing it, so the seven ids expected below also
    // show the order: array, nodes, then ports.
    ASSERT_TRUE(vasa_queryUniqueIdentifiersForEntity(all, STORAGE_ARRAY, ids, f));
    ASSERT_TRUE(vasa_queryUniqueIdentifiersForEntity(all, STORAGE_PROCESSOR, ids, f));
    ASSERT_TRUE(vasa_queryUniqueIdentifiersForEntity(all, STORAGE_PORT, ids, f));
    EXPECT_EQ(ids, (std::vector<std::string>{kArrayUid, kNode0, kNode1, fc(0, 1), fc(0, 2), fc(1, 1), kIsp}));
    ids.clear();
    ASSERT_TRUE(vasa_queryUniqueIdentifiersForEntity(all, STORAGE_CAPABILITY, ids, f));
    ASSERT_EQ(ids.size(), 96u);
    EXPECT_EQ(ids.front(), "ThinVCpyMxR6NoRC");
    // STORAGE_LUN is refused here although vasa_getNumberOfEntities does count LUNs. The two
    // operations do not accept the same set of types.
    for (Vasa_EntityTypeEnum other : {STORAGE_LUN, STORAGE_FILESYSTEM, STORAGE_CONTAINER, ENTITY_UNDEFINED}) {
        Vasa_VASAFault refused;
        EXPECT_FALSE(vasa_queryUniqueIdentifiersForEntity(all, other, ids, refused)) << other;
        EXPECT_EQ(kind(refused), "InvalidArgument") << other;
    }
}

TEST_F(DiscoveryOps, NumberOfEveryEntity) {
    const struct {
        // An int instead of the enum lets the table hold 17 and -1 and check that values outside
        // the accepted types are refused, not counted. The three counts that follow belong to the
        // sessions in the order host, all, none.
        int type;
        std::string result;
        int host, all, none;
    } rows[] = {
        {ENTITY_UNDEFINED, "InvalidArgument", 0, 0, 0},  {ENTITY_UNKNOWN, "InvalidArgument", 0, 0, 0},
        {STORAGE_ARRAY, "ok", 1, 1, 1},                  {STORAGE_PROCESSOR, "ok", 2, 2, 2},
        {STORAGE_PORT, "ok", 2, 4, 0},                   {STORAGE_LUN, "ok", 1, 4, 0},
        {STORAGE_FILESYSTEM, "InvalidArgument", 0, 0, 0}, {STORAGE_CAPABILITY, "ok", 96, 96, 96},
        {STORAGE_CAPABILITY_SCHEMA, "InvalidArgument", 0, 0, 0}, {CAPABILITY_SCHEMA, "InvalidArgument", 0, 0, 0},
        {CAPABILITY_PROFILE, "InvalidArgument", 0, 0, 0}, {DEFAULT_PROFILE, "InvalidArgument", 0, 0, 0},
        {RESOURCE_ASSOCIATION, "InvalidArgument", 0, 0, 0}, {STORAGE_CONTAINER, "InvalidArgument", 0, 0, 0},
        {STORAGE_OBJECT, "InvalidArgument", 0, 0, 0},    {PROTOCOL_ENDPOINT, "InvalidArgument", 0, 0, 0},
        {VVOL_INFO, "InvalidArgument", 0, 0, 0},         {17, "InvalidArgument", 0, 0, 0},
        {-1, "InvalidArgument", 0, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.type);
        const int expected[] = {row.host, row.all, row.none};
        Vasa_HttpCookies *sessions[] = {&host, &all, &none};
        for (int i = 0; i < 3; ++i) {
            // -7 appears in no row, so finding it again after a refusal proves that the caller's
            // variable was not written.
            int count = -7;
            Vasa_VASAFault f;
            vasa_getNumberOfEntities(*sessions[i], static_cast<Vasa_EntityTypeEnum>(row.type), count, f);
            EXPECT_EQ(kind(f), row.result) << i;
            EXPECT_EQ(count, row.result == "ok" ? expected[i] : -7) << i;
        }
    }
    // The LUN count is one per exported volume the session sees, however many VLUNs show it.
    Vasa_VASAFault f;
    // The table expects one LUN for host. The guard borrows the same session to read the exports
    // behind that number: two VLUNs of one volume, one for each path.
    VasaSessionGuard s;
    ASSERT_TRUE(s.borrow(host, f));
    std::vector<QorVLunType> vluns;
    std::string error;
    ASSERT_TRUE(getVlunsUsedByArray(s.profile(), vluns, error));
    EXPECT_EQ(vluns.size(), 2u) << "va through both of esxa's paths";
}

// Unknown names are dropped as long as one name is known; only a request without any known name is
// refused. The answer follows the provider's own list instead of the request, so asking for
// FullBaseFCR0RC, ThinVCpyMxR6NoRC and FullBaseFCR0RC again gives the Thin one first and each
// once.
TEST_F(DiscoveryOps, Capabilities) {
    const struct {
        const char *name;
        std::vector<std::string> ids;
        std::string result;
        std::vector<std::string> found;
    } rows[] = {
        {"one and an unknown one", {"FullBaseFCR5NoRC", "NoSuchCap"}, "ok", {"FullBaseFCR5NoRC"}},
        {"list order, each once", {"FullBaseFCR0RC", "ThinVCpyMxR6NoRC", "FullBaseFCR0RC"}, "ok",
         {"ThinVCpyMxR6NoRC", "FullBaseFCR0RC"}},
        {"only unknown ones", {"NoSuchCap", "ThinPCpyMxR6NoRC"}, "InvalidArgument", {}},
        {"a line feed", {"FullBaseFCR5NoRC\n"}, "InvalidArgument", {}},
        {"10 KB", {std::string(10240, 'c')}, "InvalidArgument", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Vasa_StorageCapability> caps;
        Vasa_VASAFault f;
        vasa_queryStorageCapabilities(host, row.ids, caps, f);
        EXPECT_EQ(kind(f), row.result);
        std::vector<std::string> found;
        for (const Vasa_StorageCapability &c : caps) found.push_back(c.uniqueId);
        EXPECT_EQ(found, row.found);
    }
    std::vector<Vasa_StorageCapability> caps;
    Vasa_VASAFault f;
    // A single empty entry means no filter and gives the full list of 96, the same number that
    // vasa_getNumberOfEntities reports.
    ASSERT_TRUE(vasa_queryStorageCapabilities(host, {""}, caps, f));
    ASSERT_EQ(caps.size(), 96u);
    // The comma and blank at the end belong to the text.
    EXPECT_EQ(caps.front().getCapDetail(), "Thin Provisioned, Virtual Copy, Mixed Drive, RAID6, ");
    EXPECT_EQ(caps.back().uniqueId, "FullBaseFCR0RC");
    // This covers all calls of the test, since the log was last cleared in SetUp.
    EXPECT_TRUE(commands().empty()) << "the capabilities need no array command";
}

TEST_F(DiscoveryOps, FileSystemsAreNotImplementedEvenWithoutASession) {
    Vasa_HttpCookies nobody;
    nobody.sessionId = "no-such-session";
    // The same fault for an unknown session and for a live one shows that these three operations
    // answer before they look at the session. The count at the end is the contrast: there the
    // unknown session is refused as INVALID_SESSION.
    for (const Vasa_HttpCookies *c : {&nobody, &host}) {
        Vasa_VASAFault f1, f2, f3;
        std::vector<Vasa_StorageFileSystem> fs;
        std::vector<Vasa_VasaAssociationObject> objs;
        std::vector<std::string> ids;
        EXPECT_FALSE(vasa_queryStorageFileSystems(*c, {"x"}, fs, f1));
        EXPECT_FALSE(vasa_queryAssociatedCapabilityForFileSystem(*c, {}, objs, f2));
        EXPECT_FALSE(vasa_queryUniqueIdentifiersForFileSystems(*c, kArrayUid, ids, f3));
        for (const Vasa_VASAFault *f : {&f1, &f2, &f3}) {
            EXPECT_EQ(kind(*f), "NotImplemented");
            EXPECT_EQ(f->getMessageId(), "E0003");
            EXPECT_EQ(f->getMessage(), "Not implement");
        }
    }
    Vasa_HttpCookies nobody2;
    nobody2.sessionId = "no-such-session";
    int count = 0;
    Vasa_VASAFault f;
    EXPECT_FALSE(vasa_getNumberOfEntities(nobody2, STORAGE_ARRAY, count, f));
    EXPECT_EQ(kind(f), "InvalidSession");
}

// Each command an operation sends, refused in turn: a StorageFault carrying the array's text, and
// the session serves the next call.
TEST_F(DiscoveryOps, EachCommandRefusedInTurn) {
    using Op = std::function<bool(Vasa_VASAFault &)>;
    // Each entry runs one operation with the session that sees all ports and hands back its result
    // and fault. The lists inside are discarded, since only success or failure counts here. An
    // operation added to the interface is covered by adding an entry; the commands it sends are
    // found out by running it.
    const std::vector<std::pair<std::string, Op>> ops = {
        {"queryArrays",
         [&](Vasa_VASAFault &f) {
             std::vector<Vasa_StorageArray> a;
             return vasa_queryArrays(all, {}, a, f);
         }},
        {"queryStorageProcessors",
         [&](Vasa_VASAFault &f) {
             std::vector<Vasa_StorageProcessor> p;
             return vasa_queryStorageProcessors(all, {}, p, f);
         }},
        {"queryStoragePorts",
         [&](Vasa_VASAFault &f) {
             std::vector<Vasa_StoragePort> p;
             return vasa_queryStoragePorts(all, {}, p, f);
         }},
        {"queryAssociatedPortsForProcessor",
         [&](Vasa_VASAFault &f) {
             std::vector<Vasa_VasaAssociationObject> o;
             return vasa_queryAssociatedPortsForProcessor(all, {}, o, f);
         }},
        {"queryAssociatedProcessorsForArray",
         [&](Vasa_VASAFault &f) {
             std::vector<Vasa_VasaAssociationObject> o;
             return vasa_queryAssociatedProcessorsForArray(all, {}, o, f);
         }},
        {"getNumberOfEntities(port)",
         [&](Vasa_VASAFault &f) {
             int n;
             return vasa_getNumberOfEntities(all, STORAGE_PORT, n, f);
         }},
        {"getNumberOfEntities(processor)",
         [&](Vasa_VASAFault &f) {
             int n;
             return vasa_getNumberOfEntities(all, STORAGE_PROCESSOR, n, f);
         }},
        {"getNumberOfEntities(lun)",
         [&](Vasa_VASAFault &f) {
             int n;
             return vasa_getNumberOfEntities(all, STORAGE_LUN, n, f);
         }},
        {"queryUniqueIdentifiersForEntity(port)",
         [&](Vasa_VASAFault &f) {
             std::vector<std::string> i;
             return vasa_queryUniqueIdentifiersForEntity(all, STORAGE_PORT, i, f);
         }},
        {"queryUniqueIdentifiersForEntity(processor)",
         [&](Vasa_VASAFault &f) {
             std::vector<std::string> i;
             return vasa_queryUniqueIdentifiersForEntity(all, STORAGE_PROCESSOR, i, f);
         }},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        h.sim.clearLog();
        Vasa_VASAFault first;
        // A first run without interference both proves that the operation works and records which
        // commands it sends.
        ASSERT_TRUE(op.second(first)) << first.getMessage();
        // The commands are copied before the refusals begin, because the runs below add to the
        // same log. An empty list would let the loop pass without checking anything, hence the
        // assertion after it.
        std::vector<std::string> sent = commands();
        ASSERT_FALSE(sent.empty());
        for (const std::string &cmd : sent) {
            SCOPED_TRACE(cmd);
            // Takes the word between the brace and the first blank. For "{getsys }" the blank is
            // at position 7, so six characters from position 1 give "getsys".
            const std::string word = cmd.substr(1, cmd.find(' ') - 1);
            const std::string text = word + " refused: the array is busy";
            // The first figure of an answer is its status: 0 in the prepared version answer of
            // QueryArrays, 1 here for a refusal. The blank after the word ends it, so a command
            // whose name merely begins the same way is not meant.
            answer("{" + word + " ", "1 {" + text + "}");
            Vasa_VASAFault f;
            EXPECT_FALSE(op.second(f));
            EXPECT_EQ(kind(f), "StorageFault");
            std::string param0;
            // The array's own words have to reach the caller twice, as the parameter param0 and
            // inside the message.
            EXPECT_TRUE(f.getKeyValue("param0", param0));
            EXPECT_NE(param0.find(text), std::string::npos) << param0;
            EXPECT_NE(f.getMessage().find(text), std::string::npos) << f.getMessage();
            Vasa_VASAFault next;
            // Nothing here withdraws the prepared answer, so this succeeds only if the refusal was
            // used up by the call before and the session survived it.
            EXPECT_TRUE(op.second(next)) << next.getMessage();
        }
    }
}

TEST_F(DiscoveryOps, TheArrayReceivesOnlyFixedCommandTexts) {
    // Each id holds characters that would end a command or start another, some with a complete
    // command inside. If an operation copied an id into its command text, the log would hold
    // something other than the fixed texts.
    const std::vector<std::string> odd = {"4949:node:1}{removevv -f va}", "4949:fcp:x\n{removevv -f va}\n",
                                          std::string(10240, '}'), "4949:isp:iqn}\n{gethost }"};
    std::vector<Vasa_VasaAssociationObject> objs;
    std::vector<Vasa_StorageProcessor> processors;
    std::vector<Vasa_StoragePort> ports;
    std::vector<Vasa_StorageArray> arrays;
    std::vector<Vasa_StorageCapability> caps;
    for (const std::string &id : odd) {
        Vasa_VASAFault f;
        // Results are ignored on purpose: some operations refuse these ids and others find
        // nothing, as the tables above show. What matters is what was sent.
        vasa_queryArrays(all, {id}, arrays, f);
        vasa_queryStorageProcessors(all, {id}, processors, f);
        vasa_queryStoragePorts(all, {id}, ports, f);
        vasa_queryAssociatedPortsForProcessor(all, {id}, objs, f);
        vasa_queryAssociatedProcessorsForArray(all, {id}, objs, f);
        vasa_queryStorageCapabilities(all, {id}, caps, f);
    }
    // The whole texts are compared, including the blank before the brace and the line feed. An
    // operation that starts to use a new command, or gives one of these an argument, has to be
    // reflected in this set.
    const std::set<std::string> fixed = {"{getsys }\n", "{getport }\n", "{getiscsiport }\n", "{gethost }\n",
                                         "{getversion }\n"};
    for (const std::string &cmd : commands()) EXPECT_TRUE(fixed.count(cmd)) << cmd;
}

}  // namespace
