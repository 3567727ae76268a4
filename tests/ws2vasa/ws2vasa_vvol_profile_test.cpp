// The virtual-volume profile's request readers and response builders as the binding hands them
// requests and takes responses (checked against the schema), and the handler frame run in process
// on a request's message context.
#include <sstream>

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "ws2vasa_common.h"
#include "ws2vasa_test_support.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// The three namespaces have to equal the ones the binding reads by. request() binds them to the
// prefixes d, v and p, so an element written with the wrong prefix in a test is a different
// element to the reader, even when its local name is right.
const char kData[] = "http://data.vasa.vim.vmware.com/xsd";
const char kVvol[] = "http://vvol.data.vasa.vim.vmware.com/xsd";
const char kProfile[] = "http://profile.policy.data.vasa.vim.vmware.com/xsd";

// A std::map walks in key order, so the text does not depend on the order the pairs were sent in:
// b=2 followed by a=1 gives "[a=1][b=2]". An empty name or value still shows, as "[=v]" or "[k=]",
// which lets one string comparison check keys, values and count together.
std::string pairs_text(const std::map<std::string, std::string> &pairs) {
    std::string out;
    for (const auto &p : pairs) out += "[" + p.first + "=" + p.second + "]";
    return out;
}

// GoogleTest builds a new fixture for each test, so no test sees the environment of another.
// Request tests go from xml text through request() to a reader; response tests go the other way,
// from plain records through a list builder and the binding's serializer to text that is checked
// with expect_valid.
class VvolProfile : public wst::SchemaTest {
protected:
    void SetUp() override { log_debug(LOG_FINEST, __FILE__, __LINE__, "test starts"); }

    // A request element read by the binding; prefixes "m" (message), "d" (data), "v" (vvol) and
    // "p" (profile) are declared. The test frees it.
    template <class Request>
    Request *request(const char *name, const std::string &inner, Request *(*create)(const axutil_env_t *),
                     axis2_status_t (*deserialize)(Request *, const axutil_env_t *, axiom_node_t **, axis2_bool_t *,
                                                   axis2_bool_t)) {
        // All prefixes are declared on the root element so that the fragments put inside it can
        // use them without declarations of their own. The inner text is pasted in as it stands, so
        // a caller must pass well-formed xml with special characters already escaped.
        const std::string xml = std::string("<m:") + name + " xmlns:m=\"" + wst::kMsgNs + "\" xmlns:d=\"" + kData +
                                "\" xmlns:v=\"" + kVvol + "\" xmlns:p=\"" + kProfile +
                                "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + inner + "</m:" +
                                name + ">";
        axiom_node_t *node = wst::parse(env, xml);
        Request *object = create(env);
        // The reader takes the address of a node pointer and may move it. It gets this copy, so
        // that node still points at the root when the tree is freed below.
        axiom_node_t *at = node;
        // An EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot
        // stand in a function that returns a pointer. After a failed read the test is marked
        // failed, with the xml in the message, and goes on with whatever the object holds.
        EXPECT_EQ(deserialize(object, env, &at, nullptr, AXIS2_TRUE), AXIS2_SUCCESS) << xml;
        // The tree is released before the object is handed out, so the tests work on what the
        // object itself holds and not on the parsed document.
        axiom_node_free_tree(node, env);
        return object;
    }

    // Binding objects are created and freed through the same environment. As a fixture member it
    // outlives the test body, so objects and lists made there can be freed at any point in it.
    wst::Env env;
};

// A null argument leaves the element out, while an empty string would send the element with no
// text. For example, pair_xml("k", nullptr) holds a parameterName and no parameterValue at all,
// which is how the absent name and absent value cases are made.
std::string pair_xml(const char *name, const char *value) {
    std::string out = "<m:metadata>";
    if (name) out += std::string("<d:parameterName>") + name + "</d:parameterName>";
    if (value) out += std::string("<d:parameterValue>") + value + "</d:parameterValue>";
    return out + "</m:metadata>";
}

