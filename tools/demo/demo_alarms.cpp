// The run's getAlarms step: the vCenter session's alarms of the array's alert list, which holds
// the seed's alert of node 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_client.h"

namespace {

// One alarm in a line: its id, colour, category, object, message id and parameters.
std::string alarm_line(const std::string &a) {
    std::string line = "alarm " + element_text(a, "alarmId") + ": " + element_text(a, "status") + " " +
                       element_text(a, "alarmType") + " alarm of " + element_text(a, "objectType") + " " +
                       element_text(a, "objectId") + ", " + element_text(a, "messageId");
    return line + parameters_text(a);
}

std::string get_alarms(long lastAlarmId) {
    return "<v:lastAlarmId>" + std::to_string(lastAlarmId) + "</v:lastAlarmId>";
}

}  // namespace

int drive_alarms(DemoClient &c, const std::string &session) {
    Reply r = c.send("getAlarms", get_alarms(-1), session);
    if (!show("getAlarms -1: the array's alert list, the seed's alert of node 1 among it", r) || r.status != 200)
        return 1;
    long last = -1;
    bool node1 = false;
    for (const std::string &a : elements(r.body, "return")) {
        std::printf("<- %s\n", alarm_line(a).c_str());
        node1 = node1 || (element_text(a, "messageId") == "BrisenAlert1a0002" && element_text(a, "status") == "Red" &&
                          element_text(a, "objectId") == kNode1Processor);
        last = std::atol(element_text(a, "alarmId").c_str());
    }
    if (!node1) std::printf("<- no red alarm of node 1's processor\n");
    r = c.send("getAlarms", get_alarms(last), session);
    if (!show("getAlarms " + std::to_string(last) + ": the same list read again", r) || r.status != 200) return 1;
    const size_t again = elements(r.body, "return").size();
    std::printf("<- %zu alarms (each alert is reported once)\n", again);
    return node1 && again == 0 ? 0 : 1;
}
