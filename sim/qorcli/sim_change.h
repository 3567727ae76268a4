// Changes made on the simulated array as its own users and hardware would make them: each
// changes the model and logs the array's event for it under one model lock, then wakes every
// command waiting for news.
//
//   std::string error;
//   if (!sim_apply_change(sim, "cpg.create name=c2 domain=d1", error)) ...;
//
// A change is one record, "<change> key=value ...":
//   cpg.create name=<n> [domain=<d>] [id=<n>] [uuid=<u>] [<cpg seed field>=<v> ...]
//   cpg.remove name=<n>            cpg.move name=<n> domain=<d|->
//   cpg.change name=<n> <getcpg field>=<v> ...
//   domain.add name=<d> [id=<n>]   domain.remove name=<d>   domain.change name=<d> [comment=<c>]
//   host.rename name=<h> to=<new>
//   vlun.add vv=<vv> lun=<n> host=<h> [sublun=yes]          vlun.remove vv=<vv> lun=<n> host=<h>
//   node.down pos=<n>              node.up pos=<n>
//   vv.rename name=<vv> to=<new>   vv.dedup name=<vv> dedup=on|off
//   system.name name=<n>           license.change [feature=<f>]
//   event.log <the seed's "event" record>   a notice that changes no object
// The seed record "script after=<ms> <change>" applies a change that long after the simulator
// first starts, on its own clock (an outage does not stop it).
#ifndef SIM_CHANGE_H
#define SIM_CHANGE_H

#include <string>

#include "qorsim.h"
#include "sim_family.h"

// Locks the model, applies the change, unlocks and wakes the waiters. False with the reason,
// the model and the log untouched.
bool sim_apply_change(QorSim &sim, const std::string &change, std::string &error);

// The same on a model the caller has locked, the change already read; nobody is woken.
bool sim_change_model(SimModel &model, const SimSeedRecord &change, std::string &error);

#endif
