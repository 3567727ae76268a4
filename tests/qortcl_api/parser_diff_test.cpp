// The reply parser against the reference parser it replaced: the same results on the fuzz corpus,
// on mutations of it, on random list texts and on a generated volume listing, whose records must
// also match those filled the old way, name by name.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log.h"
#include "parser_diff.h"
#include "qortcl/reply_frame.h"
#include "qortcl_lddata.h"
#include "qortcl_vv_fields.h"

namespace {

// A directory that cannot be opened gives an empty list, which the caller's check on the number of
// seeds turns into a failure instead of a pass with nothing compared.
std::vector<std::string> corpus() {
    std::vector<std::string> out;
    DIR *dir = opendir(PARSER_CORPUS_DIR);
    if (!dir) return out;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string(PARSER_CORPUS_DIR) + "/" + e->d_name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        out.push_back(text.str());
    }
    closedir(dir);
    return out;
}

// Repeated characters act as weights: of the 15 characters four are braces and two are
// backslashes, so nesting and escapes turn up often. Users take an index modulo sizeof minus 1,
// which leaves out the closing NUL.
const char LIST_CHARS[] = "{{}} \\\\ab0\"[]\n,";

// Characters replaced, inserted, removed or copied from elsewhere in the text, a few at a time.
std::string mutate(std::string s, std::mt19937 &rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the length, so an insertion can append. Replacing and erasing
        // need a character there and also spare position 0, where the input holds the byte that
        // selects the interface.
        const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        const char c = LIST_CHARS[rng() % (sizeof LIST_CHARS - 1)];
        switch (rng() % 4) {
        case 0:
            if (at < s.size() && at > 0) s[at] = c;
            break;
        case 1: s.insert(at, 1, c); break;
        case 2:
            if (at < s.size() && at > 0) s.erase(at, 1 + rng() % 3);
            break;
        default:
            if (!s.empty()) {
                size_t from = rng() % s.size();
                s.insert(at, s.substr(from, 1 + rng() % 8));
            }
        }
    }
    return s;
}

class ParserDiffTest : public ::testing::Test {
protected:
    // Both parsers keep their layouts in process-wide state. Clearing both gives them the same
    // starting point; a layout left over in one of them would look like a difference in parsing.
    void SetUp() override {
        vp_log_level = 0;
        Parser::clearQorInterface();
        reference::Parser::clearQorInterface();
    }
    void TearDown() override {
        Parser::clearQorInterface();
        reference::Parser::clearQorInterface();
    }
    // A failed ASSERT_EQ leaves just this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop at the first differing input.
    static void same(const std::string &input) {
        const std::string expected = parser_diff::observe<reference::Parser>(input);
        const std::string got = parser_diff::observe<Parser>(input);
        ASSERT_EQ(got, expected) << "input: " << testing::PrintToString(input);
    }
};

TEST_F(ParserDiffTest, CorpusAndItsMutations) {
    const std::vector<std::string> seeds = corpus();
    ASSERT_GE(seeds.size(), 7u);
    std::mt19937 rng(19);
    for (const std::string &seed : seeds) {
        ASSERT_NO_FATAL_FAILURE(same(seed));
        for (int m = 0; m < 3000; ++m) {
            // Starts from the seed again each time, so the input stays one to four edits away from
            // it instead of drifting into noise.
            std::string input = mutate(seed, rng);
            // Now and then another interface, or a process that has fetched nothing yet.
            if (!input.empty() && rng() % 8 == 0) input[0] = static_cast<char>(rng() % 256);
            ASSERT_NO_FATAL_FAILURE(same(input));
        }
    }
}

TEST_F(ParserDiffTest, RandomListTexts) {
    std::mt19937 rng(20);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const size_t len = rng() % 24;
        for (size_t i = 0; i < len; ++i) text += LIST_CHARS[rng() % (sizeof LIST_CHARS - 1)];
        std::string a, b;
        parser_diff::observeList<reference::Parser>(text, a);
        parser_diff::observeList<Parser>(text, b);
        ASSERT_EQ(b, a) << testing::PrintToString(text);
        ASSERT_EQ(tcl_normalize(text), reference::tcl_normalize(text)) << testing::PrintToString(text);
        // The same text as a whole reply and as the rows of one.
        for (const std::string &reply : {text, "0 {" + text + "}\n", "0 " + text}) {
            // Put together as the fuzz target reads its input: selector byte, layout fields, NUL,
            // reply. The modulus 11 covers that target's table of eleven interfaces. The NUL is a
            // string of its own because a C literal would end at it.
            std::string input = std::string(1, static_cast<char>(rng() % 11)) + "id name size,a size,b" +
                                std::string(1, '\0') + reply;
            ASSERT_NO_FATAL_FAILURE(same(input));
        }
    }
}

