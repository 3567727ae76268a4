#include "parser/parser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "log.h"
#include "parser/brace_scan.h"
#include "qortcl_log.h"

using std::string;
using std::string_view;
using std::vector;

std::map<string, Parser::CachedLayout> Parser::gQorIfaceMap;
std::mutex Parser::gQorIfaceMutex;

namespace {

// Process-wide state derived from the layouts; guarded by Parser::gQorIfaceMutex.
const char *const PRE_DETERMINED_IFACES[] = {
    "getalerttop", "getalert", "getaocfg", "getcpg", "getcpgalert", "getcpgrow", "getdomain",
    "geteventlog", "geteventlogtop", "gethost", "getld", "getlogwait", "getnet", "getnetIP",
    "getpd", "getport", "getset", "getspace", "getsys", "gettask", "gettemplate",
    "getunsharedmap", "getuser", "getuserconn", "getversion", "getvlun", "getvv", "getvvcpg",
    "getvvmap", "lddata"};

bool firstRun = true;
// Saved array definitions (SAVED rules), by "<iface>/<array>".
std::map<string, QORElement> gSavedDefs;
// Words of the first element of each REPEATED array, by interface.
std::map<string, long> gRepeatedSize;

const char WRONG_FORMAT[] = "Wrong format of tcl list";
const char MISSING_BRACES[] = "Wrong format of tcl list, missing start or end braces";
const char NOT_DEFINED[] = "Wrong format of tcl list, interface is not defined";

bool isPreloaded(string_view name) {
    for (const char *p : PRE_DETERMINED_IFACES)
        if (name == p) return true;
    return false;
}

bool startsWith(string_view s, string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(string_view s, string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool emptyText(string_view s) {
    while (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
    return s.find_first_not_of(' ') == string_view::npos;
}

// True when the text is one brace group: its first "{" is closed by its last character. Only
// then is an outer pair taken away, so that "{a} {b}" keeps both of its groups.
bool isOneGroup(string_view s) {
    if (s.size() < 2 || s.front() != '{' || s.back() != '}') return false;
    long depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        switch (brace_scan_class(s[i])) {
        case SCAN_OPEN: ++depth; break;
        case SCAN_CLOSE:
            if (--depth == 0) return i == s.size() - 1;
            break;
        case SCAN_ESCAPE: i += brace_escape_width(s, i) - 1; break;
        default: break;
        }
    }
    return false;
}

// The items of a list: words at depth 0 and brace groups (with what stands before them).
template <class Out>
void splitList(string_view s, Out &&emit) {
    if (isOneGroup(s)) s = s.substr(1, s.size() - 2);
    size_t start = 0;
    long depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        switch (brace_scan_class(s[i])) {
        case SCAN_OPEN: ++depth; break;
        case SCAN_CLOSE:
            if (--depth == 0) {
                emit(s.substr(start, i + 1 - start));
                start = i + 1;
            }
            break;
        case SCAN_BLANK:
            if (depth == 0) {
                if (i > start) emit(s.substr(start, i - start));
                start = i + 1;
            }
            break;
        case SCAN_ESCAPE: i += brace_escape_width(s, i) - 1; break;
        default: break;
        }
    }
    if (start < s.size()) emit(s.substr(start));
}

// Attribute value of one item: braces of a braced item removed, an empty item empty.
string_view attributeValue(string_view item) {
    if (emptyText(item)) return string_view();
    if (item.size() >= 2 && item.front() == '{' && item.back() == '}')
        return item.substr(1, item.size() - 2);
    return item;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reply rules: what some interfaces need on top of the layouts that the server publishes. One row
// per rule, looked up by interface; the parser's code names no interface.
// ---------------------------------------------------------------------------------------------
enum ReplyRuleKind {
    DROP,              // `subject`: a layout field that the reply leaves out ("name," a whole group)
    TYPED_ITEMS,       // `subject`: an array's first field; each element begins with a "type" member
    SAVED,             // `subject`: an array whose first layout is kept and offered to every parse
    CHOSEN_BY_PREFIX,  // `subject`: a SAVED array; an array item beginning with its name is read with it
    REPEATED,          // `subject`: a SAVED array; a later item as long as its first element is one more
    ON_FIELDS,         // `subject`: an array whose layout goes onto the earlier fields `fields` instead
    ON_OTHER_FIELDS,   // `subject`: an array whose layout goes onto every earlier field of another name
    NESTED_ON_FIELDS,  // `subject`: an array with which the earlier `fields` become arrays of `layout`
    ENTRY_LISTS,       // each array item is a list of entries, one element per entry
    NORMALIZED,        // attribute values are Tcl words, normalised for the key-value decoder
    BUILT_IN,          // `fields`: the whole layout (the server publishes none)
};

struct ReplyRule {
    const char *iface;
    ReplyRuleKind kind;
    const char *subject;
    const char *fields;  // blank-separated
    const char *layout;
};

namespace {

const ReplyRule REPLY_RULES[] = {
    // A host's paths: typed items, FC or iSCSI by the item's first word.
    {"gethost", DROP, "pstart", nullptr, nullptr},
    {"gethost", DROP, "type", nullptr, nullptr},
    {"gethost", TYPED_ITEMS, "fc,wwn", nullptr, nullptr},
    {"gethost", TYPED_ITEMS, "iscsi,iscsi_name", nullptr, nullptr},
    {"gethost", SAVED, "fc", nullptr, nullptr},
    {"gethost", SAVED, "iscsi", nullptr, nullptr},
    {"gethost", CHOSEN_BY_PREFIX, "fc", nullptr, nullptr},
    {"gethost", CHOSEN_BY_PREFIX, "iscsi", nullptr, nullptr},
    // The system's controller nodes: further nodes follow the first one.
    {"getsys", DROP, "node0", nullptr, nullptr},
    {"getsys", SAVED, "node", nullptr, nullptr},
    {"getsys", REPEATED, "node", nullptr, nullptr},
    {"getrcopy", DROP, "groupdata", nullptr, nullptr},
    {"getvvcpg", DROP, "vvcpglist", nullptr, nullptr},
    {"gettemplate", DROP, "prop", nullptr, nullptr},
    {"getscsi3rsv", DROP, "reginfo", nullptr, nullptr},
    {"getalert", DROP, "catkey", nullptr, nullptr},
    {"getalert", DROP, "els", nullptr, nullptr},
    {"getport", DROP, "vportl,", nullptr, nullptr},
    // A volume's space states share one layout; its logical-disk lists are "lddata" rows.
    {"getvv", ON_FIELDS, "sstat", "sadmstat sdatastat susrstat", nullptr},
    {"getvv", NESTED_ON_FIELDS, "sstat", "lddata_user lddata_snp lddata_adm", "lddata"},
    {"getvvmap", ON_FIELDS, "map", "sa sd usr new_sa new_sd new_usr", nullptr},
    {"getvvmap", ENTRY_LISTS, nullptr, nullptr, nullptr},
    {"gettypesxlat", ON_OTHER_FIELDS, "type", nullptr, nullptr},
    {"getdate", BUILT_IN, nullptr, "node date", nullptr},
    {"getkeyvalues", BUILT_IN, nullptr, "key value", nullptr},
    {"getkeyvalues", NORMALIZED, nullptr, nullptr, nullptr},
};

// The rules of one interface, in table order.
vector<const ReplyRule *> rulesOf(const string &iface) {
    vector<const ReplyRule *> out;
    for (const ReplyRule &r : REPLY_RULES)
        if (iface == r.iface) out.push_back(&r);
    return out;
}

const ReplyRule *findRule(const vector<const ReplyRule *> &rules, ReplyRuleKind kind,
                          string_view subject = string_view()) {
    for (const ReplyRule *r : rules)
        if (r->kind == kind && (subject.empty() || (r->subject && subject == r->subject))) return r;
    return nullptr;
}

bool inWords(const char *words, string_view name) {
    string_view w(words ? words : "");
    while (!w.empty()) {
        size_t blank = w.find(' ');
        if (w.substr(0, blank) == name) return true;
        if (blank == string_view::npos) break;
        w.remove_prefix(blank + 1);
    }
    return false;
}

bool isDropped(const vector<const ReplyRule *> &rules, const string &f) {
    for (const ReplyRule *r : rules) {
        if (r->kind != DROP) continue;
        string_view d(r->subject);
        if (d.back() == ',' ? startsWith(f, d) : f == d) return true;
    }
    return false;
}

string prefixOf(const string &f) { return f.substr(0, f.find(',')); }

QORElement attributeDef(const string &name) {
    QORElement e;
    e.name = name;
    e.type = QORElement::ATTRIBUTE;
    return e;
}

QORElement renamed(const QORElement &src, const string &name) {
    QORElement e = src;
    e.name = name;
    return e;
}

// Rule for a finished array without a special placement: it takes the place of the first
// earlier definition of the same name, or goes at the end.
void placeArray(vector<QORElement> &defs, QORElement arr) {
    for (QORElement &d : defs)
        if (d.name == arr.name) { d = std::move(arr); return; }
    defs.push_back(std::move(arr));
}

}  // namespace

#define PLOG(level, ...)                                                                        \
    do {                                                                                        \
        if (log_enabled(level)) tlog_debug(level, __FILE__, __LINE__, __VA_ARGS__);             \
    } while (0)

bool escapeIsSpecial(const string &instr, size_t idx, const char *spcChars) {
    if (idx + 1 >= instr.size()) return true;
    return std::strchr(spcChars, instr[idx + 1]) != nullptr && instr[idx + 1] != '\0';
}

string tcl_normalize(const string &tcl_enc_str) {
    const string &w = tcl_enc_str;
    if (w.empty() || (w.front() == '{' && w.back() == '}')) return w;
    string text;
    const char *special;
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') {
        text = w.substr(1, w.size() - 2);
        special = "\"";
    } else {
        text = w;
        special = "\" []";
    }
    string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            if (escapeIsSpecial(text, i, special)) {
                if (i + 1 < text.size()) out += text[i + 1];
                ++i;
            } else {
                out += c;
            }
        } else if (c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

bool Parser::getStatus(const string &tcllist, string &message) {
    if (tcllist.empty()) return false;
    size_t blank = tcllist.find(' ');
    bool ok = tcllist.compare(0, blank, "0") == 0;
    size_t open = tcllist.find('{');
    size_t close = tcllist.rfind('}');
    if (open != string::npos && close != string::npos) {
        message = close > open ? tcllist.substr(open + 1, close - open - 1) : tcllist.substr(open + 1);
    } else if (tcllist.size() > 2) {
        message = tcllist.substr(2);
    } else {
        message.clear();
    }
    return ok;
}

bool Parser::isEmpty(const string &tclstr) { return emptyText(tclstr); }

// parseToList over a view: the items point into `text`.
static bool listItems(string_view text, vector<string_view> &items) {
    items.clear();
    if (emptyText(text)) return false;
    PLOG(QORAPI_LOG_FINEST, "Parser::parseToList:\n%s\n", string(text).c_str());
    splitList(text, [&](string_view item) { items.push_back(item); });
    return true;
}

bool Parser::parseToList(const string &tcllist, vector<string> &values) {
    values.clear();
    if (emptyText(tcllist)) return false;
    PLOG(QORAPI_LOG_FINEST, "Parser::parseToList:\n%s\n", tcllist.c_str());
    splitList(tcllist, [&](string_view item) { values.emplace_back(item); });
    return true;
}

bool Parser::parseToColumn(const string &tclstr, vector<string> &cols) {
    cols.clear();
    if (tclstr.empty()) return false;
    string t;
    if (tclstr.front() == '{' && tclstr.back() == '}') t = tclstr;
    else t = "{" + tclstr + "}";
    if (startsWith(t, "{}") || endsWith(t, "{}")) t = "{" + t + "}";
    PLOG(QORAPI_LOG_FINEST, "========== Parser::ParseToColumn\n%s\n===========\n", t.c_str());
    size_t start = 0;
    bool outside = false;
    BraceScanEnd end = scan_braces(t, [&](size_t i, char c, bool counted, long depth) {
        if (c == '{' && counted) {
            if (depth == 1) start = i;
        } else if (c == '}' && counted && depth >= 0) {
            if (depth == 0) cols.push_back(t.substr(start, i + 1 - start));
        } else if (depth <= 0 && c != ' ') {
            // Text outside every group: the payload is one row that came without its braces.
            outside = true;
            return false;
        }
        return true;
    });
    if (outside) cols.assign(1, "{" + t + "}");
    const long depth = outside ? 0 : end.depth;
    // A group left open is a cut or garbled reply, not a list without rows.
    if (depth != 0) {
        cols.clear();
        return false;
    }
    PLOG(QORAPI_LOG_FINEST, "Parser::ParseToColumn, Cols(%ld):\n", static_cast<long>(cols.size()));
    return true;
}

bool Parser::getFieldsOfQorInterface(const string &field_str, vector<string> &fields,
                                     string &error) {
    fields.clear();
    vector<string> items;
    if (!parseToList(field_str, items)) {
        error = "parseToList failed";
        PLOG(QORAPI_LOG_SEVERE, "%s\n", error.c_str());
        return false;
    }
    if (items.empty()) {
        error = "qorinterface has no field";
        PLOG(QORAPI_LOG_SEVERE, "%s\n", error.c_str());
        return false;
    }
    for (const string &item : items) {
        size_t b = item.find_first_not_of('{');
        if (b == string::npos) b = item.size();
        size_t e = item.find(' ', b);
        fields.push_back(item.substr(b, e == string::npos ? string::npos : e - b));
    }
    return true;
}

// What was derived from one interface's layout.
static void forgetDerivedLocked(const string &iface) {
    const string prefix = iface + "/";
    for (auto it = gSavedDefs.lower_bound(prefix); it != gSavedDefs.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
        it = gSavedDefs.erase(it);
    gRepeatedSize.erase(iface);
}

void Parser::storeQorInterface(const string &iface, vector<string> fields) {
    std::lock_guard<std::mutex> lock(gQorIfaceMutex);
    CachedLayout &entry = gQorIfaceMap[iface];
    if (entry.current) return;
    if (entry.fields != fields) forgetDerivedLocked(iface);
    entry.fields = std::move(fields);
    entry.current = true;
}

void Parser::forgetQorInterface(const string &iface) {
    std::lock_guard<std::mutex> lock(gQorIfaceMutex);
    auto it = gQorIfaceMap.find(iface);
    if (it != gQorIfaceMap.end()) it->second.current = false;
}

bool Parser::isQorIfaceInit(const string &iface) {
    std::lock_guard<std::mutex> lock(gQorIfaceMutex);
    auto it = gQorIfaceMap.find(iface);
    return it != gQorIfaceMap.end() && it->second.current;
}

void Parser::resetQorInterface() {
    std::lock_guard<std::mutex> lock(gQorIfaceMutex);
    for (auto &entry : gQorIfaceMap) entry.second.current = false;
    firstRun = true;
}

void Parser::clearQorInterface() {
    std::lock_guard<std::mutex> lock(gQorIfaceMutex);
    gQorIfaceMap.clear();
    firstRun = true;
    gSavedDefs.clear();
    gRepeatedSize.clear();
}

bool Parser::getQorInterface(const string &iface, const string &qorifacelist, string &error) {
    error.clear();
    if (iface.empty()) return false;
    if (isQorIfaceInit(iface)) return true;
    if (emptyText(qorifacelist)) {
        error = "qorinterface is empty";
        PLOG(QORAPI_LOG_SEVERE, "%s\n", error.c_str());
        return false;
    }
    vector<string> entries;
    if (!parseToColumn(qorifacelist, entries)) {
        error = WRONG_FORMAT;
        PLOG(QORAPI_LOG_SEVERE, "%s\n", error.c_str());
        return false;
    }
    bool first;
    {
        std::lock_guard<std::mutex> lock(gQorIfaceMutex);
        first = firstRun;
    }
    bool found = false;
    for (const string &entry : entries) {
        // entry: "{<name> <fields>}"
        string body = entry.substr(1, entry.size() >= 2 ? entry.size() - 2 : 0);
        size_t blank = body.find(' ');
        string name = body.substr(0, blank);
        string fieldText = blank == string::npos ? string() : body.substr(blank + 1);
        size_t ind = name.find("Ind");
        if (ind != string::npos) name.erase(ind, 3);

        bool wanted = name == iface && !found;
        bool preload = first && isPreloaded(name);
        if (!wanted && !preload) continue;
        vector<string> fields;
        string reason;
        if (!getFieldsOfQorInterface(fieldText, fields, reason)) {
            if (name == iface) {
                error = reason;
                PLOG(QORAPI_LOG_SEVERE, "getFieldsOfQorInterface failed for iface: %s\n",
                     iface.c_str());
                return false;
            }
            // One unusable entry costs only its own interface, fetched again when asked for.
            PLOG(QORAPI_LOG_SEVERE, "getFieldsOfQorInterface failed for iface: %s\n",
                 name.c_str());
            continue;
        }
        storeQorInterface(name, std::move(fields));
        if (name == iface) {
            found = true;
            if (!first) return true;
        }
    }
    std::lock_guard<std::mutex> lock(gQorIfaceMutex);
    firstRun = false;
    // A server that no longer lists the interface: its stale layout goes, so that a query says
    // it cannot read the reply rather than read it with what another server published.
    auto stale = gQorIfaceMap.find(iface);
    if (!found && stale != gQorIfaceMap.end() && !stale->second.current) {
        forgetDerivedLocked(iface);
        gQorIfaceMap.erase(stale);
    }
    return true;
}

bool Parser::getIfaceDef(const string &iface, vector<QORElement> &defs, size_t *droppedItems) {
    const vector<const ReplyRule *> rules = rulesOf(iface);
    vector<string> fields;
    {
        std::lock_guard<std::mutex> lock(gQorIfaceMutex);
        auto it = gQorIfaceMap.find(iface);
        if (it != gQorIfaceMap.end()) fields = it->second.fields;
    }
    size_t dropped = 0;
    string lastDropped;
    size_t i = 0;
    while (i < fields.size()) {
        const string &f = fields[i];
        if (isDropped(rules, f)) {
            // Fields of one dropped group stand for one reply item.
            string p = prefixOf(f);
            if (f.find(',') == string::npos || p != lastDropped) ++dropped;
            lastDropped = f.find(',') == string::npos ? string() : p;
            ++i;
            continue;
        }
        lastDropped.clear();
        size_t comma = f.find(',');
        if (comma == string::npos) {
            defs.push_back(attributeDef(f));
            ++i;
            continue;
        }
        QORElement arr;
        arr.name = f.substr(0, comma);
        arr.type = QORElement::ARRAY;
        if (findRule(rules, TYPED_ITEMS, f)) arr.list.push_back(attributeDef("type"));
        arr.list.push_back(attributeDef(f.substr(comma + 1)));
        size_t j = i + 1;
        for (; j < fields.size(); ++j) {
            const string &g = fields[j];
            size_t c = g.find(',');
            if (g.compare(0, c, arr.name) != 0 || (c == string::npos && g.size() != arr.name.size()))
                break;
            arr.list.push_back(attributeDef(c == string::npos ? g : g.substr(c + 1)));
        }
        i = j;

        if (findRule(rules, SAVED, arr.name)) {
            std::unique_lock<std::mutex> lock(gQorIfaceMutex);
            if (gSavedDefs.emplace(iface + "/" + arr.name, arr).second) {
                lock.unlock();
                defs.push_back(std::move(arr));
                continue;
            }
        } else {
            bool placed = false;
            vector<QORElement> nested;
            bool haveNested = false;
            for (const ReplyRule *r : rules) {
                if (!r->subject || arr.name != r->subject) continue;
                for (QORElement &d : defs) {
                    if (r->kind == ON_FIELDS && inWords(r->fields, d.name)) {
                        d = renamed(arr, d.name);
                    } else if (r->kind == ON_OTHER_FIELDS && d.name != arr.name) {
                        d = renamed(arr, d.name);
                    } else if (r->kind == NESTED_ON_FIELDS && inWords(r->fields, d.name)) {
                        if (!haveNested) {
                            getIfaceDef(r->layout, nested);
                            haveNested = true;
                        }
                        QORElement a;
                        a.name = d.name;
                        a.type = QORElement::ARRAY;
                        a.list = nested;
                        d = std::move(a);
                    }
                }
                placed = placed || r->kind == ON_FIELDS || r->kind == ON_OTHER_FIELDS ||
                         r->kind == NESTED_ON_FIELDS;
            }
            if (placed) continue;
        }
        placeArray(defs, std::move(arr));
    }
    if (droppedItems) *droppedItems = dropped;
    if (const ReplyRule *builtIn = findRule(rules, BUILT_IN)) {
        string_view w(builtIn->fields);
        while (!w.empty()) {
            size_t blank = w.find(' ');
            defs.push_back(attributeDef(string(w.substr(0, blank))));
            w.remove_prefix(blank == string_view::npos ? w.size() : blank + 1);
        }
        return true;
    }
    return !defs.empty();
}

inline uint32_t Parser::addValue(string_view value) {
    if (__builtin_expect(mText.size() + value.size() > UINT32_MAX || mValues.size() >= UINT32_MAX, 0)) {
        mTooLarge = true;
        value = string_view();
    }
    mText.append(value.data(), value.size());
    mValues.push_back(static_cast<uint32_t>(mText.size()));
    return static_cast<uint32_t>(mValues.size() - 1);
}

string_view Parser::valueAt(uint32_t index) const {
    const uint32_t begin = index == 0 ? 0 : mValues[index - 1];
    return string_view(mText).substr(begin, mValues[index] - begin);
}

void Parser::cleanupRows() {
    mCells.clear();
    mValues.clear();
    mRowStart.clear();
    mRowValue.clear();
    mText.clear();
    mTooLarge = false;
}

void Parser::cleanup() {
    mSerial = nextSerial();
    mDefs.clear();
    mAlternates.clear();
    mCells.clear();
    mValues.clear();
    mRowStart.clear();
    mRowValue.clear();
    mText.clear();
    mAttrDefs.clear();
    mWidth.clear();
    mArrayDefs.clear();
    mTooLarge = false;
}

// The saved array definitions of the interface, as they stand for this parse.
void Parser::addAlternateDefs(const string &iface) {
    std::lock_guard<std::mutex> lock(gQorIfaceMutex);
    for (const ReplyRule *r : mRules) {
        if (r->kind != SAVED) continue;
        auto it = gSavedDefs.find(iface + "/" + r->subject);
        if (it == gSavedDefs.end()) continue;
        mAlternates.emplace_back(r->subject, static_cast<uint32_t>(mDefs.size()));
        mDefs.push_back(it->second);
    }
}

uint32_t Parser::alternateDef(string_view array) const {
    for (const auto &a : mAlternates)
        if (a.first == array) return a.second;
    return NO_DEF;
}

bool Parser::parseToArray(string_view tcllist, uint32_t def) {
    string_view s(tcllist);
    if (emptyText(s) || s.size() < 2 || s.front() != '{' || s.back() != '}') return false;
    s = s.substr(1, s.size() - 2);
    if (!startsWith(s, "{}") && !endsWith(s, "{}") && isOneGroup(s)) s = s.substr(1, s.size() - 2);

    // An item may say by its first word which kind of element it is (a host's path).
    for (const ReplyRule *r : mRules) {
        if (r->kind != CHOSEN_BY_PREFIX || !startsWith(s, r->subject)) continue;
        uint32_t alt = alternateDef(r->subject);
        if (alt == NO_DEF) continue;
        def = alt;
        break;
    }
    const size_t members = mDefs[def].list.size();
    PLOG(QORAPI_LOG_FINEST, "Parser::parseToArray, array list (%ld) after = '%s'\n",
         static_cast<long>(members), string(s).c_str());

    size_t pos = 0, openAt = 0;
    bool usedUp = s.empty(), open = false;
    for (size_t m = 0; m < members; ++m) {
        string_view value;
        while (!usedUp) {
            size_t blank = s.find(' ', pos);
            if (blank == string_view::npos) {
                value = s.substr(open ? openAt : pos);
                // "{}" is an empty member at the end of the item as anywhere else.
                if (!open && value == "{}") value = string_view();
                usedUp = true;
                open = false;
                break;
            }
            string_view word = s.substr(pos, blank - pos);
            size_t wordAt = pos;
            pos = blank + 1;
            if (open) {
                if (s[blank - 1] == '}') {
                    value = s.substr(openAt, blank - openAt);
                    open = false;
                    break;
                }
            } else if (word.empty() || word.front() != '{') {
                value = word;
                break;
            } else if (word.back() == '}') {
                // A braced single word is its own value, braces kept as in the other braced
                // forms; only "{}" stands for an empty value.
                if (word != "{}") value = word;
                break;
            } else {
                open = true;
                openAt = wordAt;
            }
        }
        addValue(value);
    }
    mCells.push_back(def);
    return true;
}

bool Parser::matchRow(const string &iface, size_t defCount, const vector<string_view> &items,
                      size_t droppedItems) {
    size_t d = 0, it = 0;
    const bool lastIsArray = defCount > 0 && mDefs[defCount - 1].type == QORElement::ARRAY;
    const bool keyValues = findRule(mRules, NORMALIZED) != nullptr;
    const bool entryLists = findRule(mRules, ENTRY_LISTS) != nullptr;
    const ReplyRule *repeated = findRule(mRules, REPEATED);
    while (d < defCount && it < items.size()) {
        const uint32_t def = static_cast<uint32_t>(d);
        const string_view item = items[it];
        if (mDefs[d].type != QORElement::ARRAY) {
            if (keyValues) addValue(tcl_normalize(string(item)));
            else addValue(attributeValue(item));
            mCells.push_back(def);
            ++it;
            ++d;
            continue;
        }
        if (entryLists) {
            // Each item is a list of map entries, one element per entry.
            vector<string_view> entries;
            listItems(item, entries);
            for (string_view entry : entries) parseToArray(entry, def);
            ++it;
            ++d;
            continue;
        }
        uint32_t use = def;
        bool again = false;
        if (repeated) {
            vector<string_view> parts;
            if (!listItems(item, parts)) {
                ++it;
                ++d;
                continue;
            }
            const uint32_t alt = alternateDef(repeated->subject);
            std::lock_guard<std::mutex> lock(gQorIfaceMutex);
            auto size = gRepeatedSize.find(iface);
            if (mDefs[d].name == repeated->subject && size == gRepeatedSize.end()) {
                gRepeatedSize.emplace(iface, static_cast<long>(parts.size()));
            } else if (mDefs[d].name != repeated->subject && alt != NO_DEF && size != gRepeatedSize.end() &&
                       static_cast<long>(parts.size()) == size->second) {
                // Further elements follow the first one; the same definition is tried again
                // with the next item.
                use = alt;
                again = true;
            }
        }
        parseToArray(item, use);
        if (d == defCount - 1 && !again) {
            // The last definition, an array, takes every remaining item.
            for (size_t k = it + 1; k < items.size(); ++k) parseToArray(items[k], def);
            it = items.size();
        }
        ++it;
        if (!again) ++d;
    }
    // Items beyond the layout mean the layout no longer describes the reply: reading them by
    // position would shift fields into the wrong members. Dropped layout fields may carry
    // items of their own that are ignored.
    if (!lastIsArray && it < items.size() && items.size() - it > droppedItems) return false;
    return true;
}

// The status word alone: what getStatus gives without writing its message.
static bool statusIsZero(const string &r) {
    if (r.empty()) return false;
    return r.compare(0, r.find(' '), "0") == 0;
}

// One pass over the wrapped payload `t` finding rows and their items together, as parseToColumn
// and parseToList would one after the other. With `match`, every row is matched to the
// definitions as it closes; after a row that does not match, the pass only checks the rest.
Parser::RowScan Parser::readRows(string_view t, const string &iface, size_t defCount, size_t dropped,
                                 bool match) {
    RowScan out;
    vector<string_view> &items = mItems;
    items.clear();
    long depth = 0;
    size_t rowStart = 0, itemStart = 0;
    bool reserved = false;
    const size_t n = t.size();
    const char *p = t.data();
    for (size_t i = 0; i < n; ++i) {
        switch (brace_scan_class(p[i])) {
        case SCAN_PLAIN:
            if (depth == 0) {
                out.end = RowScan::OUTSIDE;
                return out;
            }
            i = brace_scan_next(t, i + 1) - 1;
            break;
        case SCAN_BLANK:
            if (depth == 1) {
                if (i > itemStart) items.push_back(t.substr(itemStart, i - itemStart));
                itemStart = i + 1;
            }
            break;
        case SCAN_OPEN:
            if (++depth == 1) {
                rowStart = i;
                itemStart = i + 1;
                items.clear();
            }
            break;
        case SCAN_CLOSE:
            --depth;
            if (depth == 1) {
                items.push_back(t.substr(itemStart, i + 1 - itemStart));
                itemStart = i + 1;
            } else if (depth == 0) {
                ++out.rows;
                if (itemStart < i) items.push_back(t.substr(itemStart, i - itemStart));
                const string_view row = t.substr(rowStart, i + 1 - rowStart);
                if (!match || out.mismatch || emptyText(row)) break;
                PLOG(QORAPI_LOG_FINEST, "Parser::parseToList:\n%s\n", string(row).c_str());
                mRowStart.push_back(static_cast<uint32_t>(mCells.size()));
                mRowValue.push_back(static_cast<uint32_t>(mValues.size()));
                if (!matchRow(iface, defCount, items, dropped)) {
                    out.mismatch = true;
                    out.mismatchItems = items.size();
                } else if (!reserved) {
                    // The first row tells how much the whole reply will need.
                    reserved = true;
                    const double scale = 1.05 * static_cast<double>(n) / static_cast<double>(i + 1);
                    mText.reserve(static_cast<size_t>(scale * static_cast<double>(mText.size())) + 64);
                    mValues.reserve(static_cast<size_t>(scale * static_cast<double>(mValues.size())) + 16);
                    mCells.reserve(static_cast<size_t>(scale * static_cast<double>(mCells.size())) + 16);
                    mRowStart.reserve(static_cast<size_t>(scale) + 1);
                    mRowValue.reserve(static_cast<size_t>(scale) + 1);
                }
            } else if (depth < 0) {
                out.end = RowScan::OUTSIDE;
                return out;
            }
            break;
        case SCAN_ESCAPE:
            if (depth == 0) {
                out.end = RowScan::OUTSIDE;
                return out;
            }
            i += brace_escape_width(t, i) - 1;
            break;
        }
    }
    out.end = depth == 0 ? RowScan::WHOLE : RowScan::OPEN;
    return out;
}

bool Parser::parse(const string &iface, const string &qortclResult, string &error) {
    cleanup();
    error.clear();
    const string &r = qortclResult;
    // The message is needed only for a refusal: a payload is not copied to be thrown away.
    if (!statusIsZero(r)) {
        getStatus(r, error);
        PLOG(QORAPI_LOG_SEVERE,
             "Parsing failed for [%s], error status returned from Brisen, tcllist = %s\n",
             iface.c_str(), r.c_str());
        return false;
    }
    if ((r.size() < 3 || r[2] != '{') && r.back() != '}') {
        error = MISSING_BRACES;
        PLOG(QORAPI_LOG_SEVERE, "Parsing tcl list failed, wrong format of tcl list\n");
        return false;
    }
    size_t last = r.rfind('}');
    string_view payload;
    if (r.size() > 3)
        payload = (last == string::npos || last < 3) ? string_view(r).substr(3)
                                                     : string_view(r).substr(3, last - 3);
    PLOG(QORAPI_LOG_FINEST, "========== Parser::Parse, iface = %s\n%s\n===========\n",
         iface.c_str(), string(payload).c_str());
    if (emptyText(payload)) {
        error = PARSER_EMPTY_TCLLIST;
        PLOG(QORAPI_LOG_FINEST, "Parsing tcl list failed, empty tcllist\n");
        return false;
    }
    // The payload as parseToColumn reads it: braced once, twice when it begins or ends with "{}".
    string wrapped;
    string_view t = payload;
    if (t.front() != '{' || t.back() != '}') {
        wrapped = "{" + string(t) + "}";
        t = wrapped;
    }
    if (startsWith(t, "{}") || endsWith(t, "{}")) {
        wrapped = "{" + string(t) + "}";
        t = wrapped;
    }
    PLOG(QORAPI_LOG_FINEST, "========== Parser::ParseToColumn\n%s\n===========\n", string(t).c_str());

    mRules = rulesOf(iface);
    // A layout expansion that saves array definitions, or a rule that learns from rows, changes
    // process-wide state: such replies are checked whole before anything is expanded or matched,
    // as are all replies while every step is logged.
    const bool checkFirst = findRule(mRules, SAVED) || findRule(mRules, REPEATED) ||
                            log_enabled(QORAPI_LOG_FINEST);
    RowScan scan;
    if (checkFirst) {
        scan = readRows(t, iface, 0, 0, false);
        if (scan.end == RowScan::OPEN) {
            error = WRONG_FORMAT;
            PLOG(QORAPI_LOG_SEVERE, "Parsing tcl list failed, wrong format of tcl list\n");
            return false;
        }
        PLOG(QORAPI_LOG_FINEST, "Parser::ParseToColumn, Cols(%ld):\n",
             static_cast<long>(scan.end == RowScan::OUTSIDE ? 1 : scan.rows));
    }
    size_t droppedItems = 0;
    if (!getIfaceDef(iface, mDefs, &droppedItems)) {
        cleanup();
        if (!checkFirst && readRows(t, iface, 0, 0, false).end == RowScan::OPEN) {
            error = WRONG_FORMAT;
            PLOG(QORAPI_LOG_SEVERE, "Parsing tcl list failed, wrong format of tcl list\n");
            return false;
        }
        error = NOT_DEFINED;
        return false;
    }
    const size_t defCount = mDefs.size();
    addAlternateDefs(iface);
    for (uint32_t d = 0; d < mDefs.size(); ++d) {
        const QORElement &def = mDefs[d];
        (def.type == QORElement::ARRAY ? mArrayDefs : mAttrDefs)[def.name].push_back(d);
        mWidth.push_back(def.type == QORElement::ARRAY ? static_cast<uint32_t>(def.list.size()) : 1);
    }
    if (!checkFirst || scan.end == RowScan::WHOLE) {
        scan = readRows(t, iface, defCount, droppedItems, true);
        if (scan.end == RowScan::OPEN) {
            cleanup();
            error = WRONG_FORMAT;
            PLOG(QORAPI_LOG_SEVERE, "Parsing tcl list failed, wrong format of tcl list\n");
            return false;
        }
    }
    if (scan.end == RowScan::OUTSIDE) {
        // Text outside every group: the payload is one row that came without its braces.
        cleanupRows();
        scan = RowScan();
        const string row = "{" + string(t) + "}";
        if (listItems(row, mItems)) {
            mRowStart.push_back(0);
            mRowValue.push_back(0);
            if (!matchRow(iface, defCount, mItems, droppedItems)) {
                scan.mismatch = true;
                scan.mismatchItems = mItems.size();
            }
        }
    }
    if (scan.mismatch) {
        PLOG(QORAPI_LOG_SEVERE,
             "Parsing failed for [%s], a row has %ld items for %ld fields of its layout\n",
             iface.c_str(), static_cast<long>(scan.mismatchItems), static_cast<long>(defCount));
        cleanup();
        error = WRONG_FORMAT;
        // Fetched again by the next query that needs it.
        forgetQorInterface(iface);
        return false;
    }
    if (mTooLarge) {
        cleanup();
        error = WRONG_FORMAT;
        return false;
    }
    mItems.clear();
    error.clear();
    return true;
}

const vector<uint32_t> *Parser::defsNamed(const string &key, QORElement::Type type) const {
    const auto &index = type == QORElement::ATTRIBUTE ? mAttrDefs : mArrayDefs;
    auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

unsigned long long Parser::nextSerial() {
    static std::atomic<unsigned long long> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

long Parser::attributeIndex(const string &key) const {
    const vector<uint32_t> *defs = defsNamed(key, QORElement::ATTRIBUTE);
    return defs == nullptr ? -1 : static_cast<long>(defs->front());
}

bool Parser::findValue(int index, const string &key, uint32_t &value) const {
    if (index < 0 || index >= getCount()) return false;
    const vector<uint32_t> *defs = defsNamed(key, QORElement::ATTRIBUTE);
    if (defs == nullptr) return false;
    // Without alternate definitions a row's elements follow the layout's order, and a row that
    // has an attribute has every attribute before it: the first of the name is the one.
    const bool ordered = mAlternates.empty();
    bool found = false;
    visitRow(index, [&](uint32_t def, uint32_t first) {
        if (found || (ordered && def > defs->front())) return;
        for (uint32_t d : *defs) {
            if (def == d) {
                value = first;
                found = true;
                return;
            }
        }
    });
    return found;
}

bool Parser::getAttributeValue(int index, const string &key, vector<string> &values) const {
    values.clear();
    uint32_t v;
    if (!findValue(index, key, v)) return false;
    values.emplace_back(valueAt(v));
    return true;
}

string Parser::getFirstValue(int index, const string &key) const {
    uint32_t v;
    return findValue(index, key, v) ? string(valueAt(v)) : string();
}

bool Parser::getArrayValue(int index, const string &key,
                           vector<std::map<string, string>> &values) const {
    values.clear();
    if (index < 0 || index >= getCount()) return true;
    const vector<uint32_t> *defs = defsNamed(key, QORElement::ARRAY);
    if (defs == nullptr) return true;
    visitRow(index, [&](uint32_t d, uint32_t first) {
        bool named = false;
        for (uint32_t n : *defs) named = named || d == n;
        if (!named) return;
        const QORElement &def = mDefs[d];
        std::map<string, string> m;
        for (size_t i = 0; i < def.list.size(); ++i)
            m.emplace(def.list[i].name, string(valueAt(first + static_cast<uint32_t>(i))));
        values.push_back(std::move(m));
    });
    return true;
}
