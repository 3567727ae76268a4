// The bindVirtualVolume conversion: the request as the binding reads it, the hand-written answer
// (exact text where it matters, the schema everywhere) and the handler's refusals before the
// operation runs.
#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_test_support.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// Ids shared by the tests. kPe is the lunId that bound() puts into each endpoint, so the expected
// texts name it. kA and kB differ in two digits, enough for the exact comparison to show an answer
// with the two ids swapped.
const char kPe[] = "naa.2ff70002ac01411e";
const char kA[] = "naa.60002AC0000000000000000100000001";
const char kB[] = "naa.60002AC0000000000000000200000002";

// Results whose heap parts go with the list.
struct Results {
    // The parts made with new in the helpers below are reached through these entries and released
    // by the destructor, so a test must not take an entry out without releasing its parts itself.
    std::vector<Vasa_BatchVVolHandleResult> list;
    ~Results() { ws2cpp_free_bVvolHandleResultList(list); }
    // Adds a result with a handle and an endpoint. The reference points into the vector, so it
    // holds only until the next entry is added; finish changing an entry before calling a helper
    // again.
    Vasa_BatchVVolHandleResult &bound(const std::string &id, const std::string &secondary, int64_t size,
                                      Vasa_ProtocolEndpointTypeEnum type = PE_SCSI) {
        Vasa_BatchVVolHandleResult r;
        r.vvolId = id;
        r.vvolHandle = new Vasa_VirtualVolumeHandle();
        r.vvolHandle->uniqueId = id;
        r.vvolHandle->vvolSecondaryId = secondary;
        r.vvolHandle->peInBandId = new Vasa_ProtocolEndpointInbandId();
        r.vvolHandle->peInBandId->lunId = kPe;
        r.vvolHandle->peInBandId->peType = type;
        r.vvolLogicalSize = size;
        list.push_back(r);
        return list.back();
    }
    // Adds a result that carries a fault in place of a handle. The default size of -1 stands for
    // no size, for which the writer leaves out vvolLogicalSize.
    Vasa_BatchVVolHandleResult &refused(const std::string &id, const std::string &message, int64_t size = -1) {
        Vasa_BatchVVolHandleResult r;
        r.vvolId = id;
        r.fault = new Vasa_AnyType(wst::invalid_argument(message));
        r.vvolLogicalSize = size;
        list.push_back(r);
        return list.back();
    }
    // Adds a result with neither handle nor fault, to see what the writer does with the id and the
    // size alone.
    Vasa_BatchVVolHandleResult &bare(const std::string &id, int64_t size) {
        Vasa_BatchVVolHandleResult r;
        r.vvolId = id;
        r.vvolLogicalSize = size;
        list.push_back(r);
        return list.back();
    }
};

class BindXml : public wst::SchemaTest {
protected:
    // The answer's data text; the whole element in `xml`, checked against the schema.
    std::string write(const std::vector<Vasa_BatchVVolHandleResult> &list) {
        // Starts as null so that a writer that failed without setting it is caught by the test for
        // null below. An EXPECT does not stop the function, and the calls after it need a node.
        axiom_node_t *node = nullptr;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_create_adbBindVVolResponseNode(env, list, &node, fault)) << fault.getMessage();
        if (!node) return "";
        // Both texts are taken before the tree is freed. The full element stays in the member
        // because GoldenBody also compares its root tag, which the returned data text does not
        // contain.
        xml = wst::to_xml(env, node);
        std::string text = wst::data_text(env, node);
        axiom_node_free_tree(node, env);
        expect_valid(xml);
        return text;
    }
    // The writer's refusal: its conversion fault, and the out node left alone.
    std::string refusal(const std::vector<Vasa_BatchVVolHandleResult> &list) {
        // A marker that is compared but never dereferenced. With a null start, a writer that
        // cleared the out node on failure would look the same as one that left it alone.
        axiom_node_t *const sentinel = reinterpret_cast<axiom_node_t *>(0x1);
        axiom_node_t *node = sentinel;
        Vasa_VASAFault fault;
        EXPECT_FALSE(ws2cpp_create_adbBindVVolResponseNode(env, list, &node, fault));
        EXPECT_EQ(node, sentinel);
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        return fault.getMessage();
    }
    wst::Env env;
    std::string xml;
};

