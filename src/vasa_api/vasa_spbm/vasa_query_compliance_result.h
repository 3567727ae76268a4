// queryComplianceResult: whether each named VVol still carries the storage profile (and
// generation) that vCenter expects, read from its "VP-SP-vmw-profileId" and
// "VP-SP-vmw-generationId" key-values.
#ifndef VASA_QUERY_COMPLIANCE_RESULT_H
#define VASA_QUERY_COMPLIANCE_RESULT_H

#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// Every subject and object id is checked before any volume is read: no subject or a subject
// without ids is INVALID_ARGUMENT, an id not of the form "naa." + 16 or 32 hex digits NOT_FOUND.
// Then one result per object that has something to report (COMPLIANT or COMPLIANCE_UNKNOWN; an
// empty profile id or generation -1 asks for whatever the volume carries, and a volume without
// the keys then reports nothing). A volume not found is NOT_FOUND, a failed read STORAGE_FAULT;
// either leaves `complianceResult` empty.
bool vasa_queryComplianceResult(const Vasa_HttpCookies &httpCookies,
                                const std::vector<Vasa_ComplianceSubject> &complianceSubject,
                                std::vector<Vasa_ComplianceResult> &complianceResult, Vasa_VASAFault &fault);

#endif
