/*
 * Gives the discovery operations one way to end in a fault: each helper fills the fault and
 * returns false, so a caller can return its result directly. The two builder wrappers also turn
 * the builder's error text into a log line and a fault.
 */
#include "vasa_storage_discovery/vasa_discovery_frame.h"

#include <algorithm>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_func_helper/vasa_uid.h"

namespace discovery_frame {

std::string array_uid() { return VasaUid(QorStorageInfo::getBrisenId()).get(); }

// {} and {""} both give false, so callers treat them as no selection; {"", "x"} gives true.
bool ids_given(const std::vector<std::string> &ids) {
    return std::any_of(ids.begin(), ids.end(), [](const std::string &id) { return !id.empty(); });
}

bool fail(Vasa_VASAFault &fault, Vasa_VASAFaultEnum kind) { return vasa_fail(fault, kind, ""); }

bool array_failed(Vasa_VASAFault &fault, const char *format, const std::string &error) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, format, error.c_str());
    fault = generateFaultForOSError(VASA_UNDEFINED, error);
    return false;
}

bool not_implemented(Vasa_VASAFault &fault) { return fail(fault, NOT_IMPLEMENTED); }

bool processors(VasaSessionProfile *profile, std::vector<QorStorageProcessor> &out, Vasa_VASAFault &fault,
                const char *format) {
    std::string error;
    if (getStorageProcessorsFromBrisen(profile, out, error)) return true;
    return array_failed(fault, format, error);
}

bool ports(VasaSessionProfile *profile, std::vector<QorStoragePort> &out, bool &none, Vasa_VASAFault &fault,
           const char *format) {
    std::string error;
    none = false;
    if (getStoragePortsFromBrisen(profile, out, error)) return true;
    // False without an error text means there was nothing to build from. The assignment sets
    // `none` and, being true, is also the success returned.
    if (error.empty()) return none = true;
    return array_failed(fault, format, error);
}

}  // namespace discovery_frame
