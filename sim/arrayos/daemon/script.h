// Scripted answers and actions: what arrayctl asks the model to do on the n-th call of a command
// (or of a command to a node or for a volume) instead of, or before, answering it.
//
//   arrayctl script COMMAND [node=N] [vv=ID] [nth=N] [times=N|always] EFFECT
//     COMMAND   an ioctl or opcode name (VVCMD_GET_PTBL, MCVV_SHOW_DIRECT), "attach", or "*"
//     node=N    only calls to node N (an ioctl's target, a management call's caller)
//     vv=ID     only calls for volume ID (the request's volume or store field)
//     nth=N     from the N-th matching call on (default 1), counted from the rule's making
//     times=N   for N calls (default 1); "always": every matching call from the n-th on
//     EFFECT    answer STATUS [TEXT...] | qfull | nodedown | refuse [TEXT...] | delay MS |
//               cut BYTES | do ACTION...   (cut: a management call's answer is cut to BYTES
//               bytes, its size word saying so; do: an arrayctl action, run before the call is
//               answered)
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace aosd {

// A number of arrayctl's words: decimal, 0x hexadecimal or 0 octal, up to 64 bits unsigned.
bool number(const std::string &s, long long &v);

struct Rule {
    int id = 0;
    std::string command;
    int node = -1;
    int64_t vv = -1;
    uint64_t nth = 1, times = 1; // times 0: always
    uint64_t seen = 0;
    enum Kind { kAnswer, kDelay, kAction, kCut } kind = kAnswer;
    int status = 0;
    std::string text;
    int delay_ms = 0;
    size_t cut = 0;
    std::vector<std::string> action;
    std::string source; // the rule as given
};

// What the rules that fire for one call ask.
struct Fired {
    bool answer = false;
    int status = 0;
    std::string text;
    int delay_ms = 0;
    size_t cut = 0; // 0: the whole answer
    std::vector<std::vector<std::string>> actions;
};

class Scripts {
public:
    // Parses the words after "script"; false with the reason.
    bool add(const std::vector<std::string> &words, std::string &error);
    void clear();
    std::vector<std::string> list() const;
    // Counts the call against every matching rule and collects the effects of those that fire.
    Fired match(const std::string &command, int node, int64_t vv);

private:
    mutable std::mutex mu_;
    std::atomic<size_t> count_{0}; // rules_.size(), read without the lock by match
    std::vector<Rule> rules_;
    int next_id_ = 1;
};

} // namespace aosd
