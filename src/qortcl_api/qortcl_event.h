// The array's event log: pages of entries, and the wait for events after a position.
#ifndef QORTCL_EVENT_H
#define QORTCL_EVENT_H

#include <string>
#include <vector>

#include "qortcl_alert.h"

// One page of the event log.
struct QorEventLogTopType {
    std::string nomoreevents;
    std::string fnum;
    std::string token;
    std::vector<QorEventLogType> evlist;
    std::string prstate;
    std::string prnode;
};

// An event position.
struct QorLogWait_LastIdType {
    std::string seq;
    std::string nodeid;
    std::string time;
};

// One reply row of the event-log wait.
struct QorLogWaitType {
    QorLogWait_LastIdType lastid;      // position of the last event returned
    std::string format;
    std::string count;
    std::vector<std::string> evlist;   // one "<Event>...</Event>" text per event
};

// "{geteventlog <args>}\n". `eventlog` is cleared first; a page whose event list is empty or
// does not parse fails the call with QORTCL_PARSER_ERROR.
QortclStatus qortcl_getevent(const Credential &credential, const std::string &args,
                             std::vector<QorEventLogTopType> &eventlog, std::string &error);

// "{getlog_wait -max_wait <timeoutSec> -filter_type <filtertype> -format <format>
// [-last_event <lastevent>]}\n": the events after `lastevent` (empty: from now on), the array
// waiting up to `timeoutSec` seconds for one to come. QORTCL_API_ERROR, with nothing sent, when
// `timeoutSec`, `filtertype` or `format` is empty. An event text whose last element is cut off
// fails the call with QORTCL_PARSER_ERROR: the position it carries lies past that event. The
// command ends at `timeoutSec` plus 5 seconds (or the command client's own deadline when that
// comes first): QORTCL_CONN_ERROR with a reason in `error`, the connection closed.
QortclStatus qortcl_getlog_wait(const Credential &credential, const std::string &timeoutSec,
                                const std::string &filtertype, const std::string &format,
                                const std::string &lastevent, std::vector<QorLogWaitType> &logs,
                                std::string &error);

// Cuts the "<Event>" elements out of an event text, each from its "<Event>" through the first
// "</Event>" after it, unchanged; text around them is dropped. False when an "<Event>" has no
// closing tag after it (the complete elements before it are in `events`).
bool qortcl_cut_event_list(const std::string &text, std::vector<std::string> &events);

#endif
