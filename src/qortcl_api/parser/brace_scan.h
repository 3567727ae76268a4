// The command client's one brace-depth scanner. Braces count only after an even run of
// backslashes, as in the array's Tcl-style lists.
#ifndef QORTCL_BRACE_SCAN_H
#define QORTCL_BRACE_SCAN_H

#include <cstddef>
#include <string_view>

struct BraceScanEnd {
    long depth;        // after the last character scanned
    bool stopped;      // the step said stop
    bool escape_open;  // the text ends in an odd run of backslashes
};

// Calls step(i, c, counted, depth) for every character of `s`, backslashes included: `counted`
// whether a brace there counts, `depth` the depth after it (a counted "{" raises it, a counted
// "}" lowers it, possibly below 0). A step returning false ends the scan.
template <class Step>
inline BraceScanEnd scan_braces(std::string_view s, Step &&step) {
    long depth = 0;
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool counted = run % 2 == 0;
        run = c == '\\' ? run + 1 : 0;
        if (counted && c == '{') ++depth;
        else if (counted && c == '}') --depth;
        if (!step(i, c, counted, depth)) return {depth, true, false};
    }
    return {depth, false, run % 2 == 1};
}

// Counted braces balance, none closes before it opened, and no backslash is left escaping the end.
inline bool braces_balanced(std::string_view s) {
    BraceScanEnd end = scan_braces(s, [](size_t, char, bool, long depth) { return depth >= 0; });
    return !end.stopped && end.depth == 0 && !end.escape_open;
}

#endif
