// A VASA client of its own: zeep, built from the project's vasaService.wsdl, drives the engine host
// running the provider's library against the simulated array, in SOAP 1.1 and 1.2, up to binding
// VVols, and reads the capability profiles. Every response and fault body validates against
// vasa.xsd; the logs of the run hold no secret.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "host_process.h"
#include "qorsim.h"
#include "sim_harness.h"
#include "sim_model.h"
#include "vasa_gateway_key.h"
#include "vasa_paths.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "zeep_host.h"

namespace {

using vptest::OpensslKit;

const char kUser[] = "zeepuser";
const char kPassword[] = "Zeep-pw-417";

std::string file_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The output line of the call `label` ("" when none).
std::string line_of(const std::string &out, const std::string &label) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("CALL " + label + " ", 0) == 0) return line;
    return "";
}

// What followed "RESULT " or "FAULT " on the line of `label`.
std::string answer(const std::string &out, const std::string &label) {
    const std::string line = line_of(out, label);
    const size_t at = line.find(" RESULT ") != std::string::npos ? line.find(" RESULT ") : line.find(" FAULT ");
    return at == std::string::npos ? "no call: " + out : line.substr(at + 1);
}

// One value of a summary "RESULT key=value;key=value...".
std::string field(const std::string &summary, const std::string &key) {
    std::smatch m;
    if (std::regex_search(summary, m, std::regex("(^|[ ;])" + key + "=([^;]*)"))) return m[2];
    return "";
}

