// vasa_engine_host: serves a SOAP service library over plain HTTP.
//   vasa_engine_host --service LIB [--listen ADDR:PORT] [--max-requests N] [--max-connections N]
// (default localhost:9090, 64 requests, 1000 connections). At most N requests are in the service
// at once; one beyond them is not queued but answered at once, as busy, by the service
// (axis2_engine_set_max_requests). The HTTP side and its bounds: server.h.
#include "axis2_engine.h"
#include "server.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::chrono::milliseconds kShutdownGrace{1000};

void usage() {
    std::fprintf(stderr, "usage: vasa_engine_host --service LIB [--listen ADDR:PORT] [--max-requests N] "
                         "[--max-connections N]\n");
}

bool split_listen(const std::string &text, std::string &host, int &port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    char *end = nullptr;
    long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || p < 0 || p > 65535 || host.empty()) return false;
    port = static_cast<int>(p);
    return true;
}

// getaddrinfo, but "localhost" is the loopback address without the hosts file or DNS, which a
// minimal machine may not have.
int resolve(const std::string &host, const char *service, addrinfo hints, addrinfo **found) {
    if (strcasecmp(host.c_str(), "localhost") != 0) return getaddrinfo(host.c_str(), service, &hints, found);
    hints.ai_flags |= AI_NUMERICHOST;
    return getaddrinfo(hints.ai_family == AF_INET6 ? "::1" : "127.0.0.1", service, &hints, found);
}

// True when every address `host` stands for is a loopback one. The plain endpoint takes the
// gateway's trust cookies on faith, so anything else must be said out loud.
bool loopback_only(const std::string &host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (resolve(host, nullptr, hints, &found) != 0) return false;
    bool all = found != nullptr;
    for (addrinfo *a = found; a && all; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            all = (ntohl(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr) >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            all = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
        } else {
            all = false;
        }
    }
    freeaddrinfo(found);
    return all;
}

// A socket bound to host:port and listening (port 0: one the system picks), or -1.
int listen_on(const std::string &host, int port, int &bound) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (resolve(host, std::to_string(port).c_str(), hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        // A wide backlog: bursts of new connections are taken, not dropped and retried later.
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    bound = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    return fd;
}

bool parse_count(const char *text, unsigned long max, unsigned long &out) {
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno || *end != '\0' || *text < '0' || *text > '9' || v == 0 || v > max) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    // The engine's own default; whoever starts the host passes the provider's configured address.
    std::string service, listen = "localhost:9090";
    unsigned long max_requests = 64, max_connections = 1000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool ok = true;
        if (a == "--service" && i + 1 < argc) service = argv[++i];
        else if (a == "--listen" && i + 1 < argc) listen = argv[++i];
        else if (a == "--max-requests" && i + 1 < argc) ok = parse_count(argv[++i], 100000, max_requests);
        else if (a == "--max-connections" && i + 1 < argc) ok = parse_count(argv[++i], 100000, max_connections);
        else ok = false;
        if (!ok) {
            usage();
            return 2;
        }
    }
    if (service.empty()) {
        usage();
        return 2;
    }
    std::string host;
    int port = 0;
    if (!split_listen(listen, host, port)) {
        std::fprintf(stderr, "vasa_engine_host: bad listen address '%s'\n", listen.c_str());
        return 2;
    }

    // Signals are taken by the main thread with sigwait; every other thread has them blocked.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    // Large bodies and replies freed on one connection's thread would stay in that thread's malloc
    // arena (the library raises its mapping threshold after each large free): a fixed threshold
    // keeps every buffer past 256 KiB mapped and gives it back when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Every connection is a descriptor: room for the cap and the service's own.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < max_connections + 256) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, max_connections + 256);
        setrlimit(RLIMIT_NOFILE, &files);
    }

    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_INFO);
    if (!env) return 1;
    axis2_engine_t *engine = axis2_engine_create(env, service.c_str());
    if (!engine) {
        std::fprintf(stderr, "vasa_engine_host: %s\n", axutil_error_get_message(env->error));
        axutil_env_free(env);
        return 1;
    }
    axis2_engine_set_max_requests(engine, static_cast<unsigned>(max_requests));

    int bound = 0;
    int listen_fd = listen_on(host, port, bound);
    vphost::ServerOptions options;
    options.max_connections = static_cast<unsigned>(max_connections);
    options.max_body = AXIOM_XML_DEFAULT_MAX_BYTES;
    vphost::Server server(engine, env, options);
    if (listen_fd < 0 || !server.start(listen_fd)) {
        std::fprintf(stderr, "vasa_engine_host: cannot listen on %s\n", listen.c_str());
        if (listen_fd >= 0) close(listen_fd);
        axis2_engine_free(engine, env);
        axutil_env_free(env);
        return 1;
    }
    bool v6 = host.find(':') != std::string::npos;
    std::printf("vasa_engine_host: listening on %s%s%s:%d (%s)\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "", bound,
                loopback_only(host) ? "loopback only"
                                    : "not loopback: clients other than the gateway can reach it and send trust cookies");
    std::fflush(stdout);

    sigset_t wait_for;
    sigemptyset(&wait_for);
    sigaddset(&wait_for, SIGINT);
    sigaddset(&wait_for, SIGTERM);
    int sig = 0;
    sigwait(&wait_for, &sig);
    // Requests in the service get a short grace period to be answered; past it the process ends
    // under them (the service cannot be released while they run in it).
    if (!server.stop(kShutdownGrace)) {
        std::printf("vasa_engine_host: stopped with %u requests unanswered after the grace period\n", server.active());
        std::fflush(stdout);
        _exit(0);
    }
    axis2_engine_free(engine, env);
    axutil_env_free(env);
    std::printf("vasa_engine_host: stopped\n");
    return 0;
}
