// The LUN builder against the simulated array: the dimensions of each kind of volume, the sizes,
// the volumes read in bulk listings through the volume cache, and every failed command failing
// the builder with the array's text; the LUN operations and their handlers.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "discovery_test_support.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vvol_soap_support.h"
#include "ws2vasa_block_device_profile.h"
#include "ws2vasa_capability_profile.h"

namespace {

using namespace discovery;

// The WWN the simulated array gives volume `id`.
std::string wwn(long id) {
    // 32 digits: a 6, then 0x5E1F00 padded to 15 digits, then the id in hex padded to 16, so the
    // WWN of volume 20 ends in 14. The buffer of 40 holds them and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "6%015lX%016lX", 0x5E1F00ul, static_cast<unsigned long>(id));
    return text;
}

// Array number, kind and WWN. The LUN operations refuse an id whose first two parts are not 4949
// and vv.
std::string lun_uid(long id) { return "4949:vv:" + wwn(id); }

// A macro, so that it joins LUN_VOLUMES as adjacent string literals. Configuration "mixed" has
// tiers on two drive types (4 and 1) while "plain" has the same CPG in both, so a volume on ao_fc
// becomes Mx and "base" on fcr5 stays FC. The rcopyvv record puts "thin" under remote copy, which
// gives it the RC in its capability.
#define LUN_SEED                                                                                       \
    "system name=discarray id=4949 sernum=1604949 wwn=2FF70002AC01355B\n"                              \
    "user name=u1 password=pw1 domain=all priv=super\n"                                                \
    "ports nodes=2 fc=2 iscsi=1\n"                                                                       \
    "host name=esxa id=1 fc={10000000C9AA0001 0:0:1} fc={10000000C9AA0002 1:0:1}\n"                   \
    "host name=other id=4 fc={10000000C9CC0001 0:0:2}\n"                                               \
    "cpg name=fcr5 id=1 lddata_sd.devtypeInt=1\n"                                                      \
    "cpg name=ssdr6 id=2 lddata_sd.devtypeInt=4\n"                                                     \
    "cpg name=ao_fc id=4 lddata_sd.devtypeInt=1\n"                                                     \
    "cpg name=ao_ssd id=5 lddata_sd.devtypeInt=4\n"                                                    \
    "aocfg name=mixed t0cpg=ao_ssd t0cpgid=5 t1cpg=ao_fc t1cpgid=4\n"                                  \
    "aocfg name=plain t0cpg=fcr5 t0cpgid=1 t1cpg=fcr5 t1cpgid=1\n"                                     \
    "rcopy\n"                                                                                            \
    "rcopytarget tarname=remote1\n"                                                                     \
    "rcopygroup grpname=g1 grptarget=remote1\n"                                                        \
    "rcopyvv group=g1 vvname=thin vvid=21\n"

// One volume of each kind, exported to esxa through both its paths.
#define LUN_VOLUMES                                                                                     \
    "vv name=base id=20 usr_cpg_name=fcr5 tptype=none isMultiSpace=1 virtualsz=2097152 usrsz=1048576 " \
    "lddata_user.raid=5 lddata_user.devtypeInt=1\n"                                                    \
    "vv name=thin id=21 usr_cpg_name=ssdr6 tptype=snap isMultiSpace=1 virtualsz=4096 usrsz=2048 "     \
    "lddata_user.raid=6 lddata_user.devtypeInt=4\n"                                                    \
    "vv name=snap id=22 usr_cpg_name=fcr5 prnt=20 copyofid=20 tptype=none isMultiSpace=1 cpgid=5 "    \
    "lddata_user.raid=5 lddata_user.devtypeInt=1 lddata_snp.raid=6 lddata_snp.devtypeInt=2\n"        \
    "vv name=pcopy id=23 usr_cpg_name=fcr5 physprnt=20 tptype=none isMultiSpace=1 "                   \
    "lddata_user.raid=5 lddata_user.devtypeInt=1\n"                                                    \
    "vv name=ao id=24 usr_cpg_name=ao_fc tptype=sgro isMultiSpace=1 "                                  \
    "lddata_user.raid=1 lddata_user.devtypeInt=1\n"                                                    \
    "vv name=nospace id=25 usr_cpg_name=fcr5 tptype=none virtualsz=2097152 isMultiSpace= "                         \
    "lddata_user.raid=5 lddata_user.devtypeInt=1\n"                                                    \
    "vv name=minus1 id=26 usr_cpg_name=fcr5 prnt=-1 physprnt=-1 tptype=none isMultiSpace=1 "          \
    "lddata_user.raid=5 lddata_user.devtypeInt=1\n"                                                    \
    "vv name=hidden id=27 usr_cpg_name=fcr5\n"                                                         \
    "vlun vv=base lun=1 host=esxa\n"                                                                     \
    "vlun vv=thin lun=2 host=esxa\n"                                                                     \
    "vlun vv=snap lun=3 host=esxa\n"                                                                     \
    "vlun vv=pcopy lun=4 host=esxa\n"                                                                    \
    "vlun vv=ao lun=5 host=esxa\n"                                                                       \
    "vlun vv=nospace lun=6 host=esxa\n"                                                                  \
    "vlun vv=minus1 lun=7 host=esxa\n"                                                                   \
    "vlun vv=base lun=8 host=esxa\n"                                                                     \
    "vlun vv=hidden lun=9 host=other\n"                                                                    \
    "vv name=bound id=28 usr_cpg_name=fcr5 isMultiSpace=1\n"                                           \
    "vlun vv=bound lun=10 host=esxa sublun=yes\n"

// The volumes esxa sees, in VLUN order. base stands once despite its LUNs 1 and 8; hidden is
// exported to another host and bound as a sub-LUN, so neither is asked for.
const char kListing[] = "{getvv -showbulkvvs base thin snap pcopy ao nospace minus1}\n";

class LunBuilder : public DiscoveryTest {
protected:
    // The default array has one volume of each kind; ManyLuns hands in a seed of its own.
    explicit LunBuilder(std::string seed = LUN_SEED LUN_VOLUMES) : DiscoveryTest(std::move(seed)) {}
    void SetUp() override {
        DiscoveryTest::SetUp();
        // The cache keeps volumes for a limited time. With the clock standing still they age only
        // when a test calls vp_advance_clock, so the expected commands do not depend on how fast
        // the test runs.
        vp_freeze_clock();
    }
    void TearDown() override {
        // The cache outlives the fixture. Volumes left in it could answer the next test, which has
        // a simulated array of its own.
        VasaCacheUtil::destroyInstance();
        vp_reset_clock();
        DiscoveryTest::TearDown();
    }
    // Builds the LUNs of an esxa session; the array's log holds only the build's commands.
    bool build(bool doCap, std::vector<QorStorageLun> &luns, std::string &error,
               const std::set<std::string> *wanted = nullptr) {
        // The session is opened on the first build and used again by later ones, so several builds
        // in one test are calls of the same host.
        if (cookies_.sessionId.empty()) cookies_ = session(esxa());
        VasaSessionGuard s;
        Vasa_VASAFault f;
        EXPECT_TRUE(s.borrow(cookies_, f));
        h.sim.clearLog();
        // `luns` is handed on as it is, so tests that build twice empty it in between. A null
        // `wanted` asks for all the LUNs of the session.
        return getStorageLunsFromBrisen(s.profile(), doCap, luns, error, wanted);
    }
    // The capability name a LUN's five dimensions give, "none" when no built-in one has them.
    static std::string capability(const QorStorageLun &lun) {
        // Compares the dimensions with the built-in list directly, so these tests do not lean on
        // the operation that maps LUNs to capabilities. All five must agree, and the first match
        // is returned.
        const QorCapability &c = *lun.getQorCap();
        for (const QorCapability &cap : *QorCapability::getCapabilityList())
            if (cap.getProvType() == c.getProvType() && cap.getVvType() == c.getVvType() &&
                cap.getDriveType() == c.getDriveType() && cap.getRaidType() == c.getRaidType() &&
                cap.getRemoteCopyType() == c.getRemoteCopyType())
                return cap.getVasaCap().uniqueId;
        return "none";
    }
    std::map<std::string, const QorStorageLun *> by_name(const std::vector<QorStorageLun> &luns) {
        // The values point into `luns`, so the map is good only until that vector changes or goes
        // away. Of two LUNs with the same name the later one would stay.
        std::map<std::string, const QorStorageLun *> out;
        for (const QorStorageLun &lun : luns) out[lun.getVasaLun()->displayName] = &lun;
        return out;
    }

