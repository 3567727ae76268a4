// The base profile's readers, builders and handlers: the usage context of setContext as a client
// sends it, the provider information as it goes out (checked against the schema), the certificate
// and activation requests, and the handlers run in process on a request's message context.
#include <algorithm>
#include <sstream>

#include "axis2_skel_vasaService.h"
#include "log.h"

#include "adb_vasa.h"
#include "ws2vasa_base_profile.h"
#include "ws2vasa_test_support.h"

namespace {

// Bound to prefix d by request(), so the d: elements in the cases below land in this namespace,
// while the m: elements use the message namespace.
const char kData[] = "http://data.vasa.vim.vmware.com/xsd";

// GoogleTest builds a new fixture for each test, so each one starts with its own Env. request()
// turns a fragment of XML into a binding object the test must free; written() goes the other way
// and takes over the response it is given.
class BaseProfile : public wst::SchemaTest {
protected:
    // The first line reads the level file: echoes that test the level first see level 6 then.
    void SetUp() override { log_debug(LOG_FINEST, __FILE__, __LINE__, "test starts"); }

    // A request element of the message namespace read by the binding, required elements or not;
    // `inner` is its content, with prefix "d" for the data namespace. The test frees it.
    template <class Request>
    Request *request(const char *name, const std::string &inner,
                     Request *(*create)(const axutil_env_t *),
                     axis2_status_t (*deserialize)(Request *, const axutil_env_t *, axiom_node_t **, axis2_bool_t *,
                                                   axis2_bool_t)) {
        // For example, name "setContext" with inner "X" gives <m:setContext ...>X</m:setContext>,
        // with both prefixes declared on the root so that inner needs no declarations of its own.
        const std::string xml = std::string("<m:") + name + " xmlns:m=\"" + wst::kMsgNs + "\" xmlns:d=\"" + kData +
                                "\">" + inner + "</m:" + name + ">";
        axiom_node_t *node = wst::parse(env, xml);
        Request *object = create(env);
        // The reader takes the address of a node pointer and may move it, so it gets this copy;
        // node keeps the root that has to be freed.
        axiom_node_t *at = node;
        // The last argument is what lets a request with missing required elements through. A
        // failure is only recorded, not fatal, because a function that returns a value cannot use
        // ASSERT; the object goes back to the caller either way.
        EXPECT_EQ(deserialize(object, env, &at, nullptr, AXIS2_TRUE), AXIS2_SUCCESS) << xml;
        // The tree is gone before the caller sees the object, so the tests work only with what the
        // reader stored in the object itself.
        axiom_node_free_tree(node, env);
        return object;
    }

    // The response element as text, validated when the test ends; the response is freed.
    std::string written(adb_setContextResponse_t *response) {
        // With no parent node passed in, the element comes back as the root of its own tree, which
        // is freed here once it has been turned into text.
        axiom_node_t *node = adb_setContextResponse_serialize(response, env, nullptr, nullptr, AXIS2_TRUE, nullptr,
                                                              nullptr);
        // A null node becomes an empty string, which skips the schema check below. Callers
        // therefore have to test for an empty result themselves.
        std::string xml = node ? wst::to_xml(env, node) : "";
        if (node) axiom_node_free_tree(node, env);
        adb_setContextResponse_free(response, env);
        if (!xml.empty()) expect_valid(xml);
        return xml;
    }

