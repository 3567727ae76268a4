// queryComplianceResult for 1, 100 and 1,000 VVols of one subject against the simulated array over
// TLS: the array commands and the milliseconds of one call with the volume cache empty and then
// filled. Targets: at most two commands per VVol with the cache empty (its volume and its
// key-values), one with it filled.
// Usage: spbm_compliance_bench [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "sim_harness.h"
#include "vasa_modes.h"
#include "vasa_session_manager.h"
#include "vasa_session_profile.h"
#include "vasa_spbm/vasa_query_compliance_result.h"
#include "vasa_thread/vasa_thread.h"
#include "vasa_vvol/vasa_cache_util.h"

namespace {

// Written to every seeded volume's key-values and named again in the subject, so array and request
// agree on the profile.
const char kProfile[] = "88888888-0000-0000-0000-000000000001";
// Volumes seeded and also the largest subject size; a larger size in main's list would name
// volumes the array does not hold.
constexpr int kVvols = 1000;

std::string wwn(int v) {
    // 24 fixed characters and 8 hex digits make 32, which with the terminator fill the buffer
    // exactly; volume 255 ends in 000000FF.
    char text[33];
    std::snprintf(text, sizeof text, "60AB00000000000000000000%08X", v);
    return text;
}

std::string seed() {
    std::string s = "system name=benchspbm id=5155 sernum=1605155\n"
                    "user name=u1 password=pw1 domain=all priv=super\n"
                    "cpg name=bcpg id=1 uuid=88888888-0000-0000-0000-0000000000cc sdgrow.gargs={-t r5 -devtype FC}"
                    " sdgrow.glimit=0\n";
    // All the volumes are seeded once, whatever the subject size, so the smaller subjects are also
    // measured against the full array.
    for (int v = 0; v < kVvols; ++v)
        s += "vv name=dat-b-" + std::to_string(v) + " id=" + std::to_string(100 + v) + " wwn=" + wwn(v) +
             " usr_cpg_name=bcpg sizemb=1024 kv.VP-SP-vmw-profileId=" + kProfile + " kv.VP-SP-vmw-generationId=1\n";
    return s;
}

struct Figure {
    size_t commands = 0;
    double ms = 0;
};

// Times one query and counts the array commands it caused. A refused call or a result count other
// than the number of ids ends the process, so no figure comes from a partial answer.
Figure one_call(SimHarness &h, const Vasa_HttpCookies &cookies, const Vasa_ComplianceSubject &subject) {
    // Without this the count would include the commands of session setup or of the previous call.
    h.sim.clearLog();
    std::vector<Vasa_ComplianceResult> results;
    Vasa_VASAFault fault;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = vasa_queryComplianceResult(cookies, {subject}, results, fault);
    Figure f;
    // The clock is read before the command log is fetched, so that fetch is not part of the time.
    f.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.commands = h.commands().size();
    if (!ok || results.size() != subject.objectId.size()) {
        std::fprintf(stderr, "queryComplianceResult: %s, %zu results\n", fault.getMessage().c_str(), results.size());
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char **argv) {
    // Text that is not a number gives 0, which is raised to 1; this also keeps the divisions by
    // repeats valid.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    vp_log_level = 1;
    SimHarness h;
    std::string error;
    if (!h.start(seed(), error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    vp_disable_client_cert = true;
    vp_configured_user = "u1";
    vp_configured_password = "pw1";
    // Set before createSession, so that the stub, which only returns true, is already in place
    // when the session is made.
    VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *, std::string &) { return true; });
    Vasa_UsageContext usage;
    usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000005155";
    Vasa_HttpCookies cookies;
    cookies.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
    if (cookies.sessionId.empty()) {
        std::fprintf(stderr, "no session\n");
        return 1;
    }
    std::printf("%-6s %-6s %-9s %-10s\n", "vvols", "cache", "commands", "ms/call");
    for (int n : {1, 100, kVvols}) {
        Vasa_ComplianceSubject subject;
        subject.profileId = kProfile;
        subject.generationId = 1;
        for (int v = 0; v < n; ++v) subject.objectId.push_back("naa." + wwn(v));
        Figure cold, warm;
        for (int r = 0; r < repeats; ++r) {
            // Emptied in every repeat, or the cold call would find the volumes left by the repeat
            // before.
            VasaCacheUtil::destroyInstance();
            // The declarators run left to right: the first call fills the cache that the second
            // one uses.
            const Figure c = one_call(h, cookies, subject), w = one_call(h, cookies, subject);
            // Commands are those of the last repeat, while times are averaged: 6, 9 and 12 ms over
            // 3 repeats add 2 + 3 + 4 = 9 ms.
            cold.commands = c.commands, warm.commands = w.commands;
            cold.ms += c.ms / repeats, warm.ms += w.ms / repeats;
        }
        std::printf("%-6d %-6s %-9zu %-10.2f\n%-6d %-6s %-9zu %-10.2f\n", n, "empty", cold.commands, cold.ms, n,
                    "filled", warm.commands, warm.ms);
        // For 100 VVols the limit is 200 commands here and 100 with the cache filled. A missed
        // target is only printed; the exit code stays 0.
        std::printf("RESULT|queryComplianceResult|%d VVols, volume cache empty|%zu commands, %.2f ms|"
                    "<= %d commands|%s\n",
                    n, cold.commands, cold.ms, 2 * n, cold.commands <= static_cast<size_t>(2 * n) ? "met" : "not met");
        std::printf("RESULT|queryComplianceResult|%d VVols, volume cache filled|%zu commands, %.2f ms|"
                    "<= %d commands|%s\n",
                    n, warm.commands, warm.ms, n, warm.commands <= static_cast<size_t>(n) ? "met" : "not met");
    }
    VasaSessionManager::destroyInstance();
    VasaSessionManager::setProfileInitForTest(nullptr);
    VasaPeriodicThread::stopAll();
    VasaCacheUtil::destroyInstance();
    Qortcl::releaseAll();
    return 0;
}
