// A host initiator as setContext reads one: an FC port (and node) WWN, an iSCSI name, or both.
#ifndef VP_TEST_HOST_INITIATOR_H
#define VP_TEST_HOST_INITIATOR_H

#include <string>

#include "vasa2.h"

inline Vasa_HostInitiatorInfo initiator(const std::string &port, const std::string &node = "",
                                        const std::string &iscsi = "") {
    Vasa_HostInitiatorInfo i;
    i.portWwn = port;
    i.nodeWwn = node;
    i.iscsiIdentifier = iscsi;
    return i;
}

#endif
