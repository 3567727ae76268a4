#include "free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace {

// Binds a loopback socket to `port` (0: one the kernel picks) and answers the port it got, or 0.
int try_port(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        a.sin_port = 0;
    if (fd >= 0) close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

int free_port() {
    // Below the range the kernel lends to outgoing connections: a port from that range, free a
    // moment ago, is soon taken by one of the many connections tests running side by side open.
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    if (low > 2048) {
        std::mt19937 pick(std::random_device{}());
        std::uniform_int_distribution<int> below(1024, low - 1);
        for (int attempt = 0; attempt < 64; ++attempt)
            if (int port = try_port(below(pick))) return port;
    }
    return try_port(0);
}
