// Host initiator WWNs as clients send them, brought to the form the array reports: hexadecimal
// digits without separators.
#ifndef VASA_WWN_H
#define VASA_WWN_H

#include <string>
#include <vector>

#include "vasa2.h"

// A WWN of 16 digits is hexadecimal whatever its digits (the array's own form); other digit-only
// texts are the decimal form some clients send and become lower-case hexadecimal without leading
// zeros (a decimal too large for 64 bits stays as it is); anything else loses its ":" separators
// and keeps its letter case. An empty WWN stays empty, so that matching by iSCSI name still works.
void format_wwn(std::string &wwn);

// format_wwn on `portWwn`, then `nodeWwn`, of every initiator in order; nothing else changes.
void format_host_initiator(std::vector<Vasa_HostInitiatorInfo> &hostInitiators);

#endif
