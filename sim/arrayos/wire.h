// The exchange between the array's libraries and the kernel and system manager model (arrayosd)
// over its Unix socket: frames of a 24-byte header and a payload, answered in kind. Shared by the
// library's calls, the daemon and arrayctl; nothing of it is a platform name.
//
//   hello     payload Hello                        -> aux 0, or a status with a text
//   attach    (to the system manager)              -> aux 0, or a status with a text
//   ioctl     the request                          -> the reply (aux: io_status)
//   ioctl_all aux: node mask; the request          -> 8 x int32 statuses, then the reply
//   mcall     the record                           -> the reply record (aux: mc_status)
//   named     32-byte server name, then the record -> the reply record
//   serve     Serve                                -> aux 0 or a status; then the daemon sends
//             call frames (id, the record) and the server answers reply frames (id, aux:
//             status, the record)
//   cstate                                         -> cstate_t
//   master    (wait until this node is master)     -> aux 1 when it is, 0 when the wait ended first
//   ctl       arrayctl's words, NUL-separated       -> aux: 0 or 1 (refused), the text to print
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace arrayos {
namespace wire {

constexpr uint32_t kMagic = 0x31534f41; // "AOS1"
constexpr uint16_t kAnswer = 0x8000;    // set in the kind of an answer

enum Kind : uint16_t {
    kHello = 1,
    kAttach,
    kIoctl,
    kIoctlAll,
    kMcall,
    kNamed,
    kServe,
    kCall,
    kReply,
    kCstate,
    kMaster,
    kCtl,
};

struct Header {
    uint32_t magic;
    uint16_t kind;
    uint16_t flags;
    uint32_t len; // payload bytes
    uint32_t aux;
    uint64_t id;
};
static_assert(sizeof(Header) == 24, "the frame header is 24 bytes");

struct Hello {
    int32_t node;
    int32_t pid;
    uint64_t tid;
    char program[32];
};

struct Serve {
    char name[32];
    int32_t qdepth;
    int32_t nthreads;
};

// Largest payload a client may send (the largest request is below 256 KiB) and that an answer
// may carry (listing chunks).
constexpr size_t kMaxRequest = size_t{1} << 20;
constexpr size_t kMaxAnswer = size_t{1} << 30;

// One frame in a single write; false when the peer is gone.
bool send(int fd, const Header &h, const void *p1, size_t n1, const void *p2 = nullptr, size_t n2 = 0);
// One frame; false when the peer is gone, the magic is wrong or the payload exceeds max.
bool recv(int fd, Header &h, std::vector<uint8_t> &payload, size_t max);

// Frames of one connection read with as few calls as the data allows: what arrives beyond a
// frame waits in the reader's buffer for the next one.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // The next frame; false when the peer is gone, the magic is wrong or the payload exceeds max.
    // Its h.len bytes of payload are at `data`, 8-byte aligned, until the next call: in the
    // reader's buffer, or in `spill` when they do not fit there.
    bool next(Header &h, uint8_t *&data, std::vector<uint8_t> &spill, size_t max);

private:
    bool fill(size_t want);
    int fd_;
    std::vector<uint8_t> buf_ = std::vector<uint8_t>(size_t{64} << 10);
    size_t start_ = 0, end_ = 0;
};

// Exactly n bytes; false when the peer is gone first.
bool recv_exact(int fd, void *buf, size_t n);

// One frame whose payload is known to be n1 + n2 bytes, read in one go into p1 and p2; false
// when the peer is gone or the frame is not that size (the stream is then out of step).
bool recv_fixed(int fd, Header &h, void *p1, size_t n1, void *p2, size_t n2);

// <root>/var/run/qor/arrayosd.sock under QOR_ROOT.
std::string socket_path();

} // namespace wire
} // namespace arrayos