// ---- A volume listing in the array's getvv layout ----

std::string volumeLayout() {
    std::string f = "getvv";
    for (const QorField<QorVVType> &field : VV_FIELDS) {
        f += " ";
        f += field.name;
    }
    // The three statistic lists and three logical-disk lists stand among the fields.
    f += " sadmstat sdatastat susrstat lddata_user lddata_snp lddata_adm";
    // The sstat members follow the list names because a statistic list declared after them stays a
    // plain attribute, as VolumeStatsAndLddata in parser_test.cpp shows.
    for (const QorField<QorVVStatType> &m : VVSTAT_FIELDS) f += std::string(" sstat,") + m.name;
    std::string ld = "lddata";
    for (const QorField<QorLDDataType> &m : LDDATA_FIELDS) ld += std::string(" ") + m.name;
    return "{" + f + "} {" + ld + "}";
}

// Rows with the forms a reply holds: plain words, braced texts with blanks, escaped braces, empty
// items and lists, lists of one element or a few, and a row cut short now and then.
std::string volumeReply(int rows, std::mt19937 &rng) {
    const char *const words[] = {"7", "vvol-1", "{two words}", "{}", "a\\{b", "{x {y z}}", "-", "\\\\", "{ }"};
    std::string r = "0 {";
    for (int v = 0; v < rows; ++v) {
        std::string row;
        // About one row in 16 is cut to between 0 and 113 items. It then gets none of the six
        // lists either, as those are added just to rows with the full 114.
        const size_t fields = rng() % 16 == 0 ? rng() % 114 : 114;
        for (size_t i = 0; i < fields; ++i) {
            row += (row.empty() ? "" : " ");
            // Two of three items are numbers that tell their own place: row 2, item 5 gives 2 *
            // 131 + 5 = 267. The item index stays below 131, so no such number repeats across rows
            // or columns, and a value shifted by one field shows up.
            row += rng() % 3 ? std::to_string(v * 131 + i) : words[rng() % (sizeof words / sizeof *words)];
        }
        if (fields == 114) {
            for (int list = 0; list < 6; ++list) {
                // Same order as in volumeLayout: three statistic lists of up to four values, then
                // three logical-disk lists of up to nine. A quarter are empty and a quarter hold
                // two values, so missing members are covered too.
                const size_t members = list < 3 ? 4 : 9;
                switch (rng() % 4) {
                case 0: row += " {}"; break;
                case 1: row += " {" + std::to_string(v) + " 2}"; break;
                default: {
                    std::string item;
                    for (size_t m = 0; m < members; ++m)
                        item += (m ? " " : "") + (rng() % 5 ? std::to_string(m + v) : std::string("{}"));
                    row += " {" + item + "}";
                }
                }
            }
        }
        r += (v ? " {" : "{") + row + "}";
    }
    return r + "}\n";
}

// Looks up each field of the table by name and stores it through the field's pointer to member. A
// failed lookup gives an empty string, so front() is not read from a vector that may be empty.
template <class P, class Rec, size_t N>
void fillByName(const P &p, int row, Rec &rec, const QorField<Rec> (&fields)[N]) {
    std::vector<std::string> values;
    for (const QorField<Rec> &f : fields)
        rec.*f.member = p.getAttributeValue(row, f.name, values) ? values.front() : std::string();
}

template <class P, class Rec, size_t N>
void fillAllByName(const P &p, int row, const char *array, std::vector<Rec> &out, const QorField<Rec> (&fields)[N]) {
    std::vector<std::map<std::string, std::string>> maps;
    p.getArrayValue(row, array, maps);
    for (const auto &m : maps) {
        Rec rec;
        for (const QorField<Rec> &f : fields) {
            auto it = m.find(f.name);
            rec.*f.member = it == m.end() ? std::string() : it->second;
        }
        out.push_back(rec);
    }
}

template <class Rec, size_t N>
std::string text(const Rec &rec, const QorField<Rec> (&fields)[N]) {
    std::string out;
    for (const QorField<Rec> &f : fields) out += std::string(f.name) + "=" + rec.*f.member + ";";
    return out;
}

// The parentheses keep record borders visible: two records with one field read (a=1;)(a=2;), so a
// lost or split record changes the text.
template <class Rec, size_t N>
std::string text(const std::vector<Rec> &list, const QorField<Rec> (&fields)[N]) {
    std::string out;
    for (const Rec &rec : list) out += "(" + text(rec, fields) + ")";
    return out;
}

std::string text(const QorVVType &vv) {
    return text(vv, VV_FIELDS) + text(vv.sadmstat, VVSTAT_FIELDS) + text(vv.sdatastat, VVSTAT_FIELDS) +
           text(vv.susrstat, VVSTAT_FIELDS) + text(vv.lddata_user, LDDATA_FIELDS) +
           text(vv.lddata_snp, LDDATA_FIELDS) + text(vv.lddata_adm, LDDATA_FIELDS);
}