// Every row makes the same request with another type, profile, cookie and metadata. The outputs
// are filled with wrong values before the call, so a reader that left one of them alone would be
// noticed.
TEST_F(VvolProfile, CreateRequestReading) {
    // The creation time is given in UTC and expected back as seconds since 1970: 2026-03-01 is day
    // 20513, 20513 * 86400 = 1772323200, and ten hours add 36000, which makes 1772359200. No
    // last-updated time is sent.
    const std::string profile =
        "<m:storageProfile><p:createdBy>vc</p:createdBy><p:creationTime>2026-03-01T10:00:00Z</p:creationTime>"
        "<p:generationId>4</p:generationId><p:name>gold</p:name>"
        "<p:profileId>0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22</p:profileId></m:storageProfile>";
    // For a row with ok set to false, just the type and the fault are compared; its pairs,
    // generation and created values are not looked at. A generation of -1 with a created time of 0
    // stands for a request that carried no profile.
    struct Case {
        const char *what;
        std::string type;
        std::string profile;
        std::string cookie;  // whole element, or ""
        std::string metadata;
        bool ok;
        Vasa_VVolTypeEnum expected;
        std::string pairs;
        long generation;
        time_t created;
    } cases[] = {
        {"data, no profile, no cookie", "Data", "", "", pair_xml("VMW_VVolName", "vm1"), true, VVOL_DATA,
         "[VMW_VVolName=vm1]", -1, 0},
        {"config with profile and cookie", "Config", profile, "<m:containerCookie>ck</m:containerCookie>",
         pair_xml("a", "1") + pair_xml("b", "2"), true, VVOL_CONFIG, "[a=1][b=2]", 4, 1772359200},
        {"swap", "Swap", "", "", pair_xml("k", "v"), true, VVOL_SWAP, "[k=v]", -1, 0},
        {"memory", "Memory", "", "", pair_xml("k", "v"), true, VVOL_MEMORY, "[k=v]", -1, 0},
        {"other", "Other", "", "", pair_xml("k", "v"), true, VVOL_OTHER, "[k=v]", -1, 0},
        {"the later of two equal names", "Data", "", "", pair_xml("k", "first") + pair_xml("k", "second"), true,
         VVOL_DATA, "[k=second]", -1, 0},
        {"absent name and value", "Data", "", "", pair_xml(nullptr, "v") + pair_xml("k", nullptr), true, VVOL_DATA,
         "[=v][k=]", -1, 0},
        {"lower case", "data", "", "", pair_xml("k", "v"), false, VVOL_UNDEFINED, "", -1, 0},
        {"Unknown", "Unknown", "", "", pair_xml("k", "v"), false, VVOL_UNDEFINED, "", -1, 0},
        {"Undefined", "Undefined", "", "", pair_xml("k", "v"), false, VVOL_UNDEFINED, "", -1, 0},
        {"empty", "", "", "", pair_xml("k", "v"), false, VVOL_UNDEFINED, "", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *req = request("createVirtualVolume",
                            "<m:containerId>0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22</m:containerId><m:vvolType>" + c.type +
                                "</m:vvolType>" + c.profile + "<m:sizeInMB>1024</m:sizeInMB>" + c.metadata + c.cookie,
                            adb_createVirtualVolume_create, adb_createVirtualVolume_deserialize);
        // The start value differs from every expected one. The refused rows expect VVOL_UNDEFINED,
        // so they also show that the reader writes the type when it fails and does not leave the
        // caller's value in place.
        Vasa_VVolTypeEnum type = VVOL_UNKNOWN;
        // A request without a containerCookie must empty the caller's string. If the reader merely
        // skipped the absent element, "stale" would survive and a later step would take it for a
        // cookie that the client had sent.
        std::string container, cookie = "stale";
        Vasa_StorageProfile sp;
        sp.generationId = 77;  // whatever the caller held before
        std::map<std::string, std::string> metadata;
        int64_t size = 0;
        Vasa_VASAFault fault;
        EXPECT_EQ(ws2cpp_set_inputParams_createVvol(env, req, type, container, sp, cookie, metadata, size, fault),
                  c.ok);
        // The request is freed before the outputs are compared, so the strings, map and profile
        // must stay valid without it.
        adb_createVirtualVolume_free(req, env);
        EXPECT_EQ(type, c.expected);
        // A refused type has to produce the whole fault: id, message id and text. The remaining
        // outputs are not part of what is promised on failure, so the row ends here.
        if (!c.ok) {
            EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
            EXPECT_EQ(fault.getMessageId(), "E0003");
            EXPECT_EQ(fault.getMessage(), "Details: Invalid VVolType");
            continue;
        }
        EXPECT_EQ(container, "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22");
        EXPECT_EQ(cookie, c.cookie.empty() ? "" : "ck");
        EXPECT_EQ(size, 1024);
        // An absent name is kept under the empty key, not dropped, and an absent value becomes an
        // empty string. The two half pairs therefore read "[=v][k=]", with the empty key first
        // because it sorts before any other.
        EXPECT_EQ(pairs_text(metadata), c.pairs);
        // Without a profile in the request the 77 set above must turn into -1. With one, the
        // generationId element's 4 comes through.
        EXPECT_EQ(sp.generationId, c.generation);
        EXPECT_EQ(sp.creationTimeSecs, c.created);
        // Neither kind of row sends a last-updated time, so this has to be 0 both with and without
        // a profile.
        EXPECT_EQ(sp.lastUpdatedTimeSecs, 0);
        EXPECT_EQ(sp.profileId, c.profile.empty() ? "" : "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22");
        // A profile filled by the reader is the caller's to release, once per successful read and
        // after the last look at its fields.
        ws2cpp_free_storageProfile(sp);
    }
}

// Both readers fold repeated elements into a map, so the number of elements sent and the number of
// entries received can differ. Neither of them judges the content: an empty id, an empty key and
// an empty request are all read successfully.
TEST_F(VvolProfile, UpdateAndQueryRequestReading) {
    {
        // Three pairs go in and two come out: a=1 is replaced by the later a=2, and b arrives
        // without a value and is stored as an empty string. That entry must exist, since dropping
        // it would lose the client's wish to clear b.
        auto *req = request("updateVirtualVolumeMetaData",
                            "<m:vvolId>naa.60ab</m:vvolId><m:keyValuePair><d:parameterName>a</d:parameterName>"
                            "<d:parameterValue>1</d:parameterValue></m:keyValuePair><m:keyValuePair><d:parameterName>"
                            "b</d:parameterName></m:keyValuePair><m:keyValuePair><d:parameterName>a</d:parameterName>"
                            "<d:parameterValue>2</d:parameterValue></m:keyValuePair>",
                            adb_updateVirtualVolumeMetaData_create, adb_updateVirtualVolumeMetaData_deserialize);
        std::string id, cookie = "stale";
        std::map<std::string, std::string> pairs;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_set_inputParams_updateVirtualVolumeMetaData(env, req, id, pairs, cookie, fault));
        adb_updateVirtualVolumeMetaData_free(req, env);
        EXPECT_EQ(id, "naa.60ab");
        EXPECT_EQ(cookie, "");
        EXPECT_EQ(pairs_text(pairs), "[a=2][b=]") << "the later pair wins; no value clears";
    }
    {
        // An empty id and no pairs at all still count as a successful read. The id starts as "x"
        // to show that the empty element overwrites it.
        auto *req = request("updateVirtualVolumeMetaData", "<m:vvolId></m:vvolId>",
                            adb_updateVirtualVolumeMetaData_create, adb_updateVirtualVolumeMetaData_deserialize);
        std::string id = "x", cookie;
        std::map<std::string, std::string> pairs;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_set_inputParams_updateVirtualVolumeMetaData(env, req, id, pairs, cookie, fault));
        adb_updateVirtualVolumeMetaData_free(req, env);
        EXPECT_EQ(id, "");
        EXPECT_TRUE(pairs.empty());
    }
    {
        // Four constraints give three entries. Data replaces Config under the repeated key,
        // VMW_VmID has no value and becomes empty, and the empty key keeps its value x.
        auto *req = request("queryVirtualVolume",
                            "<m:searchConstraint><v:key>VMW_VVolType</v:key><v:value>Config</v:value></m:searchConstraint>"
                            "<m:searchConstraint><v:key>VMW_VmID</v:key></m:searchConstraint>"
                            "<m:searchConstraint><v:key>VMW_VVolType</v:key><v:value>Data</v:value></m:searchConstraint>"
                            "<m:searchConstraint><v:key></v:key><v:value>x</v:value></m:searchConstraint>",
                            adb_queryVirtualVolume_create, adb_queryVirtualVolume_deserialize);
        std::map<std::string, std::string> constraints;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_set_searchConstraint(env, req, constraints, fault));
        adb_queryVirtualVolume_free(req, env);
        // The order is by byte value: the empty key first, then VMW_VVolType before VMW_VmID,
        // because after the shared "VMW_V" the capital V sorts ahead of the small m.
        EXPECT_EQ(pairs_text(constraints), "[=x][VMW_VVolType=Data][VMW_VmID=]");
    }
}

