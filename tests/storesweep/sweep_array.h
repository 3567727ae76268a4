// A simulated array in its own process (arrayosd) for storesweep runs as child processes: volumes
// made with arrayctl, the program run or started as a node, the model's journal and the array's
// event log read back, and management calls through arrayctl as an operator makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "line_field.h"
#include "tool_array.h"

namespace sweeptest {

// What `arrayctl mcall` printed: the status, the size and text of the answer, its bytes from
// the body on (at their offsets in the call).
struct McallAnswer {
    int status = -1;
    uint32_t size = 0;
    std::string ertxt;
    std::map<size_t, uint8_t> bytes;
    uint32_t u32(size_t off) const;
    int32_t i32(size_t off) const { return static_cast<int32_t>(u32(off)); }
    std::string text(size_t off, size_t len) const; // up to the first zero
};

class SweepArray : public tooltest::ToolArray {
public:
    // The array famgen generates from the recipe (none: an empty one), its waits divided by
    // intervals.
    explicit SweepArray(long intervals = 1000, const std::string &recipe = "");

    // A generated store: dds0 (id 10, 40 GiB) on four nodes with its group, c0 (20) with the
    // read-only snapshot c0.s1 (100), and c1 (30).
    static const char kGeneratedStore[];
    // The store dds0 (id 1, 40 GiB) with its group: c0 (2) with the read-only snapshot c0.s1 (3),
    // and c1 (4); outside the group the thin volume other (5); online nodes of `online`.
    void standard_store(unsigned online = 0xF);
    std::vector<std::string> events(const std::string &grep = "GC: ");

    // `arrayctl mcall SERVER OPCODE words...`.
    McallAnswer mcall(const std::string &server, const std::string &opcode, const std::vector<std::string> &words = {});
    // Calls LIST until the server answers (it registers as the process starts); false after
    // a generous wait.
    bool wait_for_server(const std::string &server);
};


} // namespace sweeptest
