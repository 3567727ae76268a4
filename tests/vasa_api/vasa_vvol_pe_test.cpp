// Protocol endpoint and storage container queries and setPEContext on the simulated array.
#include <gtest/gtest.h>

#include "qor_storage_info.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vvol_test_support.h"

namespace {

// c1 lies in domain d1 and r1 in none, which decides the containers a user of every domain sees.
// The system record supplies both the array's id 35 and the WWN that the endpoint's name is made
// of.
const char kSeed[] =
    "system name=pearray id=35 sernum=1600035 wwn=2FF70002AC01411E\n"
    "domain name=d1 id=1\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=c1 id=1 domain=d1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "cpg name=r1 id=2 uuid=11111111-0000-0000-0000-000000000002 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n";

// The seeded system WWN in lower case behind naa., the one endpoint this array has.
const char kPe[] = "naa.2ff70002ac01411e";
// The array's id 35 stands on both sides; an id with another number or the bare number is refused
// below.
const char kArrayUid[] = "35:array:35";

// Builds an endpoint as a host would report it from the two ids the tests vary, the endpoint's own
// id and its LUN id.
Vasa_ProtocolEndpoint host_pe(const std::string &id, const std::string &lun) {
    Vasa_ProtocolEndpoint pe;
    pe.uniqueId = id;
    pe.inBandBindCapability = NONE_BIND;
    pe.inBandId.peType = PE_SCSI;
    pe.inBandId.lunId = lun;
    return pe;
}

class PeQueries : public VvolSessionTest {
protected:
    PeQueries() : VvolSessionTest(kSeed) {}
    void SetUp() override {
        // QorStorageInfo outlives a single test, so it is emptied first and filled from this
        // test's array once the base class has set that up.
        QorStorageInfo::resetForTest();
        VvolSessionTest::SetUp();
        // A failed ASSERT in the base method only returns from that method, so the failure has to
        // be looked for here.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
        // What the real initialisation reads for a user of every domain.
        VasaSessionGuard s;
        Vasa_VASAFault f;
        // The profile is reached through a borrowed session; the guard goes out of scope with
        // SetUp, which frees the session for the calls under test.
        ASSERT_TRUE(s.borrow(cookies, f));
        s.profile()->userDomainName = "all";
        s.profile()->userDomainNames = {"all"};
    }
    void TearDown() override {
        VvolSessionTest::TearDown();
        // Otherwise the next test in this process would find this array's record.
        QorStorageInfo::resetForTest();
    }
    // The session's kept host endpoints, as "uniqueId/lunId".
    std::vector<std::string> kept(const Vasa_HttpCookies &c) {
        VasaSessionGuard s;
        Vasa_VASAFault f;
        std::vector<std::string> out;
        // This text is no endpoint, so a failed borrow is not taken for an empty list.
        if (!s.borrow(c, f)) return {"no session"};
        for (const Vasa_ProtocolEndpoint &pe : s.profile()->listOfHostPE)
            out.push_back(pe.uniqueId + "/" + pe.inBandId.lunId);
        return out;
    }
    // A session of an ESX host, made with a host GUID and one initiator port; the fixture's own
    // cookies belong to a vCenter session.
    Vasa_HttpCookies esx_session() {
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000035";
        usage.hostGuid = "0c9e7d44-1111-4111-9111-000000000035";
        Vasa_HostInitiatorInfo initiator;
        initiator.portWwn = "10000000c9aabb01";
        usage.hostInitiator.push_back(initiator);
        Vasa_HttpCookies c;
        c.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        EXPECT_FALSE(c.sessionId.empty());
        return c;
    }
};

TEST_F(PeQueries, ProtocolEndpointsOfTheArray) {
    Vasa_VASAFault fault;
    std::vector<std::string> ids{"stale"};
    ASSERT_TRUE(vasa_queryProtocolEndpointForArray(cookies, kArrayUid, ids, fault));
    EXPECT_EQ(ids, (std::vector<std::string>{"stale", kPe})) << "appended";
    // An empty id, another array's id and a part of the right one are each an invalid argument,
    // and the caller's list stays empty.
    for (const char *wrong : {"", "36:array:36", "35"}) {
        Vasa_VASAFault f;
        std::vector<std::string> none;
        EXPECT_FALSE(vasa_queryProtocolEndpointForArray(cookies, wrong, none, f)) << wrong;
        EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(f.getMessageId(), "E0003");
        EXPECT_TRUE(none.empty());
    }

    std::vector<Vasa_ProtocolEndpoint> pes;
    ASSERT_TRUE(vasa_queryProtocolEndpoint(cookies, {}, pes, fault));
    EXPECT_TRUE(pes.empty());
    // The same name in capitals, prefix included, to show that the case of an id counts.
    std::string upper = kPe;
    for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    // The answer is positional: three ids give three entries, and an id that is not found leaves a
    // blank entry in its place, here at positions 1 and 2.
    ASSERT_TRUE(vasa_queryProtocolEndpoint(cookies, {kPe, "naa.unknown", upper}, pes, fault));
    ASSERT_EQ(pes.size(), 3u);
    EXPECT_EQ(pes[0].uniqueId, kPe);
    EXPECT_EQ(pes[0].authType, "SCSI");
    EXPECT_EQ(pes[0].inBandBindCapability, NONE_BIND);
    EXPECT_EQ(pes[0].inBandId.lunId, kPe);
    EXPECT_EQ(pes[0].inBandId.peType, PE_SCSI);
    EXPECT_TRUE(pes[0].transportIpAddress.empty());
    for (size_t i : {1, 2}) {
        EXPECT_TRUE(pes[i].uniqueId.empty() && pes[i].authType.empty() && pes[i].inBandId.lunId.empty()) << i;
        EXPECT_EQ(pes[i].inBandBindCapability, UNDEFINED_BIND);
        EXPECT_EQ(pes[i].inBandId.peType, PE_UNDEFINED);
    }

    // No system record cached: the endpoint list is a storage fault.
    QorStorageInfo::resetForTest();
    Vasa_VASAFault f;
    EXPECT_FALSE(vasa_queryProtocolEndpoint(cookies, {kPe}, pes, f));
    EXPECT_EQ(f.getFaultId(), STORAGE_FAULT);
    // Nothing follows the last colon: this fault carries no detail text.
    EXPECT_EQ(f.getMessage(), "Error has occurred. Details: Storage fault : ");
}

TEST_F(PeQueries, StorageContainersOfTheSeed) {
    Vasa_VASAFault fault;
    std::vector<std::string> ids{"stale"};
    ASSERT_TRUE(vasa_queryStorageContainerForArray(cookies, kArrayUid, ids, fault));
    EXPECT_TRUE(ids.empty()) << "none built yet, and the list is emptied first";

    std::vector<Vasa_StorageContainer> all;
    // The empty id asks for all containers, and this query is also what builds them. That is why
    // the list by array was empty before and holds one id after.
    ASSERT_TRUE(vasa_queryStorageContainer(cookies, {""}, all, fault)) << fault.getMessage();
    ASSERT_EQ(all.size(), 1u) << "a user of every domain has the root container alone (its CPGs are those in no domain)";
    std::vector<std::string> names;
    for (const Vasa_StorageContainer &c : all) {
        EXPECT_EQ(c.maxVvolSizeMB, 16777216);
        EXPECT_EQ(c.peType, PE_SCSI);
        EXPECT_FALSE(c.uniqueId.empty());
        names.push_back(c.name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "35_Root"), names.end());

    ASSERT_TRUE(vasa_queryStorageContainerForArray(cookies, kArrayUid, ids, fault));
    EXPECT_EQ(ids, std::vector<std::string>{all[0].uniqueId});

    std::vector<Vasa_StorageContainer> named;
    // An unknown container id is dropped without a blank entry, unlike an unknown endpoint id, and
    // the empty id beside a real one does not list the container twice.
    ASSERT_TRUE(vasa_queryStorageContainer(cookies, {"no-such", all[0].uniqueId, ""}, named, fault));
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, all[0].name);
    named.clear();
    ASSERT_TRUE(vasa_queryStorageContainer(cookies, {"no-such"}, named, fault));
    EXPECT_TRUE(named.empty());

