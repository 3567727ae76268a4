// A simulated array for integration tests: a scratch root for every fixed path (in process and,
// through VASA_ROOT, for child processes), the launcher's CA installed as the command client's
// trust anchor, and a QorSim serving TLS on a free loopback address 127.x.y.z, port 5783.
#ifndef SIM_HARNESS_H
#define SIM_HARNESS_H

#include <memory>
#include <string>
#include <vector>

#include "qorsim.h"
#include "sim_launcher.h"

class SimHarness {
public:
    SimHarness();
    ~SimHarness();

    // Seeds and starts the simulator and writes the configuration file ("qor.server" = the
    // simulator's address, "ssl.read.timeout.secs" = `read_timeout_secs`, then `extra_config`
    // lines). False with a reason.
    bool start(const std::string &seed, std::string &error, int read_timeout_secs = 5,
               const std::string &extra_config = "");
    // Rewrites the configuration file and makes the process read it again.
    void writeConfig(const std::string &text);

    // Commands the simulator received, logins left out.
    std::vector<std::string> commands() const;
    // The next `count` commands containing `match` are answered with `reply`, not the model.
    void answer(const std::string &match, const std::string &reply, int count = 1);

    QorSim sim;
    std::string root;   // the scratch root
    std::string addr;   // the simulator's address
    std::unique_ptr<SimLauncher> launcher;
    SimConfig config;   // as the simulator was started (restart with sim.start(config, error))
};

#endif
