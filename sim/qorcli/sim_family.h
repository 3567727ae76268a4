// What a command family of the simulator uses: registration of its commands and seed keywords,
// the layout table, and the reply and Tcl-list helpers.
//
// A family lives in cmd_<family>.cpp and registers itself at load time:
//   namespace { const bool registered = [] {
//       sim_register_command("getuser", cmd_getuser);
//       sim_register_seed("user", seed_user);
//       return true; }(); }
// and adds the layouts of its reply interfaces to sim_layouts.cpp.
//
// Seed file: one record per line, "#" lines and blank lines skipped. A record is a keyword
// followed by key=value words; a value holding blanks is braced: `user name=alice password=pw
// domain=dom1 priv=edit`, `system name={sim array} id=1234`. A key may repeat (a family decides
// what that means, such as several domains of one user). Each keyword belongs to one family.
#ifndef SIM_FAMILY_H
#define SIM_FAMILY_H

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim_model.h"

class QorSim;

// The session that sent a command.
struct SimContext {
    SimModel &model;
    const SimUser &user;
    int conn;
    QorSim &sim;
    std::unique_lock<std::mutex> *lock;  // the model lock the handler runs under
};

// For a command that blocks on the array (the event-log wait): waits with the model lock
// released until `ready` holds, the server stops or `timeout_ms` pass; true when `ready` holds.
// Whoever changes the model while the server runs calls QorSim::notifyModelChanged.
bool sim_wait(SimContext &ctx, long timeout_ms, const std::function<bool()> &ready);

// One received command: the raw text, and its words with one brace pair stripped from each.
struct SimCommand {
    std::string text;
    std::string verb;
    std::vector<std::string> args;
};

// A handler returns the whole reply text (see sim_ok, sim_error). It runs under the model lock.
typedef std::function<std::string(SimContext &, const SimCommand &)> SimCommandHandler;
void sim_register_command(const std::string &verb, SimCommandHandler handler);
const SimCommandHandler *sim_find_command(const std::string &verb);

struct SimSeedRecord {
    std::string keyword;
    std::vector<std::pair<std::string, std::string>> attrs;  // in line order, keys may repeat
    int line = 0;
    // The first value of `key`, or `fallback`.
    std::string get(const std::string &key, const std::string &fallback = "") const;
    std::vector<std::string> all(const std::string &key) const;
};
typedef std::function<bool(SimModel &, const SimSeedRecord &, std::string &error)> SimSeedHandler;
// The record's key=value pairs into `out`, every key one of `allowed` (keys in `skip` passed
// over); false with a reason naming the first other key.
bool sim_seed_fields(const SimSeedRecord &record, const std::set<std::string> &allowed,
                     const std::set<std::string> &skip, SimFields &out, std::string &error);
void sim_register_seed(const std::string &keyword, SimSeedHandler handler);
bool sim_load_seed(SimModel &model, const std::string &text, std::string &error);
// One seed line's words into `record` (its keyword and key=value pairs, one brace pair stripped
// from each value); false with the reason. "script after=<ms> <change>" keeps the change after
// "after=" whole under the key "change".
bool sim_parse_record(const std::string &line, SimSeedRecord &record, std::string &error);
// One record through the handler of its keyword, as a seed line would; false with the reason.
bool sim_seed_record(SimModel &model, const SimSeedRecord &record, std::string &error);

// The layout table: the field order of every reply interface, as published by getqorinterface.
struct SimLayout {
    std::string iface;
    std::vector<std::string> fields;
};
const std::vector<SimLayout> &sim_layouts();
const SimLayout *sim_find_layout(const std::string &iface);
// The field names of a layout: its attributes (`array` empty), or the members of array `array`.
std::set<std::string> sim_layout_names(const std::string &iface, const std::string &array = "");

// Replies.
std::string sim_ok(const std::string &payload);       // "0 {payload}\n"
std::string sim_error(const std::string &message);    // "1 {message}\n"
// A time as the array writes it: "2026-12-16 15:40:00 UTC".
std::string sim_time_text(long secs);

// A number word: 1 to `max_len` ASCII digits (the length keeps it within a long long).
bool sim_digits(const std::string &text, size_t max_len);

// Tcl-list helpers, with the client's grammar: blanks separate, braces count after an even
// run of backslashes.
std::string sim_word(const std::string &value);       // one list item: braced when needed
void sim_append_word(std::string &out, const std::string &value);  // sim_word(value) appended
std::vector<std::string> sim_split(const std::string &list, bool strip_braces = true);
// One member of an array item: braced only when it holds blanks ("{}" when empty).
std::string sim_member(const std::string &value);

// The text inside one array item: the member values in order, each one word (see sim_member).
std::string sim_element(const std::vector<std::string> &values);

// One reply row by field name. An attribute or an array member ("capacity,total") is set by
// its layout field text; an array may instead carry several elements (member name -> value),
// each becoming one item (several only where the array is the layout's last field).
struct SimRow {
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::map<std::string, std::string>>> elements;
    SimRow &set(const std::string &field, const std::string &value) {
        values[field] = value;
        return *this;
    }
    SimRow &add(const std::string &array, const std::map<std::string, std::string> &element) {
        elements[array].push_back(element);
        return *this;
    }
};
// The payload of a query reply: one braced item list per row, in the interface's field order.
std::string sim_rows(const std::string &iface, const std::vector<SimRow> &rows);

// Whether the session's user may see objects of `domain` ("" or "-": no domain).
bool sim_user_sees_domain(const SimUser &user, const std::string &domain);

#endif
