/*
 * Keeps the tables of command and seed handlers and does the simulator's text work: cutting lines
 * into words, quoting values back into lists and wrapping lists into replies. Seed text goes
 * through sim_load_seed, which turns each line that is neither blank nor a comment into a record
 * and hands it to the handler registered under its keyword, so handlers must be registered before
 * a seed is loaded. Replies go the other way, from rows through the layout of their interface to
 * one braced list. The two tables have no lock, so registration must be over before several
 * threads look things up.
 */
#include <ctime>
#include <mutex>

#include "sim_family.h"

namespace {

// Built on the first call, so a registration made while another source file's statics are being
// initialised still finds a constructed table.
std::map<std::string, SimCommandHandler> &commands() {
    static std::map<std::string, SimCommandHandler> table;
    return table;
}

std::map<std::string, SimSeedHandler> &seeds() {
    static std::map<std::string, SimSeedHandler> table;
    return table;
}

// The characters that keep a value from standing as a list item unbraced.
struct SpecialChars {
    bool special[256] = {};
    SpecialChars() {
        for (unsigned char c : std::string(" \t\n\r{}\\\"[];$")) special[c] = true;
    }
};

// True for an empty value too, so callers deal with empty first: an unquoted empty value would
// vanish from a list.
bool plain_word(const std::string &value) {
    static const SpecialChars chars;
    for (char c : value)
        if (chars.special[static_cast<unsigned char>(c)]) return false;
    return true;
}

// Our own scanner, not the client's: a stand-in that shares the client's code cannot catch its faults.
bool balanced(const std::string &text) {
    // `run` counts the backslashes just before a character; an odd run escapes it. So "a\{b" is
    // balanced, its brace being escaped.
    int depth = 0, run = 0;
    for (char c : text) {
        if (c == '\\') {
            ++run;
            continue;
        }
        if (run % 2 == 0) {
            if (c == '{') ++depth;
            // Fails at once when a closing brace comes first: "}{" has equal counts but cannot
            // stand inside braces.
            if (c == '}' && --depth < 0) return false;
        }
        run = 0;
    }
    // A trailing odd backslash also fails, since it would escape the brace a caller puts after the
    // text.
    return depth == 0 && run % 2 == 0;
}

// An array member: parseToArray splits at every blank and closes a braced value at the first
// word ending in "}", so a member value is braced only when it holds blanks.
std::string member_word(const std::string &value) {
    if (value.empty()) return "{}";
    if (value.find(' ') != std::string::npos) return "{" + value + "}";
    return value;
}

// The members of one array element, every one of them a word ("{}" when empty): the client
// tells a "getsys" node item from the groups after it by its number of words.
std::string element_words(const std::vector<std::string> &values) {
    // Joins with single blanks: the values a, empty and "b c" give `a {} {b c}`, still three
    // words.
    std::string item;
    for (const std::string &v : values) item += (item.empty() ? "" : " ") + member_word(v);
    return item;
}

}  // namespace

std::string sim_member(const std::string &value) { return member_word(value); }

void sim_register_command(const std::string &verb, SimCommandHandler handler) { commands()[verb] = handler; }

// The pointer leads into the map, whose nodes do not move, so it outlives later registrations of
// other verbs.
const SimCommandHandler *sim_find_command(const std::string &verb) {
    auto it = commands().find(verb);
    return it == commands().end() ? nullptr : &it->second;
}

void sim_register_seed(const std::string &keyword, SimSeedHandler handler) { seeds()[keyword] = handler; }

// The first of several equal keys wins; all() returns every one in the order written.
std::string SimSeedRecord::get(const std::string &key, const std::string &fallback) const {
    for (const auto &kv : attrs)
        if (kv.first == key) return kv.second;
    return fallback;
}

// Skipped keys are passed over before the check against `allowed`. A repeated key keeps its last
// value, and on failure `out` still holds the fields copied before the unknown one.
bool sim_seed_fields(const SimSeedRecord &record, const std::set<std::string> &allowed,
                     const std::set<std::string> &skip, SimFields &out, std::string &error) {
    for (const auto &kv : record.attrs) {
        if (skip.count(kv.first)) continue;
        if (!allowed.count(kv.first)) {
            error = "unknown " + record.keyword + " field \"" + kv.first + "\"";
            return false;
        }
        out[kv.first] = kv.second;
    }
    return true;
}

