// The building blocks on which every command family stands: the raw command and the layout fetch
// (defined in qortcl_api.cpp), the setter and getter shapes, and the field tables of records.
//
// A command function is a free function qortcl_<command>(credential, inputs..., outputs..., error)
// returning a QortclStatus. It builds one braced command line, with its arguments inserted as
// they are, and runs it through one of the shapes below:
//   - a setter (the command changes something): qortcl_setter, or qortcl_setter_msg when it reads
//     a value (task id, ids, ...) out of the reply's message;
//   - a getter (a query): qortcl_getter with the record's field table, or qortcl_query and its own
//     row loop when rows need more than same-named text members (arrays, nested lists).
// Records are plain structures of text members named after the reply fields; a field table
// (QorField) binds each member to its reply field. For example, in the family's source:
//
//   const QorField<QorTaskType> kTaskFields[] = {{"taskid", &QorTaskType::taskid}, ...};
//   QortclStatus qortcl_gettask(const Credential &c, ..., std::vector<QorTaskType> &tasks,
//                               std::string &error) {
//       std::string cmd = "{gettask " + ... + "}\n";
//       return qortcl_getter(c, cmd, "gettask", {"gettask"}, tasks, error, kTaskFields,
//                            QORTCL_EMPTY_IS_FAILURE);
//   }
//   QortclStatus qortcl_removevv(const Credential &c, const std::string &name,
//                                const std::string &options, std::string &error) {
//       return qortcl_setter(c, "{removevv " + options + " " + name + "}\n", error);
//   }
//
// The reply layouts come from the server; the rules that some interfaces need on top (dropped
// fields, arrays placed on earlier fields, typed path items) are rows of the parser's table of
// reply rules (parser.cpp).
#ifndef QORTCL_BLOCKS_H
#define QORTCL_BLOCKS_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/common.h"
#include "parser/parser.h"
#include "qortcl_error.h"

// ---- Raw command and layout fetch ----

// Runs `cmd` on a pooled connection for `credential` and leaves the reply, as read, in `tcllist`;
// the reply's status is not looked at. QORTCL_ARGUMENT_ERROR when `cmd` is not one braced
// command line (nothing is sent), QORTCL_CONN_ERROR when no connection or no reply.
// `deadlineSecs` above 0: the command's own bound when shorter than the configured one.
QortclStatus qortcl_execute(const Credential &credential, const std::string &cmd,
                            std::string &tcllist, int deadlineSecs = 0);

// Makes sure the layout of the reply interface `iface` is cached, fetching the layout list
// with "{getqorinterface}\n" when it is not. QORTCL_CONN_ERROR (no exchange), QORTCL_STATUS_ERROR
// (refused; `error` = the array's message), QORTCL_PARSER_ERROR (unusable list; the reason).
QortclStatus qortcl_getInterface(const Credential &credential, const std::string &iface,
                                 std::string &error);

// ---- Setter shape ----

// Runs `cmd`; `error` takes the array's message whatever the status (empty for "0 {}").
// QORTCL_SUCCESS when the status word is "0", else QORTCL_STATUS_ERROR; an exchange that failed
// gives QORTCL_CONN_ERROR and leaves `error` as it was.
QortclStatus qortcl_setter(const Credential &credential, const std::string &cmd,
                           std::string &error);

// The same for setters that read a value out of the reply: the message goes to `message`, and
// to `error` only when the array refused.
QortclStatus qortcl_setter_msg(const Credential &credential, const std::string &cmd,
                               std::string &message, std::string &error);

// ---- Getter shape ----

enum QortclEmptyRule {
    QORTCL_EMPTY_IS_SUCCESS,  // "Empty tcllist": success with no rows (most queries)
    QORTCL_EMPTY_IS_FAILURE   // "Empty tcllist": QORTCL_PARSER_ERROR
};

// Fetches the layouts of `fetch` in order (the outer interface first, then those of nested
// lists), runs `cmd` and parses the reply into `parser` as `iface`.
// A layout that cannot be had: QORTCL_CONN_ERROR with what the fetch left in `error`. A failed
// exchange: QORTCL_CONN_ERROR. A reply that does not parse (a refusal included): QORTCL_PARSER_ERROR
// with the array's message or the parser's reason. An empty list: QORTCL_SUCCESS with no rows
// and "Empty tcllist" in `error` (or QORTCL_PARSER_ERROR under QORTCL_EMPTY_IS_FAILURE).
// `deadlineSecs` bounds the command as qortcl_execute's does.
QortclStatus qortcl_query(const Credential &credential, const std::string &cmd,
                          const std::string &iface, const std::vector<std::string> &fetch,
                          Parser &parser, std::string &error,
                          QortclEmptyRule rule = QORTCL_EMPTY_IS_SUCCESS, int deadlineSecs = 0);

