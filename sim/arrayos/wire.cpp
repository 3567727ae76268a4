#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

bool Reader::fill(size_t want)
{
    if (start_ == end_)
        start_ = end_ = 0;
    if (start_ + want > buf_.size()) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    while (end_ - start_ < want) {
        ssize_t r = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        end_ += static_cast<size_t>(r);
    }
    return true;
}

bool Reader::next(Header &h, uint8_t *&data, std::vector<uint8_t> &spill, size_t max)
{
    if (!fill(sizeof h))
        return false;
    std::memcpy(&h, buf_.data() + start_, sizeof h);
    start_ += sizeof h;
    if (h.magic != kMagic || h.len > max)
        return false;
    uint8_t *at = buf_.data() + start_;
    if (h.len <= buf_.size() - start_ && reinterpret_cast<uintptr_t>(at) % 8 == 0) {
        if (!fill(h.len))
            return false;
        data = buf_.data() + start_; // fill may have moved it to the front
        start_ += h.len;
        return true;
    }
    size_t have = std::min<size_t>(h.len, end_ - start_);
    spill.assign(at, at + have);
    start_ += have;
    spill.resize(h.len);
    // The rest straight into the spill, the buffer being empty now.
    if (have < h.len && !read_all(fd_, spill.data() + have, h.len - have))
        return false;
    data = spill.data();
    return true;
}

bool recv_exact(int fd, void *buf, size_t n)
{
    return read_all(fd, buf, n);
}

bool recv_fixed(int fd, Header &h, void *p1, size_t n1, void *p2, size_t n2)
{
    iovec iov[3] = {{&h, sizeof h}, {p1, n1}, {p2, n2}};
    iovec *v = iov;
    int cnt = 3;
    while (cnt > 0) {
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = static_cast<size_t>(cnt);
        ssize_t r = ::recvmsg(fd, &m, MSG_WAITALL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        size_t got = static_cast<size_t>(r);
        while (cnt > 0 && got >= v->iov_len) {
            got -= v->iov_len;
            ++v;
            --cnt;
        }
        if (cnt > 0) {
            v->iov_base = static_cast<uint8_t *>(v->iov_base) + got;
            v->iov_len -= got;
        }
        // A header in hand that announces another size: stop before reading a foreign frame.
        if (v != iov && h.magic == kMagic && h.len != n1 + n2)
            return false;
    }
    return h.magic == kMagic && h.len == n1 + n2;
}

std::string socket_path()
{
    return rooted("/var/run/qor/arrayosd.sock");
}

} // namespace wire
} // namespace arrayos
