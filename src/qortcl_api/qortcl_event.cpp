/*
 * Reads the array's event log in two ways: as pages of parsed entries, and as a long wait that
 * returns raw event texts after a position. Both build one command, run it through the shared
 * query and gather the rows in a local list, which replaces the caller's list once every row has
 * been read. A failure part way therefore leaves the caller with an empty list, not a partial one.
 * The wait also sets its own deadline and cuts its event text into single elements.
 */
#include "qortcl_event.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "qortcl_blocks.h"

namespace {

const QorField<QorEventLogTopType> PAGE_HEAD_FIELDS[] = {
    {"nomoreevents", &QorEventLogTopType::nomoreevents},
    {"fnum", &QorEventLogTopType::fnum},
    {"token", &QorEventLogTopType::token},
};

const QorField<QorEventLogTopType> PAGE_TAIL_FIELDS[] = {
    {"prstate", &QorEventLogTopType::prstate},
    {"prnode", &QorEventLogTopType::prnode},
};

const QorField<QorLogWait_LastIdType> LASTID_FIELDS[] = {
    {"seq", &QorLogWait_LastIdType::seq},
    {"nodeid", &QorLogWait_LastIdType::nodeid},
    {"time", &QorLogWait_LastIdType::time},
};

const QorField<QorLogWaitType> WAIT_FIELDS[] = {
    {"format", &QorLogWaitType::format},
    {"count", &QorLogWaitType::count},
};

const char EVENT_OPEN[] = "<Event>";
const char EVENT_CLOSE[] = "</Event>";
const char CUT_OFF[] = "Event list cut off: an <Event> element has no closing tag";

// What the wait may take beyond its own maximum before the client gives up on it.
constexpr int kWaitGraceSecs = 5;

}  // namespace

bool qortcl_cut_event_list(const std::string &text, std::vector<std::string> &events) {
    // The array size counts the terminating zero, so one is taken off: 9 - 1 = 8 characters of
    // closing tag.
    const size_t closeLen = sizeof EVENT_CLOSE - 1;
    size_t st = 0;
    while (st < text.size()) {
        st = text.find(EVENT_OPEN, st);
        if (st == std::string::npos) return true;
        size_t end = text.find(EVENT_CLOSE, st);
        if (end == std::string::npos) return false;
        // The length runs from the opening tag through the closing tag. In "a<Event>x</Event>" st
        // is 1 and end is 9, so 9 - 1 + 8 = 16 characters are taken.
        events.push_back(text.substr(st, end - st + closeLen));
        // The search resumes just inside the closing tag, which is enough to pass it: no further
        // "<" occurs in its remaining characters.
        st = end + 1;
    }
    return true;
}

QortclStatus qortcl_getevent(const Credential &credential, const std::string &args,
                             std::vector<QorEventLogTopType> &eventlog, std::string &error) {
    eventlog.clear();
    const std::string cmd = "{geteventlog " + args + "}\n";
    Parser parser;
    // Two layouts are named because a page carries a nested list: the first describes the page,
    // the second the entries parsed from its "evlist" text.
    QortclStatus status =
        qortcl_query(credential, cmd, "geteventlogtop", {"geteventlogtop", "geteventlog"}, parser, error);
    if (status != QORTCL_SUCCESS) return status;

    std::vector<QorEventLogTopType> pages;
    for (int row = 0; row < parser.getCount(); ++row) {
        QorEventLogTopType page;
        qortcl_fill(parser, row, page, PAGE_HEAD_FIELDS);
        Parser events;
        // The nested text needs a parser of its own; the outer one is still in use for this row's
        // remaining fields and for later rows.
        if (!qortcl_parse_nested("geteventlog", parser.getFirstValue(row, "evlist"), events, error))
            return QORTCL_PARSER_ERROR;
        qortcl_read_events(events, page.evlist);
        qortcl_fill(parser, row, page, PAGE_TAIL_FIELDS);
        pages.push_back(std::move(page));
    }
    eventlog = std::move(pages);
    return QORTCL_SUCCESS;
}

QortclStatus qortcl_getlog_wait(const Credential &credential, const std::string &timeoutSec,
                                const std::string &filtertype, const std::string &format,
                                const std::string &lastevent, std::vector<QorLogWaitType> &logs,
                                std::string &error) {
    // This check comes before the clearing, so a rejected call leaves `logs` and `error` as they
    // were.
    if (timeoutSec.empty() || filtertype.empty() || format.empty()) return QORTCL_API_ERROR;
    logs.clear();
    error.clear();
    std::string cmd = "{getlog_wait -max_wait " + timeoutSec + " -filter_type " + filtertype + " -format " + format;
    if (!lastevent.empty()) cmd += " -last_event " + lastevent;
    cmd += "}\n";
    // A stalled array must not hold the caller (and a pooled connection) for the command
    // client's minutes: the wait ends at its own maximum plus a grace, its connection closed.
    const int deadline = std::max(0, std::atoi(timeoutSec.c_str())) + kWaitGraceSecs;
    // The steady clock is not moved by changes to the system time, so the elapsed time compared
    // below stays meaningful.
    const auto started = std::chrono::steady_clock::now();
    Parser parser;
    QortclStatus status =
        qortcl_query(credential, cmd, "getlogwait", {"getlogwait"}, parser, error, QORTCL_EMPTY_IS_SUCCESS, deadline);
    // A reason already given by the query is kept. Otherwise the elapsed time tells the two cases
    // apart: with a `timeoutSec` of "30" the deadline is 35, so a failure after 35 seconds or more
    // is reported as a timeout and an earlier one as no answer.
    if (status == QORTCL_CONN_ERROR && error.empty()) {
        const auto took = std::chrono::steady_clock::now() - started;
        error = took >= std::chrono::seconds(deadline)
                    ? "getlog_wait: no answer from the array within " + std::to_string(deadline) + " seconds"
                    : "getlog_wait: no answer from the array";
    }
    if (status != QORTCL_SUCCESS) return status;

    std::vector<QorLogWaitType> rows;
    for (int row = 0; row < parser.getCount(); ++row) {
        QorLogWaitType wait;
        qortcl_fill_first(parser, row, "lastid", wait.lastid, LASTID_FIELDS);
        qortcl_fill(parser, row, wait, WAIT_FIELDS);
        // A cut-off element would be lost: the next wait starts after the position, which
        // already lies past it. The caller keeps its old position and asks again.
        if (!qortcl_cut_event_list(parser.getFirstValue(row, "evlist"), wait.evlist)) {
            error = CUT_OFF;
            return QORTCL_PARSER_ERROR;
        }
        rows.push_back(std::move(wait));
    }
    logs = std::move(rows);
    return QORTCL_SUCCESS;
}
