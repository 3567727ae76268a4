/*
 * Runs the getalert command and turns its nested list reply into alert structures: a reply holds
 * pages, a page holds alerts, and an alert holds its raising and fixing events with their
 * components. The field tables drive the flat copying, while nested lists are parsed level by
 * level. qortcl_getalert handles one command, and qortcl_getalert_pages repeats it, following each
 * reply's token until the list ends. Both clear the caller's vector first and fill it only when
 * returning success, so a failed call leaves it empty.
 */
#include "qortcl_alert.h"

#include <set>

#include "qortcl_blocks.h"

namespace {

// Pairs each reply key with the member that receives it. "class" goes to classs because class is a
// C++ keyword. The components are missing here because they form a nested array, which
// qortcl_read_events reads separately.
const QorField<QorEventLogType> EVENT_FIELDS[] = {
    {"timesecs", &QorEventLogType::timesecs},
    {"time", &QorEventLogType::time},
    {"hires_time", &QorEventLogType::hires_time},
    {"nodeid", &QorEventLogType::nodeid},
    {"seq", &QorEventLogType::seq},
    {"class", &QorEventLogType::classs},
    {"severity", &QorEventLogType::severity},
    {"type", &QorEventLogType::type},
    {"data", &QorEventLogType::data},
    {"components", &QorEventLogType::components},
    {"severityInt", &QorEventLogType::severityInt},
    {"isdatachange", &QorEventLogType::isdatachange},
    {"componentsLong", &QorEventLogType::componentsLong},
};

const QorField<QorEventLog_CompsType> COMP_FIELDS[] = {
    {"typeInt", &QorEventLog_CompsType::typeInt},
    {"idSpecified", &QorEventLog_CompsType::idSpecified},
    {"id", &QorEventLog_CompsType::id},
    {"name", &QorEventLog_CompsType::name},
};

// These keys carry a "containers." prefix because they sit in the same flat element as the
// component's own keys, so one element is read twice, once with each table.
const QorField<QorEventLog_Comps_ContainersType> CONTAINER_FIELDS[] = {
    {"containers.typeInt", &QorEventLog_Comps_ContainersType::typeInt},
    {"containers.idSpecified", &QorEventLog_Comps_ContainersType::idSpecified},
    {"containers.id", &QorEventLog_Comps_ContainersType::id},
    {"containers.name", &QorEventLog_Comps_ContainersType::name},
};

// The evt and fixevt lists are left out: they are nested lists that readEventList parses.
const QorField<QorAlertType> ALERT_FIELDS[] = {
    {"id", &QorAlertType::id},
    {"type", &QorAlertType::type},
    {"stime", &QorAlertType::stime},
    {"num", &QorAlertType::num},
    {"ltime", &QorAlertType::ltime},
    {"ltime_secs", &QorAlertType::ltime_secs},
    {"ctime", &QorAlertType::ctime},
    {"ctime_secs", &QorAlertType::ctime_secs},
    {"nid", &QorAlertType::nid},
    {"Sev", &QorAlertType::Sev},
    {"Inf", &QorAlertType::Inf},
    {"keycode", &QorAlertType::keycode},
    {"edata", &QorAlertType::edata},
    {"stateInt", &QorAlertType::stateInt},
};

// An alert's event list. Only a list without rows is empty: one that does not parse would
// pass an alert off as having no raising or fixing events.
bool readEventList(const Parser &alerts, int row, const char *field, std::vector<QorEventLogType> &out,
                   std::string &error) {
    Parser events;
    if (qortcl_parse_nested("geteventlog", alerts.getFirstValue(row, field), events, error)) {
        qortcl_read_events(events, out);
        return true;
    }
    // The empty-list text stays in error although the result is true, so error alone does not
    // signal a failure.
    return error == PARSER_EMPTY_TCLLIST;
}

}  // namespace

