// Array commands of one session-profile initialisation against the simulated array over TLS, for
// 1, 10 and 100 matched hosts and 10 and 1000 VLUNs spread over them: the commands by kind, their
// total and the wall time (printed, never judged). Then on an array seeded at scale (20,000 VVols,
// 100 hosts), a session of all the hosts at 100 and at 20,000 VLUNs: the commands of one
// initialisation, judged to be the same at both, and those of the per-VLUN way at 20,000.
// Usage: provsvc_profile_init_bench
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "log.h"
#include "per_vlun_luns.h"
#include "qor_storage_info.h"
#include "qortcl_api.h"
#include "sim_harness.h"
#include "vasa_session_profile.h"
#include "vasa_thread/vasa_thread.h"
#include "vasa_vvol/vasa_cache_util.h"

namespace {

// Pads to 16 uppercase digits, the width of a port WWN, so text[17] is exactly the digits and the
// terminating null. Host WWNs start at 0x10000000C9000000, so unsigned long has to be 64 bits wide
// here.
std::string hex16(unsigned long v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016lX", v);
    return text;
}

// Builds the simulator's seed text, one object per line. Hosts and volumes all sit in d1, a domain
// u1 may edit. Hosts must be at least 1, since the VLUN lines divide by it.
std::string seed(int hosts, int vluns) {
    std::string s =
        "system name=simarray id=77\n"
        "domain name=d1 id=1\n"
        "domain name=d2 id=2\n"
        "user name=u1 password=pw1 domain=d1 priv=edit domain=d2 priv=edit\n"
        "ports nodes=2 fc=2 iscsi=1\n"
        "cpg name=c1 domain=d1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}\n"
        "cpg name=c2 domain=d2 uuid=11111111-0000-0000-0000-000000000002 sdgrow.gargs={-t r6 -devtype NL}\n";
    // main() names its initiators from the same base plus index; change one without the other and
    // the session no longer matches these hosts.
    for (int h = 0; h < hosts; ++h)
        s += "host name=h" + std::to_string(h) + " domain=d1 fc={" + hex16(0x10000000C9000000UL + h) + " 0:0:1}" +
             " iscsi={iqn.1998-01.test:h" + std::to_string(h) + " 1:2:1 10.0.0.1}\n";
    for (int v = 0; v < vluns; ++v) {
        // The fixed 16 digits and the 16 from hex16 make a 32-digit WWN that differs only by v:
        // volume 10 ends in 000A.
        s += "vv name=v" + std::to_string(v) + " id=" + std::to_string(100 + v) + " wwn=60002AC000000000" +
             hex16(v).substr(0, 16) + " domain=d1 usr_cpg_name=c1 snp_cpg_name=c1\n";
        // Round robin over the hosts, with the LUN number going up after each full round, so no
        // host gets the same LUN twice. With 10 hosts, v=23 becomes LUN 3 on h3. With 100 hosts
        // and 10 VLUNs, h10 to h99 get none.
        s += "vlun vv=v" + std::to_string(v) + " lun=" + std::to_string(v / hosts + 1) + " host=h" +
             std::to_string(v % hosts) + "\n";
    }
    return s;
}

// "{getvlun -host h3 ...}\n" -> "getvlun".
std::string kind(const std::string &command) {
    // The search starts at 1 to skip the opening brace. In the example the space is at 8, so 7
    // characters are taken; a command without arguments ends at its closing brace instead. The
    // command must not be empty, as substr(1) would throw.
    size_t end = command.find_first_of(" }", 1);
    return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// The profile of a vCenter session of user u1 naming these FC initiators; its credential.
Credential vcenter_session(VasaSessionProfile &p, const std::vector<std::string> &wwns) {
    Credential c;
    c.username = "u1";
    c.password = "pw1";
    p.setCredential(c);
    Vasa_UsageContext uc;
    uc.vcGuid = "0c6b7a5e-2a3b-4c4d-8e9f-0a1b2c3d4e5f";
    for (const std::string &wwn : wwns) {
        Vasa_HostInitiatorInfo fc;
        fc.portWwn = wwn;
        uc.hostInitiator.push_back(fc);
    }
    p.setUsageContext(uc);
    return c;
}

// Results of one scale_init call. The perVlun fields stay zero unless that second pass was asked
// for and the initialisation succeeded.
struct Init {
    size_t commands = 0, luns = 0, perVlunCommands = 0;
    double ms = 0, perVlunMs = 0;
};

// One initialisation of a session naming all 100 hosts on the array seeded at scale with `vluns`
// VLUNs, and with `perVlun` the LUN cache built again the per-VLUN way. False with the reason.
bool scale_init(int vluns, bool perVlun, Init &out, std::string &error) {
    // This state is static and outlives a run, so it is reset before each new simulator starts,
    // here and in main().
    Qortcl::restartPool();
    Parser::resetQorInterface();
    QorStorageInfo::resetForTest();
    SimHarness h;
    if (!h.start("system name=simarray id=77\ndomain name=d1 id=1\n"
                 "user name=u1 password=pw1 domain=all priv=super\nports nodes=2 fc=2 iscsi=1\n"
                 "cpg name=c1 domain=d1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}\n"
                 "scale vvols=20000 hosts=100 vluns=" + std::to_string(vluns) + "\n",
                 error, 60))
        return false;
    VasaSessionProfile p;
    std::vector<std::string> wwns;
    for (int i = 0; i < 100; ++i) {
        char wwn[20];
        // Twelve fixed digits and four from the index give 16: host 99 is 10000000C95C0063.
        std::snprintf(wwn, sizeof wwn, "10000000C95C%04X", i);
        wwns.push_back(wwn);
    }
    const Credential c = vcenter_session(p, wwns);
    // Cleared after the setup, so that the count taken below holds the commands of initialize()
    // alone.
    h.sim.clearLog();
    auto start = std::chrono::steady_clock::now();
    bool ok = p.initialize(error);
    out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    out.commands = h.commands().size();
    out.luns = p.cachedVLuns.size();
    // Runs after out.commands is stored, because it clears the log again, and only after a
    // successful initialize(), because it reads the host ports cached there. The list it builds is
    // dropped; just its cost is kept.
    if (ok && perVlun) {
        h.sim.clearLog();
        std::vector<LunInfo> luns;
        start = std::chrono::steady_clock::now();
        ok = vptest::per_vlun_luns(c, p.cachedHostPorts, luns, error);
        out.perVlunMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out.perVlunCommands = h.commands().size();
    }
    // Done while the simulator and the profile still exist, as both are destroyed on return. A
    // failed initialize() comes through here too.
    VasaPeriodicThread::stopAll();
    Qortcl::releaseAll();
    return ok;
}

}  // namespace

int main() {
    vp_log_level = 0;
    std::printf("%-6s %-6s %-8s %-9s %s\n", "hosts", "vluns", "commands", "millis", "by kind");
    for (int hosts : {1, 10, 100}) {
        for (int vluns : {10, 1000}) {
            Qortcl::restartPool();
            Parser::resetQorInterface();
            QorStorageInfo::resetForTest();
            SimHarness h;
            std::string error;
            if (!h.start(seed(hosts, vluns), error)) {
                std::fprintf(stderr, "simulator: %s\n", error.c_str());
                return 1;
            }
            VasaSessionProfile p;
            std::vector<std::string> wwns;
            for (int i = 0; i < hosts; ++i) wwns.push_back(hex16(0x10000000C9000000UL + i));
            vcenter_session(p, wwns);
            auto start = std::chrono::steady_clock::now();
            bool ok = p.initialize(error);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                std::fprintf(stderr, "initialize: %s\n", error.c_str());
                return 1;
            }
            // A sorted map keeps the kinds in the same order on every row, so rows can be compared
            // by eye.
            std::map<std::string, int> kinds;
            std::vector<std::string> commands = h.commands();
            for (const std::string &cmd : commands) ++kinds[kind(cmd)];
            std::string by;
            for (const auto &k : kinds) by += k.first + "=" + std::to_string(k.second) + " ";
            std::printf("%-6d %-6d %-8zu %-9.1f %s(luns cached %zu)\n", hosts, vluns, commands.size(), ms, by.c_str(),
                        p.cachedVLuns.size());
            VasaPeriodicThread::stopAll();
            Qortcl::releaseAll();
        }
    }
    Init few, many;
    std::string error;
    // The first failure skips the second run and leaves its reason in error. The per-VLUN pass is
    // asked for at 20000 only.
    if (!scale_init(100, false, few, error) || !scale_init(20000, true, many, error)) {
        std::fprintf(stderr, "scale initialize: %s\n", error.c_str());
        return 1;
    }
    std::printf("scale: 100 hosts, 100 VLUNs: %zu commands, %.1f ms; 20000 VLUNs: %zu commands, %.1f ms (luns cached "
                "%zu); the per-VLUN way at 20000: %zu commands, %.1f ms\n",
                few.commands, few.ms, many.commands, many.ms, many.luns, many.perVlunCommands, many.perVlunMs);
    // Exact equality is the test: a single extra command per VLUN would show as 19,900 more. A
    // "not met" is only printed and leaves the exit code at 0.
    std::printf("RESULT|session init|100 hosts, 20000 VLUNs (20000 VVols): commands|%zu (%zu at 100 VLUNs)|the same as "
                "at 100 VLUNs|%s\n",
                many.commands, few.commands, many.commands == few.commands ? "met" : "not met");
    // The verdict uses the unrounded time, so 999.6 ms prints as 1000 and is still met.
    std::printf("RESULT|session init|100 hosts, 20000 VLUNs: wall time|%.0f ms (%.0f at 100 VLUNs)|< 1000 ms|%s\n",
                many.ms, few.ms, many.ms < 1000 ? "met" : "not met");
    // No target, hence the empty field and the dash. The figures cover the LUN cache alone, not a
    // whole initialisation.
    std::printf("RESULT|session init|100 hosts, 20000 VLUNs, the per-VLUN way (LUN cache alone)|%zu commands, %.0f "
                "ms||-\n",
                many.perVlunCommands, many.perVlunMs);
    return 0;
}
