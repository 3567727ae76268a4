// The discovery handlers in process: their answers valid against vasa.xsd, the refusals made
// before the cookies are read, the file-system operations NotImplemented.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "discovery_test_support.h"
#include "vvol_soap_support.h"
#include "ws2vasa_base_profile.h"
#include "ws2vasa_block_device_profile.h"
#include "ws2vasa_capability_profile.h"
#include "ws2vasa_filesystem_profile.h"

namespace {

using namespace discovery;
using vvsoap::Call;
using vvsoap::drop_cookie_header;
using vvsoap::serialized;

// Gives each test a session over every_host() and a place to collect answers. Tests call handlers
// through run, which stores each successful answer in bodies, and TearDown checks them all against
// the schema at once, so a test can fail there after its own body has passed.
class DiscoverySoap : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the session would be opened on a half-built fixture.
        if (HasFatalFailure()) return;
        all = session(every_host());
    }
    void TearDown() override {
        // Must come before the base TearDown, because the answers are written as files under
        // h.root for the check. Nothing is checked when no answer was collected, as when SetUp
        // failed early.
        if (!bodies.empty()) vvsoap::expect_valid(bodies, h.root);
        DiscoveryTest::TearDown();
    }
    // vvsoap::answer with the fixture's bodies.
    template <class... Args>
    std::string run(const std::string &sessionId, Args... args) {
        // The request among args is freed by answer, so a test must not free it or use it again.
        // The returned text is "" on success, or "<kind>: <text>" for a fault.
        return vvsoap::answer(bodies, sessionId, args...);
    }
    // Cookies of the session over every_host(); a test that needs a narrower view opens its own
    // session.
    Vasa_HttpCookies all;
    // Serialised successful answers, in call order. Calls that end in a fault without a response
    // add nothing.
    std::vector<std::string> bodies;
};

// Adds the ids to the request and returns the same pointer, so that a request can be built inside
// the argument list of run. An empty list leaves the request without ids, which the handlers take
// as a query for everything. The ids outlive the handler call, since temporaries last until the
// end of the full expression.
template <class Request>
Request *with_ids(Request *request, const axutil_env_t *env,
                  axis2_status_t (*add)(Request *, const axutil_env_t *, const axis2_char_t *),
                  const std::vector<std::string> &ids) {
    for (const std::string &id : ids) add(request, env, id.c_str());
    return request;
}