// Appends to events without clearing it, so a caller wanting only this parser's rows must pass an
// empty vector.
void qortcl_read_events(const Parser &parser, std::vector<QorEventLogType> &events) {
    for (int row = 0; row < parser.getCount(); ++row) {
        QorEventLogType event;
        qortcl_fill(parser, row, event, EVENT_FIELDS);
        std::vector<std::map<std::string, std::string>> elements;
        parser.getArrayValue(row, "comps", elements);
        for (const auto &element : elements) {
            QorEventLog_CompsType comp;
            qortcl_fill(element, comp, COMP_FIELDS);
            qortcl_fill(element, comp.containers, CONTAINER_FIELDS);
            event.comps.push_back(std::move(comp));
        }
        events.push_back(std::move(event));
    }
}

QortclStatus qortcl_getalert(const Credential &credential, const std::string &arg,
                             std::vector<QorAlertTopType> &alerts, std::string &error) {
    alerts.clear();
    error.clear();
    // arg is pasted in unquoted, so "-n" gives "{getalert -n}" and a line feed.
    const std::string cmd = "{getalert " + arg + "}\n";
    Parser parser;
    QortclStatus status = qortcl_query(credential, cmd, "getalerttop",
                                       {"getalerttop", "getalert", "geteventlog"}, parser, error);
    if (status != QORTCL_SUCCESS) return status;

    std::vector<QorAlertTopType> pages;
    for (int row = 0; row < parser.getCount(); ++row) {
        QorAlertTopType page;
        page.token = parser.getFirstValue(row, "token");
        Parser rows;
        if (!qortcl_parse_nested("getalert", parser.getFirstValue(row, "alerts"), rows, error)) {
            // Any other parse error drops the pages already read, since they are still only in the
            // local vector.
            if (error != PARSER_EMPTY_TCLLIST) return QORTCL_PARSER_ERROR;
            // A page without alerts ends the reply; the pages before it are kept.
            pages.push_back(std::move(page));
            alerts = std::move(pages);
            return QORTCL_SUCCESS;
        }
        for (int a = 0; a < rows.getCount(); ++a) {
            QorAlertType alert;
            qortcl_fill(rows, a, alert, ALERT_FIELDS);
            if (!readEventList(rows, a, "evt", alert.evt, error) ||
                !readEventList(rows, a, "fixevt", alert.fixevt, error))
                return QORTCL_PARSER_ERROR;
            page.alerts.push_back(std::move(alert));
        }
        pages.push_back(std::move(page));
    }
    alerts = std::move(pages);
    return QORTCL_SUCCESS;
}

// Success with a non-empty error means paging stopped early and alerts holds only what was
// gathered up to then. A failed query on any page returns its status and discards the earlier
// pages.
QortclStatus qortcl_getalert_pages(const Credential &credential, std::vector<QorAlertType> &alerts,
                                   std::string &error) {
    alerts.clear();
    std::vector<QorAlertType> all;
    std::set<std::string> seen;
    std::string arg = "-n";
    for (int page = 0;; ++page) {
        // Tested before the query, so at most QORTCL_ALERT_MAX_PAGES commands are sent.
        if (page == QORTCL_ALERT_MAX_PAGES) {
            error = "alert paging stopped after " + std::to_string(page) + " pages";
            break;
        }
        std::vector<QorAlertTopType> rows;
        QortclStatus status = qortcl_getalert(credential, arg, rows, error);
        if (status != QORTCL_SUCCESS) return status;
        if (rows.empty()) {
            // Clears text that a successful qortcl_getalert may leave behind, such as the
            // empty-list one, which a caller would otherwise take for an early stop.
            error.clear();
            break;
        }
        QorAlertTopType &first = rows.front();
        for (QorAlertType &a : first.alerts) all.push_back(std::move(a));
        if (first.token == "0") {
            error.clear();
            break;
        }
        // A repeated token would loop over the same pages. With tokens 5, 7, 5 the third insert
        // fails and paging stops, keeping the alerts of all three replies.
        if (!seen.insert(first.token).second) {
            error = "alert paging stopped: token " + first.token + " came back";
            break;
        }
        arg = "-n -tok " + first.token;
    }
    alerts = std::move(all);
    return QORTCL_SUCCESS;
}