// Two VVols, the first bound and the second refused as invalid.
TEST_F(BindXml, GoldenBody) {
    // One result of each kind in one answer. The first has size 10240 and writes it; the second
    // has the default -1 and ends after its vvolId. The number 1000001 is F4241 in hex, which can
    // be seen inside the expected secondary id 0xD20F42410000.
    Results r;
    r.bound(kA, vvol_secondary_id("1000001"), 10240);
    r.refused(kB, "Invalid VVolId");
    const std::string text = write(r.list);
    // Cuts the root's start tag at the first '>', which works because no attribute value contains
    // that character. The declarations are compared as exact text, so their order and prefixes
    // count here, although XML itself gives them no meaning.
    EXPECT_EQ(xml.substr(0, xml.find('>') + 1),
              "<n:bindVirtualVolumeResponse xmlns:n2=\"http://fault.vasa.vim.vmware.com/xsd\""
              " xmlns:s0=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:n=\"http://com.vmware.vim.vasa/2.0/xsd\" xmlns:n0=\"http://vvol.data.vasa.vim.vmware.com/xsd\""
              " xmlns:n1=\"http://data.vasa.vim.vmware.com/xsd\">");
    // The element order is part of the check: identifier, endpoint, secondary id inside the
    // handle, then vvolId and size. The fault's type attribute uses the prefix s0 and the others
    // xsi; both are bound to the same namespace, so they mean the same to a reader.
    EXPECT_EQ(text,
              "<n:return xsi:type=\"n0:BatchVirtualVolumeHandleResult\">"
              "<n0:vvolHandle xsi:type=\"n0:VirtualVolumeHandle\">"
              "<n1:uniqueIdentifier>naa.60002AC0000000000000000100000001</n1:uniqueIdentifier>"
              "<n0:peInBandId xsi:type=\"n0:ProtocolEndpointInbandId\"><n0:lunId>naa.2ff70002ac01411e</n0:lunId>"
              "<n0:protocolEndpointType>SCSI</n0:protocolEndpointType></n0:peInBandId>"
              "<n0:vvolSecondaryId>0xD20F42410000</n0:vvolSecondaryId></n0:vvolHandle>"
              "<n0:vvolId>naa.60002AC0000000000000000100000001</n0:vvolId>"
              "<n0:vvolLogicalSize>10240</n0:vvolLogicalSize></n:return>"
              "<n:return xsi:type=\"n0:BatchVirtualVolumeHandleResult\">"
              "<n0:fault s0:type=\"n2:InvalidArgument\"><n:Exception s0:type=\"xs:string\">Invalid VVolId"
              "</n:Exception></n0:fault>"
              "<n0:vvolId>naa.60002AC0000000000000000200000002</n0:vvolId></n:return>");
}

