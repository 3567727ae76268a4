// The session LUN cache as a query per VLUN builds it: each VLUN's volume, or each member of its
// volume set, looked up on its own. The one-listing build of the session profile is held to it.
#ifndef VP_TESTS_PER_VLUN_LUNS_H
#define VP_TESTS_PER_VLUN_LUNS_H

#include <string>
#include <vector>

#include "vasa_session_profile.h"

namespace vptest {

// The LUN cache of `hosts` for `credential`; false with the failing command's message.
bool per_vlun_luns(const Credential &credential, const std::vector<QorHostType> &hosts, std::vector<LunInfo> &luns,
                   std::string &error);

// One line per LUN and one per volume of it, in order, for comparing two caches.
std::vector<std::string> describe_luns(const std::vector<LunInfo> &luns);

}  // namespace vptest

#endif
