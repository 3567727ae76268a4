// The event family's hooks for tests and programs: events and alerts appear on the simulated
// array while it runs, and every command waiting for new events wakes at once.
// Each hook takes the model lock itself: call it without holding QorSim::modelLock.
#ifndef SIM_EVENT_H
#define SIM_EVENT_H

#include <string>

#include "qorsim.h"
#include "sim_model.h"

// The same on a model the caller has locked; nobody is woken.
SimEvent sim_model_log_event(SimModel &model, SimEvent event);

// Logs `event` on its node (the node's next sequence number and, when `timesecs` is 0, the
// current time); returns it as logged.
SimEvent sim_log_event(QorSim &sim, SimEvent event);

// Raises an alert from the event that raised it, which is logged too. A raised alert of the
// same code, node and first component that is not fixed yet counts once more instead.
// Returns the alert's id.
long sim_raise_alert(QorSim &sim, SimAlert alert, SimEvent raising);

// Marks an alert fixed ("Resolved by System" when `by_system`) with its fixing event, which is
// logged too. False when no alert has that id.
bool sim_fix_alert(QorSim &sim, long id, SimEvent fixing, bool by_system = false);

bool sim_remove_alert(QorSim &sim, long id);

// Puts an alert at `place` in the list (0 the first; past the end, the last). False when no
// alert has that id.
bool sim_move_alert(QorSim &sim, long id, size_t place);

// Drops the oldest events until at most `keep` remain, as a wrapped log does: a position that
// named one of them is stale from then on.
void sim_trim_events(QorSim &sim, size_t keep);

// The position of an event as the array writes it: "<seq>.<nodeid>.<time>".
std::string sim_event_position(const SimEvent &event);

#endif