    // The binding calls and the wst helpers in a test share this environment, so whatever was
    // created with it is freed in the test body, before the fixture is destroyed.
    wst::Env env;
};

// What the reader made of a usage context, one field per line.
std::string describe(const Vasa_UsageContext &c) {
    // The output order is fixed here and does not follow the XML: in the "text lists in order"
    // case hostIoIpAddress is sent before iscsiInitiatorIpAddress, yet iscsiIp is printed first.
    // Only the order within one list reflects the request.
    std::ostringstream out;
    // This line is written even for an empty context, so a default one reads "vc= host=
    // timeout=0". The lists add a line per entry and nothing when empty.
    out << "vc=" << c.vcGuid << " host=" << c.hostGuid << " timeout=" << c.sessionTimeoutInSeconds << "\n";
    for (const auto &i : c.hostInitiator)
        out << "initiator port=" << i.portWwn << " node=" << i.nodeWwn << " iscsi=" << i.iscsiIdentifier
            << " uid=" << i.uniqueId << "\n";
    for (const auto &m : c.mountPoint) out << "mount server=" << m.serverName << " path=" << m.filePath << "\n";
    for (const auto &t : c.chapUsername) out << "chap=" << t << "\n";
    for (const auto &t : c.iscsiInitiatorIpAddress) out << "iscsiIp=" << t << "\n";
    // Events are printed as their numeric enum values, so the expected texts pin the mapping:
    // System is 2, Config 4, Policy 8, ConfigProtocolEndpoint 16 and Rebind 32.
    for (auto e : c.subscribeEvent) out << "event=" << static_cast<int>(e) << "\n";
    for (const auto &t : c.hostIoIpAddress) out << "hostIo=" << t << "\n";
    return out.str();
}

// Each case sends one usageContext through the binding and the reader, then compares either the
// whole resulting context or the whole fault.
TEST_F(BaseProfile, UsageContextReading) {
    struct Case {
        const char *what;
        const char *context;   // the usageContext element's content, data-namespace elements in order
        const char *expected;  // describe(), or null: refused as InvalidArgument
    };
    // Empty entries are treated differently by kind. Of the five initiators sent, the first has
    // only empty identifiers and the last has no content, so three remain; a mount point with
    // neither path nor server goes too. An empty chapUsername stays as an entry of its own. One
    // bad event refuses the whole context, even when a good one precedes it.
    const Case cases[] = {
        {"empty context", "", "vc= host= timeout=0\n"},
        {"vCenter only, no timeout", "<d:vcGuid>vc-1</d:vcGuid>", "vc=vc-1 host= timeout=0\n"},
        {"timeout", "<d:sessionTimeoutInSeconds>600</d:sessionTimeoutInSeconds>", "vc= host= timeout=600\n"},
        {"initiator with no identifier dropped, uniqueIdentifier not read",
         "<d:hostGuid>h-1</d:hostGuid>"
         "<d:hostInitiator><d:uniqueIdentifier>x</d:uniqueIdentifier><d:iscsiIdentifier></d:iscsiIdentifier>"
         "<d:nodeWwn></d:nodeWwn><d:portWwn></d:portWwn></d:hostInitiator>"
         "<d:hostInitiator><d:uniqueIdentifier>y</d:uniqueIdentifier><d:portWwn>10:00:00:00:c9:d0:e5:01</d:portWwn>"
         "</d:hostInitiator>"
         "<d:hostInitiator><d:iscsiIdentifier>iqn.1998-01.test:esx1</d:iscsiIdentifier></d:hostInitiator>"
         "<d:hostInitiator><d:nodeWwn>255</d:nodeWwn></d:hostInitiator>"
         "<d:hostInitiator></d:hostInitiator>",
         "vc= host=h-1 timeout=0\n"
         "initiator port=10:00:00:00:c9:d0:e5:01 node= iscsi= uid=\n"
         "initiator port= node= iscsi=iqn.1998-01.test:esx1 uid=\n"
         "initiator port= node=255 iscsi= uid=\n"},
        {"mount points: path alone kept, neither dropped",
         "<d:mountPoint><d:filePath>/vol/a</d:filePath></d:mountPoint>"
         "<d:mountPoint><d:filePath></d:filePath><d:serverName></d:serverName></d:mountPoint>"
         "<d:mountPoint><d:serverName>nas1</d:serverName></d:mountPoint>",
         "vc= host= timeout=0\nmount server= path=/vol/a\nmount server=nas1 path=\n"},
        {"text lists in order",
         "<d:chapUsername>c1</d:chapUsername><d:chapUsername></d:chapUsername>"
         "<d:hostIoIpAddress>10.0.0.2</d:hostIoIpAddress><d:hostIoIpAddress>10.0.0.1</d:hostIoIpAddress>"
         "<d:iscsiInitiatorIpAddress>10.1.0.9</d:iscsiInitiatorIpAddress>",
         "vc= host= timeout=0\nchap=c1\nchap=\niscsiIp=10.1.0.9\nhostIo=10.0.0.2\nhostIo=10.0.0.1\n"},
        {"subscribed events", "<d:subscribeEvent>System</d:subscribeEvent><d:subscribeEvent>Rebind</d:subscribeEvent>",
         "vc= host= timeout=0\nevent=2\nevent=32\n"},
        {"every event text",
         "<d:subscribeEvent>Config</d:subscribeEvent><d:subscribeEvent>Policy</d:subscribeEvent>"
         "<d:subscribeEvent>ConfigProtocolEndpoint</d:subscribeEvent>",
         "vc= host= timeout=0\nevent=4\nevent=8\nevent=16\n"},
        {"event text in the wrong case", "<d:subscribeEvent>System</d:subscribeEvent>"
                                         "<d:subscribeEvent>system</d:subscribeEvent>",
         nullptr},
        {"Unknown is no event type", "<d:subscribeEvent>Unknown</d:subscribeEvent>", nullptr},
        {"empty event text", "<d:subscribeEvent></d:subscribeEvent>", nullptr},
    };
    for (const Case &c : cases) {
        adb_setContext_t *req = request("setContext", std::string("<m:usageContext>") + c.context + "</m:usageContext>",
                                        adb_setContext_create, adb_setContext_deserialize);
        // Declared inside the loop so that no list entry or fault from one case can carry over
        // into the next.
        Vasa_UsageContext context;
        Vasa_VASAFault fault;
        const bool read = ws2cpp_set_usageContext(env, adb_setContext_get_usageContext(req, env), context, fault);
        // Freed before the context is examined, so the comparisons below also require that the
        // context does not depend on the request object.
        adb_setContext_free(req, env);
        // A null expected text marks a case that must be refused, so the return value has to match
        // its presence before the details are looked at.
        EXPECT_EQ(read, c.expected != nullptr) << c.what;
        if (c.expected) {
            EXPECT_EQ(describe(context), c.expected) << c.what;
            // The fault object must be left at SUCCESS when reading works, not merely ignored.
            EXPECT_EQ(fault.getFaultId(), SUCCESS) << c.what;
        } else {
            // After a refusal only the fault is checked; what the context holds by then is left
            // open.
            EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT) << c.what;
            EXPECT_EQ(fault.getMessageId(), "E0003") << c.what;
            EXPECT_EQ(fault.getMessage(), "Invalid argument") << c.what;
        }
    }
    // A setContext with no usageContext element at all hands the reader a null pointer. That is
    // accepted and gives the same result as an empty element.
    Vasa_UsageContext none;
    Vasa_VASAFault fault;
    EXPECT_TRUE(ws2cpp_set_usageContext(env, nullptr, none, fault));
    EXPECT_EQ(describe(none), "vc= host= timeout=0\n");
}