    // The array commands sent, layout fetches left out.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const std::string &c : commands())
            if (c != "{getqorinterface}\n") out.push_back(c);
        return out;
    }

    // Empty until the first build; build() takes the empty session id as the sign to open a
    // session.
    Vasa_HttpCookies cookies_;
};

TEST_F(LunBuilder, DimensionsOfEachKindOfVolume) {
    std::vector<QorStorageLun> luns;
    std::string error = "stale";
    ASSERT_TRUE(build(true, luns, error)) << error;
    EXPECT_EQ(error, "");
    // One LUN per volume, in the order of each volume's first VLUN; another host's volume not.
    std::vector<std::string> names;
    for (const QorStorageLun &lun : luns) names.push_back(lun.getVasaLun()->displayName);
    EXPECT_EQ(names, (std::vector<std::string>{"base", "thin", "snap", "pcopy", "ao", "nospace", "minus1"}));
    auto lun = by_name(luns);
    // How a name comes about: tptype none or sgro gives Full and snap gives Thin; devtypeInt 1, 2
    // and 4 give FC, NL and SSD; a CPG in a tier of the mixed configuration gives Mx instead; then
    // comes the RAID level, then RC for a volume in a remote copy group. minus1 has parents of -1,
    // which count as no parent, so it is a base volume.
    const struct {
        const char *name;
        const char *capability;
    } rows[] = {
        {"base", "FullBaseFCR5NoRC"},
        {"thin", "ThinBaseSSDR6RC"},
        // A snapshot: thin, a virtual copy, RAID and drive of the snapshot space; its CPG (cpgid 5,
        // a tier of the mixed configuration) does not make it Mx.
        {"snap", "ThinVCpyNLR6NoRC"},
        {"pcopy", "none"},
        {"ao", "FullBaseMxR1NoRC"},
        {"nospace", "none"},
        {"minus1", "FullBaseFCR5NoRC"},
    };
    for (const auto &row : rows) {
        // Checked first because operator[] on an absent name inserts a null pointer, which the
        // next line would follow.
        ASSERT_TRUE(lun.count(row.name)) << row.name;
        EXPECT_EQ(capability(*lun[row.name]), row.capability) << row.name;
    }
    // "none" in the table has two causes. pcopy has physprnt=20, so its type is known, but no
    // built-in capability has its dimensions; nospace has an empty isMultiSpace, so its dimensions
    // stay unknown.
    EXPECT_EQ(lun["pcopy"]->getQorCap()->getVvType(), VV_TYPE_PHYSICAL_COPY);
    EXPECT_EQ(lun["nospace"]->getQorCap()->getProvType(), PROV_TYPE_UNKNOWN);
    EXPECT_EQ(lun["nospace"]->getQorCap()->getVvType(), VV_TYPE_UNKNOWN);

    // Five commands for seven volumes. The configurations and CPGs are read ahead of the volumes
    // and the remote copy groups last; an added command or another order fails here.
    EXPECT_EQ(sent(), (std::vector<std::string>{"{getvlun  -filter isSublun=No}\n", "{getaocfg }\n",
                                                    "{getcpg }\n", kListing, "{getrcopy }\n"}));
}

