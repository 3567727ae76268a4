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
// Attaches the calling thread to the system manager (once); false with the reason.
bool attach(std::string &why);
bool attached();
void drop();

} // namespace client
} // namespace arrayos