// Parses an attribute value that holds a list of rows, as a reply of its own under `iface`.
bool qortcl_parse_nested(const std::string &iface, const std::string &value, Parser &parser,
                         std::string &error);

// One text member of a record and the reply field that fills it.
template <class Rec>
struct QorField {
    const char *name;
    std::string Rec::*member;
};

// A field-table entry for a member named as its reply field.
#define QORTCL_FIELD(Rec, field) \
    { #field, &Rec::field }

// What a field table reads from one parse, its names resolved once (a record fill reads the same
// names from every row): for each definition the table entry it fills, so that a row is read in
// one pass over its elements rather than by a search for each name.
namespace qortcl_detail {

template <class Rec>
struct FieldPlan {
    unsigned long long serial = 0;      // the parse resolved against (0: none)
    const void *table = nullptr;
    std::string array;                   // the array read, for element plans
    std::vector<int> entryOfDef;         // attributes: first table entry a definition fills, or -1
    std::vector<int> nextEntry;          // the next entry of the same name, or -1
    bool byName = false;                 // two entries share a member: read name by name instead
    std::vector<std::vector<int>> memberOfEntry;  // elements: per definition, member per entry
};

// The plan of `fields` for `parser` (and `array`, for elements), from a few kept per thread.
template <class Rec, size_t N>
FieldPlan<Rec> &plan_for(const Parser &parser, const QorField<Rec> (&fields)[N], const std::string *array) {
    thread_local FieldPlan<Rec> plans[4];
    thread_local unsigned next = 0;
    for (FieldPlan<Rec> &p : plans)
        if (p.serial == parser.serial() && p.table == fields && (array ? p.array == *array : p.array.empty()))
            return p;
    FieldPlan<Rec> &p = plans[next++ % 4];
    p.serial = parser.serial();
    p.table = fields;
    p.array = array ? *array : std::string();
    p.entryOfDef.assign(parser.defCount(), -1);
    p.nextEntry.assign(N, -1);
    p.memberOfEntry.assign(array ? parser.defCount() : 0, std::vector<int>());
    p.byName = false;
    if (array) {
        if (const std::vector<uint32_t> *defs = parser.arrayDefs(*array)) {
            for (uint32_t d : *defs) {
                const QORElement &def = parser.definition(d);
                std::vector<int> &members = p.memberOfEntry[d];
                members.assign(N, -1);
                for (size_t e = 0; e < N; ++e)
                    for (size_t m = 0; m < def.list.size(); ++m)
                        if (def.list[m].name == fields[e].name) {
                            members[e] = static_cast<int>(m);
                            break;
                        }
            }
        }
        return p;
    }
    for (size_t e = 0; e < N; ++e) {
        for (size_t o = 0; o < e; ++o) p.byName = p.byName || fields[o].member == fields[e].member;
        long d = parser.attributeIndex(fields[e].name);
        if (d < 0) continue;
        int *slot = &p.entryOfDef[static_cast<size_t>(d)];
        while (*slot >= 0) slot = &p.nextEntry[static_cast<size_t>(*slot)];
        *slot = static_cast<int>(e);
    }
    return p;
}

}  // namespace qortcl_detail

// Members from the row's attributes of the same names (first value; empty when absent).
template <class Rec, size_t N>
void qortcl_fill(const Parser &parser, int row, Rec &rec, const QorField<Rec> (&fields)[N]) {
    const qortcl_detail::FieldPlan<Rec> &plan = qortcl_detail::plan_for(parser, fields, nullptr);
    if (plan.byName) {
        for (const QorField<Rec> &f : fields) rec.*f.member = parser.getFirstValue(row, f.name);
        return;
    }
    for (const QorField<Rec> &f : fields) (rec.*f.member).clear();
    parser.visitRow(row, [&](uint32_t def, uint32_t value) {
        if (def >= plan.entryOfDef.size()) return;
        for (int e = plan.entryOfDef[def]; e >= 0; e = plan.nextEntry[static_cast<size_t>(e)])
            rec.*fields[e].member = parser.value(value);
    });
}

// Members from one array element's map (empty for a member the element lacks).
template <class Rec, size_t N>
void qortcl_fill(const std::map<std::string, std::string> &element, Rec &rec,
                 const QorField<Rec> (&fields)[N]) {
    for (const QorField<Rec> &f : fields) {
        auto it = element.find(f.name);
        rec.*f.member = it == element.end() ? std::string() : it->second;
    }
}

// Calls take(fill) for every element of the row's array `array`, in row order, until take
// returns false; fill(rec) sets the table's members of `rec` as getArrayValue's map of that
// element would (empty for a member the element lacks).
template <class Rec, size_t N, class Take>
void qortcl_fill_elements(const Parser &parser, int row, const std::string &array,
                          const QorField<Rec> (&fields)[N], Take &&take) {
    const qortcl_detail::FieldPlan<Rec> &plan = qortcl_detail::plan_for(parser, fields, &array);
    bool more = true;
    parser.visitRow(row, [&](uint32_t def, uint32_t value) {
        if (!more || def >= plan.memberOfEntry.size() || plan.memberOfEntry[def].empty()) return;
        const std::vector<int> &members = plan.memberOfEntry[def];
        more = take([&](Rec &rec) {
            for (size_t e = 0; e < N; ++e)
                rec.*fields[e].member = members[e] < 0 ? std::string_view()
                                                       : parser.value(value + static_cast<uint32_t>(members[e]));
        });
    });
}

// A sub-record from the first element of the row's array `array` (left empty when none).
template <class Rec, size_t N>
void qortcl_fill_first(const Parser &parser, int row, const std::string &array, Rec &rec,
                       const QorField<Rec> (&fields)[N]) {
    qortcl_fill_elements(parser, row, array, fields, [&rec](auto &&fill) {
        fill(rec);
        return false;
    });
}

// One sub-record per element of the row's array `array`, appended to `out` in row order.
template <class Rec, size_t N>
void qortcl_fill_all(const Parser &parser, int row, const std::string &array,
                     std::vector<Rec> &out, const QorField<Rec> (&fields)[N]) {
    qortcl_fill_elements(parser, row, array, fields, [&out](auto &&fill) {
        out.emplace_back();
        fill(out.back());
        return true;
    });
}

// The whole getter: one record per row appended to `out` (emptied on "Empty tcllist").
// `fillRow(parser, row, rec, error)` fills one record and returns QORTCL_SUCCESS, or the status
// that ends the query (records of earlier rows stay in `out`).
template <class Rec, class FillRow>
QortclStatus qortcl_getter(const Credential &credential, const std::string &cmd,
                           const std::string &iface, const std::vector<std::string> &fetch,
                           std::vector<Rec> &out, std::string &error, FillRow fillRow,
                           QortclEmptyRule rule = QORTCL_EMPTY_IS_SUCCESS) {
    Parser parser;
    QortclStatus status = qortcl_query(credential, cmd, iface, fetch, parser, error, rule);
    if (status != QORTCL_SUCCESS) return status;
    if (parser.getCount() == 0 && error == PARSER_EMPTY_TCLLIST) {
        out.clear();
        return QORTCL_SUCCESS;
    }
    out.reserve(out.size() + static_cast<size_t>(parser.getCount()));
    for (int row = 0; row < parser.getCount(); ++row) {
        // Filled in place; a row that ends the query leaves no record.
        out.emplace_back();
        status = fillRow(parser, row, out.back(), error);
        if (status != QORTCL_SUCCESS) {
            out.pop_back();
            return status;
        }
    }
    return QORTCL_SUCCESS;
}

// The getter of a record whose members are all same-named text fields.
template <class Rec, size_t N>
QortclStatus qortcl_getter(const Credential &credential, const std::string &cmd,
                           const std::string &iface, const std::vector<std::string> &fetch,
                           std::vector<Rec> &out, std::string &error,
                           const QorField<Rec> (&fields)[N],
                           QortclEmptyRule rule = QORTCL_EMPTY_IS_SUCCESS) {
    return qortcl_getter(
        credential, cmd, iface, fetch, out, error,
        [&fields](const Parser &parser, int row, Rec &rec, std::string &) {
            qortcl_fill(parser, row, rec, fields);
            return QORTCL_SUCCESS;
        },
        rule);
}

#endif
