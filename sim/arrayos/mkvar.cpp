// Tunable variables over mkdef_t tables (qor/mkvar.h).
#include "qor/mkvar.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qor/console.h"

namespace {

// A reason buffer passed in by a caller must hold this many bytes; its size is not passed along.
const size_t kReasonLen = 128;

// The values a table's variables held when it first reached a call, for qor_mkvar_reset. A
// table is known by its address and its rows' names and variables, so that another table at a
// released table's address starts afresh.
struct Snapshot {
    // Three parallel lists: entry i of each belongs to row i of the table.
    std::vector<int32_t *> addrs;
    std::vector<std::string> names;
    std::vector<int32_t> values;
};

// Guards the snapshots and the variables as reached through these functions. It is held while a
// row's set or get function runs, so such a function must not call back into them: the mutex is
// not recursive.
std::mutex g_mtx;
std::map<const mkdef_t *, Snapshot> g_builtin;

std::string row_name(const mkdef_t &row)
{
    // The length is bounded because a name that fills its field has no terminator.
    return std::string(row.mkd_name, strnlen(row.mkd_name, MKVAR_NAME_LEN));
}

// Needs g_mtx held. Each public call comes here before doing anything else with the table, so the
// values are recorded before the first set can change them.
Snapshot &builtin(mkdef_t *table)
{
    Snapshot now;
    // A row with a null address ends the table; without one the walk would run off its end.
    for (mkdef_t *row = table; row->mkd_addr != nullptr; row++) {
        now.addrs.push_back(row->mkd_addr);
        now.names.push_back(row_name(*row));
    }
    auto it = g_builtin.find(table);
    // Values are left out of the comparison: they differ after any set, and taking them again
    // would lose the starting ones.
    if (it == g_builtin.end() || it->second.addrs != now.addrs || it->second.names != now.names) {
        for (int32_t *addr : now.addrs)
            now.values.push_back(*addr);
        it = g_builtin.insert_or_assign(table, std::move(now)).first;
    }
    return it->second;
}

// Returns the first row with the name. The reason is written only on failure and may be null.
mkdef_t *find(mkdef_t *table, const char *name, char *reason)
{
    if (name != nullptr) {
        for (mkdef_t *row = table; row->mkd_addr != nullptr; row++) {
            if (row_name(*row) == name)
                return row;
        }
    }
    if (reason != nullptr)
        std::snprintf(reason, kReasonLen, "no variable named %s", name == nullptr ? "(null)" : name);
    return nullptr;
}

} // namespace

int qor_mkvar_set(mkdef_t *table, const char *name, long long value, char *reason)
{
    if (table == nullptr)
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_mtx);
    builtin(table);
    mkdef_t *row = find(table, name, reason);
    if (row == nullptr)
        return ENOENT;
    long long lo = row->mkd_lolim;
    // The variable is signed: a high limit above INT32_MAX would let a value in that reads back negative.
    long long hi = std::min<long long>(row->mkd_hilim, INT32_MAX);
    // Both limits are allowed values. With a high limit of 10, 12 gives "value 12 above the high
    // limit 10".
    if (value < lo || value > hi) {
        if (reason != nullptr)
            std::snprintf(reason, kReasonLen, "value %lld %s the %s limit %lld", value,
                          value < lo ? "below" : "above", value < lo ? "low" : "high", value < lo ? lo : hi);
        return ERANGE;
    }
    // A set function takes over completely: the variable is not written here, and the function's
    // result becomes the caller's.
    if (row->mkd_setfunc != nullptr)
        return row->mkd_setfunc(row, static_cast<int32_t>(value), reason);
    *row->mkd_addr = static_cast<int32_t>(value);
    return 0;
}

int qor_mkvar_get(mkdef_t *table, const char *name, mkvar_t *out, char *reason)
{
    if (table == nullptr || out == nullptr)
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_mtx);
    builtin(table);
    mkdef_t *row = find(table, name, reason);
    if (row == nullptr)
        return ENOENT;
    out->mkv_data = row->mkd_getfunc != nullptr ? row->mkd_getfunc(row) : *row->mkd_addr;
    qor_strncpy(out->mkv_name, row->mkd_name, MKVAR_NAME_LEN);
    return 0;
}

int qor_mkvar_reset(mkdef_t *table)
{
    if (table == nullptr)
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_mtx);
    // If this is the table's first call, the snapshot has just been taken and the reset changes
    // nothing.
    Snapshot &snap = builtin(table);
    size_t i = 0;
    // The index moves on for rows that are skipped too, to stay in step with the snapshot.
    for (mkdef_t *row = table; row->mkd_addr != nullptr; row++, i++) {
        if (!row->mkd_disable_reset)
            *row->mkd_addr = snap.values[i];
    }
    return 0;
}