TEST_F(LunBuilder, RecordFieldsAndSizes) {
    std::vector<QorStorageLun> luns;
    std::string error;
    ASSERT_TRUE(build(false, luns, error)) << error;
    auto lun = by_name(luns);
    const Vasa_StorageLun &base = *lun["base"]->getVasaLun();
    EXPECT_EQ(base.uniqueId, lun_uid(20));
    EXPECT_EQ(base.esxLunIdentifier, "naa." + wwn(20));
    // WWN, decimal id and name, in this order. The same WWN also makes the ESX identifier, behind
    // "naa.", and the unique id, behind the array number and kind.
    EXPECT_EQ(base.alternateIdentifier, (std::vector<std::string>{wwn(20), "20", "base"}));
    EXPECT_EQ(base.capacityInMB, 1024);  // 2097152 blocks of 512
    // From usrsz: 1048576 blocks of 512 bytes. The capacity above comes from virtualsz.
    EXPECT_EQ(base.usedSpaceInMB, 512);
    EXPECT_FALSE(base.thinProvisioned);
    EXPECT_EQ(base.thinProvisioningStatus, GREEN);
    EXPECT_TRUE(base.drsManagementPermitted);
    EXPECT_FALSE(base.backingConfigSet);
    // 4096 blocks of 512 bytes are 2 MB.
    EXPECT_EQ(lun["thin"]->getVasaLun()->capacityInMB, 2);
    EXPECT_TRUE(lun["thin"]->getVasaLun()->thinProvisioned);
    EXPECT_TRUE(lun["snap"]->getVasaLun()->thinProvisioned) << "a copy is thin whatever its type";
    // ao has tptype=sgro, which does not count as thin.
    EXPECT_FALSE(lun["ao"]->getVasaLun()->thinProvisioned);
    // Without isMultiSpace: no sizes, thin.
    const Vasa_StorageLun &nospace = *lun["nospace"]->getVasaLun();
    // The seed gives nospace the same virtualsz as base, so the 0 shows that the size is passed
    // over, not that the array has none. The -1 below stands for a used space that is not known.
    EXPECT_EQ(nospace.capacityInMB, 0);
    EXPECT_EQ(nospace.usedSpaceInMB, -1);
    EXPECT_TRUE(nospace.thinProvisioned);
    // Without dimensions asked: all unknown, and only the VLUNs and volumes read.
    EXPECT_EQ(lun["base"]->getQorCap()->getProvType(), PROV_TYPE_UNKNOWN);
    EXPECT_EQ(lun["base"]->getQorCap()->getRemoteCopyType(), REMOTE_COPY_UNKNOWN);
    // The configurations, CPGs and remote copy groups serve only the dimensions, so a build
    // without them does not read them.
    EXPECT_EQ(sent(), (std::vector<std::string>{"{getvlun  -filter isSublun=No}\n", kListing}));
}

TEST_F(LunBuilder, VolumesComeThroughTheCacheForOneSecond) {
    std::vector<QorStorageLun> luns;
    std::string error;
    ASSERT_TRUE(build(false, luns, error)) << error;
    luns.clear();
    // No time has passed since the first build, so the volumes come from the cache. The VLUN
    // listing is sent again: which volumes the host sees is not taken from an earlier build.
    ASSERT_TRUE(build(false, luns, error)) << error;
    EXPECT_EQ(luns.size(), 7u);
    EXPECT_EQ(sent(), std::vector<std::string>{"{getvlun  -filter isSublun=No}\n"});
    // Two seconds are past the cache's window of one, so the volumes are listed anew.
    vp_advance_clock(2);
    luns.clear();
    ASSERT_TRUE(build(false, luns, error)) << error;
    EXPECT_EQ(luns.size(), 7u);
    EXPECT_EQ(sent(), (std::vector<std::string>{"{getvlun  -filter isSublun=No}\n", kListing}));
}

TEST_F(LunBuilder, WantedLunsReadOnlyTheirVolumes) {
    std::vector<QorStorageLun> luns;
    std::string error;
    // The LUNs come back in VLUN order, thin before ao, whatever order the ids are in, and the
    // listing names them in that order too. Id 27 is exported to another host and the last id fits
    // no volume; both drop out without a failure.
    const std::set<std::string> wanted = {lun_uid(24), lun_uid(21), lun_uid(27), "4949:vv:nothing"};
    ASSERT_TRUE(build(true, luns, error, &wanted)) << error;
    ASSERT_EQ(luns.size(), 2u) << "another host's volume is no LUN of this one";
    EXPECT_EQ(luns[0].getVasaLun()->displayName, "thin");
    EXPECT_EQ(luns[1].getVasaLun()->displayName, "ao");
    EXPECT_EQ(sent(), (std::vector<std::string>{"{getvlun  -filter isSublun=No}\n", "{getaocfg }\n",
                                                    "{getcpg }\n", "{getvv -showbulkvvs thin ao}\n",
                                                    "{getrcopy }\n"}));
    // Nothing wanted among the VLUNs: no command after the VLUN listing.
    const std::set<std::string> none = {lun_uid(27)};
    luns.clear();
    // doCap is true, yet the configurations, CPGs and remote copy groups are not read either: with
    // no LUN left there is nothing to give dimensions to.
    ASSERT_TRUE(build(true, luns, error, &none)) << error;
    EXPECT_TRUE(luns.empty());
    EXPECT_EQ(sent(), std::vector<std::string>{"{getvlun  -filter isSublun=No}\n"});
}