// A record passes through four forms here: the plain struct, a binding object in a list, an xml
// tree and finally text. Comparing the text covers the builder and the binding's serializer
// together, including what is left out and what is escaped.
TEST_F(VvolProfile, VirtualVolumeInfoAsItGoesOut) {
    std::vector<Vasa_VirtualVolumeInfo> infos(2);
    infos[0].vvolId = "naa.60002ac0000000000000000000000001";
    // The pairs are written out of order on purpose and contain an empty value and characters that
    // xml reserves. The map sorts them, so A is to be sent first, then VMW_VVolName, then
    // VMW_VVolType.
    infos[0].metadata = {{"VMW_VVolType", "Config"}, {"VMW_VVolName", "vm 1 = <x>"}, {"A", ""}};
    infos[1].vvolId = "naa.60002ac0000000000000000000000002";
    infos[1].uniqueId = "u-2";
    infos[1].metadata = {{"k", "v"}};
    Vasa_VASAFault fault;
    axutil_array_list_t *list = nullptr;
    // This has to be an ASSERT, since the response below is built around the list and would mean
    // nothing without it.
    ASSERT_TRUE(ws2cpp_create_adbVvolInfoList(env, infos, &list, fault));
    ASSERT_NE(list, nullptr);
    // From here on the list goes with the response: the test frees the response and never the list
    // by itself, and doing both would release the entries twice.
    auto *response = adb_queryVirtualVolumeInfoResponse_create_with_values(env, list);
    axiom_node_t *node =
        adb_queryVirtualVolumeInfoResponse_serialize(response, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
    // The text is taken before the tree and the response are freed, as the string is what the
    // checks below work on.
    const std::string xml = wst::to_xml(env, node);
    axiom_node_free_tree(node, env);
    adb_queryVirtualVolumeInfoResponse_free(response, env);
    expect_valid(xml);
    // Key order; the first record's empty uniqueId is not sent (the binding's nil for an optional
    // element), the second's as written.
    const size_t a = xml.find(">A<"), name = xml.find(">VMW_VVolName<"), type = xml.find(">VMW_VVolType<");
    EXPECT_TRUE(a < name && name < type) << xml;
    EXPECT_NE(xml.find("vm 1 = &lt;x&gt;"), std::string::npos) << xml;
    // Both searches must land on the same place, which means that the first uniqueIdentifier
    // anywhere in the answer is the one holding u-2. An element sent for the first record, even an
    // empty one, would be found earlier and make the two positions differ.
    EXPECT_EQ(xml.find("uniqueIdentifier>"), xml.find("uniqueIdentifier>u-2<")) << xml;

    // No list for no records; a record without metadata or id fails the whole answer.
    axutil_array_list_t *none = nullptr;
    EXPECT_TRUE(ws2cpp_create_adbVvolInfoList(env, {}, &none, fault));
    EXPECT_EQ(none, nullptr);
    // The fault sits in the second record, after a good first one has already been converted. The
    // builder must therefore give up the partly made list as well, and leave the caller's pointer
    // null.
    for (int broken = 0; broken < 2; ++broken) {
        std::vector<Vasa_VirtualVolumeInfo> bad = infos;
        if (broken == 0) bad[1].metadata.clear();
        else bad[1].vvolId.clear();
        Vasa_VASAFault f;
        axutil_array_list_t *out = nullptr;
        EXPECT_FALSE(ws2cpp_create_adbVvolInfoList(env, bad, &out, f));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(f.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(f.getMessageId(), "CE0009");
        EXPECT_EQ(f.getMessage(), "ADB conversion error. Details: Nil value found in non-nillable property");
    }
}

// ---- protocol endpoints and storage containers ----

int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    // The search moves on by one character after a hit, so overlapping matches are counted too:
    // "aa" occurs twice in "aaa". With no match the loop does not run and the count is 0.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The authType and transportIpAddress elements are put into every endpoint so that the test can
// show that the reader passes over them. A null id leaves its element out, and inband is raw xml
// for the inside of inBandId.
std::string pe_xml(const char *id, const char *bind, const std::string &inband) {
    std::string out = "<m:listOfHostPE>";
    if (id) out += std::string("<d:uniqueIdentifier>") + id + "</d:uniqueIdentifier>";
    out += "<v:authType>CHAP</v:authType>";
    out += std::string("<v:inBandBindCapability>") + bind + "</v:inBandBindCapability>";
    out += std::string("<v:inBandId>") + inband + "</v:inBandId>";
    out += "<v:transportIpAddress>10.0.0.9</v:transportIpAddress>";
    return out + "</m:listOfHostPE>";
}

// Two fields with unknown text are treated differently: an unknown bind capability is accepted and
// noted as UNKNOWN_BIND, while an unknown endpoint type refuses the whole request. Both are
// compared with case.
TEST_F(VvolProfile, SetPEContextRequestReading) {
    auto *req = request("setPEContext",
                        pe_xml("naa.1", "GlobalBind",
                               "<v:ipAddress>10.0.0.1</v:ipAddress><v:lunId>naa.1</v:lunId>"
                               "<v:protocolEndpointType>SCSI</v:protocolEndpointType>") +
                            pe_xml(nullptr, "globalbind", "<v:protocolEndpointType>NFS4x</v:protocolEndpointType>") +
                            pe_xml("x", "", "<v:protocolEndpointType>NFS</v:protocolEndpointType>"),
                        adb_setPEContext_create, adb_setPEContext_deserialize);
    std::vector<Vasa_ProtocolEndpoint> pes;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_set_inputParams_setPEContext(env, req, pes, fault));
    adb_setPEContext_free(req, env);
    // The size is asserted because the lines below index into the vector, and a short list would
    // be read past its end.
    ASSERT_EQ(pes.size(), 3u);
    EXPECT_EQ(pes[0].uniqueId, "naa.1");
    EXPECT_EQ(pes[0].inBandBindCapability, GLOBAL_BIND);
    EXPECT_EQ(pes[0].inBandId.ipAddress, "10.0.0.1");
    EXPECT_EQ(pes[0].inBandId.lunId, "naa.1");
    EXPECT_EQ(pes[0].inBandId.peType, PE_SCSI);
    // Nothing of the first record leaks into the second; authType and addresses are not taken.
    EXPECT_TRUE(pes[1].uniqueId.empty() && pes[1].inBandId.ipAddress.empty() && pes[1].inBandId.lunId.empty());
    // The text sent was "globalbind". It differs from the accepted "GlobalBind" in case alone, and
    // that is enough to make it unknown; the third record shows the same for empty text.
    EXPECT_EQ(pes[1].inBandBindCapability, UNKNOWN_BIND);
    EXPECT_EQ(pes[1].inBandId.peType, PE_NFS_4X);
    EXPECT_EQ(pes[2].inBandBindCapability, UNKNOWN_BIND);
    EXPECT_EQ(pes[2].inBandId.peType, PE_NFS);
    for (const Vasa_ProtocolEndpoint &pe : pes) EXPECT_TRUE(pe.authType.empty() && pe.transportIpAddress.empty());

    // The first endpoint is a good one in each request, so the refusal comes from the second one's
    // type. The values cover empty text, a name that is not accepted, and an accepted name in the
    // wrong case.
    for (const char *type : {"", "FC", "scsi"}) {
        auto *bad = request("setPEContext",
                            pe_xml("naa.1", "None", "<v:protocolEndpointType>SCSI</v:protocolEndpointType>") +
                                pe_xml("naa.2", "None",
                                       std::string("<v:protocolEndpointType>") + type + "</v:protocolEndpointType>"),
                            adb_setPEContext_create, adb_setPEContext_deserialize);
        std::vector<Vasa_ProtocolEndpoint> none;
        Vasa_VASAFault f;
        EXPECT_FALSE(ws2cpp_set_inputParams_setPEContext(env, bad, none, f)) << type;
        adb_setPEContext_free(bad, env);
        EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(f.getMessage(), "Invalid argument");
    }
    // A request without endpoints is no error for the reader: it succeeds and leaves the list
    // empty.
    auto *empty = request("setPEContext", "", adb_setPEContext_create, adb_setPEContext_deserialize);
    std::vector<Vasa_ProtocolEndpoint> none;
    EXPECT_TRUE(ws2cpp_set_inputParams_setPEContext(env, empty, none, fault));
    EXPECT_TRUE(none.empty());
    adb_setPEContext_free(empty, env);
}

// Endpoints and containers share one pattern: an empty input succeeds with no list, and a single
// record that cannot be expressed makes the whole conversion fail, even when the records before it
// were good.
TEST_F(VvolProfile, EndpointsAndContainersAsTheyGoOut) {
    Vasa_ProtocolEndpoint own;
    own.uniqueId = "naa.2ff70002ac01411e";
    own.authType = "SCSI";
    own.inBandBindCapability = NONE_BIND;
    own.inBandId.lunId = own.uniqueId;
    own.inBandId.peType = PE_SCSI;
    // This endpoint stays as its constructor leaves it and must still go out. Its bind capability
    // is therefore one that can be sent, unlike the UNKNOWN_BIND that is set by hand further down.
    Vasa_ProtocolEndpoint unknown;
    Vasa_ProtocolEndpoint addressed = own;
    // Two addresses show that a repeated element is written once per entry and that the vector's
    // order is kept, which the position check below compares.
    addressed.transportIpAddress = {"10.0.0.1", "10.0.0.2"};
    Vasa_VASAFault fault;
    axutil_array_list_t *list = nullptr;
    ASSERT_TRUE(ws2cpp_create_adbProtocolEndpointList(env, {own, unknown, addressed}, &list, fault));
    auto *response = adb_queryProtocolEndpointResponse_create_with_values(env, list);
    axiom_node_t *node =
        adb_queryProtocolEndpointResponse_serialize(response, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
    std::string xml = wst::to_xml(env, node);
    axiom_node_free_tree(node, env);
    adb_queryProtocolEndpointResponse_free(response, env);
    expect_valid(xml);
    EXPECT_NE(xml.find(">naa.2ff70002ac01411e</"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">None</"), std::string::npos) << xml;
    EXPECT_NE(xml.find("10.0.0.1</") , std::string::npos) << xml;
    EXPECT_LT(xml.find("10.0.0.1</"), xml.find("10.0.0.2</")) << xml;
    // The unknown id's nil texts are left out (optional elements), its empty texts sent empty.
    EXPECT_EQ(occurrences(xml, "uniqueIdentifier>naa"), 2) << xml;
    // The pattern matches the opening tag together with the start of its text, so an element
    // counts once. Two of the three endpoints have a lunId, own and its copy addressed; the one
    // left as constructed adds nothing.
    EXPECT_EQ(occurrences(xml, "lunId>naa"), 2) << xml;

    // An unknown bind capability cannot go out: the whole list fails.
    Vasa_ProtocolEndpoint broken = own;
    // The reader accepts UNKNOWN_BIND from a request, but the builder refuses to send it. An
    // endpoint taken from a client can thus not simply be sent back in an answer.
    broken.inBandBindCapability = UNKNOWN_BIND;
    axutil_array_list_t *none = nullptr;
    Vasa_VASAFault f;
    EXPECT_FALSE(ws2cpp_create_adbProtocolEndpointList(env, {own, broken}, &none, f));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(f.getFaultId(), STORAGE_FAULT);
    // The fault object still holds the failure from the call before. Success is told by the return
    // value, not by looking at the fault.
    EXPECT_TRUE(ws2cpp_create_adbProtocolEndpointList(env, {}, &none, f));
    EXPECT_EQ(none, nullptr);

    Vasa_StorageContainer root;
    root.uniqueId = "00000035-9999-0000-0000-000000000000";
    root.name = "35_Root";
    root.maxVvolSizeMB = 16777216;
    root.peType = PE_SCSI;
    Vasa_StorageContainer bare;
    // The size has to be set even for an otherwise empty container, because it is a required
    // figure: the last case below shows that -1 there fails the list. Name, id and endpoint type
    // can stay as constructed.
    bare.maxVvolSizeMB = 1;
    list = nullptr;
    ASSERT_TRUE(ws2cpp_create_adbStorageContainerList(env, {root, bare}, &list, fault));
    auto *containers = adb_queryStorageContainerResponse_create_with_values(env, list);
    node = adb_queryStorageContainerResponse_serialize(containers, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
    xml = wst::to_xml(env, node);
    axiom_node_free_tree(node, env);
    adb_queryStorageContainerResponse_free(containers, env);
    expect_valid(xml);
    EXPECT_NE(xml.find(">16777216</"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">SCSI</"), std::string::npos) << xml;
    EXPECT_EQ(occurrences(xml, "protocolEndPointType>SCSI<"), 1) << "the bare container has none: " << xml;
    // Without the text in the pattern, an element counts twice, once in its opening and once in
    // its closing tag. Two hits therefore mean one element, the root container's, and none at all
    // for the bare one.
    EXPECT_EQ(occurrences(xml, "protocolEndPointType>"), 2) << xml;

    Vasa_StorageContainer absent = root;
    // A size of -1 stands for an absent figure. It is placed in the second record again, so the
    // conversion has to fail after the first has been handled.
    absent.maxVvolSizeMB = -1;
    EXPECT_FALSE(ws2cpp_create_adbStorageContainerList(env, {root, absent}, &none, f));
    EXPECT_EQ(f.getMessageId(), "CE0009");
    EXPECT_EQ(f.getMessage(), "ADB conversion error. Details: Nil value found in non-nillable property");
}

// The request side keeps repeated elements in a vector, in the order sent. The answer side draws a
// sharp line between 0, which is a real figure and is sent, and -1, which means that no figure is
// known and fails the conversion.
TEST_F(VvolProfile, SpaceStatisticsAsTheyComeInAndGoOut) {
    {
        auto *req = request("spaceStatsForStorageContainer",
                            "<m:containerId>c-1</m:containerId><m:capabilityProfileId>p-1</m:capabilityProfileId>"
                            "<m:capabilityProfileId>p-2</m:capabilityProfileId>",
                            adb_spaceStatsForStorageContainer_create, adb_spaceStatsForStorageContainer_deserialize);
        std::string container;
        std::vector<std::string> profiles;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_set_inputParams_spaceStatsForStorageContainer(env, req, container, profiles, fault));
        adb_spaceStatsForStorageContainer_free(req, env);
        EXPECT_EQ(container, "c-1");
        // The repeated profile ids stay separate entries in the order of the request; unlike
        // metadata pairs they are not folded into a map.
        EXPECT_EQ(profiles, (std::vector<std::string>{"p-1", "p-2"}));
    }
    {
        auto *req = request("spaceStatsForVirtualVolume",
                            "<m:vvolId>naa.1</m:vvolId><m:vvolId>naa.2</m:vvolId>",
                            adb_spaceStatsForVirtualVolume_create, adb_spaceStatsForVirtualVolume_deserialize);
        std::vector<std::string> ids;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_set_inputParams_spaceStatsForVvol(env, req, ids, fault));
        adb_spaceStatsForVirtualVolume_free(req, env);
        EXPECT_EQ(ids, (std::vector<std::string>{"naa.1", "naa.2"}));
    }
    Vasa_ContainerSpaceStats c;
    c.objectId = "c-1";
    c.physicalTotal = 3400;
    // Zero is chosen here to show that it goes out as a figure. A builder that took 0 for absent
    // would either leave the element out or fail.
    c.physicalFree = 0;
    c.physicalUsed = 2300;
    c.logicalLimit = c.logicalFree = c.logicalUsed = 0;
    Vasa_SpaceStats v;
    v.objectId = "naa.1";
    v.logical = 10;
    v.committed = 0;
    v.unshared = 0;
    // The flag says that the unshared figure is not to be relied on, yet both are sent. The figure
    // still needs a value other than -1, as the second failing case below shows.
    v.unsharedValid = false;
    Vasa_VASAFault fault;
    axutil_array_list_t *clist = nullptr, *vlist = nullptr;
    ASSERT_TRUE(ws2cpp_create_adbContainerSpaceStatsList(env, {c}, &clist, fault));
    ASSERT_TRUE(ws2cpp_create_adbSpaceStatsList(env, {v}, &vlist, fault));
    auto *cr = adb_spaceStatsForStorageContainerResponse_create_with_values(env, clist);
    auto *vr = adb_spaceStatsForVirtualVolumeResponse_create_with_values(env, vlist);
    axiom_node_t *cn =
        adb_spaceStatsForStorageContainerResponse_serialize(cr, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
    axiom_node_t *vn =
        adb_spaceStatsForVirtualVolumeResponse_serialize(vr, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
    // Both texts are made before anything is freed. After that the two trees and the two responses
    // can be released, each response taking its list with it.
    const std::string cxml = wst::to_xml(env, cn), vxml = wst::to_xml(env, vn);
    axiom_node_free_tree(cn, env);
    axiom_node_free_tree(vn, env);
    adb_spaceStatsForStorageContainerResponse_free(cr, env);
    adb_spaceStatsForVirtualVolumeResponse_free(vr, env);
    expect_valid(cxml);
    expect_valid(vxml);
    EXPECT_NE(cxml.find("physicalTotal>3400<"), std::string::npos) << cxml;
    EXPECT_NE(cxml.find("physicalFree>0<"), std::string::npos) << cxml;
    EXPECT_NE(vxml.find("unsharedValid>false<"), std::string::npos) << vxml;
    EXPECT_NE(vxml.find("logical>10<"), std::string::npos) << vxml;

    // An absent figure (-1) or id fails the whole answer; an empty input builds no list.
    axutil_array_list_t *none = nullptr;
    EXPECT_TRUE(ws2cpp_create_adbSpaceStatsList(env, {}, &none, fault));
    EXPECT_TRUE(ws2cpp_create_adbContainerSpaceStatsList(env, {}, &none, fault));
    EXPECT_EQ(none, nullptr);
    Vasa_ContainerSpaceStats badC = c;
    badC.logicalUsed = -1;
    Vasa_SpaceStats badV = v, noId = v;
    badV.unshared = -1;
    noId.objectId.clear();
    // Round 0 has a container figure of -1, round 1 an unshared figure of -1 although
    // unsharedValid is false, and round 2 a missing object id as the sole record. The three end in
    // the same fault and leave no list behind.
    for (int i = 0; i < 3; ++i) {
        Vasa_VASAFault f;
        axutil_array_list_t *out = nullptr;
        EXPECT_FALSE(i == 0   ? ws2cpp_create_adbContainerSpaceStatsList(env, {c, badC}, &out, f)
                     : i == 1 ? ws2cpp_create_adbSpaceStatsList(env, {v, badV}, &out, f)
                              : ws2cpp_create_adbSpaceStatsList(env, {noId}, &out, f))
            << i;
        EXPECT_EQ(out, nullptr) << i;
        EXPECT_EQ(f.getMessageId(), "CE0009") << i;
        EXPECT_EQ(f.getMessage(), "ADB conversion error. Details: Nil value found in non-nillable property") << i;
    }
}


// ---- unbind ----

std::string handle_xml(const char *id, const std::string &inband, const char *secondary) {
    // The secondary id is sent in every handle, possibly empty, while a null id leaves its element
    // out. The in-band part is raw xml, usually made with pe_type() and preceded by the address
    // and LUN when a test needs them.
    std::string out = "<m:vvolHandle>";
    if (id) out += std::string("<d:uniqueIdentifier>") + id + "</d:uniqueIdentifier>";
    out += "<v:peInBandId>" + inband + "</v:peInBandId>";
    return out + "<v:vvolSecondaryId>" + secondary + "</v:vvolSecondaryId></m:vvolHandle>";
}

std::string pe_type(const char *type) {
    return std::string("<v:protocolEndpointType>") + type + "</v:protocolEndpointType>";
}

// The reader allocates an in-band id for each handle, so ownership matters more here than in the
// other readers. The same vector serves the whole test and is released with
// ws2cpp_free_vvolHandleList between the parts, also after a failed read.
TEST_F(VvolProfile, UnbindRequestReading) {
    auto *req = request("unbindVirtualVolume",
                        handle_xml("naa.1", "<v:ipAddress>10.0.0.1</v:ipAddress><v:lunId>naa.pe</v:lunId>" +
                                                pe_type("SCSI"),
                                   "0xD20F42410000") +
                            handle_xml(nullptr, pe_type("NFS"), "") + "<m:unbindContext>RebindEnd</m:unbindContext>",
                        adb_unbindVirtualVolume_create, adb_unbindVirtualVolume_deserialize);
    std::vector<Vasa_VirtualVolumeHandle> handles;
    // The context starts as undefined, so that REBIND_END below can come from nowhere but the
    // request.
    Vasa_UnbindContextEnum context = UNBIND_CONTEXT_UNDEFINED;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_set_inputParams_unbindVirtualVolume(env, req, handles, context, fault));
    adb_unbindVirtualVolume_free(req, env);
    EXPECT_EQ(context, REBIND_END);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0].uniqueId, "naa.1");
    EXPECT_EQ(handles[0].vvolSecondaryId, "0xD20F42410000");
    // The pointer is asserted before it is followed, since a null one would end the test program
    // and hide the other results.
    ASSERT_NE(handles[0].peInBandId, nullptr);
    EXPECT_EQ(handles[0].peInBandId->ipAddress, "10.0.0.1");
    EXPECT_EQ(handles[0].peInBandId->lunId, "naa.pe");
    EXPECT_EQ(handles[0].peInBandId->peType, PE_SCSI);
    // Each handle has an in-band id of its own; nothing of the first is left in the second.
    ASSERT_NE(handles[1].peInBandId, nullptr);
    EXPECT_NE(handles[1].peInBandId, handles[0].peInBandId);
    EXPECT_TRUE(handles[1].uniqueId.empty() && handles[1].vvolSecondaryId.empty());
    EXPECT_TRUE(handles[1].peInBandId->ipAddress.empty() && handles[1].peInBandId->lunId.empty());
    EXPECT_EQ(handles[1].peInBandId->peType, PE_NFS);
    // This call frees the in-band ids and also empties the vector. Clearing the vector alone would
    // not be enough, because the handles point to memory that the caller has to give back.
    ws2cpp_free_vvolHandleList(handles);
    EXPECT_TRUE(handles.empty());

    // A handle that cannot be read, between two good ones: the first stays in the list for the
    // caller to release, nothing of the failed one is left (the address sanitizer's leak check).
    auto *bad = request("unbindVirtualVolume",
                        handle_xml("naa.1", pe_type("SCSI"), "0x1") + handle_xml("naa.2", pe_type("FC"), "0x2") +
                            handle_xml("naa.3", pe_type("SCSI"), "0x3") + "<m:unbindContext>Normal</m:unbindContext>",
                        adb_unbindVirtualVolume_create, adb_unbindVirtualVolume_deserialize);
    Vasa_VASAFault f;
    EXPECT_FALSE(ws2cpp_set_inputParams_unbindVirtualVolume(env, bad, handles, context, f));
    adb_unbindVirtualVolume_free(bad, env);
    EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
    // Reading stops at the first bad handle: naa.1 was complete and stays, naa.2 has the unknown
    // type FC, and naa.3 is never reached. A caller must therefore release the list after a
    // failure as well.
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].uniqueId, "naa.1");
    ws2cpp_free_vvolHandleList(handles);

    // An unbind context is matched whole and with case; then no handle is read.
    for (const char *text : {"rebindend", "Normal ", "", "Undefined"}) {
        // The handle in each request is a good one and the vector was emptied before the loop. If
        // the reader took the handles before the context, naa.1 would be found in the vector after
        // the refusal.
        auto *r = request("unbindVirtualVolume",
                          handle_xml("naa.1", pe_type("SCSI"), "0x1") + "<m:unbindContext>" + text +
                              "</m:unbindContext>",
                          adb_unbindVirtualVolume_create, adb_unbindVirtualVolume_deserialize);
        Vasa_VASAFault g;
        EXPECT_FALSE(ws2cpp_set_inputParams_unbindVirtualVolume(env, r, handles, context, g)) << text;
        adb_unbindVirtualVolume_free(r, env);
        EXPECT_EQ(g.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(g.getMessage(), "Invalid argument");
        EXPECT_TRUE(handles.empty()) << text;
    }

    // The empty id in the middle is kept as an entry, and naa.2 stays ahead of naa.1: the reader
    // neither filters nor sorts.
    auto *ids = request("unbindVirtualVolumeFromAllHost",
                        "<m:vvolId>naa.2</m:vvolId><m:vvolId></m:vvolId><m:vvolId>naa.1</m:vvolId>",
                        adb_unbindVirtualVolumeFromAllHost_create, adb_unbindVirtualVolumeFromAllHost_deserialize);
    std::vector<std::string> vvolIds;
    EXPECT_TRUE(ws2cpp_set_inputParams_unbindVvolFromAllHost(env, ids, vvolIds, fault));
    adb_unbindVirtualVolumeFromAllHost_free(ids, env);
    EXPECT_EQ(vvolIds, (std::vector<std::string>{"naa.2", "", "naa.1"}));
}