TEST_F(BindXml, OptionalPartsByTheirRules) {
    Results r;
    // A fault value without payload writes no fault element; neither handle nor fault: only the id.
    free_Vasa_AnyType(r.refused("naa.1", "x").fault);
    // Size 0 is a real value and is written as 0, while -1 in the next entry writes no element.
    // Testing the size for being above zero would lose the first case.
    r.bare("naa.2", 0);
    r.bare("naa.3", -1);
    // An id with characters that XML reserves, an empty secondary id and an undefined endpoint
    // type, together in one entry. Each is checked separately in item 3.
    r.bound("naa.<4&>", "", 7, PE_UNDEFINED);
    // Safe to keep as a reference because this is the last entry added; a further push could move
    // the vector's storage under it.
    Vasa_BatchVVolHandleResult &full = r.bound("naa.5", "0x1", 1, PE_NFS);
    Vasa_ProtocolEndpointInbandId &nfs = *full.vvolHandle->peInBandId;
    nfs.ipAddress = "10.0.0.5";
    nfs.serverMajor = "4";
    nfs.serverMinor = "1";
    nfs.serverMount = "/pe";
    nfs.serverScope = "scope";
    full.vvolHandle->uniqueId.clear();
    full.vvolInfo = new Vasa_VirtualVolumeInfo();
    full.vvolInfo->vvolId = "naa.5";
    full.vvolInfo->metadata = {{"k", "v"}};
    const std::string text = write(r.list);
    std::vector<std::string> items;  // each return's content
    // Splits the answer into its returns. Each piece runs from its start tag up to, but without,
    // its end tag, which is why the expected texts below stop early. Stepping one character past a
    // match lets the next search find the following return.
    for (size_t at = 0; (at = text.find("<n:return ", at)) != std::string::npos; ++at)
        items.push_back(text.substr(at, text.find("</n:return>", at) - at));
    // Has to stop the test on a wrong count, since the lookups below index the vector without a
    // bounds check.
    ASSERT_EQ(items.size(), 5u) << text;
    const auto item = [&](size_t n) { return items[n]; };
    EXPECT_EQ(item(0), "<n:return xsi:type=\"n0:BatchVirtualVolumeHandleResult\"><n0:vvolId>naa.1</n0:vvolId>");
    EXPECT_EQ(item(1), "<n:return xsi:type=\"n0:BatchVirtualVolumeHandleResult\"><n0:vvolId>naa.2</n0:vvolId>"
                       "<n0:vvolLogicalSize>0</n0:vvolLogicalSize>");
    EXPECT_EQ(item(2), "<n:return xsi:type=\"n0:BatchVirtualVolumeHandleResult\"><n0:vvolId>naa.3</n0:vvolId>");
    // An unknown endpoint type writes an empty type; empty texts are left out, the secondary id is not.
    EXPECT_NE(item(3).find("<n0:protocolEndpointType></n0:protocolEndpointType></n0:peInBandId>"
                           "<n0:vvolSecondaryId></n0:vvolSecondaryId>"),
              std::string::npos)
        << item(3);
    EXPECT_NE(item(3).find("<n0:vvolId>naa.&lt;4&amp;&gt;</n0:vvolId>"), std::string::npos) << item(3);
    // bound() never sets an address, so this shows an empty endpoint text being dropped, unlike
    // the empty secondary id checked above.
    EXPECT_EQ(item(3).find("ipAddress"), std::string::npos);
    // The endpoint with all its texts filled. The lunId is present too, because bound() sets it
    // for NFS as well as for SCSI; the writer does not choose between address and LUN by type.
    EXPECT_NE(item(4).find("<n0:peInBandId xsi:type=\"n0:ProtocolEndpointInbandId\"><n0:ipAddress>10.0.0.5"
                           "</n0:ipAddress><n0:lunId>naa.2ff70002ac01411e</n0:lunId><n0:protocolEndpointType>NFS"
                           "</n0:protocolEndpointType><n0:serverMajor>4</n0:serverMajor><n0:serverMinor>1"
                           "</n0:serverMinor><n0:serverMount>/pe</n0:serverMount><n0:serverScope>scope"
                           "</n0:serverScope></n0:peInBandId>"),
              std::string::npos)
        << item(4);
    EXPECT_EQ(item(4).find("uniqueIdentifier"), item(4).find("<n1:uniqueIdentifier>naa.5")) << "only the info's";
    EXPECT_NE(item(4).find("<n0:vvolInfo xsi:type=\"n0:VirtualVolumeInfo\">"), std::string::npos) << item(4);
}

