// What the VVol tests share: storage profiles whose typed values are released when the builder
// goes, a stand-in storage container for getStorageProfileArgs, and a scratch root for the tests
// that run without a simulated array (so that their log lines stay out of the real log folder).
#ifndef VP_TESTS_VVOL_TEST_SUPPORT_H
#define VP_TESTS_VVOL_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qor_storage_info.h"
#include "qorsim.h"
#include "qortcl_api.h"
#include "sim_array_test.h"
#include "sim_model.h"
#include "vasa2.h"
#include "vasa_common_objs.h"
#include "vasa_paths.h"
#include "vasa_modes.h"
#include "vasa_session_manager.h"
#include "vasa_session_profile.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_cache_util.h"

// The head of a seed for VvolSessionTest with containers: the system record, the user u1 of every
// domain and one CPG, cpgA, outside any domain.
#define VVOL_CONTAINER_SEED                                                                          \
    "system name=vvolarray id=5150 sernum=1605150\n"                                                 \
    "user name=u1 password=pw1 domain=all priv=super\n"                                              \
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}" \
    " sdgrow.glimit=0\n"

// A simulated array on `seed` with the volume layout fetched, so that the array's log holds only
// the commands a test sends, and an empty volume cache (each test's array has volumes of its own
// under WWNs that an earlier test's array may have used).
class VvolSimTest : public SimArrayTest {
protected:
    explicit VvolSimTest(std::string seed) : SimArrayTest(std::move(seed), 5, 2) {}
    void SetUp() override {
        VasaCacheUtil::destroyInstance();
        SimArrayTest::SetUp();
        if (HasFatalFailure()) return;
        settle(cred(), "{getvv -showbulkvvs none}\n", "getvv", true);
    }
    void TearDown() override {
        VasaCacheUtil::destroyInstance();
        SimArrayTest::TearDown();
    }
    // The key-values of the volume with id `vvId`, decoded, as "key=value" in the array's order.
    std::vector<std::string> keys(const std::string &vvId) {
        std::vector<QorKeyValuesType> pairs;
        std::string error;
        EXPECT_EQ(qortcl_getkeyvalues(cred(), "vv", vvId, "", pairs, error), QORTCL_SUCCESS) << error;
        std::vector<std::string> out;
        for (const QorKeyValuesType &kv : decodeKeyValuePairs(pairs)) out.push_back(kv.key + "=" + kv.value);
        return out;
    }
    // The model's exports of one volume in creation order, as "lun@host" ("+sub" for a sub-LUN).
    std::vector<std::string> exports(const std::string &vv) {
        auto lock = h.sim.modelLock();
        std::vector<std::string> out;
        for (const SimVlun &v : h.sim.model().map.vluns)
            if (v.vname == vv) out.push_back(v.lun + "@" + v.hname + (v.sublun ? "+sub" : ""));
        return out;
    }
};

// A session of the configured user u1 (client-certificate checking off) on the simulated array.
// With `containers`, the session's profile holds the array's storage containers and capability
// profiles of a user of every domain (the seed then needs a system record).
class VvolSessionTest : public VvolSimTest {
protected:
    explicit VvolSessionTest(std::string seed, bool containers = false)
        : VvolSimTest(std::move(seed)), containers_(containers) {}
    void SetUp() override {
        VvolSimTest::SetUp();
        if (HasFatalFailure()) return;
        vasa_session_test_reset();
        vp_disable_client_cert = true;
        vp_configured_user = "u1";
        vp_configured_password = "pw1";
        if (containers_) {
            std::string error;
            ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
            vasa_task_set_array_id_source(&QorStorageInfo::getBrisenId);
            VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *p, std::string &e) {
                p->userDomainName = "all";
                p->userDomainNames = {"all"};
                return p->buildCapabilityProfiles(e) && p->buildStorageContainers(e);
            });
        } else {
            VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *, std::string &) { return true; });
        }
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000034";
        cookies.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        ASSERT_FALSE(cookies.sessionId.empty());
        h.sim.clearLog();
    }
    void TearDown() override {
        VasaSessionManager::destroyInstance();
        VasaSessionManager::setProfileInitForTest(nullptr);
        vasa_task_set_array_id_source(nullptr);
        vasa_session_test_reset();
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
        VvolSimTest::TearDown();
    }
    // The caches and tables of earlier tests forgotten (volumes of other seeds share WWNs).
    static void vasa_session_test_reset() {
        VasaCacheUtil::destroyInstance();
        VasaSessionProfile::resetSharedState();
        QorStorageInfo::resetForTest();
        vasa_reset_space_caches();
    }
    Vasa_HttpCookies cookies;