// The same text is checked on two paths: the value handed on must be unchanged, while its echo in
// the log must be escaped and cut short.
TEST_F(BaseProfile, UsageContextEchoIsEscapedAndBounded) {
    // The value expected after parsing: the character reference &#10; in the request below has
    // become a real line feed.
    const std::string guid = "vc\n2026-01-01 INFO forged line " + std::string(400, 'g');
    const std::string log = wst::logged_by([&] {
        adb_setContext_t *req = request("setContext", "<m:usageContext><d:vcGuid>vc&#10;2026-01-01 INFO forged line " +
                                                          std::string(400, 'g') + "</d:vcGuid></m:usageContext>",
                                        adb_setContext_create, adb_setContext_deserialize);
        Vasa_UsageContext context;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_set_usageContext(env, adb_setContext_get_usageContext(req, env), context, fault));
        EXPECT_EQ(context.vcGuid, guid);  // passed on as sent
        adb_setContext_free(req, env);
    });
    // The line feed has to show up as the four characters \x0A, with the text after it still on
    // the same log line.
    EXPECT_NE(log.find("vcGuid: vc\\x0A2026-01-01 INFO forged line ggg"), std::string::npos) << log;
    // A raw line feed before this text would start a new log line that looks like a genuine entry.
    EXPECT_EQ(log.find("\n2026-01-01 INFO forged"), std::string::npos) << log;
    // 400 letters were sent, so a run of 300 in the log would mean the echo was not shortened
    // enough. The whole log is not printed on failure here.
    EXPECT_EQ(log.find(std::string(300, 'g')), std::string::npos);
}

