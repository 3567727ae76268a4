/*
 * Prepares a simulated array and clean process-wide state for session-profile tests, and gives
 * them ways to read and alter the array's model directly. SetUp starts the array from the seed,
 * freezes the clock and clears the shared tables; TearDown clears them again before the base
 * fixture ends. The model helpers each hold the model lock for their whole body, since the
 * simulator may be using the same model. Changes made through them send no array command, so a
 * profile that cached the old value learns of them only by asking the array again.
 */
#include "profile_fixture.h"

#include <algorithm>

#include "qorsim.h"
#include "sim_model.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_cache_util.h"

namespace vptest {

// The adjoining literals form one text, one record per newline; a record split over two literals
// needs the leading space of the second. The exports cover both kinds: v1 as a single volume on
// LUN 1, and v2 with v3 through set vs1 on LUN 2, both to esx1. Host esx3 and volume root1 belong
// to no domain and have no VLUN.
const char kProfileSeed[] =
    "system name=simarray id=77 sernum=1600077\n"
    "domain name=d1 id=1\n"
    "domain name=d2 id=2\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=du password=pw2 domain=d1 priv=edit domain=d2 priv=edit\n"
    "user name=d2u password=pw3 domain=d2 priv=edit\n"
    "ports nodes=2 fc=2 iscsi=1\n"
    "host name=esx1 id=1 domain=d1 fc={10000000C9AAAA01 0:0:1} fc={10000000C9AAAA02 1:0:1}"
    " iscsi={iqn.1998-01.test:esx1 0:2:1 10.0.0.11}\n"
    "host name=esx2 id=2 domain=d2 fc={10000000C9BBBB01 0:0:2}\n"
    "host name=esx3 id=3 iscsi={iqn.1998-01.test:esx3 1:2:1 10.0.0.13}\n"
    "cpg name=c1 id=1 domain=d1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "cpg name=c2 id=2 domain=d2 uuid=11111111-0000-0000-0000-000000000002 sdgrow.gargs={-t r6 -devtype NL}"
    " sdgrow.glimit=0\n"
    "cpg name=c3 id=3 domain=d2 uuid=11111111-0000-0000-0000-000000000003 sdgrow.gargs={-t r1 -devtype SSD}"
    " sdgrow.glimit=0 shdvcnt=3\n"
    "cpg name=r1 id=4 uuid=11111111-0000-0000-0000-000000000004 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "vv name=v1 id=10 wwn=60002AC0000000000000000A0000004D domain=d1 usr_cpg_name=c1 snp_cpg_name=c1 tptype=1"
    " usrcpgid=1 kv.VP-MD-VMW_VVolName=vm0.vmdk\n"
    "vv name=v2 id=11 wwn=60002AC0000000000000000B0000004D domain=d1 usr_cpg_name=c1 snp_cpg_name=c1 tptype=1\n"
    "vv name=v3 id=12 wwn=60002AC0000000000000000C0000004D domain=d1 usr_cpg_name=c1 snp_cpg_name=c1 tptype=1\n"
    "vv name=v4 id=13 wwn=60002AC0000000000000000D0000004D domain=d2 usr_cpg_name=c2 snp_cpg_name=c2 tptype=1\n"
    "vv name=root1 id=14 wwn=60002AC0000000000000000E0000004D domain=- usr_cpg_name=r1 snp_cpg_name=r1 tptype=1"
    " kv.VP-MD-VMW_VVolName=vm1.vmdk\n"
    "vvset name=vs1 members={v2 v3} domain=d1\n"
    "vlun vv=v1 lun=1 host=esx1\n"
    "vlun vv=set:vs1 lun=2 host=esx1\n"
    "vlun vv=v4 lun=3 host=esx2\n";

// A command shorter than the prefix compares unequal, so it is not counted. An empty prefix counts
// every command.
size_t count_prefix(const std::vector<std::string> &commands, const std::string &prefix) {
    return std::count_if(commands.begin(), commands.end(),
                         [&](const std::string &c) { return c.compare(0, prefix.size(), prefix) == 0; });
}

Vasa_HostInitiatorInfo fc_initiator(const std::string &wwn) {
    Vasa_HostInitiatorInfo i;
    i.portWwn = wwn;
    return i;
}

Vasa_HostInitiatorInfo iscsi_initiator(const std::string &iqn) {
    Vasa_HostInitiatorInfo i;
    i.iscsiIdentifier = iqn;
    return i;
}

// The base comes first because it brings up the array. Clearing here as well as in TearDown keeps
// out state left by tests of other fixtures in the same process.
void ProfileTest::SetUp() {
    SimArrayTest::SetUp();
    vp_freeze_clock();
    QorStorageInfo::resetForTest();
    VasaSessionProfile::resetSharedState();
    vasa_reset_space_caches();
}

void ProfileTest::TearDown() {
    VasaCacheUtil::destroyInstance();
    VasaSessionProfile::resetSharedState();
    QorStorageInfo::resetForTest();
    vp_reset_clock();
    SimArrayTest::TearDown();
}

// The profile gets its credential and context but is not initialised here; that is left to the
// test. Initiators and the host flag are independent: initiators can be given without a host GUID,
// and a host session can have none.
std::unique_ptr<VasaSessionProfile> ProfileTest::profile(const Credential &c,
                                                         std::vector<Vasa_HostInitiatorInfo> initiators, bool host) {
    auto p = std::make_unique<VasaSessionProfile>();
    p->setCredential(c);
    Vasa_UsageContext uc;
    uc.hostInitiator = std::move(initiators);
    if (host) uc.hostGuid = "7f6f1b3c-3c1e-4c53-9d7e-2d1b5c2a9e01";
    uc.vcGuid = "0c6b7a5e-2a3b-4c4d-8e9f-0a1b2c3d4e5f";
    p->setUsageContext(uc);
    p->isEsxHost = host;
    return p;
}

std::string ProfileTest::stored_id(const std::string &domain) {
    auto lock = h.sim.modelLock();
    // The first match wins, and the string is copied out before the lock is released.
    for (const auto &kv : h.sim.model().users.domains[domain].keyvalues)
        if (kv.first == "VP-SC-uuid") return kv.second;
    return "";
}

void ProfileTest::set_volume_field(long id, const std::string &field, const std::string &value) {
    auto lock = h.sim.modelLock();
    h.sim.model().volumes.volumes[id].fields[field] = value;
}

// Erases only the volume's own entry. Removing id 11 (v2), for example, does not edit the member
// list of vs1, which still names v2.
void ProfileTest::remove_volume(long id) {
    auto lock = h.sim.modelLock();
    h.sim.model().volumes.volumes.erase(id);
}

void ProfileTest::set_cpg_field(const std::string &cpg, const std::string &field, const std::string &value) {
    auto lock = h.sim.modelLock();
    h.sim.model().volumes.cpgs[cpg].fields[field] = value;
}

void ProfileTest::remove_cpg(const std::string &cpg) {
    auto lock = h.sim.modelLock();
    h.sim.model().volumes.cpgs.erase(cpg);
}

int ProfileTest::compactions(const std::string &cpg) {
    auto lock = h.sim.modelLock();
    return h.sim.model().volumes.cpgs[cpg].compactions;
}

}  // namespace vptest

namespace vptest {

// Clears all key-values of the domain, not just this one. An empty string is stored as a value
// while null stores nothing, yet stored_id returns "" for both.
void ProfileTest::store_id(const std::string &domain, const char *id) {
    auto lock = h.sim.modelLock();
    auto &kv = h.sim.model().users.domains[domain].keyvalues;
    kv.clear();
    if (id) kv.emplace_back("VP-SC-uuid", id);
}

}  // namespace vptest
