// The start-up sequence of vasa_provider_init as a table, in order. Each singleton built later
// takes its step here (vasa_provider.cpp) by filling in `run`; a step whose `run` is still empty is
// not in this build and is skipped.
#ifndef VASA_PROVIDER_STEPS_H
#define VASA_PROVIDER_STEPS_H

#include <vector>

struct VasaStartStep {
    const char *what;       // what the step makes ready
    bool (*run)();          // false: start-up cannot go on
    const char *exitLine;   // the ERROR line logged before the process exits; null: no line
    void (*shutdown)();     // run by vasa_provider_free, in reverse order; null: nothing to undo
};

// The table itself: tests replace a step's `run` to see its failure exit.
std::vector<VasaStartStep> &vasa_start_steps();

#endif
