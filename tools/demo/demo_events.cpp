// The run's getEvents step: the vCenter session's events while the array's script adds a CPG and
// changes the licence.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_client.h"

namespace {

// Calls the step makes at most: each waits up to a second on the array for news.
constexpr int kPolls = 40;

// One event in a line: its id, kinds, object, message id and parameters.
std::string event_line(const std::string &e) {
    std::string line = "event " + element_text(e, "eventId") + ": " + element_text(e, "eventType") + " " +
                       element_text(e, "eventConfigType") + " of " + element_text(e, "eventObjType") + " " +
                       element_text(e, "objectId") + ", " + element_text(e, "messageId");
    return line + parameters_text(e);
}

std::string get_events(long lastEventId) {
    return "<v:lastEventId>" + std::to_string(lastEventId) + "</v:lastEventId>";
}

}  // namespace

int open_events(DemoClient &c, const std::string &session) {
    Reply r = c.send("getEvents", get_events(-1), session);
    if (!show("getEvents -1: the session's first call, which takes its place in the array's event log", r) ||
        r.status != 200)
        return 1;
    std::printf("<- %zu events\n", elements(r.body, "return").size());
    return 0;
}

int drive_events(DemoClient &c, const std::string &session) {
    std::printf("-- getEvents, called again and again with the last id received, while the array's script adds "
                "the CPG demo-cpg2 and changes the licence\n");
    long last = -1;
    bool cpg = false, licence = false;
    int quiet = 0;
    for (int poll = 0; poll < kPolls && !(cpg && licence); ++poll) {
        Reply r = c.send("getEvents", get_events(last), session);
        if (r.status != 200) {
            show("getEvents " + std::to_string(last), r);
            return 1;
        }
        const std::vector<std::string> events = elements(r.body, "return");
        if (events.empty()) {
            ++quiet;
            continue;
        }
        std::printf("-> getEvents %ld (after %d calls with nothing new)\n", last, quiet);
        quiet = 0;
        for (const std::string &e : events) {
            std::printf("<- %s\n", event_line(e).c_str());
            const std::string id = element_text(e, "messageId");
            cpg = cpg || id == "BrisenEvent10000010";
            licence = licence || id == "BrisenEvent10000008";
            last = std::atol(element_text(e, "eventId").c_str());
        }
    }
    if (!(cpg && licence)) {
        std::printf("<- %s after %d calls\n", cpg ? "no licence event" : "no CPG event", kPolls);
        return 1;
    }
    return 0;
}
