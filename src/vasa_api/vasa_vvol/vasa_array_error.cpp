/*
 * Turns the text of a failed array command into a VASA fault by searching a table of known
 * phrases. The constant rows are copied once, on the first mapping that needs them, into a vector
 * that later calls only read. A mapping starts from STORAGE_FAULT, lets the first row with the
 * same command and a phrase found in the text replace that kind, and then builds the message from
 * the kind and the whole text. A new phrase therefore needs only a new row, one for each command
 * that can report it.
 */
#include "vasa_vvol/vasa_array_error.h"

#include <mutex>

#include "log.h"

namespace {

// A row of plain literals and enum values, so the table itself needs no construction at start-up.
// QorErrors_init turns each row into a Vasa_QorApiError, which holds a std::string and a fault
// object.
struct ApiErrorRow {
    VASA_QorApiEnum apiName;
    const char *errorSubString;
    Vasa_VASAFaultEnum fault;
};

// Within one command all rows give the same kind, so the order never changes a result. The
// group-snapshot commands have no row for the provisioning-group limit, and only the resize rows
// know "VV size exceeds CPG": the array words these failures differently per command.
const ApiErrorRow kApiErrorRows[] = {
    {VASA_CREATEVV_CREATEVV, "of space, but the system only has", OUT_OF_RESOURCE},
    {VASA_CREATEVV_CREATEVV, "Could not find enough available disk space.", OUT_OF_RESOURCE},
    {VASA_CREATEVV_CREATEVV, "no SA/SD space", OUT_OF_RESOURCE},
    {VASA_CREATEVV_CREATEVV, "Insufficient SD space in CPG", OUT_OF_RESOURCE},
    {VASA_CREATEVV_CREATEVV, "Additional VV size exceeds common provisioning group", OUT_OF_RESOURCE},
    {VASA_CREATEVV_CREATEVV, "Insufficient SA space in CPG", OUT_OF_RESOURCE},

    {VASA_CLONEVV_CREATEVV, "of space, but the system only has", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVV, "Could not find enough available disk space.", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVV, "no SA/SD space", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVV, "Insufficient SD space in CPG", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVV, "Insufficient SA space in CPG", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVV, "Additional VV size exceeds common provisioning group", OUT_OF_RESOURCE},

    {VASA_CLONEVV_CREATEVVCOPY, "of space, but the system only has", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVVCOPY, "Insufficient SD space in CPG", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVVCOPY, "Insufficient SA space in CPG", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVVCOPY, "no SA/SD space", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVVCOPY, "Could not find enough available disk space.", OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVVCOPY, "Additional VV size exceeds common provisioning group", OUT_OF_RESOURCE},

    {VASA_RESIZE_GROWVV, "of space, but the system only has", OUT_OF_RESOURCE},
    {VASA_RESIZE_GROWVV, "Could not find enough available disk space.", OUT_OF_RESOURCE},
    {VASA_RESIZE_GROWVV, "no SA/SD space", OUT_OF_RESOURCE},
    {VASA_RESIZE_GROWVV, "Insufficient SD space in CPG", OUT_OF_RESOURCE},
    {VASA_RESIZE_GROWVV, "Insufficient SA space in CPG", OUT_OF_RESOURCE},
    {VASA_RESIZE_GROWVV, "VV size exceeds CPG", OUT_OF_RESOURCE},

    {VASA_SNAPVV_CREATEGROUPSV, "of space, but the system only has", OUT_OF_RESOURCE},
    {VASA_SNAPVV_CREATEGROUPSV, "Could not find enough available disk space.", OUT_OF_RESOURCE},
    {VASA_SNAPVV_CREATEGROUPSV, "no SA/SD space", OUT_OF_RESOURCE},
    {VASA_SNAPVV_CREATEGROUPSV, "Insufficient SD space in CPG", OUT_OF_RESOURCE},
    {VASA_SNAPVV_CREATEGROUPSV, "Insufficient SA space in CPG", OUT_OF_RESOURCE},

    {VASA_FASTCLONE_CREATEGROUPSV, "of space, but the system only has", OUT_OF_RESOURCE},
    {VASA_FASTCLONE_CREATEGROUPSV, "Could not find enough available disk space.", OUT_OF_RESOURCE},
    {VASA_FASTCLONE_CREATEGROUPSV, "no SA/SD space", OUT_OF_RESOURCE},
    {VASA_FASTCLONE_CREATEGROUPSV, "Insufficient SD space in CPG", OUT_OF_RESOURCE},
    {VASA_FASTCLONE_CREATEGROUPSV, "Insufficient SA space in CPG", OUT_OF_RESOURCE},

    {VASA_DELETEVV_REMOVEVV, "has snapshot children which must be removed first.", RESOURCE_IN_USE},
    {VASA_DELETEVV_REMOVEVV, "it is in use for vvcopy", RESOURCE_IN_USE},

    {VASA_CANCELTASK_REMOVEVV, "has snapshot children which must be removed first.", RESOURCE_IN_USE},

    {VASA_COPYDIFFS_COPYDIFFS, "not of the same VV family", INCOMPATIBLE_VOLUME},

    {VASA_GETEVENTS_GETLOG, "stale event id", LOST_EVENT},

    {VASA_CANCELTASK_CANCELTASK, "not active", NOT_CANCELLABLE},
    {VASA_CANCELTASK_CANCELTASK, "Could not locate the vv", NOT_CANCELLABLE},
};

// Filled through apiErrorsFilled and not changed afterwards, which is why generateFaultForOSError
// can walk it without a lock.
std::vector<Vasa_QorApiError> apiErrors;
std::once_flag apiErrorsFilled;

// Runs under std::call_once, which ignores the result. Rows are appended in table order, and the
// search keeps that order.
bool QorErrors_init() {
    for (const ApiErrorRow &row : kApiErrorRows) {
        Vasa_VASAFault fault;
        fault = row.fault;
        apiErrors.push_back({row.apiName, row.errorSubString, fault});
    }
    return true;
}

}  // namespace