TEST_F(LunBuilder, EveryFailedCommandFailsTheBuilder) {
    for (const std::string cmd : {"getvlun", "getaocfg", "getcpg", "getvv", "getrcopy"}) {
        VasaCacheUtil::destroyInstance();  // no volume from an earlier round
        // The key ends with the space after the command's name, so it fits the command whatever
        // options follow, and "{getvv " does not depend on the names listed.
        answer("{" + cmd + " ", "1 {the array is busy: " + cmd + "}");
        std::vector<QorStorageLun> luns;
        std::string error;
        EXPECT_FALSE(build(true, luns, error)) << cmd;
        // The array's words arrive without the status number and the braces around them.
        EXPECT_EQ(error, "the array is busy: " + cmd) << cmd;
    }
}

TEST_F(LunBuilder, NoCpgIsNoMixedConfiguration) {
    // Status 0 with an empty list is a good reply, not a refusal. Without CPGs the tiers have no
    // drive types to differ by, so ao falls back on its own devtypeInt=1 and RAID 1: FCR1 where it
    // was MxR1.
    answer("{getcpg ", "0 {}");
    std::vector<QorStorageLun> luns;
    std::string error;
    ASSERT_TRUE(build(true, luns, error)) << error;
    auto lun = by_name(luns);
    EXPECT_EQ(capability(*lun["ao"]), "FullBaseFCR1NoRC");
    EXPECT_EQ(capability(*lun["base"]), "FullBaseFCR5NoRC");
}

TEST_F(LunBuilder, AVolumeTheArrayDoesNotListIsLeftOut) {
    // The listing names the volumes; one the array no longer has is no LUN, and no failure.
    answer("{getvv ", "0 {}");
    std::vector<QorStorageLun> luns;
    std::string error;
    // All seven names were asked for and no row came back. A volume can be removed between the
    // VLUN listing and this one, so the build still succeeds.
    ASSERT_TRUE(build(false, luns, error)) << error;
    EXPECT_TRUE(luns.empty());
}

TEST_F(LunBuilder, AVolumeWithoutNameIsShownAsADash) {
    // The array's own row of "base", its name emptied.
    std::string reply;
    // Sent straight to the array, so that the canned reply below has the real layout and differs
    // in one field.
    ASSERT_EQ(qortcl_execute(cred(), "{getvv -showbulkvvs base}\n", reply), QORTCL_SUCCESS);
    // The blanks on both sides find the name as a whole field. 6 is the length of " base ", and {}
    // is how a Tcl list writes an empty element; without it the fields after the name would move
    // up by one.
    const size_t at = reply.find(" base ");
    ASSERT_NE(at, std::string::npos) << reply;
    reply.replace(at, 6, " {} ");
    answer("{getvv ", reply);
    std::vector<QorStorageLun> luns;
    std::string error;
    ASSERT_TRUE(build(false, luns, error)) << error;
    // The altered reply answers a listing of seven names with one row, so the other six volumes
    // are left out.
    ASSERT_EQ(luns.size(), 1u);
    EXPECT_EQ(luns[0].getVasaLun()->displayName, "-");
    EXPECT_EQ(luns[0].getVasaLun()->alternateIdentifier, (std::vector<std::string>{wwn(20), "20", "-"}));
}

TEST_F(LunBuilder, AVolumeListedUnderTheNameWithAnotherWwnIsNotTheExportedOne) {
    // "base" made again since the VLUN listing: the row the name gives carries another WWN.
    std::string reply;
    ASSERT_EQ(qortcl_execute(cred(), "{getvv -showbulkvvs base}\n", reply), QORTCL_SUCCESS);
    const size_t at = reply.find(wwn(20));
    ASSERT_NE(at, std::string::npos) << reply;
    // Both WWNs have 32 digits, so the row keeps its shape. The builder has to compare the row's
    // WWN with the VLUN's: taking the row by its name alone would present another volume's data as
    // the exported LUN.
    reply.replace(at, wwn(20).size(), wwn(77));
    answer("{getvv ", reply);
    std::vector<QorStorageLun> luns;
    std::string error;
    ASSERT_TRUE(build(false, luns, error)) << error;
    EXPECT_TRUE(luns.empty());
}

// Many volumes on one host: bounded listings by name; a name no listing can hold read by WWN.
class ManyLuns : public LunBuilder {
protected:
    // seed() is static because it runs before the base class is constructed.
    ManyLuns() : LunBuilder(seed()) {}
    static std::string seed() {
        std::string s = LUN_SEED;
        for (int i = 0; i < 300; ++i) {
            // Ids 100 to 399 stay clear of the 99 used below, so each volume has a WWN of its own.
            s += "vv name=p" + std::to_string(i) + " id=" + std::to_string(100 + i) + " isMultiSpace=1\n";
            s += "vlun vv=p" + std::to_string(i) + " lun=" + std::to_string(i + 1) + " host=esxa\n";
        }
        // In a list of names one that starts with a dash would look like an option, so this volume
        // is read by its WWN.
        s += "vv name=-odd id=99 isMultiSpace=1\nvlun vv=-odd lun=400 host=esxa\n";
        return s;
    }
};

