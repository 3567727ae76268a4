// The model's journal: a line per ioctl and management call it answers, and a line per event of
// its own (a tracker left behind, a freed block that was still referenced, a node taken out),
// kept in memory for arrayctl and appended to <root>/var/log/qor/arrayosd.journal.
//
//   <seq> <hh:mm:ss.mmm> node=<caller's node> pid=<caller> <NAME> [to=<node>] <key>=<value>... status=<n>
//
// NAME is the command's or opcode's name (VVCMD_GET_PTBL, MCVV_SHOW_DIRECT), or one of the
// model's own words (attach, serve, freed-while-referenced, left-behind, ...). Values are numbers
// (decimal, or 0x-prefixed hexadecimal for blocks, masks and kernel ids) or texts in double
// quotes with \" and \\ escaped. Lines never hold a newline.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace aosd {

// One line being built: Line("VVCMD_GET_PTBL").num("vid", 7).hex("dbase", 0).
class Line {
public:
    Line(int node, int pid, const std::string &name);
    Line &num(const char *key, long long v);
    Line &hex(const char *key, unsigned long long v);
    Line &text(const char *key, const std::string &v);
    Line &word(const std::string &w); // a bare word
    const std::string &str() const { return s_; }

private:
    std::string s_;
};

class Journal {
public:
    void open(const std::string &path);
    // Appends the line (its sequence number and time put in front); the sequence number.
    uint64_t add(const Line &line);
    // Lines with a sequence number of at least `from` that hold `grep` (all when empty), at most
    // `last` of the newest (0: all).
    std::vector<std::string> lines(uint64_t from, const std::string &grep, size_t last) const;
    uint64_t next() const;

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
    int fd_ = -1;
};

} // namespace aosd
