// The array's alerts and the event-log entry record that alerts and event logs share.
#ifndef QORTCL_ALERT_H
#define QORTCL_ALERT_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

class Parser;

// The component that contains an event's component.
struct QorEventLog_Comps_ContainersType {
    std::string typeInt;
    std::string idSpecified;
    std::string id;
    std::string name;
};

// One component an event concerns.
struct QorEventLog_CompsType {
    std::string typeInt;      // the component type as a number
    std::string idSpecified;  // "1" when id and name are given
    std::string id;
    std::string name;
    QorEventLog_Comps_ContainersType containers;
};

// One entry of the array's event log.
struct QorEventLogType {
    std::string timesecs;
    std::string time;
    std::string hires_time;
    std::string nodeid;
    std::string seq;
    std::string classs;  // the reply field "class"
    std::string severity;
    std::string type;
    std::string data;
    std::string components;
    std::string severityInt;
    std::string isdatachange;
    std::string componentsLong;
    std::vector<QorEventLog_CompsType> comps;
};

// One alert, with the events that raised it and those that fixed it.
struct QorAlertType {
    std::string id;
    std::string type;  // its state: contains "Resolved by System" or "Fixed" once fixed
    std::string stime;
    std::string num;
    std::string ltime;
    std::string ltime_secs;
    std::string ctime;
    std::string ctime_secs;
    std::string nid;
    std::string Sev;
    std::string Inf;
    std::string keycode;
    std::string edata;
    std::string stateInt;
    std::vector<QorEventLogType> evt;
    std::vector<QorEventLogType> fixevt;
};

// One page of the alert list.
struct QorAlertTopType {
    std::string token;  // the next page's token; "0" when none follows
    std::vector<QorAlertType> alerts;
};

// One page: "{getalert <arg>}\n" (the provider passes "-n", then "-n -tok <token>").
// `alerts` and `error` are cleared first. An event list of an alert that holds no events leaves
// that list empty; one that does not parse fails the call with QORTCL_PARSER_ERROR.
QortclStatus qortcl_getalert(const Credential &credential, const std::string &arg,
                             std::vector<QorAlertTopType> &alerts, std::string &error);

// Most pages one reading of the alert list asks for.
const int QORTCL_ALERT_MAX_PAGES = 1000;

// The whole alert list: the first page ("-n"), then each next page ("-n -tok <token>") until
// the token "0" or a page without rows; the alerts of every page, in order, replace `alerts`.
// A failing page fails the call with `alerts` empty. A token that comes back a second time,
// or QORTCL_ALERT_MAX_PAGES pages, end the reading with the alerts read so far (the array
// would otherwise be asked for ever) and `error` telling why; a whole list leaves `error` empty.
QortclStatus qortcl_getalert_pages(const Credential &credential, std::vector<QorAlertType> &alerts,
                                   std::string &error);

// The events of a parsed "geteventlog" list, appended in row order (shared by the event queries).
void qortcl_read_events(const Parser &parser, std::vector<QorEventLogType> &events);

#endif