TEST_F(ManyLuns, ListingsOfABoundedNumberOfNames) {
    std::vector<QorStorageLun> luns;
    std::string error;
    ASSERT_TRUE(build(false, luns, error)) << error;
    ASSERT_EQ(luns.size(), 301u);
    EXPECT_EQ(luns[0].getVasaLun()->displayName, "p0");
    EXPECT_EQ(luns[300].getVasaLun()->displayName, "-odd");
    // this-> is needed: the local variable already hides the member function of the same name in
    // its own initializer.
    const std::vector<std::string> sent = this->sent();
    // One VLUN listing, two listings by name and one by WWN. 300 names at 256 a listing make one
    // of 256, p0 to p255, and one of 44, p256 to p299.
    ASSERT_EQ(sent.size(), 4u);
    std::string first = "{getvv -showbulkvvs p0", second = "{getvv -showbulkvvs p256";
    for (int i = 1; i < 256; ++i) first += " p" + std::to_string(i);
    for (int i = 257; i < 300; ++i) second += " p" + std::to_string(i);
    EXPECT_EQ(sent[1], first + "}\n");
    EXPECT_EQ(sent[2], second + "}\n");
    EXPECT_EQ(sent[3], "{getvv -showbulkvvs -wwn " + wwn(99) + "}\n");
}

// ---- the operations ----

std::string kind(const Vasa_VASAFault &f) {
    // Short names for the outcomes the tests expect; another fault shows its number in the failure
    // text.
    switch (f.getFaultId()) {
        case SUCCESS: return "ok";
        case INVALID_ARGUMENT: return "InvalidArgument";
        case STORAGE_FAULT: return "StorageFault";
        default: return "kind " + std::to_string(f.getFaultId());
    }
}

// "<entity>=<associated>,<associated>" per association, ids shortened to the volume names.
class LunOps : public LunBuilder {
protected:
    void SetUp() override {
        LunBuilder::SetUp();
        // A failed ASSERT in the base SetUp ends only that function. Without this check the
        // session would be opened on a fixture that is not fully set up.
        if (HasFatalFailure()) return;
        host = session(esxa());
        h.sim.clearLog();
    }
    std::string name_of(const std::string &id) {
        // names[i - 20] relies on the seed's ids running from 20 to 28 in this order. A volume
        // added to LUN_VOLUMES as id 29 needs a name here and a higher loop bound. Ids of ports
        // and capabilities fit no LUN and come back as they are.
        static const char *const names[] = {"base", "thin", "snap", "pcopy", "ao", "nospace", "minus1", "hidden", "bound"};
        for (long i = 20; i <= 28; ++i)
            if (id == lun_uid(i)) return names[i - 20];
        return id;
    }
    std::vector<std::string> flat(const std::vector<Vasa_VasaAssociationObject> &objs) {
        std::vector<std::string> out;
        for (const Vasa_VasaAssociationObject &a : objs) {
            // An association without an entity prints as "?", so it fails the comparison instead
            // of reading past an empty vector.
            std::string line = a.entityId.empty() ? "?" : name_of(a.entityId[0].uniqueId);
            line += "=";
            for (size_t i = 0; i < a.associatedId.size(); ++i) line += (i ? "," : "") + name_of(a.associatedId[i].uniqueId);
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> storage_luns(const std::vector<std::string> &ids, Vasa_VASAFault &f) {
        std::vector<Vasa_StorageLun> luns;
        fresh();
        // A new object, so that no fault of an earlier call is taken for this one's. The outcome
        // is read from `f` through kind(); the return value of the operation is not looked at.
        f = Vasa_VASAFault();
        vasa_queryStorageLuns(host, ids, luns, f);
        std::vector<std::string> out;
        for (const Vasa_StorageLun &l : luns) out.push_back(l.displayName);
        return out;
    }
    std::vector<std::string> caps(const std::vector<std::string> &ids, Vasa_VASAFault &f) {
        std::vector<Vasa_VasaAssociationObject> objs;
        fresh();
        f = Vasa_VASAFault();
        vasa_queryAssociatedCapabilityForLun(host, ids, objs, f);
        // Gives lines such as "base=FullBaseFCR5NoRC": the LUN's id becomes its volume name and
        // the capability id stays as it is.
        return flat(objs);
    }
    // Past the cache's window, the array's log empty: each call reads and logs its own commands.
    void fresh() {
        vp_advance_clock(2);
        h.sim.clearLog();
    }
    // The session the operations run in, opened in SetUp. build() does not use it but opens one in
    // cookies_.
    Vasa_HttpCookies host;
};

TEST_F(LunOps, StorageLunsOfTheIdsAskedInTheHostsOrder) {
    Vasa_VASAFault f;
    EXPECT_EQ(storage_luns({lun_uid(21), lun_uid(20)}, f), (std::vector<std::string>{"base", "thin"}));
    EXPECT_EQ(kind(f), "ok");
    // One id: the VLUN listing and one volume listing.
    EXPECT_EQ(storage_luns({lun_uid(24)}, f), std::vector<std::string>{"ao"});
    // No configuration, CPG or remote copy command is sent: this answer does not hold the
    // dimensions.
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1], "{getvv -showbulkvvs ao}\n");
    // A repeated id is answered once and an unknown one is passed over without a fault. The
    // capability operation is stricter and refuses both.
    EXPECT_EQ(storage_luns({lun_uid(24), lun_uid(24), "4949:vv:60002AC0000000000000000000000000"}, f),
              std::vector<std::string>{"ao"});
    EXPECT_EQ(kind(f), "ok");
    // Both volumes exist on the array but are no LUNs of this host, so the answer is empty and
    // still "ok".
    EXPECT_TRUE(storage_luns({lun_uid(27), lun_uid(28)}, f).empty()) << "another host's and a sub-LUN's volume";
    EXPECT_EQ(kind(f), "ok");
    // In turn: no id, an empty id, an empty id after a good one, the kind of a port, another
    // array's number, and an id that ends before the WWN. One bad entry refuses the whole request.
    for (const std::vector<std::string> &refused :
         {std::vector<std::string>{}, {""}, {lun_uid(20), ""}, {"4949:fcp:" + wwn(20)}, {"4950:vv:" + wwn(20)},
          {"4949:vv"}}) {
        EXPECT_TRUE(storage_luns(refused, f).empty());
        EXPECT_EQ(kind(f), "InvalidArgument") << (refused.empty() ? "no entry" : refused.back());
    }
    // Ids the array never sees: they match nothing or are refused, and reach no command.
    h.sim.clearLog();
    // Braces, blanks and line ends would change a Tcl command if the id were put into one. The ids
    // are compared with the VLUN listing instead, and the volume listing takes its names from
    // there.
    for (const std::string &odd : {lun_uid(20) + "}", lun_uid(20) + "\n{getvv -showbulkvvs}", std::string("4949:vv:{x} y"),
                                   "4949:vv:" + wwn(20) + "\n"}) {
        EXPECT_TRUE(storage_luns({odd}, f).empty()) << odd;
        // Whether such an id is refused or just fits nothing is left open; the test accepts
        // either.
        EXPECT_TRUE(kind(f) == "ok" || kind(f) == "InvalidArgument") << odd;
    }
    for (const std::string &c : sent()) EXPECT_EQ(c, "{getvlun  -filter isSublun=No}\n");
}

