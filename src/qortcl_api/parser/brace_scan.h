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

// Where a scan stands, so that a text arriving in pieces is scanned piece by piece.
struct BraceScanState {
    long depth = 0;
    size_t run = 0;  // backslashes just before the next character
};

// Calls step(i, c, counted, depth) for every character of `s` from `from` on, backslashes
// included: `counted` whether a brace there counts, `depth` the depth after it (a counted "{"
// raises it, a counted "}" lowers it, possibly below 0). A step returning false ends the scan
// (and so does this function's result).
template <class Step>
inline bool scan_braces_from(BraceScanState &state, std::string_view s, size_t from, Step &&step) {
    for (size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        const bool counted = state.run % 2 == 0;
        state.run = c == '\\' ? state.run + 1 : 0;
        if (counted && c == '{') ++state.depth;
        else if (counted && c == '}') --state.depth;
        if (!step(i, c, counted, state.depth)) return false;
    }
    return true;
}

// The same over a whole text.
template <class Step>
inline BraceScanEnd scan_braces(std::string_view s, Step &&step) {
    BraceScanState state;
    const bool whole = scan_braces_from(state, s, 0, step);
    return {state.depth, !whole, whole && state.run % 2 == 1};
}

// The same grammar for scanners that look only at the characters that matter: the class of a
// character, and how far a backslash reaches (it takes the character after it out of the
// count when that is a brace or a backslash; a blank after it still separates).
enum BraceScanClass : unsigned char { SCAN_PLAIN, SCAN_BLANK, SCAN_OPEN, SCAN_CLOSE, SCAN_ESCAPE };

struct BraceScanTable {
    unsigned char cls[256] = {};
    constexpr BraceScanTable() {
        cls[static_cast<unsigned char>(' ')] = SCAN_BLANK;
        cls[static_cast<unsigned char>('{')] = SCAN_OPEN;
        cls[static_cast<unsigned char>('}')] = SCAN_CLOSE;
        cls[static_cast<unsigned char>('\\')] = SCAN_ESCAPE;
    }
};
inline constexpr BraceScanTable BRACE_SCAN_TABLE{};

inline unsigned char brace_scan_class(char c) { return BRACE_SCAN_TABLE.cls[static_cast<unsigned char>(c)]; }

// Characters a backslash at `i` covers (itself included): 2 when it escapes the next one.
inline size_t brace_escape_width(std::string_view s, size_t i) {
    if (i + 1 >= s.size()) return 1;
    unsigned char next = brace_scan_class(s[i + 1]);
    return next == SCAN_OPEN || next == SCAN_CLOSE || next == SCAN_ESCAPE ? 2 : 1;
}

// Counted braces balance, none closes before it opened, and no backslash is left escaping the end.
inline bool braces_balanced(std::string_view s) {
    BraceScanEnd end = scan_braces(s, [](size_t, char, bool, long depth) { return depth >= 0; });
    return !end.stopped && end.depth == 0 && !end.escape_open;
}

#endif