// A complete description that converts and validates as it stands. The tests below alter a copy of
// it, so a change here also changes the expected texts there.
Vasa_VASAProviderInfo provider_info() {
    Vasa_VASAProviderInfo info;
    info.name = "Vexa Kelm VASA Provider";
    info.sessionId = "3f2d6c1e-8b7a-4c52-9e0f-1a2b3c4d5e6f";
    info.vasaApiVersion = "2.0";
    info.vasaVendorProviderVersion = "2.1.8";
    // Vendor comes first, then model: this entry is written out as modelId=VV and
    // vendorId=Kelmdata.
    info.supportedVendorModel = {{"Kelmdata", "VV"}};
    info.defaultNamespace = "com.vexa.kelm";
    // In seconds: 10800 is three hours.
    info.defaultSessionTimeoutInSeconds = 10800;
    info.uid = "0c6f3f52-2d5e-4a58-a3c4-7a4c1e0b9d21";
    info.supportedProfile = {PROFILE_BLOCKDEVICE, PROFILE_CAPABILITY, PROFILE_PROFILE_BASED_MGMT,
                             PROFILE_VIRTUAL_VOLUME};
    return info;
}

// The element texts in document order, "name=text", of the written provider information.
std::string element_texts(const axutil_env_t *env, axiom_node_t *node) {
    std::string out;
    // Walks the children in document order, so a comparison with the result checks the sequence of
    // elements as well as their values.
    for (axiom_node_t *c = axiom_node_get_first_child(node, env); c; c = axiom_node_get_next_sibling(c, env)) {
        // Text nodes between elements are passed over and so do not affect the result.
        if (axiom_node_get_node_type(c, env) != AXIOM_ELEMENT) continue;
        auto *e = static_cast<axiom_element_t *>(axiom_node_get_data_element(c, env));
        // An element with child elements becomes name{...} through recursion, as in
        // supportedVendorModel{modelId=VV;vendorId=Kelmdata;}, with no semicolon after the brace.
        // Any text of its own is not reported.
        if (axiom_node_get_first_element(c, env)) {
            out += std::string(axiom_element_get_localname(e, env)) + "{" + element_texts(env, c) + "}";
            continue;
        }
        // An element present but without text gives "name=;", whereas a missing element gives
        // nothing, so the two can be told apart in the expected strings.
        const axis2_char_t *text = axiom_element_get_text(e, env, c);
        out += std::string(axiom_element_get_localname(e, env)) + "=" + (text ? text : "") + ";";
    }
    return out;
}