TEST_F(LunOps, LunsOfEachPortOnce) {
    std::vector<QorStoragePort> ports;
    {
        // The block ends the guard's life before the operations below use the same session.
        VasaSessionGuard s;
        Vasa_VASAFault f;
        ASSERT_TRUE(s.borrow(host, f));
        std::string error;
        ASSERT_TRUE(getStoragePortsFromBrisen(s.profile(), ports, error)) << error;
    }
    ASSERT_EQ(ports.size(), 2u);
    const std::string p0 = ports[0].getVasaPort()->uniqueId, p1 = ports[1].getVasaPort()->uniqueId;
    const std::string exported = "base,thin,snap,pcopy,ao,nospace,minus1";
    std::vector<Vasa_VasaAssociationObject> objs;
    Vasa_VASAFault f;
    // No port ids asks for all the ports the host reaches, here the two read above.
    ASSERT_TRUE(vasa_queryAssociatedLunsForPort(host, {}, objs, f)) << f.getMessage();
    // base comes through two VLUNs on each port and both initiators: once under each port.
    EXPECT_EQ(flat(objs), (std::vector<std::string>{p0 + "=" + exported, p1 + "=" + exported}));
    // A port of the array the host does not reach: the port without LUNs; repeated ids repeat.
    const std::string other = "4949:fcp:2000000200AA7D55";
    objs.clear();
    // The WWN is that of port 0:0:2, which in the seed is used by the host "other". The id has the
    // right array and kind, so it gets an association with an empty list instead of a fault; the
    // id of a node, below, is refused.
    ASSERT_TRUE(vasa_queryAssociatedLunsForPort(host, {p1, other, p1}, objs, f)) << f.getMessage();
    EXPECT_EQ(flat(objs), (std::vector<std::string>{p1 + "=" + exported, other + "=", p1 + "=" + exported}));
    objs.clear();
    EXPECT_FALSE(vasa_queryAssociatedLunsForPort(host, {"4949:node:1discnode0"}, objs, f));
    EXPECT_EQ(kind(f), "InvalidArgument");
}

TEST_F(LunOps, CapabilityOfEachLun) {
    Vasa_VASAFault f;
    // No ids asks for all the host's LUNs. pcopy and nospace are missing because no built-in
    // capability has their dimensions, and such a LUN gets no association.
    EXPECT_EQ(caps({}, f), (std::vector<std::string>{"base=FullBaseFCR5NoRC", "thin=ThinBaseSSDR6RC",
                                                     "snap=ThinVCpyNLR6NoRC", "ao=FullBaseMxR1NoRC",
                                                     "minus1=FullBaseFCR5NoRC"}));
    EXPECT_EQ(kind(f), "ok");
    EXPECT_EQ(sent().size(), 5u) << "VLUNs, getaocfg, getcpg, one listing, getrcopy";
    EXPECT_EQ(caps({lun_uid(24), lun_uid(20)}, f),
              (std::vector<std::string>{"base=FullBaseFCR5NoRC", "ao=FullBaseMxR1NoRC"}));
    // The fourth command, after the VLUNs, configurations and CPGs. It names just the two volumes
    // asked for, in VLUN order and not in the order of the request.
    EXPECT_EQ(sent()[3], "{getvv -showbulkvvs base ao}\n");
    // A LUN no capability has: selected, no association.
    EXPECT_TRUE(caps({lun_uid(23)}, f).empty());
    EXPECT_EQ(kind(f), "ok");
    // A repeated id, an empty one, another host's LUN and an unknown one. Each refuses the whole
    // request, the good id beside it included.
    for (const std::vector<std::string> &refused : std::vector<std::vector<std::string>>{
             {lun_uid(20), lun_uid(20)}, {lun_uid(20), ""}, {lun_uid(20), lun_uid(27)}, {"4949:vv:nothing"}}) {
        EXPECT_TRUE(caps(refused, f).empty());
        EXPECT_EQ(kind(f), "InvalidArgument") << refused.back();
    }
}