// Asks for arrays twice: without ids, which must return the simulated array's record, and with an
// id of the right shape but another number, which must be refused.
TEST_F(DiscoverySoap, QueryArraysRecord) {
    // Requests need an env of their own because they are built before run creates the Call that
    // holds the handler's env.
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    std::string body;
    EXPECT_EQ(run(all.sessionId, with_ids(adb_queryArrays_create(env), env, adb_queryArrays_add_arrayUniqueId, {}),
                  ws2vasa_queryArrays, adb_queryArraysResponse_serialize, adb_queryArraysResponse_free,
                  adb_queryArrays_free, &body),
              "");
    // A part with ">" and "<" around it must be the whole text of an element; one with only "</"
    // after it needs to match just the end of the text, so "255</" would also accept a longer
    // value ending in 255.
    for (const char *part : {"4.9.1.49</", "1604949</", "255</", ">FC<", ">ISCSI<", ">BlockDeviceProfile<",
                             ">CapabilityProfile<", ">VirtualVolumeProfile<", ">ProfileBasedManagementProfile<",
                             ">4949:array:4949<", ">discarray<", ">Kelmdata<"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    // The array answers as 4949:array:4949, so 4950 names no array here. An unknown id is a fault,
    // not an empty answer.
    EXPECT_EQ(run(all.sessionId,
                  with_ids(adb_queryArrays_create(env), env, adb_queryArrays_add_arrayUniqueId, {"4950:array:4950"}),
                  ws2vasa_queryArrays, adb_queryArraysResponse_serialize, adb_queryArraysResponse_free,
                  adb_queryArrays_free),
              "InvalidArgument: Invalid argument");
    // Released last: by now answer has freed every request that was made with it.
    axutil_env_free(env);
}

// Shows the order of the checks in two operations. A bad entity type must give the same refusal
// with and without a Cookie header, which can hold only if the type is judged first.
TEST_F(DiscoverySoap, EntityTypesRefusedBeforeTheCookies) {
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    // A null type leaves entityType unset in the request, which differs from setting a wrong one.
    // The same holds for uids below.
    auto count = [&](const char *type, const std::string &sessionId, std::string *body = nullptr) {
        adb_getNumberOfEntities_t *request = adb_getNumberOfEntities_create(env);
        if (type) adb_getNumberOfEntities_set_entityType(request, env, type);
        return run(sessionId, request, ws2vasa_getNumberOfEntities, adb_getNumberOfEntitiesResponse_serialize,
                   adb_getNumberOfEntitiesResponse_free, adb_getNumberOfEntities_free, body);
    };
    auto uids = [&](const char *type, const std::string &sessionId, std::string *body = nullptr) {
        adb_queryUniqueIdentifiersForEntity_t *request = adb_queryUniqueIdentifiersForEntity_create(env);
        if (type) adb_queryUniqueIdentifiersForEntity_set_entityType(request, env, type);
        return run(sessionId, request, ws2vasa_queryUniqueIdentifiersForEntity,
                   adb_queryUniqueIdentifiersForEntityResponse_serialize,
                   adb_queryUniqueIdentifiersForEntityResponse_free, adb_queryUniqueIdentifiersForEntity_free, body);
    };
    const std::string refused = "InvalidArgument: Invalid argument";
    // The empty string makes answer remove the Cookie header altogether, rather than send an empty
    // session id.
    for (const std::string &cookie : {std::string(), all.sessionId}) {
        SCOPED_TRACE(cookie.empty() ? "no Cookie header" : "a session");
        // Types are matched exactly: this differs from the accepted "StorageArray" only in the
        // case of its first letter, and the one below only by a line break inside the word.
        EXPECT_EQ(count("storageArray", cookie), refused);
        EXPECT_EQ(count(nullptr, cookie), refused);
        EXPECT_EQ(count("Storage\nArray", cookie), refused);
        EXPECT_EQ(uids("StorageLun", cookie), refused);
        EXPECT_EQ(uids("storageport", cookie), refused);
        EXPECT_EQ(uids(nullptr, cookie), refused);
    }
    // Completes the proof: with the type accepted, the missing cookies must lead to some other
    // result. The exact text is left open here.
    EXPECT_NE(count("StorageArray", ""), refused) << "a good type needs the cookies";
    // Kept out of the loop because this type passes the first check and is refused later, with the
    // same text, so only a call with a session reaches that refusal.
    EXPECT_EQ(count("StorageFileSystem", all.sessionId), refused) << "the operation refuses it";
    std::string body;
    EXPECT_EQ(count("StoragePort", all.sessionId, &body), "");
    // The number must agree with the identifiers listed below: 3 with ":fcp:" and 1 with ":isp:"
    // make 4.
    EXPECT_NE(body.find(">4<"), std::string::npos) << body;
    EXPECT_EQ(count("StorageCapability", all.sessionId, &body), "");
    EXPECT_NE(body.find(">96<"), std::string::npos) << body;
    EXPECT_EQ(uids("StoragePort", all.sessionId, &body), "");
    EXPECT_EQ(vvsoap::count_of(body, ":fcp:"), 3u) << body;
    EXPECT_EQ(vvsoap::count_of(body, ":isp:"), 1u) << body;
    EXPECT_EQ(uids("StorageCapability", all.sessionId, &body), "");
    // Half of the 96 capabilities counted above have an id ending in NoRC; the "<" ties the match
    // to the end of the text.
    EXPECT_EQ(vvsoap::count_of(body, "NoRC<"), 48u) << body;
    axutil_env_free(env);
}

// Covers processors, ports and the associations between them. One body string serves throughout,
// since answer overwrites it on each call that receives its address, even with "" after a fault.
TEST_F(DiscoverySoap, BlockDeviceAnswersAreValid) {
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    std::string body;
    EXPECT_EQ(run(all.sessionId, adb_queryStorageProcessors_create(env), ws2vasa_queryStorageProcessors,
                  adb_queryStorageProcessorsResponse_serialize, adb_queryStorageProcessorsResponse_free,
                  adb_queryStorageProcessors_free, &body),
              "");
    for (const char *part : {">4949:node:1discnode0<", ">node 0<", ">node 1<", ">discnode1<"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    // A list holding one empty id is not the same as no list: the query above returned all
    // processors, while this one is refused, with a longer text than other bad ids get.
    EXPECT_EQ(
        run(all.sessionId,
            with_ids(adb_queryStorageProcessors_create(env), env, adb_queryStorageProcessors_add_spUniqueId, {""}),
            ws2vasa_queryStorageProcessors, adb_queryStorageProcessorsResponse_serialize,
            adb_queryStorageProcessorsResponse_free, adb_queryStorageProcessors_free),
        "InvalidArgument: Invalid argument : Specified identifiers are not valid");
    EXPECT_EQ(run(all.sessionId, adb_queryStoragePorts_create(env), ws2vasa_queryStoragePorts,
                  adb_queryStoragePortsResponse_serialize, adb_queryStoragePortsResponse_free,
                  adb_queryStoragePorts_free, &body),
              "");
    // Counting instead of searching also catches a port that is returned twice.
    EXPECT_EQ(vvsoap::count_of(body, "{0:0:1}"), 1u) << body;
    EXPECT_EQ(vvsoap::count_of(body, ">ISCSI<"), 1u) << body;
    // kNode0 is given where a port id belongs, so the query must be refused rather than answered
    // with the ports of that node.
    EXPECT_EQ(run(all.sessionId,
                  with_ids(adb_queryStoragePorts_create(env), env, adb_queryStoragePorts_add_portUniqueId, {kNode0}),
                  ws2vasa_queryStoragePorts, adb_queryStoragePortsResponse_serialize,
                  adb_queryStoragePortsResponse_free, adb_queryStoragePorts_free),
              "InvalidArgument: Invalid argument");
    // Without a processor id the association covers all processors, so all three ":fcp:" ports
    // appear.
    EXPECT_EQ(run(all.sessionId, adb_queryAssociatedPortsForProcessor_create(env),
                  ws2vasa_queryAssociatedPortsForProcessor, adb_queryAssociatedPortsForProcessorResponse_serialize,
                  adb_queryAssociatedPortsForProcessorResponse_free, adb_queryAssociatedPortsForProcessor_free, &body),
              "");
    EXPECT_EQ(vvsoap::count_of(body, ":fcp:"), 3u) << body;
    // Narrowed to kNode1, the answer must still hold the one ":isp:" port.
    EXPECT_EQ(run(all.sessionId,
                  with_ids(adb_queryAssociatedPortsForProcessor_create(env), env,
                           adb_queryAssociatedPortsForProcessor_add_spUniqueId, {kNode1}),
                  ws2vasa_queryAssociatedPortsForProcessor, adb_queryAssociatedPortsForProcessorResponse_serialize,
                  adb_queryAssociatedPortsForProcessorResponse_free, adb_queryAssociatedPortsForProcessor_free, &body),
              "");
    EXPECT_EQ(vvsoap::count_of(body, ":isp:"), 1u) << body;
    EXPECT_EQ(run(all.sessionId, adb_queryAssociatedProcessorsForArray_create(env),
                  ws2vasa_queryAssociatedProcessorsForArray, adb_queryAssociatedProcessorsForArrayResponse_serialize,
                  adb_queryAssociatedProcessorsForArrayResponse_free, adb_queryAssociatedProcessorsForArray_free,
                  &body),
              "");
    // Two matches for two nodes: each processor is listed once.
    EXPECT_EQ(vvsoap::count_of(body, ":node:"), 2u) << body;
    // A session naming no initiator: answers without a return element, not faults.
    const Vasa_HttpCookies none = session({});
    // Seeing no ports is a success, so the fault text is "" and the answer also goes through the
    // schema check, which must accept it without the return element.
    EXPECT_EQ(run(none.sessionId, adb_queryStoragePorts_create(env), ws2vasa_queryStoragePorts,
                  adb_queryStoragePortsResponse_serialize, adb_queryStoragePortsResponse_free,
                  adb_queryStoragePorts_free, &body),
              "");
    EXPECT_EQ(body.find("return"), std::string::npos) << body;
    axutil_env_free(env);
}

// Capabilities are answered from the session, while the file-system operations end in
// NotImplemented. The later calls show how far each request gets: a missing required id is refused
// first, then a missing Cookie header gives StorageFault, and only then comes NotImplemented.
TEST_F(DiscoverySoap, CapabilitiesAndFileSystems) {
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    std::string body;
    EXPECT_EQ(run(all.sessionId, adb_queryStorageCapabilities_create(env), ws2vasa_queryStorageCapabilities,
                  adb_queryStorageCapabilitiesResponse_serialize, adb_queryStorageCapabilitiesResponse_free,
                  adb_queryStorageCapabilities_free, &body),
              "");
    // The closing tag ends in ":capabilityName>" and so does an opening tag without attributes, so
    // 96 capabilities give 96 * 2 = 192 matches.
    EXPECT_EQ(vvsoap::count_of(body, "<ns1:capabilityName>") + vvsoap::count_of(body, ":capabilityName>"), 96u * 2)
        << "opening and closing tags";
    EXPECT_EQ(run(all.sessionId,
                  with_ids(adb_queryStorageCapabilities_create(env), env,
                           adb_queryStorageCapabilities_add_capabilityUniqueId, {"NoSuchCap"}),
                  ws2vasa_queryStorageCapabilities, adb_queryStorageCapabilitiesResponse_serialize,
                  adb_queryStorageCapabilitiesResponse_free, adb_queryStorageCapabilities_free),
              "InvalidArgument: Invalid argument");
    // An unknown session gets the same answer as a real one, so these operations need a Cookie
    // header but not a live session.
    for (const std::string &cookie : {all.sessionId, std::string("no-such-session")}) {
        EXPECT_EQ(run(cookie, adb_queryStorageFileSystems_create(env), ws2vasa_queryStorageFileSystems,
                      adb_queryStorageFileSystemsResponse_serialize, adb_queryStorageFileSystemsResponse_free,
                      adb_queryStorageFileSystems_free),
                  "NotImplemented: Not implement");
        EXPECT_EQ(run(cookie, adb_queryAssociatedCapabilityForFileSystem_create(env),
                      ws2vasa_queryAssociatedCapabilityForFileSystem,
                      adb_queryAssociatedCapabilityForFileSystemResponse_serialize,
                      adb_queryAssociatedCapabilityForFileSystemResponse_free,
                      adb_queryAssociatedCapabilityForFileSystem_free),
                  "NotImplemented: Not implement");
        // The id has to be set here, otherwise the request would be refused as InvalidArgument
        // before NotImplemented could be reached, as the call after the loop shows.
        adb_queryUniqueIdentifiersForFileSystems_t *uids = adb_queryUniqueIdentifiersForFileSystems_create(env);
        adb_queryUniqueIdentifiersForFileSystems_set_fsUniqueId(uids, env, kArrayUid);
        EXPECT_EQ(run(cookie, uids, ws2vasa_queryUniqueIdentifiersForFileSystems,
                      adb_queryUniqueIdentifiersForFileSystemsResponse_serialize,
                      adb_queryUniqueIdentifiersForFileSystemsResponse_free,
                      adb_queryUniqueIdentifiersForFileSystems_free),
                  "NotImplemented: Not implement");
    }
    // Without the required id: refused before the cookies, which are not even there.
    EXPECT_EQ(run("", adb_queryUniqueIdentifiersForFileSystems_create(env),
                  ws2vasa_queryUniqueIdentifiersForFileSystems,
                  adb_queryUniqueIdentifiersForFileSystemsResponse_serialize,
                  adb_queryUniqueIdentifiersForFileSystemsResponse_free, adb_queryUniqueIdentifiersForFileSystems_free),
              "InvalidArgument: Invalid argument");
    // Without a Cookie header the others answer the cookie StorageFault.
    EXPECT_EQ(run("", adb_queryStorageFileSystems_create(env), ws2vasa_queryStorageFileSystems,
                  adb_queryStorageFileSystemsResponse_serialize, adb_queryStorageFileSystemsResponse_free,
                  adb_queryStorageFileSystems_free)
                  .rfind("StorageFault", 0),
              0u);
    axutil_env_free(env);
}

// This handler takes no request object, so it does not fit run, and the test repeats the steps of
// answer by hand.
TEST_F(DiscoverySoap, QueryCatalog) {
    // The catalog is looked up below the scratch root; the part of the path from /locale onwards
    // is what the answer must contain as the address.
    const std::string folder = h.root + "/opt/zizuru/http_doc/locale/en";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // handler looks for it.
    std::ofstream(folder + "/alarm.vmsg") << "catalog";
    Call call(all.sessionId);
    adb_queryCatalogResponse_t *response =
        ws2vasa_queryCatalog(call.env, call.msg_ctx, call.as<axis2_skel_vasaService_queryCatalog_fault>());
    // Reads the fault and empties the slot; the destructor of Call calls fault() again and then
    // finds nothing to free.
    const std::string fault = call.fault();
    EXPECT_EQ(fault, "");
    const std::string xml =
        serialized(call.env, response, adb_queryCatalogResponse_serialize, adb_queryCatalogResponse_free);
    // The name is expected with a capital although the file is alarm.vmsg. For lastModified only
    // the tag is looked for, not its value.
    EXPECT_NE(xml.find(">Alarm<"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">/locale/en/alarm.vmsg<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("lastModified>"), std::string::npos) << xml;
    // Added by hand, since without run nothing else would bring this answer to the schema check in
    // TearDown.
    if (!xml.empty()) bodies.push_back(xml);
}

}  // namespace