// ---- the handler frame, in process ----

using wst::Call;

// The rows fail at different stages: reading the cookie header, or inside the operation. In both
// the handler returns null and reports through the call's fault slot and number, and the log line
// tells at which stage it stopped.
TEST(VvolHandlers, QueryVirtualVolumeFailuresReachTheDeclaredFaults) {
    // A null reason means that the fault's text is not compared for that row; the fault number and
    // the log line are still checked.
    struct Case {
        const char *what;
        const char *cookie;
        int number;
        const char *reason;
        const char *line;
    } cases[] = {
        {"not trusted", "vpClientAuthenticated=False; VASASESSIONID=nope",
         AXIS2_SKEL_VASASERVICE_QUERYVIRTUALVOLUME_FAULT_INVALIDSESSION, nullptr,
         "ws2vasa_queryVirtualVolume: vasa_queryVirtualVolume failed"},
        {"no Cookie header", nullptr, AXIS2_SKEL_VASASERVICE_QUERYVIRTUALVOLUME_FAULT_STORAGEFAULT,
         "ADB conversion error. Details: Http cookie header is NULL",
         "ws2vasa_queryVirtualVolume: ws2cpp_get_vasa_http_cookies failed"},
        // The session check fails before any session is looked at: the thumbprint maps to no
        // array user (INVALID_LOGIN), which the operation does not declare.
        {"a thumbprint of no user", "vpClientAuthenticated=True; vpClientCAHash=ab; VASASESSIONID=nope",
         AXIS2_SKEL_VASASERVICE_QUERYVIRTUALVOLUME_FAULT_STORAGEFAULT, nullptr,
         "ws2vasa_queryVirtualVolume: vasa_queryVirtualVolume failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new call for each row gives it its own environment, message context and fault slot, so
        // a fault left by one row cannot pass for the result of the next.
        Call call(c.cookie);
        auto *request = adb_queryVirtualVolume_create(call.env);
        adb_queryVirtualVolume_add_searchConstraint(request, call.env,
                                                    adb_QueryConstraint_create_with_values(call.env, "VMW_VmID", "1"));
        adb_queryVirtualVolumeResponse_t *response = nullptr;
        // The capture is wrapped around the handler alone, so the lines searched below come from
        // this one call and not from the setup.
        const std::string log = wst::logged_by([&] {
            response = ws2vasa_queryVirtualVolume(call.env, call.msg_ctx, request,
                                                  call.as<axis2_skel_vasaService_queryVirtualVolume_fault>());
        });
        adb_queryVirtualVolume_free(request, call.env);
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(call.number(), c.number);
        if (c.reason) {
            EXPECT_EQ(call.reason(), c.reason);
        }
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        ASSERT_NE(call.slot, nullptr);
        // The slot is an untyped pointer, and the fault number is what tells the type behind it.
        // Each type has its own free function, so a row that expects another fault also needs
        // another branch here.
        if (c.number == AXIS2_SKEL_VASASERVICE_QUERYVIRTUALVOLUME_FAULT_INVALIDSESSION)
            adb_InvalidSessionE6_free(static_cast<adb_InvalidSessionE6_t *>(call.slot), call.env);
        else
            adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
    }
}

TEST(VvolHandlers, CreateVirtualVolumeRefusesAVolumeTypeBeforeTheOperation) {
    for (const char *type : {"data", "Unknown", ""}) {
        SCOPED_TRACE(std::string("vvolType '") + type + "'");
        // With this cookie the operation would end in an invalid-session fault, as the other
        // handler tests show. Getting an invalid-argument fault instead proves that the volume
        // type is looked at first.
        Call call("vpClientAuthenticated=False; VASASESSIONID=s-1");
        auto *metadata = axutil_array_list_create(call.env, 1);
        axutil_array_list_add(metadata, call.env, adb_NameValuePair_create_with_values(call.env, "k", "v"));
        auto *request = adb_createVirtualVolume_create_with_values(
            call.env, "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22", type, nullptr, 8, metadata, nullptr);
        // The pointer value 1 is a marker that is never followed. It makes sure that the null
        // checked below was returned by the handler and is not left over from the declaration.
        adb_createVirtualVolumeResponse_t *response = reinterpret_cast<adb_createVirtualVolumeResponse_t *>(1);
        const std::string log = wst::logged_by([&] {
            response = ws2vasa_createVirtualVolume(call.env, call.msg_ctx, request,
                                                   call.as<axis2_skel_vasaService_createVirtualVolume_fault>());
        });
        adb_createVirtualVolume_free(request, call.env);
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_CREATEVIRTUALVOLUME_FAULT_INVALIDARGUMENT);
        EXPECT_EQ(call.reason(), "Details: Invalid VVolType");
        EXPECT_EQ(call.reply(), "");
        EXPECT_NE(log.find("ws2vasa_createVirtualVolume: Enter ======"), std::string::npos) << log;
        EXPECT_NE(log.find("ws2vasa_createVirtualVolume: ws2cpp_set_inputParams_createVvol failed"), std::string::npos)
            << log;
        // The handler's own name contains the searched name, but its lines continue with a colon,
        // as in ": Enter". Text with " entering" right after the name belongs to the operation,
        // which must not have been started.
        EXPECT_EQ(log.find("vasa_createVirtualVolume entering"), std::string::npos) << "no operation: " << log;
        // A refusal while the request is being read leaves the handler without its Exit line. A
        // failure inside the operation does log it, as the prepare-to-snapshot case further down
        // shows.
        EXPECT_EQ(log.find("ws2vasa_createVirtualVolume: Exit"), std::string::npos) << log;
        ASSERT_NE(call.slot, nullptr);
        adb_InvalidArgumentE20_free(static_cast<adb_InvalidArgumentE20_t *>(call.slot), call.env);
    }
}