TEST_F(LunOps, RefusedCommandsAreStorageFaultsNeverShorterLists) {
    for (const std::string cmd : {"getvlun", "getaocfg", "getcpg", "getvv", "getrcopy"}) {
        // Each round starts without cached volumes, so getvv is sent and its refusal can take
        // effect.
        VasaCacheUtil::destroyInstance();
        answer("{" + cmd + " ", "1 {the array is busy: " + cmd + "}");
        Vasa_VASAFault f;
        // With one command refused the list stays empty and the fault carries the array's text; a
        // partial list would look like a host with fewer LUNs or capabilities.
        EXPECT_TRUE(caps({}, f).empty()) << cmd;
        EXPECT_EQ(kind(f), "StorageFault") << cmd;
        EXPECT_NE(f.getMessage().find("the array is busy: " + cmd), std::string::npos) << f.getMessage();
    }
    VasaCacheUtil::destroyInstance();
    answer("{getvv ", "1 {the array is busy}");
    Vasa_VASAFault f;
    // The operation that reads no dimensions has to fail in the same way.
    EXPECT_TRUE(storage_luns({lun_uid(20)}, f).empty());
    EXPECT_EQ(kind(f), "StorageFault");
    answer("{getcpg ", "0 {}");
    EXPECT_EQ(caps({lun_uid(20)}, f), std::vector<std::string>{"base=FullBaseFCR5NoRC"});
    EXPECT_EQ(kind(f), "ok") << "no CPG is no mixed configuration";
}

TEST_F(LunOps, UniqueIdsOneVolumeOnceAndTheCount) {
    std::vector<std::string> ids;
    Vasa_VASAFault f;
    ASSERT_TRUE(vasa_queryUniqueIdentifiersForLuns(host, kArrayUid, ids, f)) << f.getMessage();
    // base has two VLUNs but one id. 27 and 28 are absent, the one being another host's volume and
    // the other a sub-LUN's.
    EXPECT_EQ(ids, (std::vector<std::string>{lun_uid(20), lun_uid(21), lun_uid(22), lun_uid(23), lun_uid(24),
                                             lun_uid(25), lun_uid(26)}));
    // One command for seven ids: the volumes themselves are not read.
    EXPECT_EQ(sent().size(), 1u);
    // -1 is no possible count, so the check below also shows that the operation has set it.
    int count = -1;
    ASSERT_TRUE(vasa_getNumberOfEntities(host, STORAGE_LUN, count, f));
    EXPECT_EQ(count, static_cast<int>(ids.size()));
    // The log is not cleared between the two calls, so 2 stands for one command of each.
    EXPECT_EQ(sent().size(), 2u) << "the count is one command";
    // An empty id, another array's id, and this array's number under the kind of a volume.
    for (const std::string &refused : {std::string(), std::string("4950:array:4950"), std::string("4949:vv:4949")}) {
        ids.clear();
        EXPECT_FALSE(vasa_queryUniqueIdentifiersForLuns(host, refused, ids, f));
        EXPECT_EQ(kind(f), "InvalidArgument") << refused;
    }
}

// ---- the handlers ----

