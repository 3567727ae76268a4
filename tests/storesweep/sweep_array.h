// A simulated array in its own process (arrayosd) for storesweep runs as child processes: volumes
// made with arrayctl, the program run or started as a node, the model's journal and the array's
// event log read back, and management calls through arrayctl as an operator makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "array_launcher.h"
#include "line_field.h"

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

class SweepArray {
public:
    // The array famgen generates from the recipe (none: an empty one), its waits divided by
    // intervals.
    explicit SweepArray(long intervals = 1000, const std::string &recipe = "");
    ~SweepArray();
    bool ok() const { return started_; }
    const std::string &root() const { return array_.root(); }

    // arrayctl's words; its output (the test fails when they are refused).
    std::string ctl(const std::vector<std::string> &words);
    // "vv create NAME fields...": the new id.
    uint32_t vv(const std::string &name, const std::vector<std::string> &fields = {});
    // A generated store: dds0 (id 10, 40 GiB) on four nodes with its group, c0 (20) with the
    // read-only snapshot c0.s1 (100), and c1 (30).
    static const char kGeneratedStore[];
    // The store dds0 (id 1, 40 GiB) with its group: c0 (2) with the read-only snapshot c0.s1 (3),
    // and c1 (4); outside the group the thin volume other (5); online nodes of `online`.
    void standard_store(unsigned online = 0xF);
    // Journal lines holding every one of the words.
    std::vector<std::string> journal(const std::vector<std::string> &all);
    std::vector<std::string> events(const std::string &grep = "GC: ");

    // storesweep with the arguments as `node`; its status and output.
    int run(const std::vector<std::string> &args, int node = 0, std::string *out = nullptr);
    bool start(const std::vector<std::string> &args, int node, ArrayChild &child);
    // `arrayctl mcall SERVER OPCODE words...`.
    McallAnswer mcall(const std::string &server, const std::string &opcode, const std::vector<std::string> &words = {});
    // Calls LIST until the server answers (it registers as the process starts); false after
    // a generous wait.
    bool wait_for_server(const std::string &server);

private:
    ArrayLauncher array_;
    bool started_ = false;
};


} // namespace sweeptest
