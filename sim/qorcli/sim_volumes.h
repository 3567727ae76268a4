// Helpers shared by the simulator's volume, CPG and task families.
#ifndef SIM_VOLUMES_H
#define SIM_VOLUMES_H

#include <map>
#include <string>

#include "sim_model.h"

// The volume named `name`, or null.
SimVolume *sim_find_volume(SimModel &model, const std::string &name);
// The volume whose WWN is `wwn` (any case), or null.
SimVolume *sim_find_volume_wwn(SimModel &model, const std::string &wwn);
// Gives a new volume its id, WWN and the fields a fresh base volume has, keeping those set.
void sim_volume_defaults(SimModel &model, SimVolume &vv);
// Starts a running task of `type` and returns its id.
long sim_start_task(SimModel &model, const std::string &type, const std::string &name,
                    const std::string &user);
// The logical-disk layout a CPG's growth arguments give ("-t r5 -devtype FC": raid "5",
// devtypeInt "1"; NL "2", SSD "4"); only the members the arguments name.
std::map<std::string, std::string> sim_growth_layout(const std::string &gargs);
// The layout of a CPG's snapshot-data growth, empty when it has none.
std::map<std::string, std::string> sim_cpg_layout(const SimCpg &cpg);
// An array member word as the client's array reader splits it: braced only with blanks.
std::string sim_member_word(const std::string &value);

#endif