// Two inputs that are refused as a whole. The messages tell them apart: the empty list adds its
// own reason, while the released handle gives only the general text about a nil value.
TEST_F(BindXml, Refusals) {
    EXPECT_EQ(refusal({}),
              "ADB conversion error. Details: Nil value is found in non-nillable property, return list is empty");
    Results r;
    r.bound(kA, "0x1", 1);
    free_Vasa_VirtualVolumeHandle(r.list.back().vvolHandle);
    EXPECT_EQ(refusal(r.list), "ADB conversion error. Details: Nil value found in non-nillable property");
}

class BindRequest : public wst::SchemaTest {
protected:
    // The reader on a request the binding read from `inner`.
    bool read(const std::string &inner, std::vector<std::string> &ids, std::string &cookie,
              Vasa_BindContextEnum &context, Vasa_VASAFault &fault) {
        // Takes the same path as a real request, from text to node to request object to reader, so
        // a test can send values that the binding's setters might not let through.
        const std::string xml = std::string("<m:bindVirtualVolume xmlns:m=\"") + wst::kMsgNs + "\">" + inner +
                                "</m:bindVirtualVolume>";
        axiom_node_t *node = wst::parse(env, xml);
        adb_bindVirtualVolume_t *request = adb_bindVirtualVolume_create(env);
        // Deserializing gets the address of this copy and may move it, so node keeps the root that
        // has to be freed afterwards.
        axiom_node_t *at = node;
        EXPECT_EQ(adb_bindVirtualVolume_deserialize(request, env, &at, nullptr, AXIS2_TRUE), AXIS2_SUCCESS) << xml;
        // The tree goes before the reader runs. What the reader returns therefore rests on the
        // request object alone, and the ids and cookie are strings that outlive the request as
        // well.
        axiom_node_free_tree(node, env);
        const bool ok = ws2vasa_set_inputParams_bindVirtualVolume(env, request, ids, cookie, context, fault);
        adb_bindVirtualVolume_free(request, env);
        return ok;
    }
    wst::Env env;
};

TEST_F(BindRequest, IdsContextAndCookie) {
    std::vector<std::string> ids;
    std::string cookie = "untouched";
    Vasa_BindContextEnum context = BIND_UNDEFINED;
    Vasa_VASAFault fault;
    ASSERT_TRUE(read("<m:vvolId>naa.2</m:vvolId><m:vvolId>naa.1</m:vvolId><m:vvolId>naa.2</m:vvolId>"
                     "<m:vvolId></m:vvolId><m:bindContext>Normal</m:bindContext>"
                     "<m:containerCookie>ck</m:containerCookie>",
                     ids, cookie, context, fault));
    // The ids arrive in request order, with the repeated naa.2 and the empty one kept. Sorting,
    // removing duplicates or skipping empties in the reader would break this.
    EXPECT_EQ(ids, (std::vector<std::string>{"naa.2", "naa.1", "naa.2", ""}));
    EXPECT_EQ(cookie, "ck");
    EXPECT_EQ(context, BIND_NORMAL);
    // Cleared so that the last check of the second read means something: a request without
    // containerCookie gives an empty cookie, not the "ck" of the first read.
    ids.clear();
    cookie.clear();
    ASSERT_TRUE(read("<m:vvolId>naa.1</m:vvolId><m:bindContext>RebindStart</m:bindContext>", ids, cookie, context,
                     fault));
    EXPECT_EQ(context, BIND_REBIND_START);
    EXPECT_TRUE(cookie.empty());

    // The context is matched exactly. A different case, an empty text and a trailing space are
    // refused rather than repaired, and so is RebindEnd.
    for (const char *bad : {"RebindEnd", "normal", "", "Normal "}) {
        SCOPED_TRACE(std::string("bindContext '") + bad + "'");
        // A new fault for each round, so that values left by an earlier refusal cannot satisfy the
        // checks.
        Vasa_VASAFault f;
        std::vector<std::string> none;
        EXPECT_FALSE(read(std::string("<m:vvolId>naa.1</m:vvolId><m:bindContext>") + bad + "</m:bindContext>", none,
                          cookie, context, f));
        EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(f.getMessageId(), "E0003");
        EXPECT_EQ(f.getMessage(), "Invalid argument");
    }
}

