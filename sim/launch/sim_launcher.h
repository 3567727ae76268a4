// Starts a simulated array with certificates made for it: in this process (a QorSim) or as the
// qorsim program in a child process. Knows nothing of the provider: whoever launches installs
// ca().certFile() as the command client's trust anchor and points its configuration at addr.
#ifndef SIM_LAUNCHER_H
#define SIM_LAUNCHER_H

#include <string>
#include <sys/types.h>

#include "qorsim.h"
#include "scratch_ca.h"

// A qorsim program started by SimLauncher::spawn.
struct SimProcess {
    pid_t pid = -1;
    int out = -1;        // read end of its standard output
    std::string ready;   // its first line ("qorsim: listening on ADDR:PORT\n"), empty if it failed
    // SIGTERM, then waits; the wait status (-1 when nothing runs).
    int stop();
};

class SimLauncher {
public:
    // Makes the CA in `cert_dir`, which must exist.
    explicit SimLauncher(const std::string &cert_dir);
    bool ok() const { return ca_.ok(); }
    ScratchCA &ca() { return ca_; }

    // Starts the seeded `sim` with TLS on port 5783 of `addr`, or, when `addr` is empty, of a free
    // loopback address 127.x.y.z (tried until one binds). `config` comes back as started (its
    // log_file is kept). False with a reason.
    bool start(QorSim &sim, SimConfig &config, std::string &error, const std::string &addr = "");
    // Runs `program` (qorsim) on `addr`, or when `addr` is empty on a free loopback address it
    // sets there, with the seed file and log file given; returns once the program said it listens.
    // False with a reason: the program's own error line when it said why.
    bool spawn(const std::string &program, std::string &addr, const std::string &seed_file,
               const std::string &log_file, SimProcess &proc, std::string &error);

private:
    bool spawnOn(const std::string &program, const std::string &addr, const std::string &seed_file,
                 const std::string &log_file, SimProcess &proc, std::string &error);

    ScratchCA ca_;
    int issued_ = 0;
};

#endif
