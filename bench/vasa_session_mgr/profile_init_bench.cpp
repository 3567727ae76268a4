// Array commands of one session-profile initialisation against the simulated array over TLS, for
// 1, 10 and 100 matched hosts and 10 and 1000 VLUNs spread over them: the commands by kind, their
// total and the wall time (printed, never judged).
// Usage: provsvc_profile_init_bench
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "log.h"
#include "parser.h"
#include "qor_storage_info.h"
#include "qortcl.h"
#include "sim_harness.h"
#include "vasa_cache_util.h"
#include "vasa_session_profile.h"
#include "vasa_thread/vasa_thread.h"

namespace {

std::string hex16(unsigned long v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016lX", v);
    return text;
}

std::string seed(int hosts, int vluns) {
    std::string s =
        "system name=simarray id=77\n"
        "domain name=d1 id=1\n"
        "domain name=d2 id=2\n"
        "user name=u1 password=pw1 domain=d1 priv=edit domain=d2 priv=edit\n"
        "ports nodes=2 fc=2 iscsi=1\n"
        "cpg name=c1 domain=d1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}\n"
        "cpg name=c2 domain=d2 uuid=11111111-0000-0000-0000-000000000002 sdgrow.gargs={-t r6 -devtype NL}\n";
    for (int h = 0; h < hosts; ++h)
        s += "host name=h" + std::to_string(h) + " domain=d1 fc={" + hex16(0x10000000C9000000UL + h) + " 0:0:1}" +
             " iscsi={iqn.1998-01.test:h" + std::to_string(h) + " 1:2:1 10.0.0.1}\n";
    for (int v = 0; v < vluns; ++v) {
        s += "vv name=v" + std::to_string(v) + " id=" + std::to_string(100 + v) + " wwn=60002AC000000000" +
             hex16(v).substr(0, 16) + " domain=d1 usr_cpg_name=c1 snp_cpg_name=c1\n";
        s += "vlun vv=v" + std::to_string(v) + " lun=" + std::to_string(v / hosts + 1) + " host=h" +
             std::to_string(v % hosts) + "\n";
    }
    return s;
}

// "{getvlun -host h3 ...}\n" -> "getvlun".
std::string kind(const std::string &command) {
    size_t end = command.find_first_of(" }", 1);
    return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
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
            Credential c;
            c.username = "u1";
            c.password = "pw1";
            p.setCredential(c);
            Vasa_UsageContext uc;
            uc.vcGuid = "0c6b7a5e-2a3b-4c4d-8e9f-0a1b2c3d4e5f";
            for (int i = 0; i < hosts; ++i) {
                Vasa_HostInitiatorInfo fc;
                fc.portWwn = hex16(0x10000000C9000000UL + i);
                uc.hostInitiator.push_back(fc);
            }
            p.setUsageContext(uc);
            auto start = std::chrono::steady_clock::now();
            bool ok = p.initialize(error);
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                std::fprintf(stderr, "initialize: %s\n", error.c_str());
                return 1;
            }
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
    return 0;
}