std::vector<std::string> SimSeedRecord::all(const std::string &key) const {
    std::vector<std::string> out;
    for (const auto &kv : attrs)
        if (kv.first == key) out.push_back(kv.second);
    return out;
}

// Splits at blanks outside braces. A brace counts in mid-word too, so `name={a b}` is one word; a
// group left open takes the rest of the text.
std::vector<std::string> sim_split(const std::string &list, bool strip_braces) {
    std::vector<std::string> out;
    size_t i = 0;
    const size_t n = list.size();
    while (i < n) {
        while (i < n && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r')) ++i;
        if (i >= n) break;
        size_t start = i;
        int depth = 0, run = 0;
        for (; i < n; ++i) {
            char c = list[i];
            if (c == '\\') {
                ++run;
                continue;
            }
            if (run % 2 == 0) {
                if (c == '{') ++depth;
                // A surplus closing brace is an ordinary character here; going below zero would
                // keep later blanks from ending the word.
                if (c == '}' && depth > 0) --depth;
            }
            run = 0;
            if (depth == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) break;
        }
        std::string word = list.substr(start, i - start);
        // The outer braces go only when they belong together: in `{a}{b}` the inside is `a}{b`,
        // which is not balanced, so the word stays as it is.
        if (strip_braces && word.size() >= 2 && word.front() == '{' && word.back() == '}' &&
            balanced(word.substr(1, word.size() - 2)))
            word = word.substr(1, word.size() - 2);
        out.push_back(word);
    }
    return out;
}

std::string sim_word(const std::string &value) {
    if (value.empty()) return "{}";
    if (plain_word(value)) return value;
    // Inside braces the text stands unescaped, which works only when its own braces pair up.
    // Otherwise each brace and backslash gets a backslash: `}x` becomes `{\}x}`.
    if (balanced(value)) return "{" + value + "}";
    std::string escaped;
    for (char c : value) {
        if (c == '{' || c == '}' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return "{" + escaped + "}";
}

// Gives the same text as sim_word, but a plain value is appended without building a temporary
// string.
void sim_append_word(std::string &out, const std::string &value) {
    if (!value.empty() && plain_word(value)) out += value;
    else out += sim_word(value);
}

std::string sim_time_text(long secs) {
    std::time_t t = static_cast<std::time_t>(secs);
    struct tm tm;
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string sim_element(const std::vector<std::string> &values) { return element_words(values); }

// Takes ASCII digits only, no sign or blank. A suitable max_len lets the caller convert the text
// without overflow.
bool sim_digits(const std::string &text, size_t max_len) {
    if (text.empty() || text.size() > max_len) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The payload is put in as it is, so its braces must already be balanced.
std::string sim_ok(const std::string &payload) { return "0 {" + payload + "}\n"; }

std::string sim_error(const std::string &message) {
    std::string word = sim_word(message);
    // sim_word returns "{}" for an empty message, so front() has a character to read. A plain word
    // comes back bare and gets its braces here: `denied` becomes `1 {denied}`.
    if (word.front() != '{') word = "{" + word + "}";
    return "1 " + word + "\n";
}

// Fields without a comma become one word each; neighbouring fields "array,member" share a group.
// With the layout name, "d,a", "d,b", size, a row may read `{x {1 2} 5}`. An unknown interface
// gives an empty string.
std::string sim_rows(const std::string &iface, const std::vector<SimRow> &rows) {
    const SimLayout *layout = sim_find_layout(iface);
    if (!layout) return std::string();
    std::string payload;
    for (const SimRow &row : rows) {
        std::string items;
        auto append = [&items](const std::string &item) {
            if (!items.empty()) items += ' ';
            items += item;
        };
        const std::vector<std::string> &f = layout->fields;
        // The header does not advance `i`: a plain field moves it by one, an array by its whole
        // run of members.
        for (size_t i = 0; i < f.size();) {
            size_t comma = f[i].find(',');
            if (comma == std::string::npos) {
                auto it = row.values.find(f[i]);
                append(sim_word(it == row.values.end() ? std::string() : it->second));
                ++i;
                continue;
            }
            std::string array = f[i].substr(0, comma);
            std::vector<std::string> members;
            // The comma is part of the comparison, so array "dev" does not swallow the members of
            // "device".
            for (; i < f.size() && f[i].compare(0, array.size() + 1, array + ",") == 0; ++i)
                members.push_back(f[i].substr(array.size() + 1));
            auto el = row.elements.find(array);
            // Elements given as such win over "array,member" values, and each becomes a group of
            // its own.
            if (el != row.elements.end() && !el->second.empty()) {
                for (const auto &element : el->second) {
                    std::vector<std::string> words;
                    for (const std::string &m : members) {
                        auto v = element.find(m);
                        words.push_back(v == element.end() ? std::string() : v->second);
                    }
                    append("{" + element_words(words) + "}");
                }
                continue;
            }
            std::vector<std::string> words;
            // With no member set the array is a bare "{}", not a group of empty words: two missing
            // members give `{}` rather than `{{} {}}`.
            bool any = false;
            for (const std::string &m : members) {
                auto v = row.values.find(array + "," + m);
                if (v != row.values.end() && !v->second.empty()) any = true;
                words.push_back(v == row.values.end() ? std::string() : v->second);
            }
            append(any ? "{" + element_words(words) + "}" : "{}");
        }
        if (!payload.empty()) payload += ' ';
        payload += "{" + items + "}";
    }
    return payload;
}

// An empty domain or "-" means the object belongs to none, so every user sees it.
bool sim_user_sees_domain(const SimUser &user, const std::string &domain) {
    if (domain.empty() || domain == "-") return true;
    for (const SimUserDomain &d : user.domains)
        if (d.name == "all" || d.name == domain) return true;
    return false;
}

bool sim_parse_record(const std::string &line, SimSeedRecord &record, std::string &error) {
    // Braces are kept at this point, because a value's braces are taken off only after the key has
    // been cut away.
    std::vector<std::string> words = sim_split(line, false);
    record.keyword = words.empty() ? std::string() : words[0];
    record.attrs.clear();
    for (size_t i = 1; i < words.size(); ++i) {
        size_t eq = words[i].find('=');
        // The first "=" separates, so a value may contain more of them; a word starting with "="
        // has no key and is refused.
        if (eq == std::string::npos || eq == 0) {
            error = "expected key=value, got \"" + words[i] + "\"";
            return false;
        }
        std::string value = words[i].substr(eq + 1);
        if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
        record.attrs.emplace_back(words[i].substr(0, eq), value);
        // A script step's change is a record of its own: the rest of the line, as written.
        if (record.keyword == "script" && i == 1 && words[i].compare(0, 6, "after=") == 0) {
            // The words have lost their positions, so the place is looked up again in the line.
            // `script after=500 set x=1` yields change "set x=1", with its blanks and braces
            // untouched; no text after the time gives an empty change.
            size_t at = line.find(words[i]) + words[i].size();
            size_t from = line.find_first_not_of(" \t", at);
            size_t to = line.find_last_not_of(" \t\r");
            record.attrs.emplace_back("change", from == std::string::npos ? "" : line.substr(from, to + 1 - from));
            break;
        }
    }
    return true;
}

// Stops at the first bad line; what earlier lines put into the model stays there. Blank and
// comment lines are counted too, so the number in the error fits the text as written.
bool sim_load_seed(SimModel &model, const std::string &text, std::string &error) {
    int lineno = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineno;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        SimSeedRecord record;
        record.line = lineno;
        std::string why;
        if (!sim_parse_record(line, record, why) || !sim_seed_record(model, record, why)) {
            error = "seed line " + std::to_string(lineno) + ": " + why;
            return false;
        }
    }
    return true;
}

// The handler's own error text is passed up unchanged; sim_load_seed puts the line number in
// front.
bool sim_seed_record(SimModel &model, const SimSeedRecord &record, std::string &error) {
    auto it = seeds().find(record.keyword);
    if (it == seeds().end()) {
        error = "unknown record \"" + record.keyword + "\"";
        return false;
    }
    return it->second(model, record, error);
}
