// The model's journal: a line per ioctl and management call it answers, and a line per event of
// its own (a tracker left behind, a freed block that was still referenced, a node taken out),
// kept in memory for arrayctl (the newest kKeep lines) and appended to
// <root>/var/log/qor/arrayosd.journal by a thread of its own, in order, moments later (flush
// waits for it), so that a request never waits for the disk.
//
//   <seq> <hh:mm:ss.mmm> node=<caller's node> pid=<caller> <NAME> [to=<node>] <key>=<value>... status=<n>
//
// NAME is the command's or opcode's name (VVCMD_GET_PTBL, MCVV_SHOW_DIRECT), or one of the
// model's own words (attach, serve, freed-while-referenced, left-behind, ...). Values are numbers
// (decimal, or 0x-prefixed hexadecimal for blocks, masks and kernel ids) or texts in double
// quotes with \" and \\ escaped. Lines never hold a newline.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    static constexpr size_t kKeep = size_t{1} << 20;
    static constexpr size_t kBatch = size_t{1} << 14; // lines that wake the writer at once

    Journal() = default;
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;
    // Writes what is left and ends the writer.
    ~Journal();
    void open(const std::string &path);
    // Returns once every line added so far is in the file.
    void flush();
    // Appends the line (its sequence number and time put in front); the sequence number.
    uint64_t add(const Line &line);
    // Lines with a sequence number of at least `from` that hold `grep` (all when empty), at most
    // `last` of the newest (0: all).
    std::vector<std::string> lines(uint64_t from, const std::string &grep, size_t last) const;
    uint64_t next() const;

private:
    void write_out();

    mutable std::mutex mu_;
    std::condition_variable wake_, written_;
    // The lines without their sequence numbers, shared with the batch the writer takes.
    std::deque<std::shared_ptr<const std::string>> lines_;
    uint64_t first_ = 1; // the sequence number of lines_.front()
    std::vector<std::shared_ptr<const std::string>> batch_; // not yet in the file
    uint64_t batch_first_ = 1; // the sequence number of batch_.front()
    uint64_t done_ = 1;        // lines below it are in the file
    int waiting_ = 0; // flush calls waiting
    bool stop_ = false;
    int fd_ = -1;
    std::thread writer_;
};

} // namespace aosd