private:
    bool containers_;
};

// Every fixed path under a new scratch folder for the test's run.
class ScratchRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vp-vvol-XXXXXX";
        root_ = mkdtemp(tmpl) ? tmpl : "";
        ASSERT_FALSE(root_.empty());
        for (const char *rel : {"/var", "/var/log", "/var/log/qor"}) mkdir((root_ + rel).c_str(), 0755);
        vp_set_path_root(root_);
    }
    void TearDown() override {
        vp_set_path_root("");
        std::system(("rm -rf '" + root_ + "'").c_str());
    }

private:
    std::string root_;
};

namespace pbt {

inline Vasa_AnyType str(const std::string &text) {
    Vasa_AnyType v;
    v.type = ANY_TYPE_STRING;
    v.data = new std::string(text);
    return v;
}
inline Vasa_AnyType set(const std::vector<std::string> &members) {
    auto *s = new Vasa_DiscreteSet();
    for (const std::string &m : members) s->set.push_back(str(m));
    Vasa_AnyType v;
    v.type = ANY_TYPE_SET;
    v.data = s;
    return v;
}
inline Vasa_AnyType boolean(bool b) {
    Vasa_AnyType v;
    v.type = ANY_TYPE_BOOL;
    v.data = new bool(b);
    return v;
}
inline Vasa_AnyType int32(int32_t i) {
    Vasa_AnyType v;
    v.type = ANY_TYPE_INT;
    v.data = new int32_t(i);
    return v;
}

// The capability that carries each property, as vCenter sends them.
inline const char *capability_of(const std::string &property) {
    if (property == "cpg") return "provisioningGroup";
    if (property == "snapCpg") return "snapshotProvisioningGroup";
    return property == "spaceEfficiency" ? "spaceEfficiency" : property == "zeroDetect" ? "zeroDetect" : "dedup";
}

// Owns the typed values of its profile.
struct Profile {
    Vasa_StorageProfile p;
    Profile() = default;
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;
    ~Profile() { free_Vasa_StorageProfile(&p); }

    Profile &id(const std::string &profileId, int64_t generation) {
        p.profileId = profileId;
        p.generationId = generation;
        p.name = "gold";
        return *this;
    }
    // One capability holding one constraint with the one property; the first call makes the sub-profile.
    Profile &prop(const std::string &property, Vasa_AnyType value) {
        if (p.constraints.subProfiles.empty()) p.constraints.subProfiles.emplace_back();
        Vasa_CapabilityInstance capability;
        capability.capabilityId.id = capability_of(property);
        capability.capabilityId.nameSpace =
            property == "spaceEfficiency" ? "com.vmware.storageprofile.std" : "com.vexa.kelm.spbm";
        Vasa_PropertyInstance pi;
        pi.id = property;
        pi.value = value;
        capability.constraint.emplace_back();
        capability.constraint.back().propertyInstance.push_back(pi);
        p.constraints.subProfiles.front().capability.push_back(capability);
        return *this;
    }
    // A sub-profile without capabilities.
    Profile &emptySubProfile() {
        p.constraints.subProfiles.emplace_back();
        return *this;
    }
    operator const Vasa_StorageProfile &() const { return p; }
};

// Stands in for QorStorageContainer: what getStorageProfileArgs asks of it, and what it was asked.
struct Container {
    bool valid = true;
    bool hasDefault = true;
    std::string defaultCpg = "cpgDef";
    std::vector<std::string> *calls = nullptr;  // shared by the copies getStorageProfileArgs makes

    bool isValidProfile(const Vasa_StorageProfile &) {
        if (calls) calls->push_back("isValidProfile");
        return valid;
    }
    // A new default profile each time: the caller releases its values.
    bool getDefaultProfiles(long size, std::vector<Vasa_DefaultProfile> &profiles) {
        if (calls) calls->push_back("getDefaultProfiles " + std::to_string(size));
        profiles.clear();
        if (!hasDefault) return false;
        Profile def;
        def.prop("cpg", str(defaultCpg)).prop("spaceEfficiency", set({"Thin", "Thick"}));
        Vasa_DefaultProfile out;
        static_cast<Vasa_StorageProfile &>(out) = def.p;
        def.p = Vasa_StorageProfile();  // the values pass to `out`
        out.profileId = "default";
        profiles.push_back(out);
        return true;
    }
    std::string getDefaultCPG(long size, bool dedup) {
        if (calls) calls->push_back("getDefaultCPG " + std::to_string(size) + (dedup ? " dedup" : ""));
        return defaultCpg;
    }
};

}  // namespace pbt

#endif  // VP_TESTS_VVOL_TEST_SUPPORT_H
