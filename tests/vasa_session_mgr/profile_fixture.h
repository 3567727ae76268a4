// Session-profile tests against the simulated array: a seed with two domains, hosts with FC and
// iSCSI paths, CPGs in both domains and outside any, VLUNs of volumes and volume sets; the array's
// identity and the process-wide tables forgotten before each test.
#ifndef VP_TESTS_PROFILE_FIXTURE_H
#define VP_TESTS_PROFILE_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "qor_storage_info.h"
#include "sim_array_test.h"
#include "vasa_session_profile.h"
#include "vasa_timing.h"

namespace vptest {

// Array id 77; users u1 (all domains), du (d1 and d2), d2u (d2 only).
extern const char kProfileSeed[];

// How many of `commands` begin with `prefix`.
size_t count_prefix(const std::vector<std::string> &commands, const std::string &prefix);

// An FC initiator, an iSCSI initiator.
Vasa_HostInitiatorInfo fc_initiator(const std::string &wwn);
Vasa_HostInitiatorInfo iscsi_initiator(const std::string &iqn);

class ProfileTest : public SimArrayTest {
protected:
    // `read_timeout_secs`: how long an array reply may take (a listing of a large array, a loaded machine).
    explicit ProfileTest(std::string seed = kProfileSeed, int read_timeout_secs = 5)
        : SimArrayTest(std::move(seed), read_timeout_secs, 2) {}
    void SetUp() override;
    void TearDown() override;

    // A profile for the user, with these initiators (a host session when `host` is set).
    std::unique_ptr<VasaSessionProfile> profile(const Credential &c, std::vector<Vasa_HostInitiatorInfo> initiators = {},
                                                bool host = false);
    // The key-value "VP-SC-uuid" of a domain as the array keeps it ("" when none).
    std::string stored_id(const std::string &domain);
    // Sets the domain's key-values to "VP-SC-uuid" = `id`, or none when `id` is null.
    void store_id(const std::string &domain, const char *id);
    // The simulated array's volumes (by id) and CPGs (by name), changed behind the provider's back.
    void set_volume_field(long id, const std::string &field, const std::string &value);
    void remove_volume(long id);
    void set_cpg_field(const std::string &cpg, const std::string &field, const std::string &value);
    void remove_cpg(const std::string &cpg);
    int compactions(const std::string &cpg);
};

}  // namespace vptest

#endif
