// The gate in front of the TLS handshakes.
//
// A connection that has sent nothing yet costs the gateway a descriptor and nothing else: it
// waits in the lobby, watched by the accept thread, and gets its connection thread only once its
// first bytes (the ClientHello) are there and a handshake slot is free. The lobby and the slots
// have caps of their own, apart from the connection cap, and per source address; a new connection
// beyond a lobby cap closes the oldest connection of the lobby that still has sent nothing, of its
// own source for the source's cap, of the source holding the most of the lobby for the whole
// lobby's cap, so that a flood of silent connections cuts only itself. One
// that has sent its first bytes is never cut for room: when none of the others is silent, the new
// connection is the one closed.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "log.h"
#include "tlsrelay.h"
#include "vasa_timing.h"

namespace {

// A lobby connection costs a descriptor: with the connection cap's two per connection, the
// whole stays under the usual limit of 1024. A source may hold half of the lobby (a flood from
// the client's own address cuts a client only when 128 of its connections come before the
// client's first bytes; the whole lobby's cap takes room from the largest source) and a quarter
// of the handshake slots.
const size_t kMaxWaiting = 256;
const size_t kMaxWaitingPerSource = 128;
const int kMaxHandshaking = 64;
const int kMaxHandshakingPerSource = 16;

bool has_bytes(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

}  // namespace

struct HandshakeGate::Waiting {
    int fd;
    int64_t accepted_ms;
    std::string source;
    std::string port;
    bool ready;  // bytes are there: it waits for a handshake slot only
};

HandshakeGate::HandshakeGate() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HandshakeGate::~HandshakeGate() {
    for (const Waiting &w : waiting_) close(w.fd);
    if (wake_fd_ >= 0) close(wake_fd_);
}

HandshakeGate &HandshakeGate::instance() {
    // Connection threads report to it until they end, also after the accept loop has returned.
    static HandshakeGate *gate = new HandshakeGate;
    return *gate;
}

void HandshakeGate::admit(int fd, const std::string &source, const std::string &port) {
    std::map<std::string, size_t> counts;
    for (const Waiting &w : waiting_) ++counts[w.source];
    bool room = true;
    if (counts[source] >= kMaxWaitingPerSource) {
        room = evict(source);
    } else if (waiting_.size() >= kMaxWaiting) {
        // The room is taken from the source holding the most of the lobby.
        const std::string *most = &source;
        size_t held = counts[source];
        for (const auto &c : counts)
            if (c.second > held) most = &c.first, held = c.second;
        room = evict(*most);
    }
    if (!room) {
        close(fd);
        return;
    }
    waiting_.push_back({fd, gw_now_ms(), source, port, false});
}

bool HandshakeGate::evict(const std::string &source) {
    auto pick = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->source != source) continue;
        if (!it->ready && has_bytes(it->fd)) it->ready = true;
        if (!it->ready) {
            pick = it;
            break;
        }
    }
    if (!rate_limited_note())
        log_debug(LOG_WARNING, __FILE__, __LINE__,
                  "Too many connections before their TLS handshake (from %s): closing the %s",
                  source.c_str(), pick == waiting_.end() ? "newest" : "oldest silent");
    if (pick == waiting_.end()) return false;
    close(pick->fd);
    waiting_.erase(pick);
    return true;
}

bool HandshakeGate::rate_limited_note() {
    int64_t now = gw_now_ms();
    if (now - last_note_ms_ < 1000) return true;
    last_note_ms_ = now;
    return false;
}

void HandshakeGate::poll_set(std::vector<pollfd> &fds) const {
    fds.push_back({wake_fd_, POLLIN, 0});
    for (const Waiting &w : waiting_)
        if (!w.ready) fds.push_back({w.fd, POLLIN, 0});
}

int HandshakeGate::poll_timeout_ms(int longest) const {
    int64_t now = gw_now_ms(), limit = vp_interval_ms(VP_IV_GW_HANDSHAKE);
    int64_t wait = longest;
    for (const Waiting &w : waiting_) wait = std::min(wait, std::max<int64_t>(0, w.accepted_ms + limit - now));
    return static_cast<int>(wait);
}

std::vector<HandshakeGate::Ready> HandshakeGate::take_ready(const std::vector<pollfd> &fds, size_t first) {
    if (fds.size() > first && (fds[first].revents & POLLIN)) {
        uint64_t n;
        ssize_t ignored = read(wake_fd_, &n, sizeof n);
        (void)ignored;
    }
    for (size_t i = first + 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        for (Waiting &w : waiting_)
            if (w.fd == fds[i].fd) w.ready = true;
    }
    std::vector<Ready> out;
    const int64_t now = gw_now_ms(), limit = vp_interval_ms(VP_IV_GW_HANDSHAKE);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->accepted_ms + limit <= now) {
            log_debug(LOG_INFO, __FILE__, __LINE__, "Unable to do SSL handshake (%d): nothing came from %s:%s in time", 0,
                      it->source.c_str(), it->port.c_str());
            close(it->fd);
            it = waiting_.erase(it);
            continue;
        }
        if (it->ready && handshaking_ < kMaxHandshaking && by_source_[it->source] < kMaxHandshakingPerSource) {
            ++handshaking_;
            ++by_source_[it->source];
            out.push_back({it->fd, it->accepted_ms, it->source});
            it = waiting_.erase(it);
            continue;
        }
        ++it;
    }
    return out;
}

void HandshakeGate::handshake_over(const std::string &source) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --handshaking_;
        auto it = by_source_.find(source);
        if (it != by_source_.end() && --it->second <= 0) by_source_.erase(it);
    }
    uint64_t one = 1;
    ssize_t ignored = write(wake_fd_, &one, sizeof one);
    (void)ignored;
}

size_t HandshakeGate::waiting() const { return waiting_.size(); }