// The first handler has no response object and answers with a status, so its failure is
// AXIS2_FAILURE; the second returns a pointer, and its failure is null. Both put the details of
// the fault into the slot.
TEST(VvolHandlers, MetadataHandlersAnswerTheirDeclaredFaults) {
    {
        Call call(nullptr);
        auto *request = adb_updateVirtualVolumeMetaData_create_with_values(call.env, "naa.60ab", nullptr, nullptr);
        EXPECT_EQ(ws2vasa_updateVirtualVolumeMetaData(call.env, call.msg_ctx, request,
                                                      call.as<axis2_skel_vasaService_updateVirtualVolumeMetaData_fault>()),
                  AXIS2_FAILURE);
        adb_updateVirtualVolumeMetaData_free(request, call.env);
        EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_UPDATEVIRTUALVOLUMEMETADATA_FAULT_STORAGEFAULT);
        ASSERT_NE(call.slot, nullptr);
        adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
    }
    {
        // This cookie can be read, but its session is not known. The fault is therefore
        // InvalidSession, not the StorageFault that a missing header gives.
        Call call("vpClientAuthenticated=False; VASASESSIONID=s-1");
        auto *request = adb_queryVirtualVolumeInfo_create(call.env);
        adb_queryVirtualVolumeInfo_add_vvolId(request, call.env, "naa.60ab");
        EXPECT_EQ(ws2vasa_queryVirtualVolumeInfo(call.env, call.msg_ctx, request,
                                                 call.as<axis2_skel_vasaService_queryVirtualVolumeInfo_fault>()),
                  nullptr);
        adb_queryVirtualVolumeInfo_free(request, call.env);
        EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_QUERYVIRTUALVOLUMEINFO_FAULT_INVALIDSESSION);
        ASSERT_NE(call.slot, nullptr);
        adb_InvalidSessionE6_free(static_cast<adb_InvalidSessionE6_t *>(call.slot), call.env);
    }
}

