// The main job's array step: starts the simulated array (qorsim, certificates made under the
// scratch root), logs in through the command client and runs one command; the array stays up for
// the provider until stop_array.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "demo.h"
#include "qortcl_api.h"
#include "vasa_paths.h"

namespace {

void print_file(const std::string &path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) std::printf("  | %s\n", line.c_str());
}

}  // namespace

int start_array(DemoRun &run, const std::string &qorsim, const Credential &cred) {
    std::string certs = run.root + "/certs";
    mkdir(certs.c_str(), 0700);
    run.launcher = std::make_unique<SimLauncher>(certs);
    if (!run.launcher->ok()) {
        std::printf("== array: cannot make certificates with openssl\n");
        return 1;
    }
    std::system(("cp '" + run.launcher->ca().certFile() + "' '" + vp_path(VP_PATH_QOR_CA_FILE) + "'").c_str());
    std::string seed = run.root + "/qorsim.seed";
    std::ofstream(seed) << "system name=demo-array id=7001 sernum=1607001 systemmodel={Simulated array}"
                           " wwn=2FF70002AC001B59 capacity,total=16777216 capacity,free=8388608\n"
                           "node pos=0 hname=demo-node0 nstat=ok\n"
                           "node pos=1 hname=demo-node1 nstat=ok\n"
                           "capacity devtype=FC total=12582912 free=6291456\n"
                           "capacity devtype=SSD total=4194304 free=2097152\n"
                           "version name={System Manager} version=4.2.1 internal_version=4.2.1.512 is_qor_version=1\n"
                           "domain name=demo-dom id=1\n"
                           "cpg name=demo-cpg id=1 uuid=7001c0de-0000-4000-8000-000000000001"
                           " sdgrow.gargs={-t r5 -devtype FC} sdgrow.glimit=0\n"
                           // The array's tasks (a clone's copy) run for three seconds on their own.
                           "taskpace seconds=3\n"
                           "ports nodes=2 fc=2 iscsi=1 rcip=1\n"
                           "host name=demo-esx1 domain=demo-dom fc={10000000C9D0E501 0:0:1} fc={10000000C9D0E502 1:0:1}"
                           " iscsi={iqn.1998-01.test:demo-esx1 0:2:1 10.0.0.21}\n"
                           // One plain volume the host sees as a LUN.
                           "vv name=demo-lun id=900 usr_cpg_name=demo-cpg sizemb=2048 tptype=none\n"
                           "vlun vv=demo-lun lun=1 host=demo-esx1\n"
                           "event class=evt_class_config_add type=evt_new_obj data={Domain demo-dom created}"
                           " comp={comp_sw_domain 1 demo-dom}\n"
                           // Changes the getEvents step reports, made while it polls.
                           "script after=12000 cpg.create name=demo-cpg2\n"
                           "script after=13000 license.change feature=vvol\n"
                           "alert node=1 keycode=1703938 sev=Major class=evt_class_status_mod type=evt_comp_state_change"
                           " data={Node 1 power supply degraded} comp={comp_hw_node 1 demo-node1}\n"
                           "user name=" << cred.username << " password={" << cred.password
                        << "} domain=all priv=super\n";
    run.array_log = std::string(vp_path(VP_PATH_LOG_DIR)) + "qorsim.log";

    std::string error;
    // On a loopback address of its own, so that another run or a serve already up does not stop it.
    run.array_addr.clear();
    if (!run.launcher->spawn(qorsim, run.array_addr, seed, run.array_log, run.array, error)) {
        std::printf("== array: did not start: %s\n", error.c_str());
        return 1;
    }
    std::printf("== array: %s", run.array.ready.c_str());
    return 0;
}

int login_array(const Credential &cred) {
    std::printf("== array: login as %s: %s\n", cred.username.c_str(), Qortcl::authenticate(cred) ? "accepted" : "refused");
    std::string reply;
    Qortcl *conn = Qortcl::getConnection(cred);
    int rc = 1;
    if (conn && conn->sendCommand("{getsys}\n", reply)) {
        std::printf("== array: {getsys} answered: %s", reply.c_str());
        rc = 0;
    } else {
        std::printf("== array: {getsys} failed\n");
    }
    Qortcl::releaseAll();
    return rc;
}

void stop_array(DemoRun &run) {
    if (run.array.pid <= 0) return;
    run.array.stop();
    std::printf("== array: lines the array received (%s):\n", run.array_log.c_str());
    print_file(run.array_log);
}
