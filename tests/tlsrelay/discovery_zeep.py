#!/usr/bin/python3
"""Discovery, policy, storage DRS and statistics through the whole chain: zeep over TLS with a
client certificate, through tlsrelay.

    discovery_zeep.py WSDL ENDPOINT VERSION OUTDIR CA CERT KEY USER PASSWORD ARRAY_UID HOST_WWN

VERSION is 11 or 12. An ESX host's session (initiator HOST_WWN) discovers the array, its
processors, ports, LUNs and capabilities; a vCenter session reads the capability schema and
profiles, makes a VVol, asks for its compliance, updates its profile, asks a DRS question between
it and the host's first LUN, sets a statistics context and asks the statistics queries, then
deletes the VVol. Every operation is called once with good input; each call prints one line

    CALL <label> <operation> RESULT <summary>
    CALL <label> <operation> FAULT <fault element> <message>

and writes the response element (or the fault's detail element) to OUTDIR/<version>-<n>-<label>.xml.
"""

import os
import sys
import uuid

import zeep

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ws2vasa"))
import zeep_vasa  # noqa: E402

wsdl, endpoint, version, outdir, ca, cert, key, user, password, array_uid, host_wwn = sys.argv[1:12]
array_id = array_uid.split(":")[0]

vasa = zeep_vasa.Vasa(wsdl, endpoint, version, outdir, tls=(ca, cert, key))


def summary(value):
    if value is None:
        return "-"
    if hasattr(value, "taskState"):
        return "task %s %s result=%s" % (value.name, value.taskState, value.result)
    if hasattr(value, "sessionId"):
        return "session"
    if isinstance(value, list):
        return "list %d" % len(value)
    return str(value)


def call(label, operation, session_id, **kw):
    return vasa.call(label, operation, "VASASESSIONID=" + session_id if session_id else None, summary, **kw)


def set_context(label, context):
    result = call(label, "setContext", None, usageContext=context)
    return result.sessionId if result is not None else None


def first(values):
    return values[0] if values else None


with open(cert) as f:
    call("register", "registerVASACertificate", None, userName=user, password=password, newCertificate=f.read())
esx = set_context("esx", {"vcGuid": str(uuid.uuid4()), "hostGuid": str(uuid.uuid4()),
                          "hostInitiator": [{"portWwn": host_wwn, "nodeWwn": host_wwn}]})
vc = set_context("vcenter", {"vcGuid": str(uuid.uuid4())})
if esx is None or vc is None:
    sys.exit(0)

# The array, its processors and ports.
call("arrays", "queryArrays", esx, arrayUniqueId=[array_uid])
processors = call("processors", "queryStorageProcessors", esx, spUniqueId=[]) or []
ports = call("ports", "queryStoragePorts", esx, portUniqueId=[]) or []
call("processors-of-array", "queryAssociatedProcessorsForArray", esx, arrayUniqueId=[array_uid])
call("ports-of-processor", "queryAssociatedPortsForProcessor", esx,
     spUniqueId=[p.uniqueIdentifier for p in processors])
call("count", "getNumberOfEntities", esx, entityType="StoragePort")
call("ids", "queryUniqueIdentifiersForEntity", esx, entityType="StorageProcessor")
caps = call("capabilities", "queryStorageCapabilities", esx, capabilityUniqueId=[]) or []
# The host's LUNs.
luns = call("lun-ids", "queryUniqueIdentifiersForLuns", esx, arrayUniqueId=array_uid) or []
call("luns", "queryStorageLuns", esx, lunUniqueId=luns)
call("luns-of-port", "queryAssociatedLunsForPort", esx, portUniqueId=[p.uniqueIdentifier for p in ports])
call("capability-of-lun", "queryAssociatedCapabilityForLun", esx, lunUniqueId=luns)
# The array exports no file systems.
call("file-systems", "queryStorageFileSystems", esx, fsUniqueId=[])
call("capability-of-fs", "queryAssociatedCapabilityForFileSystem", esx, fsUniqueId=[])
call("fs-ids", "queryUniqueIdentifiersForFileSystems", esx, fsUniqueId=array_uid)

# The capability schema and profiles, and a VVol of the array's container.
call("schema", "queryCapabilityMetadata", vc, schemaId=[])
profiles = call("profiles", "queryCapabilityProfile", vc, profileId=[]) or []
containers = call("containers", "queryStorageContainerForArray", vc, arrayId=array_uid) or []
container = first(containers)
call("resources", "queryCapabilityProfileForResource", vc, resourceId=containers)
call("defaults", "queryDefaultProfileForStorageContainer", vc, containerId=container, entityType=["Data"])
metadata = [{"parameterName": "VMW_VVolName", "parameterValue": "policy vm"},
            {"parameterName": "VMW_VVolType", "parameterValue": "Data"},
            {"parameterName": "VMW_VmID", "parameterValue": "vm-policy-" + version}]
task = call("create", "createVirtualVolume", vc, containerId=container, vvolType="Data", sizeInMB=2048,
            metadata=metadata) if container else None
vvol = task.result if task is not None else None
if vvol is None:
    sys.exit(0)
call("compliance", "queryComplianceResult", vc, compliance=[{"objectId": [vvol]}])
profile = first(profiles)
zero = zeep.xsd.AnyObject(zeep.xsd.String(), "Enabled")
call("update", "updateStorageProfileForVirtualVolume", vc, vvolId=vvol, containerCookie="", newStorageProfile={
    "profileId": profile.profileId if profile is not None else "", "name": "zero detect", "generationId": 1,
    "createdBy": "zeep", "creationTime": "2026-12-18T00:00:00Z", "lastUpdatedBy": "zeep",
    "lastUpdatedTime": "2026-12-18T00:00:00Z", "description": "zero detect on",
    "constraints": {"subProfiles": [{"name": "zero detect", "capability": [{
        "capabilityId": {"id": "zeroDetect", "namespace": "com.vexa.kelm.spbm"},
        "constraint": [{"propertyInstance": [{"id": "zeroDetect", "value": zero}]}]}]}]}})

# Storage DRS between the VVol's volume and the host's first LUN.
vvol_lun = "%s:vv:%s" % (array_id, vvol[len("naa."):])
call("drs", "queryDRSMigrationCapabilityForPerformance", vc, srcUniqueId=vvol_lun, dstUniqueId=first(luns),
     entityType="StorageLun")
call("drs-ex", "queryDrsMigrationCapabilityForPerformanceEx", vc, entityId=[vvol_lun, first(luns)])

# Statistics: a context set, and the queries the array has no statistics for.
manifest = {"arrayId": array_uid, "entityStatisticsManifest": [{
    "counterInfo": [{"counterId": 1, "nameValue": [{"parameterName": "unit", "parameterValue": "ms"}]}],
    "entityTypeName": "StorageLun", "maxRetrievalSize": 10, "pollingInterval": 60}]}
call("statistics-context", "setStatisticsContext", vc, arrayStatisticsManifest=[manifest])
call("statistics-of-entity", "queryAssociatedStatisticsForEntity", vc, entityTypeName="StorageLun",
     entityId=[first(luns)])
call("statistics-manifest", "queryAssociatedStatisticsManifestForArray", vc, arrayStatisticsManifest=[manifest])
call("backing-pools", "queryBackingStoragePools", vc,
     storagePoolUniqueId=[p.profileId for p in profiles])

call("delete", "deleteVirtualVolume", vc, vvolId=vvol)