TEST(VvolHandlers, UnbindRequestsRefusedBeforeTheOperation) {
    // This cookie gets a request past the reading of the header, and then into an invalid-session
    // fault once the operation looks for the session. Any other fault in a case that uses it was
    // raised earlier.
    const char kTrusted[] = "vpClientAuthenticated=False; VASASESSIONID=s-1";
    struct Case {
        const char *what;
        const char *cookie;
        std::string handles;  // request items; "" for none
        const char *context;
        int number;
        const char *reason;
    } cases[] = {
        {"lower-case context", kTrusted, "x", "normal",
         AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUME_FAULT_INVALIDARGUMENT, "Invalid argument"},
        {"no handle", kTrusted, "", "Normal", AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUME_FAULT_INVALIDARGUMENT,
         "Invalid argument"},
        {"no Cookie header", nullptr, "x", "Normal", AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUME_FAULT_STORAGEFAULT,
         "ADB conversion error. Details: Http cookie header is NULL"},
        {"no session", kTrusted, "x", "RebindStart", AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUME_FAULT_INVALIDSESSION,
         nullptr},
    };
    // The rows follow the stages of the handler: two are refused for the content of the request,
    // one for the missing header, and the last has nothing wrong but its session, so it reaches
    // the operation.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Call call(c.cookie);
        auto *list = axutil_array_list_create(call.env, 1);
        // The string is used just as a switch: any text adds one fixed handle, and its content is
        // not looked at. An empty string leaves the list in place with no entry, which is the "no
        // handle" row.
        if (!c.handles.empty())
            axutil_array_list_add(
                list, call.env,
                adb_VirtualVolumeHandle_create_with_values(
                    call.env, "naa.1",
                    adb_ProtocolEndpointInbandId_create_with_values(call.env, nullptr, nullptr, "SCSI", nullptr,
                                                                    nullptr, nullptr, nullptr),
                    "0xD20F42410000"));
        auto *request = adb_unbindVirtualVolume_create_with_values(call.env, list, c.context);
        adb_unbindVirtualVolumeResponse_t *response = reinterpret_cast<adb_unbindVirtualVolumeResponse_t *>(1);
        const std::string log = wst::logged_by([&] {
            response = ws2vasa_unbindVirtualVolume(call.env, call.msg_ctx, request,
                                                   call.as<axis2_skel_vasaService_unbindVirtualVolume_fault>());
        });
        adb_unbindVirtualVolume_free(request, call.env);
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(call.number(), c.number);
        if (c.reason) {
            EXPECT_EQ(call.reason(), c.reason);
        }
        EXPECT_EQ(call.reply(), "");
        // The session is looked up inside the operation, so that row may log the operation's entry
        // line. For the other rows this line would mean that an unbind had been started on a
        // request that should have been refused.
        if (c.number != AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUME_FAULT_INVALIDSESSION) {
            EXPECT_EQ(log.find("vasa_unbindVirtualVolume entering"), std::string::npos) << "no operation: " << log;
        }
        ASSERT_NE(call.slot, nullptr);
        if (c.number == AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUME_FAULT_INVALIDARGUMENT)
            adb_InvalidArgumentE20_free(static_cast<adb_InvalidArgumentE20_t *>(call.slot), call.env);
        else if (c.number == AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUME_FAULT_INVALIDSESSION)
            adb_InvalidSessionE6_free(static_cast<adb_InvalidSessionE6_t *>(call.slot), call.env);
        else
            adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
    }
    {
        // The list is present but empty. Since this cookie alone would lead to an invalid-session
        // fault, the invalid-argument result shows that an empty list is refused before the
        // session is looked up.
        Call call(kTrusted);
        auto *request =
            adb_unbindVirtualVolumeFromAllHost_create_with_values(call.env, axutil_array_list_create(call.env, 1));
        EXPECT_EQ(ws2vasa_unbindVirtualVolumeFromAllHost(
                      call.env, call.msg_ctx, request,
                      call.as<axis2_skel_vasaService_unbindVirtualVolumeFromAllHost_fault>()),
                  nullptr);
        adb_unbindVirtualVolumeFromAllHost_free(request, call.env);
        EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_UNBINDVIRTUALVOLUMEFROMALLHOST_FAULT_INVALIDARGUMENT);
        EXPECT_EQ(call.reason(), "Invalid argument");
        ASSERT_NE(call.slot, nullptr);
        adb_InvalidArgumentE20_free(static_cast<adb_InvalidArgumentE20_t *>(call.slot), call.env);
    }
    // The cast gives both entries of the braced list one type. Without it the compiler would see a
    // null pointer constant beside a character pointer and could not deduce the element type of
    // the loop.
    for (const char *cookie : {static_cast<const char *>(nullptr), kTrusted}) {
        Call call(cookie);
        auto *request = adb_unbindAllVirtualVolumesFromHost_create_with_values(call.env, nullptr);
        EXPECT_EQ(ws2vasa_unbindAllVirtualVolumesFromHost(
                      call.env, call.msg_ctx, request,
                      call.as<axis2_skel_vasaService_unbindAllVirtualVolumesFromHost_fault>()),
                  AXIS2_FAILURE);
        adb_unbindAllVirtualVolumesFromHost_free(request, call.env);
        // The cookie doubles as the selector of the expected fault: no header gives a storage
        // fault, and a readable one with an unknown session gives an invalid session. The same
        // choice decides below how the slot is freed.
        EXPECT_EQ(call.number(), cookie ? AXIS2_SKEL_VASASERVICE_UNBINDALLVIRTUALVOLUMESFROMHOST_FAULT_INVALIDSESSION
                                        : AXIS2_SKEL_VASASERVICE_UNBINDALLVIRTUALVOLUMESFROMHOST_FAULT_STORAGEFAULT);
        EXPECT_EQ(call.reply(), "");
        ASSERT_NE(call.slot, nullptr);
        if (cookie)
            adb_InvalidSessionE6_free(static_cast<adb_InvalidSessionE6_t *>(call.slot), call.env);
        else
            adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
    }
}