    Vasa_VASAFault f;
    // The list still holds the container from the query above, so its emptiness afterwards shows
    // that a refused call clears it as well.
    EXPECT_FALSE(vasa_queryStorageContainerForArray(cookies, "", ids, f));
    EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
    EXPECT_TRUE(ids.empty());
}

TEST_F(PeQueries, SetPEContextKeepsTheArraysEndpoints) {
    const Vasa_HttpCookies esx = esx_session();
    Vasa_VASAFault fault;
    // Both ids have to name the array's endpoint: of the four, the two with one wrong id and the
    // one with empty ids are dropped.
    ASSERT_TRUE(vasa_setPEContext(esx, {host_pe(kPe, kPe), host_pe(kPe, "naa.other"), host_pe("naa.other", kPe),
                                        host_pe("", "")},
                                  fault));
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_EQ(kept(esx), (std::vector<std::string>{std::string(kPe) + "/" + kPe}));
    // Another call replaces the list; an empty one clears it.
    ASSERT_TRUE(vasa_setPEContext(esx, {host_pe(kPe, "naa.other")}, fault));
    // The endpoint just sent has a LUN id that is not the array's, so the new list is empty though
    // the call succeeds.
    EXPECT_TRUE(kept(esx).empty());
    ASSERT_TRUE(vasa_setPEContext(esx, {host_pe(kPe, kPe)}, fault));
    ASSERT_TRUE(vasa_setPEContext(esx, {}, fault));
    EXPECT_TRUE(kept(esx).empty());

    // No system record: a storage fault, and the list stays empty.
    ASSERT_TRUE(vasa_setPEContext(esx, {host_pe(kPe, kPe)}, fault));
    QorStorageInfo::resetForTest();
    Vasa_VASAFault f;
    EXPECT_FALSE(vasa_setPEContext(esx, {host_pe(kPe, kPe)}, f));
    EXPECT_EQ(f.getFaultId(), STORAGE_FAULT);
    // The successful call before had kept one endpoint, so this shows that the failing call
    // dropped it.
    EXPECT_TRUE(kept(esx).empty());
}

