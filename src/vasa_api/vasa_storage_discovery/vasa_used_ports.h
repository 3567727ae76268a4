// The array ports a host reaches through its own initiators: a host path of the right kind whose
// initiator name is the initiator's (whole text, letter case ignored) selects the ports at the
// path's position (lpid).
#ifndef VASA_USED_PORTS_H
#define VASA_USED_PORTS_H

#include <string>
#include <vector>

#include "qortcl_api.h"
#include "vasa2.h"

// Appends to `usedPorts` (never emptied) each FC port used by an "fc" path whose WWN is an
// initiator's portWwn, once per initiator, host and path; true when `usedPorts` is not empty at the
// end. An empty WWN matches nothing.
bool getUsedFCPorts(const std::vector<QorHostType> &hosts, const std::vector<QorFCPortType> &fcPorts,
                    const std::vector<Vasa_HostInitiatorInfo> &hostInitiators, std::vector<QorFCPortType> &usedPorts);
// The same for "iscsi" paths, their iscsi_name and the initiators' iscsiIdentifier.
bool getUsedISCSIPorts(const std::vector<QorHostType> &hosts, const std::vector<QorISCSIPortType> &iscsiPorts,
                       const std::vector<Vasa_HostInitiatorInfo> &hostInitiators,
                       std::vector<QorISCSIPortType> &usedPorts);

// The array host a session caches for one initiator: its key is the portWwn, else the
// iscsiIdentifier; a key beginning "iqn" (any case) names iSCSI paths, any other FC paths; the
// first host with a path of that name is the one, and null when there is none, when the key is
// empty, or when that host has no name (empty or "{}").
const QorHostType *vasa_host_for_initiator(const std::vector<QorHostType> &hosts,
                                           const Vasa_HostInitiatorInfo &initiator);

// Whole-text equality ignoring ASCII letter case; an empty text equals nothing.
bool vasa_same_initiator(const std::string &a, const std::string &b);
// The name in ASCII upper case: two non-empty names are the same initiator when their keys are
// equal, for indexes of many names.
std::string vasa_initiator_key(const std::string &name);

#endif
