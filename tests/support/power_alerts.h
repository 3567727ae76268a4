// Numbered alerts of node 1's power supplies, raised and fixed on the simulated array. Each names
// a component type of its own, so that the array keeps them apart.
#ifndef POWER_ALERTS_H
#define POWER_ALERTS_H

#include <string>

#include "sim_event.h"

// "Node 1 power supply <n> <state>": the raising event's text with "degraded", the fixing one's
// with "replaced".
inline std::string power_alert_text(long n, const char *state) {
    return "Node 1 power supply " + std::to_string(n) + " " + state;
}

// Raises alert `n`; returns its id.
inline long raise_power_alert(QorSim &sim, long n) {
    SimAlert a;
    a.node = "1";
    a.keycode = std::to_string(0x001a0002);
    a.sev = "Major";
    SimEvent raising;
    raising.node = "1";
    raising.cls = "Alert";
    raising.type = "evt_comp_state_change";
    raising.data = power_alert_text(n, "degraded");
    raising.comps.push_back({"comp_hw_node#" + std::to_string(n), "26", "1", "node1", "", "", "", ""});
    return sim_raise_alert(sim, a, raising);
}

inline bool fix_power_alert(QorSim &sim, long id, long n) {
    SimEvent fixing;
    fixing.data = power_alert_text(n, "replaced");
    return sim_fix_alert(sim, id, fixing);
}

#endif