TEST_F(PeQueries, SessionFaults) {
    Vasa_HttpCookies gone;
    gone.sessionId = "not-a-session";
    Vasa_VASAFault f;
    std::vector<std::string> ids;
    std::vector<Vasa_ProtocolEndpoint> pes;
    std::vector<Vasa_StorageContainer> containers;
    EXPECT_FALSE(vasa_queryProtocolEndpoint(gone, {kPe}, pes, f));
    EXPECT_FALSE(vasa_queryProtocolEndpointForArray(gone, kArrayUid, ids, f));
    EXPECT_FALSE(vasa_queryStorageContainer(gone, {}, containers, f));
    EXPECT_FALSE(vasa_queryStorageContainerForArray(gone, kArrayUid, ids, f));
    EXPECT_FALSE(vasa_setPEContext(gone, {}, f));
    EXPECT_EQ(f.getFaultId(), INVALID_SESSION);
    // A vCenter session may record endpoints too (binding, not this call, needs a host).
    EXPECT_TRUE(vasa_setPEContext(cookies, {host_pe(kPe, kPe)}, f));
    EXPECT_EQ(kept(cookies).size(), 1u);
    std::string cookie = "untouched";
    Vasa_VASAFault n;
    // This operation answers not implemented even for an unknown session, where the calls above
    // answer a session fault, and the caller's cookie stays as it was.
    EXPECT_FALSE(vasa_setStorageContainerContext(gone, "c", "u", cookie, n));
    EXPECT_EQ(n.getFaultId(), NOT_IMPLEMENTED);
    EXPECT_EQ(n.getMessage(), "Not implement");
    EXPECT_EQ(cookie, "untouched");
}

}  // namespace