// Takes the provider information all the way: converted to a binding object, wrapped in a
// response, serialised, checked against the schema, parsed again and flattened by element_texts().
TEST_F(BaseProfile, ProviderInformationAsItGoesOut) {
    struct Case {
        const char *what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(Vasa_VASAProviderInfo &);
        const char *texts;  // the return element's content
    };
    // The flags are written even when false, but maxBatchSize appears only once it is set, as the
    // first two cases show. Profiles keep the order of the vector.
    const Case cases[] = {
        {"the provider's own description", [](Vasa_VASAProviderInfo &) {},
         "defaultNamespace=com.vexa.kelm;defaultSessionTimeoutInSeconds=10800;name=Vexa Kelm VASA Provider;"
         "needsExplicitActivation=false;retainVasaProviderCertificate=false;"
         "sessionId=3f2d6c1e-8b7a-4c52-9e0f-1a2b3c4d5e6f;supportedProfile=BlockDeviceProfile;"
         "supportedProfile=CapabilityProfile;supportedProfile=ProfileBasedManagementProfile;"
         "supportedProfile=VirtualVolumeProfile;supportedVendorModel{modelId=VV;vendorId=Kelmdata;}"
         "uid=0c6f3f52-2d5e-4a58-a3c4-7a4c1e0b9d21;vasaApiVersion=2.0;vasaProviderVersion=2.1.8;"},
        {"batch size, flags, every profile", [](Vasa_VASAProviderInfo &i) {
             i.maxBatchSize = 64;
             i.needsExplicitActivation = i.retainVasaProviderCertificate = true;
             i.supportedProfile = {PROFILE_FILESYSTEM, PROFILE_STORAGE_OBJECT,
                                   PROFILE_VIRTUAL_METRO_STORAGE_CLUSTER, PROFILE_STATISTICS};
             // With no vendor models the element is missing altogether, not written as an empty
             // one.
             i.supportedVendorModel.clear();
         },
         "defaultNamespace=com.vexa.kelm;defaultSessionTimeoutInSeconds=10800;maxBatchSize=64;"
         "name=Vexa Kelm VASA Provider;needsExplicitActivation=true;retainVasaProviderCertificate=true;"
         "sessionId=3f2d6c1e-8b7a-4c52-9e0f-1a2b3c4d5e6f;supportedProfile=FileSystemProfile;"
         "supportedProfile=StorageObjectProfile;supportedProfile=VirtualMetroStorageClusterProfile;"
         "supportedProfile=StatisticsProfile;"
         "uid=0c6f3f52-2d5e-4a58-a3c4-7a4c1e0b9d21;vasaApiVersion=2.0;vasaProviderVersion=2.1.8;"},
        {"empty texts and zero numbers left out", [](Vasa_VASAProviderInfo &i) {
             // The uid is deliberately not among the emptied texts: the conversion fails without
             // it, as the "no uid" case of the next test shows.
             i.name = i.sessionId = i.vasaApiVersion = i.vasaVendorProviderVersion = i.defaultNamespace = "";
             i.defaultSessionTimeoutInSeconds = 0;
             // A half-filled entry is still written, with just the child that has text: {"", "VV"}
             // becomes supportedVendorModel{modelId=VV;}.
             i.supportedVendorModel = {{"", "VV"}, {"Kelmdata", ""}};
         },
         "needsExplicitActivation=false;retainVasaProviderCertificate=false;supportedProfile=BlockDeviceProfile;"
         "supportedProfile=CapabilityProfile;supportedProfile=ProfileBasedManagementProfile;"
         "supportedProfile=VirtualVolumeProfile;supportedVendorModel{modelId=VV;}supportedVendorModel{vendorId=Kelmdata;}"
         "uid=0c6f3f52-2d5e-4a58-a3c4-7a4c1e0b9d21;"},
    };
    for (const Case &c : cases) {
        Vasa_VASAProviderInfo info = provider_info();
        c.change(info);
        adb_VasaProviderInfo_t *object = nullptr;
        Vasa_VASAFault fault;
        // Fatal on failure, because the response below is built around the object this call
        // creates.
        ASSERT_TRUE(ws2cpp_create_adbVasaProvider_info(env, info, &object, fault)) << c.what;
        // The response takes the object in and written() frees the response, so the object is not
        // freed separately here.
        const std::string xml = written(adb_setContextResponse_create_with_values(env, object));
        ASSERT_FALSE(xml.empty()) << c.what;
        axiom_node_t *tree = wst::parse(env, xml);
        // Only the content of the return element is compared; the XML is added to the message
        // because the flattened text hides its structure.
        EXPECT_EQ(element_texts(env, wst::find_element(env, tree, "return")), c.texts) << c.what << "\n" << xml;
        axiom_node_free_tree(tree, env);
    }
}

// These descriptions must be refused at conversion, before any XML is written, with a storage
// fault that carries the reason.
TEST_F(BaseProfile, ProviderInformationTheSchemaCannotTake) {
    struct Case {
        const char *what;
        void (*change)(Vasa_VASAProviderInfo &);
        const char *detail;
    };
    // Both ways of holding a bad profile are covered: PROFILE_UNKNOWN is appended after four good
    // ones, so a single bad entry refuses the whole list, and the cast value 10 stands alone as a
    // number outside the enum.
    const Case cases[] = {
        {"no uid", [](Vasa_VASAProviderInfo &i) { i.uid.clear(); }, "Nil value found in non-nillable property"},
        {"no profile", [](Vasa_VASAProviderInfo &i) { i.supportedProfile.clear(); },
         "Nil value found in non-nillable property"},
        {"unknown profile", [](Vasa_VASAProviderInfo &i) { i.supportedProfile.push_back(PROFILE_UNKNOWN); },
         "Invalid ProfileEnum value"},
        {"profile past the last", [](Vasa_VASAProviderInfo &i) { i.supportedProfile = {static_cast<Vasa_ProfileEnum>(10)}; },
         "Invalid ProfileEnum value"},
    };
    for (const Case &c : cases) {
        Vasa_VASAProviderInfo info = provider_info();
        c.change(info);
        adb_VasaProviderInfo_t *object = nullptr;
        Vasa_VASAFault fault;
        EXPECT_FALSE(ws2cpp_create_adbVasaProvider_info(env, info, &object, fault)) << c.what;
        // The pointer must still be null after a refusal, so a caller has nothing to free.
        EXPECT_EQ(object, nullptr) << c.what;
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT) << c.what;
        EXPECT_EQ(fault.getMessageId(), "CE0009") << c.what;
        // The detail is appended to a fixed prefix, so "no uid" gives "ADB conversion error.
        // Details: Nil value found in non-nillable property".
        EXPECT_EQ(fault.getMessage(), std::string("ADB conversion error. Details: ") + c.detail) << c.what;
    }
}