// ---- snapshots ----

std::string snap_info_xml(const char *uniqueId, const std::string &metadata, const char *vvolId) {
    // The metadata argument is raw xml made of vmeta() results, so an item can carry none, one or
    // several pairs. A null uniqueId leaves that element out, while the vvolId is sent in every
    // item.
    std::string out = "<m:snapshotInfo>";
    if (uniqueId) out += std::string("<d:uniqueIdentifier>") + uniqueId + "</d:uniqueIdentifier>";
    return out + metadata + "<v:vvolId>" + vvolId + "</v:vvolId></m:snapshotInfo>";
}

// The wrapper element belongs to the vvol namespace here, where pair_xml() uses the message
// namespace. The two helpers are not interchangeable, although name and value inside are the same.
std::string vmeta(const char *name, const char *value) {
    return std::string("<v:metadata><d:parameterName>") + name + "</d:parameterName><d:parameterValue>" + value +
           "</d:parameterValue></v:metadata>";
}

// An unknown snapshot type does not fail the read. The reader returns true with SNAPSHOT_UNDEFINED
// and leaves the decision to its caller, unlike the create reader, which refuses an unknown volume
// type itself.
TEST_F(VvolProfile, SnapshotRequestsReading) {
    struct Case {
        const char *snapType;
        Vasa_SnapTypeEnum kind;
    } cases[] = {{"SnapshotReadOnly", SNAPSHOT_READ_ONLY}, {"SnapshotReadWrite", SNAPSHOT_READ_WRITE},
                 {"snapshotReadOnly", SNAPSHOT_UNDEFINED}, {"", SNAPSHOT_UNDEFINED}};
    for (const Case &c : cases) {
        auto *req = request("prepareToSnapshotVirtualVolume",
                            std::string("<m:vvolId>naa.60ab</m:vvolId><m:snapType>") + c.snapType + "</m:snapType>",
                            adb_prepareToSnapshotVirtualVolume_create, adb_prepareToSnapshotVirtualVolume_deserialize);
        std::string vvolId, cookie = "stale";
        Vasa_StorageProfile profile;
        profile.generationId = 7;
        // The start value is a valid kind, so the SNAPSHOT_UNDEFINED of the last two rows must
        // have been written by the reader. A reader that left it alone would turn a misspelt
        // read-only request into a writable snapshot.
        Vasa_SnapTypeEnum kind = SNAPSHOT_READ_WRITE;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2vasa_set_inputParams_prepareToSnapshotVvol(env, req, vvolId, profile, cookie, kind, fault));
        adb_prepareToSnapshotVirtualVolume_free(req, env);
        EXPECT_EQ(kind, c.kind) << c.snapType;
        EXPECT_EQ(vvolId, "naa.60ab");
        EXPECT_EQ(cookie, "");
        // No profile: an empty one.
        EXPECT_EQ(profile.generationId, -1);
        EXPECT_EQ(profile.creationTimeSecs, 0);
        EXPECT_EQ(profile.lastUpdatedTimeSecs, 0);
        EXPECT_TRUE(profile.profileId.empty() && profile.constraints.subProfiles.empty());
    }
    auto *withProfile = request("prepareToSnapshotVirtualVolume",
                                "<m:vvolId>naa.1</m:vvolId><m:storageProfile><p:generationId>4</p:generationId>"
                                "<p:profileId>0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22</p:profileId></m:storageProfile>"
                                "<m:containerCookie>c1</m:containerCookie><m:snapType>SnapshotReadWrite</m:snapType>",
                                adb_prepareToSnapshotVirtualVolume_create, adb_prepareToSnapshotVirtualVolume_deserialize);
    std::string vvolId, cookie;
    Vasa_StorageProfile profile;
    Vasa_SnapTypeEnum kind = SNAPSHOT_UNDEFINED;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2vasa_set_inputParams_prepareToSnapshotVvol(env, withProfile, vvolId, profile, cookie, kind, fault));
    adb_prepareToSnapshotVirtualVolume_free(withProfile, env);
    EXPECT_EQ(profile.generationId, 4);
    EXPECT_EQ(profile.profileId, "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22");
    EXPECT_EQ(cookie, "c1");
    EXPECT_EQ(kind, SNAPSHOT_READ_WRITE);
    // The strings compared above are done with, so the profile can be released. The cookie
    // variable keeps its c1 and is used again for the next request.
    ws2cpp_free_storageProfile(profile);

    // Each item only its own pairs; an item without uniqueIdentifier has an empty one.
    auto *snap = request("snapshotVirtualVolume",
                         snap_info_xml("u-1", vmeta("VMW_VVolName", "a") + vmeta("VMW_VVolName", "b"), "naa.1") +
                             snap_info_xml(nullptr, vmeta("VMW_VmID", "vm-2"), "naa.2") +
                             snap_info_xml(nullptr, "", "naa.3") + "<m:timeoutMS>1500</m:timeoutMS>",
                         adb_snapshotVirtualVolume_create, adb_snapshotVirtualVolume_deserialize);
    // A null entry is skipped.
    adb_snapshotVirtualVolume_add_snapshotInfo(snap, env, nullptr);
    std::vector<Vasa_VirtualVolumeInfo> items;
    int64_t timeoutMS = 0;
    // The cookie still holds c1 from the request before, and this request has none. The empty
    // string expected below shows that the snapshot reader clears it too.
    ASSERT_TRUE(ws2cpp_set_inputParams_snapshotVvol(env, snap, items, timeoutMS, cookie, fault));
    adb_snapshotVirtualVolume_free(snap, env);
    EXPECT_EQ(timeoutMS, 1500);
    EXPECT_EQ(cookie, "");
    // Three items came from the xml and one null entry was added afterwards, so the list held
    // four. Three results mean that the null one neither failed the read nor left an empty record.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].uniqueId, "u-1");
    EXPECT_EQ(pairs_text(items[0].metadata), "[VMW_VVolName=b]");
    EXPECT_EQ(items[1].uniqueId, "");
    EXPECT_EQ(items[1].vvolId, "naa.2");
    EXPECT_EQ(pairs_text(items[1].metadata), "[VMW_VmID=vm-2]");
    EXPECT_TRUE(items[2].metadata.empty());
}


