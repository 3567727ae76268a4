// What the discovery operations share: the session borrowed for the call, the array's own id, the
// builders run with their failures turned into faults.
#ifndef VASA_DISCOVERY_FRAME_H
#define VASA_DISCOVERY_FRAME_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_session_helper.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"
#include "vasa_vasafault.h"

namespace discovery_frame {

// "<array id>:array:<array id>".
std::string array_uid();
// A list with at least one non-empty entry.
bool ids_given(const std::vector<std::string> &ids);
// The fault kind's own fault (message id "E0003", the kind's text); false.
bool fail(Vasa_VASAFault &fault, Vasa_VASAFaultEnum kind);
// ERROR `format` (one "%s" for the array's text), then the StorageFault of the text; false.
bool array_failed(Vasa_VASAFault &fault, const char *format, const std::string &error);
// NotImplemented ("Not implement"); false.
bool not_implemented(Vasa_VASAFault &fault);

// The builders, a failure logged with `format` and turned into the fault.
bool processors(VasaSessionProfile *profile, std::vector<QorStorageProcessor> &out, Vasa_VASAFault &fault,
                const char *format = "getStorageProcessorsFromBrisen failed; error: %s");
// `none` is set when the builder had nothing to build from (no port or no host); that is success.
bool ports(VasaSessionProfile *profile, std::vector<QorStoragePort> &out, bool &none, Vasa_VASAFault &fault,
           const char *format = "getStoragePortsFromBrisen failed; error: %s");

}  // namespace discovery_frame

#endif
