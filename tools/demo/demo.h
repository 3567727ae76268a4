// The steps of the main job (scripts/run.sh) and what they share.
#ifndef VP_DEMO_H
#define VP_DEMO_H

#include <memory>
#include <string>

#include "common/common.h"
#include "sim_launcher.h"

struct DemoRun {
    std::string root;                        // the scratch root of every fixed path
    std::string build;                       // the build tree
    int engine_port = 0;                     // sslgw.serverside.port: the engine host's plain port
    int gateway_port = 0;                    // vp.port: tlsrelay's TLS port
    std::unique_ptr<SimLauncher> launcher;   // its CA signs the array's, the gateway's and the client's certificates
    SimProcess array;
    std::string array_addr;                  // qor.server: the loopback address the array listens on
    std::string array_log;
};

// The simulated array with `cred` as its user, started on a free loopback address (array_addr);
// 0 on success.
int start_array(DemoRun &run, const std::string &qorsim, const Credential &cred);
// Logs in to the array through the command client (qor.server configured) and runs one command;
// 0 on success.
int login_array(const Credential &cred);
// Stops the array and prints the lines it received.
void stop_array(DemoRun &run);
// The engine host with the provider's library and tlsrelay in front of it; with `serve`, kept up
// until SIGINT or SIGTERM after printing how to reach it, else driven by a TLS client once.
int run_chain(DemoRun &run, const Credential &cred, bool serve);
// The array tools in their harnesses, printing what they did; 0 when each did what it should.
int run_array_tools(const DemoRun &run);
// mapaudit's check, fix and second check of generated families; 0 when each ended as it should.
int run_mapaudit(const DemoRun &run);

#endif
