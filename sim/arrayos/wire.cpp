#include "wire.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "env.h"

namespace arrayos {
namespace wire {

namespace {

bool read_all(int fd, void *buf, size_t n)
{
    auto *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, MSG_WAITALL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

} // namespace

bool send(int fd, const Header &h, const void *p1, size_t n1, const void *p2, size_t n2)
{
    Header hdr = h;
    hdr.magic = kMagic;
    hdr.len = static_cast<uint32_t>(n1 + n2);
    iovec iov[3] = {{&hdr, sizeof hdr}, {const_cast<void *>(p1), n1}, {const_cast<void *>(p2), n2}};
    int cnt = 3;
    iovec *v = iov;
    while (cnt > 0) {
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = static_cast<size_t>(cnt);
        ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        size_t left = static_cast<size_t>(w);
        while (cnt > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --cnt;
        }
        if (cnt > 0) {
            v->iov_base = static_cast<uint8_t *>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    return true;
}

bool recv(int fd, Header &h, std::vector<uint8_t> &payload, size_t max)
{
    if (!read_all(fd, &h, sizeof h) || h.magic != kMagic || h.len > max)
        return false;
    payload.resize(h.len);
    return h.len == 0 || read_all(fd, payload.data(), h.len);
}

std::string socket_path()
{
    return rooted("/var/run/qor/arrayosd.sock");
}

} // namespace wire
} // namespace arrayos