// Hands out the live vector without going through apiErrorsFilled. Read it only after a mapping
// that fills it has returned, as a first mapping in another thread may still be appending.
const std::vector<Vasa_QorApiError> &vasa_api_errors() { return apiErrors; }

// With VASA_GETEVENTS_GETLOG and "stale event id 7" the search passes over the rows of other
// commands, stops at the "stale event id" row and gives LOST_EVENT. The same text under
// VASA_RESIZE_GROWVV meets no row and stays STORAGE_FAULT.
Vasa_VASAFault generateFaultForOSError(VASA_QorApiEnum apiId, std::string error) {
    Vasa_VASAFaultEnum kind = STORAGE_FAULT;
    if (apiId != VASA_UNDEFINED) {
        // Worker threads map their first faults at the same time; the table is filled once and
        // only read afterwards.
        std::call_once(apiErrorsFilled, QorErrors_init);
        bool found = false;
        for (const Vasa_QorApiError &row : apiErrors) {
            // Both conditions must hold, and the cheap enum test spares the text search for rows
            // of other commands. An empty error matches no row, since every phrase in the table
            // has text.
            if (row.apiName != apiId || error.find(row.errorSubString) == std::string::npos) continue;
            kind = row.fault.getFaultId();
            found = true;
            break;
        }
        // Commands without rows, such as VASA_BINDVV_CREATEVLUN, end up here on every failure, so
        // the line also shows which texts might deserve a row.
        if (!found) log_debug(LOG_WARNING, __FILE__, __LINE__, "Definition not found for error:%s\n", error.c_str());
    }
    Vasa_VASAFault fault;
    // The array's text is passed on whole, also when a row matched, so the client still sees
    // details such as the volume name that the kind alone would lose.
    vasa_fail(fault, kind, " : " + error);
    return fault;
}
