// Builders of the array's discovery records.
#ifndef VASA_STORAGE_DISCOVERY_UTIL_H
#define VASA_STORAGE_DISCOVERY_UTIL_H

#include <string>
#include <vector>

// Appends the array's one protocol endpoint id, "naa." + the cached system WWN in lower case.
// False, `error` untouched, while no system record is cached. Needs no session.
bool getStorageProtocolEndpointList(std::vector<std::string> &pes, std::string &error);

#endif
