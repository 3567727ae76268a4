// A simulated array in its own process (arrayosd) for sharetally runs as child processes: the
// volumes famgen generates from a recipe or arrayctl makes, the program run as a node, the
// model's journal read back, and the figures a run should report worked out from the fixture's
// page bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tool_array.h"

namespace tallytest {

// One MCVV_MAPAUDIT_NOTIFY the system manager received, in order.
struct Note {
    std::string op, name;
    long long taskid = -1, unique = -1, dttes = -1;
};

// What a run over some volumes must find, from their data files: per volume its data pages (the
// non-zero data entries, whatever their bytes), over all of them the distinct CRC32C values and
// the distinct contents (SHA-256).
struct Truth {
    std::map<uint32_t, uint64_t> pages;
    std::map<uint32_t, std::vector<uint64_t>> blocks; // each data page's first block
    uint64_t crcs = 0, contents = 0;
};

class TallyArray : public tooltest::ToolArray {
public:
    explicit TallyArray(const std::string &recipe = "", long intervals = 1000);

    std::vector<Note> notes();
    // A file under the root (the pause file, the developer marker), made or removed.
    void touch(const std::string &path, bool present = true);

    // The brute-force figures over the named volumes' data files.
    Truth truth(const std::vector<uint32_t> &ids);
};

// The journal line's value of key, "" when absent (quotes kept off a text).
std::string field(const std::string &line, const std::string &key);
// A recipe of `n` thin families "v0".."v<n-1>" (ids 100, 101, ...) on `nodes` nodes, each with
// `pages` data pages, started.
std::string families(int n, int pages, int nodes = 4, const std::string &extra = "");

} // namespace tallytest
