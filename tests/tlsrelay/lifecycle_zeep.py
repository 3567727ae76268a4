#!/usr/bin/python3
"""A VVol's life through the whole chain: zeep over TLS with a client certificate, through tlsrelay.

    lifecycle_zeep.py WSDL ENDPOINT VERSION OUTDIR CA CERT KEY USER PASSWORD ARRAY_UID PE_ID HOST_WWN

VERSION is 11 or 12. A vCenter session finds the array's storage container and makes, clones, snapshots, reverts, resizes and deletes a
VVol and follows the tasks; an ESX host session (initiator HOST_WWN) binds and unbinds it. Every
call prints one line

    CALL <label> <operation> RESULT <summary>
    CALL <label> <operation> FAULT <fault element> <message>

and writes the response element (or the fault's detail element) to OUTDIR/<version>-<n>-<label>.xml.
Where the array has to move a task on, the client prints "ASK finish <array task number>" and
waits for a line on its standard input before it goes on.
"""

import os
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ws2vasa"))
import zeep_vasa  # noqa: E402

wsdl, endpoint, version, outdir, ca, cert, key, user, password, array_uid, pe_id, host_wwn = sys.argv[1:13]

vasa = zeep_vasa.Vasa(wsdl, endpoint, version, outdir, tls=(ca, cert, key))


def task_text(t):
    result = t.result
    if hasattr(result, "snapshotId"):
        result = "prepared:" + result.snapshotId
    return "task %s %s id=%s result=%s cancelled=%s cancelable=%s progress=%s" % (
        t.name, t.taskState, t.taskId, result, t.cancelled, t.cancelable, t.progress)


def summary(value):
    if value is None:
        return "-"
    if hasattr(value, "taskState"):
        return task_text(value)
    if hasattr(value, "sessionId"):
        return "provider session=" + value.sessionId
    if isinstance(value, list):
        parts = []
        for v in value:
            if hasattr(v, "taskState"):
                parts.append(v.taskId)
            elif hasattr(v, "vvolHandle"):
                parts.append("%s:%s" % (v.vvolId, "fault" if v.fault is not None else
                                        "%s/%s" % (v.vvolHandle.peInBandId.lunId, v.vvolHandle.vvolSecondaryId)))
            elif hasattr(v, "errorResult"):
                parts.append("%s:%s" % (v.uniqueId, "error" if v.errorResult else "ok"))
            elif hasattr(v, "vvolId"):
                parts.append(v.vvolId)
            else:
                parts.append(str(v))
        return "list %d %s" % (len(value), " ".join(parts))
    return str(value)


def call(label, operation, session_id, **kw):
    return vasa.call(label, operation, "VASASESSIONID=" + session_id if session_id else None, summary, **kw)


def ask(what, task_id):
    print("ASK", what, task_id.split(":")[-1])
    sys.stdout.flush()
    sys.stdin.readline()


def set_context(label, context):
    result = call(label, "setContext", None, usageContext=context)
    return result.sessionId if result is not None else None


with open(cert) as f:
    call("register", "registerVASACertificate", None, userName=user, password=password, newCertificate=f.read())
vc = set_context("vcenter", {"vcGuid": str(uuid.uuid4())})
esx = set_context("esx", {"vcGuid": str(uuid.uuid4()), "hostGuid": str(uuid.uuid4()),
                          "hostInitiator": [{"portWwn": host_wwn, "nodeWwn": host_wwn}]})
containers = call("containers", "queryStorageContainerForArray", vc, arrayId=array_uid) if vc else None
if esx is None or not containers:
    sys.exit(0)
container_id = containers[0]

metadata = [{"parameterName": "VMW_VVolName", "parameterValue": "life vm"},
            {"parameterName": "VMW_VVolType", "parameterValue": "Data"},
            {"parameterName": "VMW_VmID", "parameterValue": "vm-life-" + version}]
task = call("create", "createVirtualVolume", vc, containerId=container_id, vvolType="Data", sizeInMB=4096,
            metadata=metadata)
vvol = task.result if task is not None else None
if vvol is None:
    sys.exit(0)
call("info", "queryVirtualVolumeInfo", vc, vvolId=[vvol])
# The creation's task was finished when it was returned: nothing to follow or cancel.
call("phantom-update", "getTaskUpdate", vc, taskId=task.taskId)
call("phantom-cancel", "cancelTask", vc, taskId=task.taskId)
call("tasks-none", "getCurrentTask", vc, arrayId=array_uid)

# Bound to the ESX host through the array's protocol endpoint.
pe = {"uniqueIdentifier": pe_id, "inBandBindCapability": "None",
      "inBandId": {"protocolEndpointType": "SCSI", "lunId": pe_id}}
call("pe-context", "setPEContext", esx, listOfHostPE=[pe])
bound = call("bind", "bindVirtualVolume", esx, vvolId=[vvol], bindContext="Normal")
handles = [b.vvolHandle for b in bound or [] if b.vvolHandle is not None]

# A clone followed to its end; a second clone listed while it runs, then cancelled.
clone = call("clone", "cloneVirtualVolume", vc, vvolId=vvol, newContainerId=container_id, metadata=metadata)
clone_id = None
if clone is not None:
    call("tasks-clone", "getCurrentTask", vc, arrayId=array_uid)
    call("clone-running", "getTaskUpdate", vc, taskId=clone.taskId)
    ask("finish", clone.taskId)
    done = call("clone-done", "getTaskUpdate", vc, taskId=clone.taskId)
    clone_id = done.result if done is not None else None
    call("clone-forgotten", "getTaskUpdate", vc, taskId=clone.taskId)
doomed = call("clone-cancel", "cloneVirtualVolume", vc, vvolId=vvol, newContainerId=container_id,
              metadata=metadata)
if doomed is not None:
    call("tasks-doomed", "getCurrentTask", vc, arrayId=array_uid)
    call("cancel", "cancelTask", vc, taskId=doomed.taskId)
    call("cancelled", "getTaskUpdate", vc, taskId=doomed.taskId)

# A snapshot, and the VVol reverted to it.
prepared = call("prepare", "prepareToSnapshotVirtualVolume", vc, vvolId=vvol, snapType="SnapshotReadOnly")
snap_id = None
if prepared is not None and prepared.result is not None:
    snap_id = prepared.result.snapshotId
    call("snapshot", "snapshotVirtualVolume", vc, timeoutMS=30000,
         snapshotInfo=[{"uniqueIdentifier": snap_id, "vvolId": snap_id, "metadata": prepared.result.parentInfo.metadata}])
    revert = call("revert", "revertVirtualVolume", vc, vvolId=vvol, snapshotVvolId=snap_id)
    if revert is not None and revert.taskState == "Running":
        ask("finish", revert.taskId)
        call("revert-done", "getTaskUpdate", vc, taskId=revert.taskId)
call("resize", "resizeVirtualVolume", vc, vvolId=vvol, sizeInMB=8192)
call("info-resized", "queryVirtualVolumeInfo", vc, vvolId=[vvol])

if handles:
    call("unbind", "unbindVirtualVolume", esx, vvolHandle=handles, unbindContext="Normal")
for label, vvol_id in (("delete-snapshot", snap_id), ("delete-clone", clone_id), ("delete", vvol)):
    if vvol_id is not None:
        call(label, "deleteVirtualVolume", vc, vvolId=vvol_id)
call("tasks-end", "getCurrentTask", vc, arrayId=array_uid)