using wst::Call;

// Refused before the cookies are read and before the operation: the operation's declared
// InvalidArgument, no envelope.
TEST(BindHandler, RefusesBeforeTheOperation) {
    // Each case breaks one thing. The first two have an id but a context that the reader refuses;
    // the last has a good context, so only the missing ids can be the cause.
    const struct {
        const char *what;
        std::vector<const char *> ids;
        const char *context;
    } cases[] = {
        {"RebindEnd", {"naa.1"}, "RebindEnd"},
        {"lower case", {"naa.1"}, "rebindStart"},
        {"no ids", {}, "Normal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Call call(nullptr);  // no cookie header: the cookies are never read
        auto *request = adb_bindVirtualVolume_create(call.env);
        for (const char *id : c.ids) adb_bindVirtualVolume_add_vvolId(request, call.env, id);
        adb_bindVirtualVolume_set_bindContext(request, call.env, c.context);
        // Starts as a non-null marker so that the null seen later must have come from the handler.
        adb_bindVirtualVolumeResponse_t *response = reinterpret_cast<adb_bindVirtualVolumeResponse_t *>(1);
        const std::string log = wst::logged_by([&] {
            response = ws2vasa_bindVirtualVolume(call.env, call.msg_ctx, request,
                                                 call.as<axis2_skel_vasaService_bindVirtualVolume_fault>());
        });
        adb_bindVirtualVolume_free(request, call.env);
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_BINDVIRTUALVOLUME_FAULT_INVALIDARGUMENT);
        EXPECT_EQ(call.reply(), "");
        // The log shows where the call stopped: this line names the reading of the input as the
        // failed step, and the next check shows that the operation was not entered.
        EXPECT_NE(log.find("ws2vasa_bindVirtualVolume: ws2vasa_set_inputParams_bindVirtualVolume failed"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("vasa_bindVirtualVolume entering"), std::string::npos) << log;
        // The handler leaves the fault object in the slot and the caller releases it. The slot has
        // no type of its own, so the free function must be the one for the fault number checked
        // above.
        ASSERT_NE(call.slot, nullptr);
        adb_InvalidArgumentE20_free(static_cast<adb_InvalidArgumentE20_t *>(call.slot), call.env);
    }
    // A session the provider never gave: the operation's InvalidSession.
    Call call("vpClientAuthenticated=False; VASASESSIONID=nope");
    auto *request = adb_bindVirtualVolume_create(call.env);
    adb_bindVirtualVolume_add_vvolId(request, call.env, kA);
    adb_bindVirtualVolume_set_bindContext(request, call.env, "Normal");
    const std::string log = wst::logged_by([&] {
        EXPECT_EQ(ws2vasa_bindVirtualVolume(call.env, call.msg_ctx, request,
                                            call.as<axis2_skel_vasaService_bindVirtualVolume_fault>()),
                  nullptr);
    });
    adb_bindVirtualVolume_free(request, call.env);
    EXPECT_EQ(call.number(), AXIS2_SKEL_VASASERVICE_BINDVIRTUALVOLUME_FAULT_INVALIDSESSION);
    EXPECT_NE(log.find("ws2vasa_bindVirtualVolume:vasa_bindVirtualVolume failed"), std::string::npos) << log;
    ASSERT_NE(call.slot, nullptr);
    // The other fault number means another type in the slot, hence a different free function than
    // in the loop.
    adb_InvalidSessionE6_free(static_cast<adb_InvalidSessionE6_t *>(call.slot), call.env);
}

}  // namespace
