// The command client's one brace-depth scanner. Braces count only after an even run of
// backslashes, as in the array's Tcl-style lists.
#ifndef QORTCL_BRACE_SCAN_H
#define QORTCL_BRACE_SCAN_H
#if !defined(QORTCL_INTERNAL)
#error "parser/brace_scan.h: the command client's own header"
#endif

#include <cstddef>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where the next character other than SCAN_PLAIN stands in `s`, from `from` on (the size when
// none): long runs of ordinary characters are passed over 16 at a time where the processor can.
inline size_t brace_scan_next(std::string_view s, size_t from) {
    const char *p = s.data();
    const size_t n = s.size();
    size_t i = from;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'),
                  escape = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, open)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, close), _mm_cmpeq_epi8(v, escape)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (i < n && brace_scan_class(p[i]) == SCAN_PLAIN) ++i;
    return i;
}

// Counted braces balance, none closes before it opened, and no backslash is left escaping the end.
inline bool braces_balanced(std::string_view s) {
    BraceScanEnd end = scan_braces(s, [](size_t, char, bool, long depth) { return depth >= 0; });
    return !end.stopped && end.depth == 0 && !end.escape_open;
}

#endif
