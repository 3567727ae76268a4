// arrayosd: the kernel and system manager of one simulated array, serving the array tools and
// arrayctl on <QOR_ROOT>/var/run/qor/arrayosd.sock until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>

#include "daemon.h"

int main(int argc, char **argv)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s   (the array's root is QOR_ROOT)\n", argv[0]);
        return 2;
    }
    const char *root = std::getenv("QOR_ROOT");
    if (root == nullptr || *root == '\0') {
        std::fprintf(stderr, "arrayosd: QOR_ROOT names no array root\n");
        return 2;
    }
    // Every thread blocks the stop signals; main waits for them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    aosd::Daemon daemon(root);
    std::string why;
    if (!daemon.start(why)) {
        std::fprintf(stderr, "arrayosd: %s\n", why.c_str());
        return 1;
    }
    std::printf("arrayosd: listening on %s\n", daemon.socket_path().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    daemon.stop();
    return 0;
}