class LunSoap : public LunOps {
protected:
    void SetUp() override {
        LunOps::SetUp();
        // The tests create their requests in this environment, while the handler runs in the one
        // of its vvsoap::Call.
        env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    }
    void TearDown() override {
        // Checks all the answers a test has collected in one go. It comes before the base TearDown
        // because it uses h.root.
        if (!bodies.empty()) vvsoap::expect_valid(bodies, h.root);
        axutil_env_free(env);
        LunOps::TearDown();
    }
    // Runs `handler` on `request` in the host's session; "" or the fault as "<kind>: <text>".
    template <class Request, class Response, class Slot>
    std::string run(Request *request, Response *(*handler)(const axutil_env_t *, axis2_msg_ctx_t *, Request *, Slot *),
                    axiom_node_t *(*serialize)(Response *, const axutil_env_t *, axiom_node_t *, axiom_element_t *,
                                               int, axutil_hash_t *, int *),
                    axis2_status_t (*free_response)(Response *, const axutil_env_t *),
                    axis2_status_t (*free_request)(Request *, const axutil_env_t *), std::string &body) {
        fresh();
        vvsoap::Call call(host.sessionId);
        // Slot is the type of the handler's last parameter and is deduced from `handler`, so the
        // tests name no template arguments.
        Response *response = handler(call.env, call.msg_ctx, request, call.as<Slot>());
        // Read before the response is serialized and released.
        const std::string fault = call.fault();
        body = vvsoap::serialized(call.env, response, serialize, free_response);
        // Empty bodies are kept out of the check in TearDown, as they hold nothing to validate.
        if (!body.empty()) bodies.push_back(body);
        // run() takes over the request: the tests create it, mostly inside the call, and do not
        // free it themselves.
        free_request(request, call.env);
        return fault;
    }
    template <class Request>
    Request *with_ids(Request *request, axis2_status_t (*add)(Request *, const axutil_env_t *, const axis2_char_t *),
                      const std::vector<std::string> &ids) {
        for (const std::string &id : ids) add(request, env, id.c_str());
        // Handed back so that creating and filling the request can stand among the arguments of
        // run(). With no ids the request goes out as it was created.
        return request;
    }
    static size_t occurrences(const std::string &text, const std::string &part) {
        size_t n = 0;
        // Moves on by one character, so overlapping matches count too. A bare element name is
        // found twice per element, in the opening and in the closing tag.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    axutil_env_t *env = nullptr;
    std::vector<std::string> bodies;
};

TEST_F(LunSoap, StorageLunsAnswer) {
    std::string body;
    EXPECT_EQ(run(with_ids(adb_queryStorageLuns_create(env), adb_queryStorageLuns_add_lunUniqueId,
                           {lun_uid(25), lun_uid(20)}),
                  ws2vasa_queryStorageLuns, adb_queryStorageLunsResponse_serialize, adb_queryStorageLunsResponse_free,
                  adb_queryStorageLuns_free, body),
              "");
    // One per LUN, from thinProvisioningStatus.
    EXPECT_EQ(occurrences(body, ">Green<"), 2u) << body;
    // backingConfigSet is false in these records, so the element has to be left out.
    EXPECT_EQ(body.find("backingConfig"), std::string::npos) << body;
    EXPECT_EQ(occurrences(body, "capacityInMB>1024<"), 1u) << "the LUN without isMultiSpace has no sizes: " << body;
    EXPECT_EQ(occurrences(body, "usedSpaceInMB>512<"), 1u) << body;
    // Two hits are the opening and the closing tag of a single element, that of base. nospace has
    // -1 for its used space, and that value is not sent.
    EXPECT_EQ(occurrences(body, "usedSpaceInMB"), 2u) << body;
    EXPECT_NE(body.find(">naa." + wwn(20) + "<"), std::string::npos) << body;
    EXPECT_LT(body.find(">base<"), body.find(">nospace<")) << "the host's order";
    // A request without ids is refused here, while the capability and port operations take it as a
    // request for everything the host sees.
    EXPECT_EQ(run(adb_queryStorageLuns_create(env), ws2vasa_queryStorageLuns, adb_queryStorageLunsResponse_serialize,
                  adb_queryStorageLunsResponse_free, adb_queryStorageLuns_free, body),
              "InvalidArgument: Invalid argument");
}

TEST_F(LunSoap, AssociationsAndIdsAnswer) {
    std::string body;
    EXPECT_EQ(run(with_ids(adb_queryAssociatedCapabilityForLun_create(env),
                           adb_queryAssociatedCapabilityForLun_add_lunUniqueId, {}),
                  ws2vasa_queryAssociatedCapabilityForLun, adb_queryAssociatedCapabilityForLunResponse_serialize,
                  adb_queryAssociatedCapabilityForLunResponse_free, adb_queryAssociatedCapabilityForLun_free, body),
              "");
    for (const char *cap : {">FullBaseFCR5NoRC<", ">ThinBaseSSDR6RC<", ">ThinVCpyNLR6NoRC<", ">FullBaseMxR1NoRC<"})
        EXPECT_NE(body.find(cap), std::string::npos) << cap << " in " << body;
    EXPECT_EQ(run(with_ids(adb_queryAssociatedCapabilityForLun_create(env),
                           adb_queryAssociatedCapabilityForLun_add_lunUniqueId, {lun_uid(20), lun_uid(20)}),
                  ws2vasa_queryAssociatedCapabilityForLun, adb_queryAssociatedCapabilityForLunResponse_serialize,
                  adb_queryAssociatedCapabilityForLunResponse_free, adb_queryAssociatedCapabilityForLun_free, body),
              "InvalidArgument: Invalid argument");
    EXPECT_EQ(run(with_ids(adb_queryAssociatedLunsForPort_create(env), adb_queryAssociatedLunsForPort_add_portUniqueId,
                           {"4949:fcp:2000000200AA7D55"}),
                  ws2vasa_queryAssociatedLunsForPort, adb_queryAssociatedLunsForPortResponse_serialize,
                  adb_queryAssociatedLunsForPortResponse_free, adb_queryAssociatedLunsForPort_free, body),
              "");
    // The port is named in the answer although this host has no LUNs through it.
    EXPECT_NE(body.find(">4949:fcp:2000000200AA7D55<"), std::string::npos) << body;
    EXPECT_EQ(run(with_ids(adb_queryAssociatedLunsForPort_create(env), adb_queryAssociatedLunsForPort_add_portUniqueId,
                           {}),
                  ws2vasa_queryAssociatedLunsForPort, adb_queryAssociatedLunsForPortResponse_serialize,
                  adb_queryAssociatedLunsForPortResponse_free, adb_queryAssociatedLunsForPort_free, body),
              "");
    // esxa reaches two ports and base is on both. Its two VLUNs on each port would make 4 if they
    // were not merged.
    EXPECT_EQ(occurrences(body, ">" + lun_uid(20) + "<"), 2u) << "once under each port: " << body;
    adb_queryUniqueIdentifiersForLuns_t *uids = adb_queryUniqueIdentifiersForLuns_create(env);
    adb_queryUniqueIdentifiersForLuns_set_arrayUniqueId(uids, env, kArrayUid);
    EXPECT_EQ(run(uids, ws2vasa_queryUniqueIdentifiersForLuns, adb_queryUniqueIdentifiersForLunsResponse_serialize,
                  adb_queryUniqueIdentifiersForLunsResponse_free, adb_queryUniqueIdentifiersForLuns_free, body),
              "");
    // One for each LUN of the host. The leading > ties the match to the start of an element's
    // text.
    EXPECT_EQ(occurrences(body, ">4949:vv:"), 7u) << body;
    // No array id is set on this request, and that is refused like an empty one.
    EXPECT_EQ(run(adb_queryUniqueIdentifiersForLuns_create(env), ws2vasa_queryUniqueIdentifiersForLuns,
                  adb_queryUniqueIdentifiersForLunsResponse_serialize, adb_queryUniqueIdentifiersForLunsResponse_free,
                  adb_queryUniqueIdentifiersForLuns_free, body),
              "InvalidArgument: Invalid argument");
}

TEST_F(LunSoap, ARefusedListingIsTheStorageFaultOfTheArraysText) {
    answer("{getvv ", "1 {the array is busy}");
    std::string body;
    const std::string fault = run(with_ids(adb_queryStorageLuns_create(env), adb_queryStorageLuns_add_lunUniqueId,
                                           {lun_uid(20)}),
                                  ws2vasa_queryStorageLuns, adb_queryStorageLunsResponse_serialize,
                                  adb_queryStorageLunsResponse_free, adb_queryStorageLuns_free, body);
    // rfind with position 0 can match only at the start, so this checks the prefix of the "<kind>:
    // <text>" that run() returns.
    EXPECT_EQ(fault.rfind("StorageFault: ", 0), 0u) << fault;
    EXPECT_NE(fault.find("the array is busy"), std::string::npos) << fault;
}

}  // namespace
