// qorsim --listen ADDR [--port 5783] --cert F --key F --seed FILE [--log FILE]
// Serves until SIGINT or SIGTERM; prints "qorsim: listening on ADDR:PORT" once ready.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

#include "qorsim.h"

static int usage() {
    std::fprintf(stderr, "usage: qorsim --listen ADDR [--port 5783] --cert F --key F --seed FILE [--log FILE]\n");
    return 2;
}

int main(int argc, char **argv) {
    SimConfig cfg;
    cfg.addr.clear();
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (i + 1 >= argc) return usage();
        std::string val = argv[++i];
        if (opt == "--listen") cfg.addr = val;
        else if (opt == "--port") cfg.port = std::atoi(val.c_str());
        else if (opt == "--cert") cfg.cert_file = val;
        else if (opt == "--key") cfg.key_file = val;
        else if (opt == "--seed") cfg.seed_file = val;
        else if (opt == "--log") cfg.log_file = val;
        else return usage();
    }
    if (cfg.addr.empty() || cfg.cert_file.empty() || cfg.key_file.empty() || cfg.seed_file.empty() ||
        cfg.port <= 0 || cfg.port > 65535)
        return usage();

    // Block the stop signals before any thread starts, then wait for one of them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    QorSim sim;
    std::string error;
    if (!sim.start(cfg, error)) {
        std::fprintf(stderr, "qorsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("qorsim: listening on %s:%d\n", cfg.addr.c_str(), cfg.port);
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    sim.stop();
    std::printf("qorsim: stopped after %zu commands\n", sim.commandCount());
    return 0;
}
