// Array errors as VASA faults: the array answers a failed command with a message text only, and a
// few texts of a few commands stand for a fault the client can act on (out of space, in use, ...).
//
//   Vasa_VASAFault f = generateFaultForOSError(VASA_DELETEVV_REMOVEVV, error);
//   // error "Volume v1 has snapshot children which must be removed first." gives RESOURCE_IN_USE,
//   // message "Resource in use : Volume v1 has snapshot children which must be removed first."
#ifndef VASA_ARRAY_ERROR_H
#define VASA_ARRAY_ERROR_H

#include <cstdint>
#include <string>
#include <vector>

#include "vasa_vasafault.h"

// The failed command, named by operation and command.
enum VASA_QorApiEnum : int32_t {
    VASA_UNKNOWN = 0,                  // no rows
    VASA_UNDEFINED = 1,                // any failure without rows of its own: always a storage fault
    VASA_CREATEVV_CREATEVV = 2,
    VASA_CLONEVV_CREATEVV = 3,
    VASA_CLONEVV_CREATEVVCOPY = 4,
    VASA_RESIZE_GROWVV = 5,
    VASA_BINDVV_CREATEVLUN = 6,        // no rows
    VASA_SNAPVV_CREATEGROUPSV = 7,
    VASA_FASTCLONE_CREATEGROUPSV = 8,
    VASA_DELETEVV_REMOVEVV = 9,
    VASA_CANCELTASK_REMOVEVV = 10,
    VASA_COPYDIFFS_COPYDIFFS = 11,
    VASA_GETEVENTS_GETLOG = 12,
    VASA_CANCELTASK_CANCELTASK = 13
};

// One row of the array-error table: a message holding `errorSubString` from command `apiName`
// is the fault of kind `fault.getFaultId()` (message id and message of `fault` stay empty).
struct Vasa_QorApiError {
    VASA_QorApiEnum apiName;
    std::string errorSubString;
    Vasa_VASAFault fault;
};

// The complete fault for `apiId` and the array's message `error`: the kind of the first row of
// that command whose text occurs in `error` (exact, case-sensitive), else STORAGE_FAULT (with a
// WARN line, unless the kind is VASA_UNDEFINED); message id "E0003"; message the kind's text,
// " : " and `error`. Never fails; safe from any thread.
Vasa_VASAFault generateFaultForOSError(VASA_QorApiEnum apiId, std::string error);

// The table as generateFaultForOSError reads it: filled once by the first mapping of a kind other
// than VASA_UNDEFINED, empty before.
const std::vector<Vasa_QorApiError> &vasa_api_errors();

#endif