// The two handlers stop at different points: the first while reading the cookie header, the second
// inside the operation, after its request has been read successfully. The fault number and the log
// lines together tell the two apart.
TEST(VvolHandlers, SnapshotHandlersAnswerTheirDeclaredFaults) {
    {
        Call call(nullptr);
        auto *request = adb_snapshotVirtualVolume_create_with_values(call.env, nullptr, 1000, nullptr);
        const std::string log = wst::logged_by([&] {
            // An EXPECT works inside the lambda because it records the failure and carries on. An
            // ASSERT would leave just the lambda, and the test would go on as if nothing had
            // happened.
            EXPECT_EQ(ws2vasa_snapshotVirtualVolume(call.env, call.msg_ctx, request,
                                                    call.as<axis2_skel_vasaService_snapshotVirtualVolume_fault>()),
                      nullptr);
        });
        adb_snapshotVirtualVolume_free(request, call.env);
        EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_SNAPSHOTVIRTUALVOLUME_FAULT_STORAGEFAULT);
        EXPECT_EQ(call.reason(), "ADB conversion error. Details: Http cookie header is NULL");
        EXPECT_EQ(call.reply(), "");
        EXPECT_NE(log.find("ws2vasa_snapshotVirtualVolume: ws2cpp_get_vasa_http_cookies failed"), std::string::npos)
            << log;
        ASSERT_NE(call.slot, nullptr);
        adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
    }
    {
        Call call("vpClientAuthenticated=False; VASASESSIONID=s-1");
        // The snapshot type is one that the reader knows and the profile and cookie may be absent,
        // so nothing in the request stands in the way. What is left to fail is the session.
        auto *request = adb_prepareToSnapshotVirtualVolume_create_with_values(call.env, "naa.60ab", nullptr, nullptr,
                                                                               "SnapshotReadOnly");
        const std::string log = wst::logged_by([&] {
            EXPECT_EQ(ws2vasa_prepareToSnapshotVirtualVolume(
                          call.env, call.msg_ctx, request,
                          call.as<axis2_skel_vasaService_prepareToSnapshotVirtualVolume_fault>()),
                      nullptr);
        });
        adb_prepareToSnapshotVirtualVolume_free(request, call.env);
        EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_PREPARETOSNAPSHOTVIRTUALVOLUME_FAULT_INVALIDSESSION);
        EXPECT_EQ(call.reply(), "");
        EXPECT_NE(log.find("ws2vasa_prepareToSnapshotVirtualVolume: Enter ====="), std::string::npos) << log;
        EXPECT_NE(log.find("ws2vasa_prepareToSnapshotVirtualVolume: vasa_prepareToSnapshotVirtualVolume failed"),
                  std::string::npos)
            << log;
        // The handler did its full round, so the Exit line is there even though the operation
        // failed. This is the counterpart of the create test, where a refused request ends without
        // it.
        EXPECT_NE(log.find("ws2vasa_prepareToSnapshotVirtualVolume: Exit ====="), std::string::npos) << log;
        ASSERT_NE(call.slot, nullptr);
        adb_InvalidSessionE6_free(static_cast<adb_InvalidSessionE6_t *>(call.slot), call.env);
    }
}


}  // namespace