class ZeepSession : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(h.start(std::string("system name=zeeparray id=5150 sernum=1605150 wwn=2FF70002AC015150"
                                        " systemmodel={Sim 9000}\n"
                                        "host name=zeepesx fc={10000000C9AABB01 0:0:1}\n"
                                        "cpg name=zcpg id=1 uuid=33333333-0000-0000-0000-000000000001"
                                        " sdgrow.gargs={-t r5 -devtype FC} sdgrow.glimit=0\n"
                                        "user name=") +
                                kUser + " password={" + kPassword + "} domain=all priv=super\n",
                            error, 5, "vp.service_status = Enabled\n"))
            << error;
        std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "6\n";
        kit = std::make_unique<OpensslKit>(h.root + "/kit");
        client = kit->selfSigned("client", "/CN=zeep client");
        ca = kit->selfSigned("ca", "/CN=zeep CA");
        ca_client = kit->signRequest("caclient", kit->request("caclient", "/CN=zeep CA client"), "ca");
        // The provider's own certificate, as its installation leaves it for the gateway.
        std::filesystem::copy_file(kit->selfSigned("server", "/CN=127.0.0.1"),
                                   std::string(vp_path(VP_PATH_SSL_DIR)) + "server.pem");
        out_dir = h.root + "/bodies";
        std::filesystem::create_directories(out_dir);
    }

    // The client's run in SOAP `version`; its output.
    std::string run(int version, int port) {
        // The trust cookies the client writes count beside the gateway's key alone, as if it came
        // through the gateway.
        const std::string key = "3c5e7a9b1d2f4e6a8c0b2d4f6e8a1c3b5d7f9e0a2c4b6d8f1e3a5c7b9d0f2e4a";
        EXPECT_TRUE(vp_gateway_key_ensure(key));
        const std::string cmd = "VP_GATEWAY_KEY=" + key + " /usr/bin/python3 '" + ZEEP_SESSION + "' '" + VASA_WSDL +
                                "' http://127.0.0.1:" + std::to_string(port) + "/vasa " + std::to_string(version) +
                                " '" + out_dir + "' " + kUser + " " + kPassword + " '" + client + "' '" + ca +
                                "' '" + ca_client + "' 5150:array:5150 " +
                                VasaSessionProfile::rootContainerId("5150") + " 2>&1";
        return vptest::sh_out(cmd + "; true");
    }

    // The lines of the run that begin with `word` and `label`, without those two words.
    static std::vector<std::string> lines(const std::string &out, const std::string &word, const std::string &label) {
        std::vector<std::string> found;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(word + " " + label + " ", 0) == 0) found.push_back(line.substr(word.size() + label.size() + 2));
        return found;
    }
    // The name of the simulated array's volume with this WWN ("" when none).
    std::string volume_name(const std::string &wwn) {
        auto lock = h.sim.modelLock();
        for (const auto &entry : h.sim.model().volumes.volumes)
            if (entry.second.get("wwn") == wwn) return entry.second.get("name");
        return "";
    }

    // A VVol of each type made, read back, updated and found, as SOAP `version` answered.
    void check_vvols(const std::string &out, const std::string &version) {
        std::map<std::string, std::string> ids;  // type -> VVol id
        for (const char *type : {"Config", "Data", "Swap"}) {
            EXPECT_EQ(answer(out, std::string("create-") + type), "RESULT task createVirtualVolume Success") << out;
            const std::vector<std::string> created = lines(out, "CREATED", type);
            ASSERT_EQ(created.size(), 1u) << out;
            const std::string id = created[0].substr(0, created[0].find(' '));
            EXPECT_NE(created[0].find(" 5150:ph:"), std::string::npos) << "a finished phantom task: " << created[0];
            ASSERT_EQ(id.rfind("naa.", 0), 0u) << id;
            ids[type] = id;
            // The volume is on the array, named by its type and VMware name.
            const std::string name = volume_name(id.substr(4));
            const std::string word = type == std::string("Config") ? "cfg" : type == std::string("Data") ? "dat" : "swp";
            EXPECT_EQ(name.rfind(word + "-zeepvm-", 0), 0u) << name;
        }
        EXPECT_EQ(answer(out, "create-bad-key"), "FAULT InvalidArgument Invalid argument : invalid metadata key");
        EXPECT_EQ(answer(out, "create-bad-type"), "FAULT InvalidArgument Details: Invalid VVolType");
        const std::string vm = "'vm-zeep-" + version + "'";
        const std::vector<std::string> info = lines(out, "VVOLINFO", "info");
        ASSERT_EQ(info.size(), 3u) << "the malformed id is left out: " << out;
        for (const std::string &line : info) {
            const std::string type = line.find(ids["Config"]) == 0 ? "Config" : line.find(ids["Data"]) == 0 ? "Data" : "Swap";
            EXPECT_EQ(line, ids[type] + " [('VMW_VVolName', 'zeep vm'), ('VMW_VVolType', '" + type + "'), ('VMW_VmID', " +
                                vm + "), ('VMW_a=b', 'x = {y}, z\\nw')]");
        }
        EXPECT_EQ(answer(out, "update"), "RESULT -");
        EXPECT_EQ(answer(out, "update-bad-key"), "FAULT InvalidArgument Invalid argument : invalid metadata key");
        EXPECT_EQ(lines(out, "VVOLINFO", "info-updated"),
                  std::vector<std::string>{ids["Data"] + " [('VMW_GosType', 'otherGuest'), ('VMW_VVolName', 'zeep vm'), "
                                                         "('VMW_VVolType', 'Data'), ('VMW_a=b', 'changed {again}')]"});
        const auto found = [&](const char *label) {
            const std::vector<std::string> l = lines(out, "FOUND", label);
            return l.empty() ? std::string("none: ") + out : " " + l[0] + " ";
        };
        const std::string byVm = found("query");
        EXPECT_NE(byVm.find(" " + ids["Config"] + " "), std::string::npos) << byVm;
        EXPECT_NE(byVm.find(" " + ids["Swap"] + " "), std::string::npos) << byVm;
        EXPECT_EQ(byVm.find(ids["Data"]), std::string::npos) << "its VmID was cleared: " << byVm;
        const std::string byKey = found("query-any");
        EXPECT_NE(byKey.find(" " + ids["Data"] + " "), std::string::npos) << byKey;
        EXPECT_EQ(byKey.find(ids["Config"]), std::string::npos) << byKey;
        const std::string byOdd = found("query-odd");
        EXPECT_NE(byOdd.find(" " + ids["Config"] + " "), std::string::npos) << byOdd;
        EXPECT_EQ(byOdd.find(ids["Data"]), std::string::npos) << byOdd;
    }

    // The endpoint and container of the seed, and an ESX session's bindings, as SOAP `version` answered.
    void check_bind(const std::string &out) {
        const std::string pe = "naa.2ff70002ac015150";
        EXPECT_EQ(lines(out, "PEIDS", "pe-for-array"), std::vector<std::string>{pe}) << out;
        EXPECT_EQ(lines(out, "PE", "pe"), std::vector<std::string>{pe + " " + pe + " SCSI SCSI"}) << out;
        EXPECT_EQ(lines(out, "CONTAINER", "containers"),
                  std::vector<std::string>{VasaSessionProfile::rootContainerId("5150") + " 5150_Root SCSI"})
            << out;
        EXPECT_EQ(answer(out, "bind-no-pe"), "FAULT StorageFault Error has occurred. Details: Storage fault : "
                                             "listOfHostPE is empty")
            << out;
        EXPECT_EQ(answer(out, "set-pe-context"), "RESULT -") << out;
        EXPECT_EQ(answer(out, "bind"), "RESULT list 3") << out;
        const std::vector<std::string> bound = lines(out, "BOUND", "bind");
        ASSERT_EQ(bound.size(), 3u) << out;
        std::set<std::string> secondary;
        for (size_t i = 0; i < 2; ++i) {
            std::istringstream words(bound[i]);
            std::string id, sid, lun, type, size;
            words >> id >> sid >> lun >> type >> size;
            const std::string vv = volume_name(id.substr(4));
            std::string vvId, subLun;
            {
                auto lock = h.sim.modelLock();
                for (const auto &entry : h.sim.model().volumes.volumes)
                    if (entry.second.get("name") == vv) vvId = entry.second.get("id");
                for (const SimVlun &v : h.sim.model().map.vluns)
                    if (v.vname == vv && v.hname == "zeepesx" && v.sublun) subLun = v.lun;
            }
            EXPECT_EQ(subLun, std::to_string(1000000 + std::stol(vvId))) << "exported to the host: " << vv;
            EXPECT_EQ(sid, vvol_secondary_id(subLun)) << bound[i];
            EXPECT_EQ(lun + " " + type, pe + " SCSI");
            EXPECT_EQ(size, i == 0 ? "10240" : "2048") << "the size asked for: " << bound[i];
            secondary.insert(sid);
        }
        EXPECT_EQ(secondary.size(), 2u) << out;
        EXPECT_EQ(bound[2].rfind("naa.not-a-wwn refused ", 0), 0u) << bound[2];
        EXPECT_EQ(lines(out, "BOUND", "bind-again"), std::vector<std::string>{bound[0]}) << "the same handle";
        EXPECT_EQ(answer(out, "bind-rebind-end"), "FAULT InvalidArgument Invalid argument") << out;
        EXPECT_EQ(answer(out, "bind-vcenter"), "FAULT PermissionDenied Permission denied") << out;
    }

    // The shipped schema with the seed's one CPG (of no domain) offered to the unrestricted user,
    // its allowed values read back as a set of strings; the id twice gives the schema twice.
    void check_schema(const std::string &out) {
        const std::string id = "5150:schema:com.vexa.kelm.spbm.cap.schema.v1";
        EXPECT_EQ(answer(out, "schema"), "RESULT list 1") << out;
        const std::vector<std::string> properties = lines(out, "SCHEMA", "schema");
        const std::vector<std::string> expected = {
            id + " Provisioning Group|provisioningGroup|cpg|DiscreteSet[str:zcpg]|str:zcpg",
            id + " Snapshot Provisioning Group|snapshotProvisioningGroup|snapCpg|DiscreteSet[str:zcpg]|str:zcpg",
            id + " Data Reduction|zeroDetect|zeroDetect|DiscreteSet[str:Enabled,str:Disabled]|str:Enabled",
            id + " Data Reduction|dedup|dedup|DiscreteSet[str:Enabled,str:Disabled]|str:Disabled",
            id + " Space Efficiency|spaceEfficiency|spaceEfficiency|DiscreteSet[str:Thin,str:Thick]|str:Thin",
        };
        EXPECT_EQ(properties, expected) << out;
        EXPECT_EQ(answer(out, "schema-twice"), "RESULT list 2") << out;
        std::vector<std::string> twice = expected;
        twice.insert(twice.end(), expected.begin(), expected.end());
        EXPECT_EQ(lines(out, "SCHEMA", "schema-twice"), twice) << out;
        EXPECT_EQ(answer(out, "schema-case"), "FAULT NotFound Not found") << out;
        EXPECT_EQ(answer(out, "schema-no-session").rfind("FAULT InvalidSession ", 0), 0u) << out;
    }

    // The Data and Swap VVols of the run prepared, then snapshotted in one group: the snapshots
    // are on the array under their reserved ids, read-only children of their parents; another
    // client's session found nothing under the same id.
    void check_snapshots(const std::string &out) {
        std::map<std::string, std::string> parents, reserved;  // type -> VVol id
        for (const char *type : {"Data", "Swap"}) {
            const std::vector<std::string> created = lines(out, "CREATED", type);
            ASSERT_EQ(created.size(), 1u) << out;
            parents[type] = created[0].substr(0, created[0].find(' '));
            EXPECT_EQ(answer(out, std::string("prepare-") + type), "RESULT task prepareToSnapshotVirtualVolume Success")
                << out;
            const std::vector<std::string> prepared = lines(out, "PREPARED", type);
            ASSERT_EQ(prepared.size(), 1u) << out;
            reserved[type] = prepared[0].substr(0, prepared[0].find(' '));
            EXPECT_EQ(reserved[type].size(), 36u) << prepared[0];
            EXPECT_EQ(reserved[type].rfind("naa.605e1f0000000000", 0), 0u) << prepared[0];
        }
        EXPECT_EQ(lines(out, "PREPARED", "Data")[0], reserved["Data"] + " VMW_GosType VMW_VVolName VMW_VVolType VMW_a=b");
        EXPECT_EQ(lines(out, "PREPARED", "Swap")[0], reserved["Swap"] + " VMW_VVolName VMW_VVolType VMW_VmID VMW_a=b");
        EXPECT_EQ(lines(out, "STATUS", "snapshot-other-session"),
                  std::vector<std::string>{reserved["Data"] + " NotFound"});
        EXPECT_EQ(answer(out, "snapshot"), "RESULT list 3") << out;
        EXPECT_EQ(lines(out, "STATUS", "snapshot"),
                  (std::vector<std::string>{reserved["Data"] + " ok", reserved["Swap"] + " ok",
                                            "naa.not-an-id InvalidArgument"}));
        for (const char *type : {"Data", "Swap"}) {
            std::string wwn = reserved[type].substr(4);
            for (char &c : wwn) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            auto lock = h.sim.modelLock();
            const SimVolume *snap = nullptr, *parent = nullptr;
            for (const auto &entry : h.sim.model().volumes.volumes) {
                if (entry.second.get("wwn") == wwn) snap = &entry.second;
                if (entry.second.get("wwn") == parents[type].substr(4)) parent = &entry.second;
            }
            ASSERT_TRUE(snap && parent) << type << ": no snapshot under " << wwn;
            EXPECT_EQ(snap->get("copyofid"), parent->get("id")) << type;
            EXPECT_EQ(snap->get("isRO"), "1") << type;
        }
    }

    // The seed's one capability profile, its resources and the container's default profiles.
    void check_profiles(const std::string &out) {
        const std::string cpg = "33333333-0000-0000-0000-000000000001", unknown = "33333333-0000-0000-0000-0000000000ff";
        // zeep reads each property value back as a set of strings.
        const std::string profile = cpg + " zcpg provisioningGroup/cpg=DiscreteSet[str:zcpg] "
                                          "snapshotProvisioningGroup/snapCpg=DiscreteSet[str:zcpg] "
                                          "zeroDetect/zeroDetect=DiscreteSet[str:Enabled|str:Disabled] "
                                          "dedup/dedup=DiscreteSet[str:Disabled] "
                                          "spaceEfficiency/spaceEfficiency=DiscreteSet[str:Thin|str:Thick]";
        EXPECT_EQ(lines(out, "PROFILE", "profiles"), std::vector<std::string>{profile}) << out;
        EXPECT_EQ(lines(out, "PROFILE", "profiles-ids"), (std::vector<std::string>{profile, unknown + " - ", profile}));
        EXPECT_EQ(answer(out, "profiles-unknown"), "FAULT NotFound Not found");
        const std::string root = VasaSessionProfile::rootContainerId("5150");
        EXPECT_EQ(lines(out, "ASSOC", "resources"), std::vector<std::string>{cpg + " " + root});
        EXPECT_EQ(lines(out, "ASSOC", "resources-ids"),
                  (std::vector<std::string>{cpg + " " + root, cpg + " " + root, "- naa.600", "- 5150:vv:60AB"}));
        EXPECT_EQ(answer(out, "resources-bad"), "FAULT NotFound Not found");
        EXPECT_EQ(answer(out, "defaults"), "RESULT list 0") << "an empty response element: " << out;
        for (const char *label : {"defaults-naa", "defaults-unknown"}) EXPECT_EQ(answer(out, label), "FAULT NotFound Not found");
        for (const char *label : {"defaults-bad-type", "defaults-undefined", "defaults-bad-type-no-cookie"})
            EXPECT_EQ(answer(out, label), "FAULT InvalidArgument Details: Invalid VVolType") << label;
    }

    SimHarness h;
    std::unique_ptr<OpensslKit> kit;
    std::string client, ca, ca_client, out_dir;
};

