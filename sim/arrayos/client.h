// The calling thread's connection to the kernel and system manager model (arrayosd): one per
// thread, made at its first request, closed when the thread ends or the daemon goes away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire.h"

namespace arrayos {
namespace client {

struct Answer {
    wire::Header h{};
    std::vector<uint8_t> payload;
};

// The node the calling thread acts for: its arrayos_sim_set_node override, else QOR_NODE.
int node();
// The program's name as the process knows it (at most 31 characters).
std::string program();

// A new connection of its own to the daemon, greeted as the calling thread's node; -1 with the
// reason.
int open_connection(std::string &why);
// Connects the calling thread when it has no connection yet; false with the reason.
bool connect(std::string &why);
// One exchange; false with the reason when the daemon cannot be reached (the connection is then
// dropped, so that the next request connects again).
bool exchange(uint16_t kind, uint32_t aux, uint64_t id, const void *p1, size_t n1, const void *p2, size_t n2,
              Answer &ans, std::string &why);
// One exchange whose answer has a size known before (an ioctl's: the request's own, after
// `head` bytes): read in one go straight into head and reply. False with the reason when the
// daemon cannot be reached or answers otherwise (the connection is then dropped).
bool exchange_fixed(uint16_t kind, uint32_t aux, const void *req, size_t n, void *head, size_t head_n, void *reply,
                    size_t reply_n, wire::Header &h, std::string &why);
// One exchange whose answer goes where `room` says once its size is known: room(ctx, n)
// returns n bytes to read it into, or null to refuse it (the connection is then dropped).
bool exchange_into(uint16_t kind, uint32_t aux, const void *p1, size_t n1, const void *p2, size_t n2,
                   wire::Header &h, void *(*room)(void *ctx, size_t n), void *ctx, std::string &why);
// Attaches the calling thread to the system manager (once); false with the reason.
bool attach(std::string &why);
bool attached();
void drop();
// Drops the calling thread's connection, and every other thread's at its next request: for a
// process that starts another array in place of the one its long-lived threads called.
void drop_all();

} // namespace client
} // namespace arrayos
