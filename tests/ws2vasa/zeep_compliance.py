#!/usr/bin/python3
"""Compliance results and profile updates through a VASA client built by zeep from the project's
vasaService.wsdl.

    zeep_compliance.py WSDL ENDPOINT VERSION OUTDIR VVOL_ID BARE_ID

The provider runs with client-certificate checking off, so the trust cookie needs no certificate
hash beside it. VERSION is 11 or 12. VVOL_ID is a VVol that carries a profile, BARE_ID one that
carries none. Every call prints

    CALL <label> <operation> RESULT <summary> | FAULT <fault element> <message>

a compliance result "RESULT <label> <objectId> <status> <profileId or None> <mismatch> <checkTime set>
<healthy> <operationETA> <operationProgress> <transitional> <violated policies>", an update's task
"TASK <label> <name> <state> <taskId has :ph:> <progress>", and every response element or fault
detail goes to OUTDIR/<version>-<n>-<label>.xml.
"""

import sys
import uuid

import zeep
import zeep_vasa

wsdl, endpoint, version, outdir, vvol_id, bare_id = sys.argv[1:7]
vasa = zeep_vasa.Vasa(wsdl, endpoint, version, outdir)
TRUST = "vpClientAuthenticated=True"
NEW_ID = "66666666-0000-0000-0000-000000000001"


def shown(result):
    if isinstance(result, list):
        return "list %d" % len(result)
    if hasattr(result, "taskState"):
        return "task %s %s" % (result.name, result.taskState)
    return "-" if result is None else str(result)


def call(label, operation, cookie, **kw):
    return vasa.call(label, operation, cookie, shown, **kw)


def compliance(label, cookie, subjects):
    for r in call(label, "queryComplianceResult", cookie, compliance=subjects) or []:
        s = r.operationalStatus
        print("RESULT", label, r.objectId, r.complianceStatus, r.profileId, r.profileMismatch,
              r.checkTime is not None, s.healthy, s.operationETA, s.operationProgress, s.transitional,
              len(r.violatedPolicy or []))


def profile(generation, zero_detect=None):
    p = {"profileId": NEW_ID, "name": "gold", "generationId": generation, "createdBy": "zeep",
         "creationTime": "2026-12-17T00:00:00Z", "lastUpdatedBy": "zeep",
         "lastUpdatedTime": "2026-12-17T00:00:00Z", "description": "zeep profile"}
    if zero_detect is not None:
        value = zeep.xsd.AnyObject(zeep.xsd.String(), zero_detect)
        p["constraints"] = {"subProfiles": [{"name": "gold", "capability": [{
            "capabilityId": {"id": "zeroDetect", "namespace": "com.vexa.kelm.spbm"},
            "constraint": [{"propertyInstance": [{"id": "zeroDetect", "value": value}]}]}]}]}
    return p


def task(label, result):
    if result is not None:
        print("TASK", label, result.name, result.taskState, ":ph:" in result.taskId, result.progress)


opened = call("open", "setContext", TRUST, usageContext={"vcGuid": str(uuid.uuid4())})
cookie = "VASASESSIONID=%s; %s" % (opened.sessionId, TRUST)

compliance("stored", cookie, [{"objectId": [vvol_id]}])
compliance("bare", cookie, [{"objectId": [bare_id]}, {"profileId": NEW_ID, "generationId": 1, "objectId": [bare_id]}])
compliance("none", cookie, [{"objectId": [bare_id]}])
compliance("malformed", cookie, [{"objectId": [vvol_id, "naa.123"]}])

# No Cookie header at all (a call never sends the cookies earlier replies set).
call("update-no-cookie", "updateStorageProfileForVirtualVolume", None, vvolId=vvol_id, newStorageProfile=profile(3),
     containerCookie="")
task("update", call("update", "updateStorageProfileForVirtualVolume", cookie, vvolId=vvol_id,
                    newStorageProfile=profile(3, "Disabled"), containerCookie=""))
call("update-maybe", "updateStorageProfileForVirtualVolume", cookie, vvolId=vvol_id,
     newStorageProfile=profile(4, "Maybe"), containerCookie="")
call("update-gone", "updateStorageProfileForVirtualVolume", cookie, vvolId="naa.60AB00000000000000000000000000FF",
     newStorageProfile=profile(4), containerCookie="")
compliance("after", cookie, [{"profileId": NEW_ID, "generationId": 3, "objectId": [vvol_id]},
                             {"profileId": NEW_ID, "generationId": 2, "objectId": [vvol_id]}])