TEST_F(BaseProfile, CertificateRequestsReadWithoutUserOrPasswordInTheLog) {
    // Declared outside the lambda and reused by the later requests on purpose: the values left
    // from one call show whether the next one clears them.
    std::string user, password;
    std::vector<std::string> roots, crls;
    const std::string log = wst::logged_by([&] {
        auto *req = request("registerCACertificatesAndCRLs",
                            "<m:providerUserName>vcadmin</m:providerUserName>"
                            "<m:providerPassword>s3cret-pw</m:providerPassword>"
                            "<m:caRootCert>ROOT-1</m:caRootCert><m:caRootCert>ROOT-2</m:caRootCert>",
                            adb_registerCACertificatesAndCRLs_create, adb_registerCACertificatesAndCRLs_deserialize);
        ws2cpp_set_inputParams_registerCACertsAndCRLs(env, req, user, password, roots, crls);
        adb_registerCACertificatesAndCRLs_free(req, env);
    });
    EXPECT_EQ(user, "vcadmin");
    EXPECT_EQ(password, "s3cret-pw");
    EXPECT_EQ(roots, (std::vector<std::string>{"ROOT-1", "ROOT-2"}));
    EXPECT_TRUE(crls.empty());
    // Shows that the request was logged and captured at all; without it, the two checks below
    // would also pass on an empty log.
    EXPECT_NE(log.find("ROOT-2"), std::string::npos) << log;
    EXPECT_EQ(log.find("vcadmin"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos) << log;

    // No child elements this time, while user, password and roots still hold the values read
    // above. Missing elements must therefore reset the outputs rather than leave them alone.
    auto *absent = request("registerCACertificatesAndCRLs", "", adb_registerCACertificatesAndCRLs_create,
                           adb_registerCACertificatesAndCRLs_deserialize);
    ws2cpp_set_inputParams_registerCACertsAndCRLs(env, absent, user, password, roots, crls);
    adb_registerCACertificatesAndCRLs_free(absent, env);
    // The concatenation is empty only if both strings are.
    EXPECT_EQ(user + password, "");
    EXPECT_TRUE(roots.empty() && crls.empty());

    // The refresh request has no user or password to read. Here only the CRL list is filled, so
    // the roots must come back empty.
    auto *refresh = request("refreshCACertificatesAndCRLs", "<m:caCRL>CRL-1</m:caCRL>",
                            adb_refreshCACertificatesAndCRLs_create, adb_refreshCACertificatesAndCRLs_deserialize);
    ws2cpp_set_inputParams_refreshCACertsAndCRLs(env, refresh, roots, crls);
    adb_refreshCACertificatesAndCRLs_free(refresh, env);
    EXPECT_TRUE(roots.empty());
    EXPECT_EQ(crls, std::vector<std::string>{"CRL-1"});
}

// Both readers write into variables supplied by the caller, so each case starts them with wrong
// values to prove that they are overwritten.
TEST_F(BaseProfile, SignedCertificateAndActivationRequests) {
    struct Signed {
        const char *inner;
        const char *cert;
        bool force;
    };
    // A missing certificate reads as an empty string, and forceApply accepts "1" as well as
    // "true", the two spellings of true in an XML Schema boolean.
    for (const Signed &s : {Signed{"<m:forceApply>true</m:forceApply>", "", true},
                            Signed{"<m:providerCert>PEM</m:providerCert><m:forceApply>false</m:forceApply>", "PEM", false},
                            Signed{"<m:providerCert>PEM</m:providerCert><m:forceApply>1</m:forceApply>", "PEM", true}}) {
        auto *req = request("registerCASignedProviderCertificate", s.inner,
                            adb_registerCASignedProviderCertificate_create,
                            adb_registerCASignedProviderCertificate_deserialize);
        std::string cert = "left over";
        // Starts as the opposite of the expected value. In the first case force goes in as false
        // and must come out true, so a reader that never touched it would fail.
        bool force = !s.force;
        ws2cpp_set_inputParams_registerCASignedProviderCert(env, req, cert, force);
        adb_registerCASignedProviderCertificate_free(req, env);
        EXPECT_EQ(cert, s.cert) << s.inner;
        EXPECT_EQ(force, s.force) << s.inner;
    }

    struct Activation {
        const char *inner;
        const char *url;
        const char *entity;
    };
    // The first case has no activationSpec at all and the other two fill one field each, so a
    // missing spec and a missing field must both give empty strings.
    for (const Activation &a :
         {Activation{"", "", ""},
          Activation{"<m:activationSpec><d:entityId>A:array:A</d:entityId></m:activationSpec>", "", "A:array:A"},
          Activation{"<m:activationSpec><d:currentActiveProviderUrl>https://h:9997/vasa</d:currentActiveProviderUrl>"
                     "</m:activationSpec>",
                     "https://h:9997/vasa", ""}}) {
        auto *req = request("activateProviderEx", a.inner, adb_activateProviderEx_create,
                            adb_activateProviderEx_deserialize);
        Vasa_ActivationSpec activation{"left", "over"};
        ws2cpp_set_inputParams_activateProviderEx(env, req, activation);
        adb_activateProviderEx_free(req, env);
        EXPECT_EQ(activation.currActiveProviderUrl, a.url) << a.inner;
        EXPECT_EQ(activation.entityId, a.entity) << a.inner;
    }
}

}  // namespace