TEST_F(ParserDiffTest, VolumeListingRowsAndRecords) {
    std::string error;
    const std::string layout = volumeLayout();
    ASSERT_TRUE(Parser::getQorInterface("getvv", layout, error)) << error;
    ASSERT_TRUE(reference::Parser::getQorInterface("getvv", layout, error)) << error;
    std::vector<std::string> keys;
    for (const QorField<QorVVType> &f : VV_FIELDS) keys.push_back(f.name);
    for (const char *k : {"sadmstat", "sdatastat", "susrstat", "lddata_user", "lddata_snp", "lddata_adm"})
        keys.push_back(k);
    std::mt19937 rng(21);
    for (int round = 0; round < 4; ++round) {
        const std::string reply = volumeReply(round == 0 ? 2000 : 50, rng);
        reference::Parser old;
        Parser now;
        const bool oldOk = old.parse("getvv", reply, error);
        // Both parses write to the same error string, so the reference's text is saved before the
        // comparison below uses the second one.
        const std::string oldError = error;
        ASSERT_EQ(now.parse("getvv", reply, error), oldOk);
        ASSERT_EQ(error, oldError);
        // Equal results would also come from two failures, and the row comparisons would then run
        // over nothing.
        ASSERT_TRUE(oldOk) << error;
        std::string a, b;
        parser_diff::observeRows(old, keys, a);
        parser_diff::observeRows(now, keys, b);
        ASSERT_EQ(b, a);
        std::vector<QorVVType> vvs;
        qortcl_vv_records(now, vvs);
        // The records come from the new parser, the expected ones from the reference parser field
        // by field. The count is checked first because the loop below indexes vvs by the
        // reference's row numbers.
        ASSERT_EQ(static_cast<int>(vvs.size()), old.getCount());
        for (int row = 0; row < old.getCount(); ++row) {
            QorVVType vv;
            fillByName(old, row, vv, VV_FIELDS);
            fillAllByName(old, row, "sadmstat", vv.sadmstat, VVSTAT_FIELDS);
            fillAllByName(old, row, "sdatastat", vv.sdatastat, VVSTAT_FIELDS);
            fillAllByName(old, row, "susrstat", vv.susrstat, VVSTAT_FIELDS);
            fillAllByName(old, row, "lddata_user", vv.lddata_user, LDDATA_FIELDS);
            fillAllByName(old, row, "lddata_snp", vv.lddata_snp, LDDATA_FIELDS);
            fillAllByName(old, row, "lddata_adm", vv.lddata_adm, LDDATA_FIELDS);
            ASSERT_EQ(text(vvs[row]), text(vv)) << "row " << row;
        }
    }
}

// The reply framer against the per-character scan it replaced, on texts read in pieces.
struct CharFramer {
    BraceScanState state;
    bool started = false;
    size_t end = 0;
    bool scan(const std::string &text, size_t from) {
        bool done = false;
        // The reply ends at the first character at depth 0 once a counted brace has opened, or at
        // a newline at depth 0 before that: "1 busy\n" ends at index 6. Returning false stops the
        // scan, so later characters cannot overwrite the result.
        scan_braces_from(state, text, from, [&](size_t i, char c, bool counted, long depth) {
            if (c == '{' && counted) started = true;
            done = depth == 0 && (started || c == '\n');
            if (done) end = i;
            return !done;
        });
        return done;
    }
};

TEST(ReplyFramingDiffTest, SameEndAsThePerCharacterScan) {
    std::mt19937 rng(22);
    const char chars[] = "{}\\ a0\n\r";
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const size_t len = rng() % (n % 100 == 0 ? 4000 : 60);
        for (size_t i = 0; i < len; ++i) text += rng() % 3 ? 'x' : chars[rng() % (sizeof chars - 1)];
        ReplyFramer fast;
        CharFramer slow;
        std::string a, b;
        bool doneA = false, doneB = false;
        // The loop stops as soon as either framer reports an end, so one that finishes earlier
        // than the other fails the comparison of doneA and doneB. Each scan starts at the length
        // before the append and is given just the new piece.
        for (size_t pos = 0; pos < text.size() && !doneA && !doneB;) {
            const size_t piece = std::min(text.size() - pos, static_cast<size_t>(1 + rng() % 40));
            const size_t from = a.size();
            a.append(text, pos, piece);
            b.append(text, pos, piece);
            doneA = fast.scan(a, from);
            doneB = slow.scan(b, from);
            pos += piece;
        }
        ASSERT_EQ(doneA, doneB) << testing::PrintToString(text);
        if (doneA) {
            ASSERT_EQ(fast.end(), slow.end) << testing::PrintToString(text);
        }
    }
}

}  // namespace
