// What a checker must find in a generated family, as famgen knows it from what it planted: the
// outcome of a check, a fix and a check after the fix, and the lines famgen validate prints.
#ifndef FAMGEN_EXPECT_H
#define FAMGEN_EXPECT_H

#include <cstdint>
#include <string>
#include <vector>

namespace famgen {

// Stages of a family check, in its order, that a finding belongs to.
enum Stage : int {
    kStStart = 5, kStP0 = 10, kStSaToc = 20, kStSaL1h = 21, kStSdToc = 30, kStSdL1h = 31, kStSdL1xh = 32,
    kStSd2Toc = 40, kStSd2L1h = 41, kStSd2L1xh = 42, kStMeta = 50, kStClaims = 60, kStClaimsEnd = 65,
    kStL2 = 70, kStL1h = 80, kStL1xh = 85, kStStat = 90, kStEnd = 99, // L2 .. Stat: + space id
};

struct Outcome {
    std::vector<std::pair<int, std::string>> findings; // (stage, headline line)
    std::string error;                 // the first recorded error, "" for none
    int error_stage = 0;
    int ercnt = 0, nfercnt = 0, stat_ercnt = 0, excp_ercnt = 0, l1x_ercnt = 0;
    std::string layout_word;           // the space layout test's word (INVALID_SD, ...), "" when examined
    bool started_refused = false;      // fix mode refused a started family (no status report)
    bool before_family = false;        // the error stopped the run before the family check (no notify)
    bool error_stays = false;          // the error is not cleared by the family report (exit 1)
};

// An entry a fix may clear, with everything below it.
struct Clearable {
    uint32_t vvid = 0;
    int level = 3;
    uint64_t vblock = 0;
};

struct Expect {
    Outcome check, fix, recheck;
    // The family's part in a dedup group check (stores and clients), in check and fix mode;
    // set from check and fix unless a corruption changes it.
    Outcome group, group_fix;
    bool group_set = false;
    bool recheck_clean = true;         // the recheck finds nothing
    // Lines of famgen validate (without the "<base>: " prefix) with their place in its output:
    // (group, a, b): 0 the admin space (a: the part read), 1 a volume (a: its place in the seed),
    // 2 double references, 3 the accounting (a: space, b: page), 4 the entries.
    struct Line {
        int group;
        uint64_t a, b;
        std::string text;
        bool operator<(const Line &o) const
        {
            return group != o.group ? group < o.group : a != o.a ? a < o.a : b < o.b;
        }
    };
    std::vector<Line> validate;
    std::vector<std::string> options;  // options a checker needs for the family (e.g. "-b 8")
    std::vector<Clearable> clearable;
    // Used pages that a check will not claim (they show as leaks and a fix frees them):
    // (space, page) pairs.
    std::vector<std::pair<int, uint64_t>> unclaimed;
};

} // namespace famgen

#endif
