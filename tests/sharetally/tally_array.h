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

#include "array_launcher.h"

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

class TallyArray {
public:
    explicit TallyArray(const std::string &recipe = "", long intervals = 1000);
    bool ok() const { return started_; }
    const std::string &root() const { return array_.root(); }

    std::string ctl(const std::vector<std::string> &words);
    // "vv create NAME fields...": the new id.
    uint32_t vv(const std::string &name, const std::vector<std::string> &fields = {});
    // Journal lines holding every one of the words.
    std::vector<std::string> journal(const std::vector<std::string> &all);
    std::vector<Note> notes();
    // A file under the root (the pause file, the developer marker), made or removed.
    void touch(const std::string &path, bool present = true);

    int run(const std::vector<std::string> &args, std::string *out = nullptr, int node = 0);
    bool start(const std::vector<std::string> &args, ArrayChild &child, int node = 0);

    // The brute-force figures over the named volumes' data files.
    Truth truth(const std::vector<uint32_t> &ids);

private:
    ArrayLauncher array_;
    bool started_ = false;
};

// The journal line's value of key, "" when absent (quotes kept off a text).
std::string field(const std::string &line, const std::string &key);
// A recipe of `n` thin families "v0".."v<n-1>" (ids 100, 101, ...) on `nodes` nodes, each with
// `pages` data pages, started.
std::string families(int n, int pages, int nodes = 4, const std::string &extra = "");

} // namespace tallytest