// ---- handlers, in process: a request's message context, the skeleton's fault slot ----

namespace {

using wst::Call;

// Runs the handler directly on a message context: first the accepted call with its reply and log
// line, then the refusals with their fault number, reason and slot.
TEST(BaseHandlers, ActivateProvider) {
    {
        // The argument is the Cookie header the handler will see; a null pointer, as in one of the
        // refused cases, stands for no header.
        Call call("vpClientAuthenticated=False");
        auto *request = adb_activateProvider_create_with_values(call.env, "7001:array:7001");
        std::string log;
        // Starts as failure so that the success checked below can only come from the handler.
        axis2_status_t status = AXIS2_FAILURE;
        log = wst::logged_by([&] {
            // The fault parameter has a type of its own for this operation, while Call holds one
            // plain pointer as the slot. The cast through void * passes the address of that
            // pointer as the fault, so the handler writes straight into call.slot.
            status = ws2vasa_activateProvider(call.env, call.msg_ctx, request,
                                              static_cast<axis2_skel_vasaService_activateProvider_fault *>(
                                                  static_cast<void *>(&call.slot)));
        });
        adb_activateProvider_free(request, call.env);
        EXPECT_EQ(status, AXIS2_SUCCESS);
        // A successful call must leave the slot untouched, as a non-null one stands for a fault.
        EXPECT_EQ(call.slot, nullptr);
        const std::string reply = call.reply();
        // The namespace of a SOAP 1.2 envelope, so the reply has to be in that version.
        EXPECT_NE(reply.find("http://www.w3.org/2003/05/soap-envelope"), std::string::npos) << reply;
        EXPECT_NE(reply.find("<soapenv:Body></soapenv:Body>"), std::string::npos) << "an empty body: " << reply;
        EXPECT_NE(log.find("vasa_activateProvider: Input arrayId: 7001:array:7001"), std::string::npos) << log;
    }
    struct Refused {
        const char *what;
        const char *cookie;
        const char *entity;  // null: absent
        int number;
        // Null means that the reason is not compared, as for the repeated cookie, where only the
        // fault number is fixed.
        const char *reason;
    };
    // The first case lacks both the entity id and the cookies and must still give InvalidArgument,
    // which fixes the order of the checks: the argument is examined before the cookie header. The
    // second has the entity id and so gets as far as the header.
    const Refused refused[] = {
        {"no entity id, also without cookies", nullptr, nullptr,
         AXIS2_SKEL_VASASERVICE_ACTIVATEPROVIDER_FAULT_INVALIDARGUMENT, "Invalid argument"},
        {"no Cookie header", nullptr, "7001:array:7001", AXIS2_SKEL_VASASERVICE_ACTIVATEPROVIDER_FAULT_STORAGEFAULT,
         "ADB conversion error. Details: Http cookie header is NULL"},
        {"a trust cookie twice", "vpClientAuthenticated=True; vpClientAuthenticated=True", "x",
         AXIS2_SKEL_VASASERVICE_ACTIVATEPROVIDER_FAULT_INVALIDSESSION, nullptr},
    };
    for (const Refused &r : refused) {
        // A new Call for each case gives it an empty slot and its own cookie header.
        Call call(r.cookie);
        auto *request = adb_activateProvider_create(call.env);
        // Left unset for a null entity, so the handler meets a request without the element rather
        // than one with an empty text.
        if (r.entity) adb_activateProvider_set_entityId(request, call.env, r.entity);
        EXPECT_EQ(ws2vasa_activateProvider(call.env, call.msg_ctx, request,
                                           static_cast<axis2_skel_vasaService_activateProvider_fault *>(
                                               static_cast<void *>(&call.slot))),
                  AXIS2_FAILURE)
            << r.what;
        adb_activateProvider_free(request, call.env);
        EXPECT_EQ(call.number(), r.number) << r.what;
        if (r.reason) {
            EXPECT_EQ(call.reason(), r.reason) << r.what;
        }
        // On failure the handler has to leave a fault object in the slot and write no reply of its
        // own. The object then belongs to this test, which frees it below with the function for
        // its type, chosen by the fault number.
        EXPECT_NE(call.slot, nullptr) << r.what;
        EXPECT_EQ(call.reply(), "") << r.what;
        // What the skeleton's serialiser would take and free.
        if (r.number == AXIS2_SKEL_VASASERVICE_ACTIVATEPROVIDER_FAULT_INVALIDARGUMENT)
            adb_InvalidArgumentE20_free(static_cast<adb_InvalidArgumentE20_t *>(call.slot), call.env);
        else if (r.number == AXIS2_SKEL_VASASERVICE_ACTIVATEPROVIDER_FAULT_INVALIDSESSION)
            adb_InvalidSessionE6_free(static_cast<adb_InvalidSessionE6_t *>(call.slot), call.env);
        else
            adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
    }
}

// Looks at the log alone, so the handler's status is not checked.
TEST(BaseHandlers, ActivationLogsClientTextEscapedAndBounded) {
    Call call("vpClientAuthenticated=False");
    // A line feed followed by text shaped like a log entry, then 2000 letters so that the length
    // limit is sure to be reached.
    const std::string entity = "x\n[Thu Jan  1 00:00:00 2026].000 forged.cpp:1: ERROR forged" + std::string(2000, 'e');
    auto *request = adb_activateProvider_create_with_values(call.env, entity.c_str());
    const std::string log = wst::logged_by([&] {
        ws2vasa_activateProvider(call.env, call.msg_ctx, request,
                                 static_cast<axis2_skel_vasaService_activateProvider_fault *>(
                                     static_cast<void *>(&call.slot)));
    });
    adb_activateProvider_free(request, call.env);
    const size_t at = log.find("vasa_activateProvider: Input arrayId: x\\x0A[Thu Jan");
    // Fatal, because the position is used below to cut the line out of the log.
    ASSERT_NE(at, std::string::npos) << log;
    // From the start of the message to the end of its line, which leaves out whatever the logger
    // puts in front.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // The length must match exactly. What follows the prefix is the text as written, where the
    // line feed takes the four characters of \x0A, and this escaped form has to come to
    // kLogClientTextMax.
    EXPECT_EQ(line.size(), std::string("vasa_activateProvider: Input arrayId: ").size() + kLogClientTextMax) << line;
    EXPECT_EQ(log.find("\n[Thu Jan  1 00:00:00 2026].000 forged"), std::string::npos) << log;
}

}  // namespace