TEST_F(ZeepSession, CertificatesAndSessionsInBothSoapVersions) {
    // Deletes the gateway command file the registrations write, as tlsrelay would.
    vptest::GatewayStandIn gateway(std::string(vp_path(VP_PATH_SSL_DIR)) + "vp_command.txt", 0);
    enginetest::HostProcess host(ENGINE_HOST, PROVIDER_LIB);
    ASSERT_GT(host.port(), 0);

    const std::string ca_pem = vptest::pem(ca);
    std::set<std::string> session_ids;
    for (int version : {11, 12}) {
        SCOPED_TRACE("SOAP " + std::to_string(version));
        const std::string out = run(version, host.port());

        EXPECT_EQ(answer(out, "register-wrong-password"), "FAULT InvalidLogin Invalid login : Cannot login to QOR server");
        // Registrations answer with the provider's description and session id "0" without a session.
        const std::string registered = answer(out, "register");
        EXPECT_EQ(field(registered, "sessionId"), "0") << registered;
        EXPECT_EQ(field(registered, "vasaApiVersion"), "2.0") << registered;
        EXPECT_EQ(field(answer(out, "register-ca"), "sessionId"), "0") << out;
        EXPECT_EQ(answer(out, "csr"), "RESULT text -----BEGIN CERTIFICATE REQUEST-----") << out;
        EXPECT_EQ(answer(out, "csr-not-trusted").rfind("FAULT InvalidSession ", 0), 0u) << out;
        // The registered CA and the provider's own certificate.
        EXPECT_EQ(answer(out, "ca-certificates"), "RESULT list 2") << out;
        EXPECT_EQ(answer(out, "ca-crls"), "RESULT list 0") << "no revocation list, no return: " << out;
        EXPECT_EQ(answer(out, "ca-certificates-no-trust-cookie"),
                  "FAULT InvalidSession Invalid session : Not authenticated, vasa_queryCACertificates stopped!")
            << out;

        // A session id the provider never gave.
        EXPECT_EQ(answer(out, "wrong-session").rfind("FAULT InvalidSession ", 0), 0u) << out;
        EXPECT_EQ(answer(out, "activate-ex-wrong-session").rfind("FAULT InvalidSession ", 0), 0u) << out;
        EXPECT_EQ(answer(out, "signed-cert-wrong-session").rfind("FAULT InvalidSession ", 0), 0u) << out;
        // An empty reply body.
        EXPECT_EQ(answer(out, "refresh-ca"), "RESULT -") << out;

        // The provider's description as every client sees it, with a fresh session id that the
        // Set-Cookie header carries too.
        const std::string info = answer(out, "set-context");
        const struct {
            const char *key, *value;
        } expected[] = {
            {"name", "Vexa Kelm VASA Provider"}, {"vasaApiVersion", "2.0"}, {"vasaProviderVersion", "2.1.8"},
            {"defaultNamespace", "com.vexa.kelm"}, {"defaultSessionTimeoutInSeconds", "10800"},
            {"maxBatchSize", "None"}, {"needsExplicitActivation", "False"},
            {"retainVasaProviderCertificate", "False"}, {"vendorModel", "Kelmdata/VV"},
            {"profiles", "BlockDeviceProfile,CapabilityProfile,ProfileBasedManagementProfile,VirtualVolumeProfile"},
        };
        for (const auto &e : expected) EXPECT_EQ(field(info, e.key), e.value) << e.key << ": " << info;
        EXPECT_EQ(field(info, "uid").size(), 36u) << info;
        EXPECT_NE(out.find("SETCOOKIE set-context same\n"), std::string::npos) << out;
        EXPECT_NE(out.find("SETCOOKIE set-context-again same\n"), std::string::npos) << out;
        EXPECT_NE(out.find("SESSIONS distinct\n"), std::string::npos) << out;
        for (const char *label : {"set-context", "set-context-again"}) {
            const std::string id = field(answer(out, label), "sessionId");
            EXPECT_FALSE(id.empty() || id == "0") << out;
            if (!id.empty()) session_ids.insert(id);
        }
        EXPECT_EQ(answer(out, "set-context-invalid"), "FAULT InvalidArgument Invalid argument : Invalid usageContext")
            << out;
        EXPECT_EQ(answer(out, "set-context-no-trust-cookie"),
                  "FAULT InvalidSession Invalid session : Not authenticated, vasa_setContext stopped!")
            << out;
        // The session the second setContext replaced is gone; the new one is served.
        EXPECT_EQ(answer(out, "replaced-session").rfind("FAULT InvalidSession ", 0), 0u) << out;
        EXPECT_EQ(answer(out, "activate-ex"), "RESULT task activateProviderEx Success") << out;
        EXPECT_EQ(answer(out, "signed-cert-empty"), "RESULT -") << "nothing to install: " << out;
        check_schema(out);
        check_vvols(out, std::to_string(version));
        check_bind(out);
        check_snapshots(out);
        check_profiles(out);
    }

    // Every body that came back, response or fault, against the schema.
    size_t count = 0;
    EXPECT_EQ(zeep_invalid_bodies(out_dir, &count), "");
    EXPECT_GE(count, 16u);

    // No password, session id, cookie value or array user name in any log of the run, at level 6.
    std::string host_out;
    host.stop(&host_out);
    std::vector<std::string> secrets = {kPassword, vptest::cert_sha1(client), vptest::cert_sha1(ca),
                                        vptest::cert_sha1(ca_client)};
    secrets.insert(secrets.end(), session_ids.begin(), session_ids.end());
    const std::string provider_log = file_text(vp_path(VP_PATH_LOG_FILE));
    const std::string logs = provider_log + file_text(vp_path(VP_PATH_QOR_API_LOG_FILE)) + host_out;
    EXPECT_NE(logs.find("FINEST"), std::string::npos) << "the run logs at level 6";
    const auto expect_absent = [](const std::string &text, const std::string &secret) {
        const size_t at = text.find(secret);
        EXPECT_EQ(at, std::string::npos)
            << secret << " in: " << text.substr(at == std::string::npos ? 0 : text.rfind('\n', at) + 1, 300);
    };
    for (const std::string &secret : secrets) expect_absent(logs, secret);
    // The array user of the registrations is not in the provider's own lines either (the command
    // client's log may show it in the array's replies to the session's queries).
    expect_absent(provider_log, kUser);
}

}  // namespace
