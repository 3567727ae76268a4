#!/usr/bin/python3
"""A VASA client built by zeep from the project's vasaService.wsdl, against the engine host.

    zeep_session.py WSDL ENDPOINT VERSION OUTDIR USER PASSWORD CLIENT_PEM CA_PEM CA_CLIENT_PEM ARRAY_UID [CONTAINER_ID]

VERSION is 11 or 12. The engine host serves plain HTTP, so the client sends the trust cookies the
gateway would add ("vpClientAuthenticated", "vpClientCAHash", "vpClientClientHash") itself,
computed from the certificates given, and the gateway's key (the environment's VP_GATEWAY_KEY, in
the header "Vp-Gateway-Key") without which the provider believes none of them. Every call prints one line

    CALL <label> <operation> RESULT <summary>
    CALL <label> <operation> FAULT <fault element> <message>

and writes the response element (or the fault's detail element) to OUTDIR/<n>-<label>.xml, for
schema validation. With CONTAINER_ID the session then makes a VVol of each type in that storage
container and prints "CREATED <type> <vvol id> <task id>", the metadata read back as
"VVOLINFO <label> <vvol id> <sorted (name, value) pairs>" and the ids a query found as
"FOUND <label> <ids>"; then an ESX host's session (initiator 10000000c9aabb01) binds the Data and Swap
VVols and prints "BOUND <label> <vvol id> <secondary id> <lunId> <endpoint type> <size>" per handle
("BOUND <label> <vvol id> refused <value type> <size>" per refusal); it then snapshots two of
them (lines "PREPARED" and "STATUS", below). setContext also prints "SETCOOKIE <label> same" when the Set-Cookie value is
"VASASESSIONID=" followed by the returned sessionId, else "SETCOOKIE <label> differs <header>".
The capability schema's properties print as "SCHEMA <label> <schema id> <category>|<capability>|<property>|
<allowed values>|<default>".
"""

import hashlib
import ssl
import sys
import uuid

from lxml import etree

import zeep_vasa

wsdl, endpoint, version, outdir, user, password, client_pem, ca_pem, ca_client_pem, array_uid = sys.argv[1:11]
container_id = sys.argv[11] if len(sys.argv) > 11 else ""


def thumbprint(path):
    with open(path) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    return hashlib.sha1(der).hexdigest()


def text(path):
    with open(path) as f:
        return f.read()


vasa = zeep_vasa.Vasa(wsdl, endpoint, version, outdir)
transport, history = vasa.transport, vasa.history

client_hash = thumbprint(client_pem)
ca_hash = thumbprint(ca_pem)
ca_client_hash = thumbprint(ca_client_pem)


def summary(value):
    if value is None:
        return "-"
    if isinstance(value, list):
        return "list %d" % len(value)
    if hasattr(value, "taskState"):
        return "task %s %s" % (value.name, value.taskState)
    if isinstance(value, str):
        return "text " + value.splitlines()[0] if value else "text"
    keys = (
        "name", "sessionId", "uid", "vasaApiVersion", "vasaProviderVersion", "defaultNamespace",
        "defaultSessionTimeoutInSeconds", "maxBatchSize", "needsExplicitActivation",
        "retainVasaProviderCertificate",
    )
    parts = ["%s=%s" % (k, getattr(value, k, None)) for k in keys]
    models = getattr(value, "supportedVendorModel", None) or []
    parts.append("vendorModel=" + ",".join("%s/%s" % (m.vendorId, m.modelId) for m in models))
    parts.append("profiles=" + ",".join(getattr(value, "supportedProfile", None) or []))
    return ";".join(parts)


def call(label, operation, cookie, **kw):
    return vasa.call(label, operation, cookie, summary, **kw)


def trusted(hash_cookie, session_id=None):
    cookie = "vpClientAuthenticated=True; " + hash_cookie
    return cookie if session_id is None else "VASASESSIONID=%s; %s" % (session_id, cookie)


as_client = "vpClientClientHash=" + client_hash
as_ca_client = "vpClientCAHash=%s; vpClientClientHash=%s" % (ca_hash, ca_client_hash)

# Certificates: the client's own certificate, then a CA whose clients may ask for a signing request.
call("register-wrong-password", "registerVASACertificate", trusted(as_client), userName=user,
     password=password + "-wrong", newCertificate=text(client_pem))
call("register", "registerVASACertificate", trusted(as_client), userName=user, password=password,
     newCertificate=text(client_pem))
call("register-ca", "registerCACertificatesAndCRLs", trusted(as_ca_client), providerUserName=user,
     providerPassword=password, caRootCert=[text(ca_pem)], caCRL=[])
call("csr", "requestCSR", trusted(as_ca_client))
call("csr-not-trusted", "requestCSR", "vpClientAuthenticated=False; " + as_ca_client)
call("ca-certificates", "queryCACertificates", trusted(as_ca_client))
call("ca-crls", "queryCACertificateRevocationLists", trusted(as_ca_client))
call("ca-certificates-no-trust-cookie", "queryCACertificates", as_ca_client)
call("refresh-ca", "refreshCACertificatesAndCRLs", trusted(as_ca_client), caRootCert=[text(ca_pem)], caCRL=[])


# Sessions: setContext twice for one client, a usage context the provider refuses, the trust
# cookie missing, and a request with a session id the provider never gave.
def set_context(label, cookie, context):
    result = call(label, "setContext", cookie, usageContext=context)
    if result is None:
        return None
    header = transport.reply_headers.get("Set-Cookie", "")
    same = header == "VASASESSIONID=%s" % result.sessionId
    print("SETCOOKIE", label, "same" if same else "differs " + header)
    return result.sessionId


vc = str(uuid.uuid4())
first = set_context("set-context", trusted(as_client), {"vcGuid": vc, "sessionTimeoutInSeconds": 600})
second = set_context("set-context-again", trusted(as_client), {"vcGuid": vc})
if first is not None and second is not None:
    print("SESSIONS", "distinct" if first != second else "same")
set_context("set-context-invalid", trusted(as_client), {"hostGuid": str(uuid.uuid4())})
set_context("set-context-no-trust-cookie", as_client, {"vcGuid": vc})
call("wrong-session", "unregisterVASACertificate", trusted(as_client, "not-a-session-id"),
     existingCertificate=text(client_pem))
call("signed-cert-wrong-session", "registerCASignedProviderCertificate", trusted(as_client, "not-a-session-id"),
     providerCert="", forceApply=False)
call("activate-ex-wrong-session", "activateProviderEx", trusted(as_client, "not-a-session-id"),
     activationSpec={"entityId": array_uid})
if first is not None:
    call("replaced-session", "unregisterVASACertificate", trusted(as_client, first),
         existingCertificate=text(client_pem))
if second is not None:
    call("activate-ex", "activateProviderEx", trusted(as_client, second), activationSpec={"entityId": array_uid})
    call("signed-cert-empty", "registerCASignedProviderCertificate", trusted(as_client, second), providerCert="",
         forceApply=False)
sys.stdout.flush()

# The capability schema: without ids, this array's id twice and in another letter case. Prints
# "SCHEMA <label> <schema id> <category>|<capability id>|<property id>|<allowed values>|<default>"
# per property, a typed value as "DiscreteSet[str:a,str:b]" or "str:a".
def typed(value):
    if value is None:
        return "-"
    xsd_type = getattr(value, "_xsd_type", None)
    if xsd_type is not None:
        members = getattr(value, "values", None) or []
        return "%s[%s]" % (xsd_type.name, ",".join(typed(m) for m in members))
    return "%s:%s" % (type(value).__name__, value)


def schemas(label, cookie, ids):
    for schema in call(label, "queryCapabilityMetadata", cookie, schemaId=ids) or []:
        for category in schema.capabilityMetadataPerCategory or []:
            for capability in category.capabilityMetadata or []:
                for p in capability.propertyMetadata or []:
                    print("SCHEMA", label, schema.schemaId, "|".join(
                        [category.category, capability.capabilityId.id, p.id,
                         " ".join(typed(v) for v in (p.allowedValue or [])), typed(p.defaultValue)]))


if second is not None:
    schema_id = array_uid.split(":")[0] + ":schema:com.vexa.kelm.spbm.cap.schema.v1"
    schemas("schema", trusted(as_client, second), [])
    schemas("schema-twice", trusted(as_client, second), [schema_id, schema_id])
    schemas("schema-case", trusted(as_client, second), [schema_id.upper()])
    schemas("schema-no-session", trusted(as_client), [])
sys.stdout.flush()

# VVols (when a container id is given): one of each type with a profile and metadata, read back,
# updated, cleared and found by metadata.
def vvol_info(label, cookie, ids):
    result = call(label, "queryVirtualVolumeInfo", cookie, vvolId=ids)
    for info in result or []:
        pairs = sorted((m.parameterName or "", m.parameterValue or "") for m in (info.metadata or []))
        print("VVOLINFO", label, info.vvolId, repr(pairs))


if container_id and second is not None:
    s = trusted(as_client, second)
    profile = {"createdBy": "zeep", "creationTime": "2026-03-01T10:00:00Z", "generationId": 3, "name": "gold",
               "profileId": "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22"}
    created = {}
    vm_id = "vm-zeep-" + version
    for vvol_type, size in (("Config", 4), ("Data", 10240), ("Swap", 2048)):
        metadata = [{"parameterName": "VMW_VVolName", "parameterValue": "zeep vm"},
                    {"parameterName": "VMW_VVolType", "parameterValue": vvol_type},
                    {"parameterName": "VMW_VmID", "parameterValue": vm_id},
                    {"parameterName": "VMW_a=b", "parameterValue": "x = {y}, z\nw"}]
        task = call("create-" + vvol_type, "createVirtualVolume", s, containerId=container_id, vvolType=vvol_type,
                    storageProfile=profile, sizeInMB=size, metadata=metadata)
        if task is not None:
            created[vvol_type] = task.result
            print("CREATED", vvol_type, task.result, task.taskId)
    call("create-bad-key", "createVirtualVolume", s, containerId=container_id, vvolType="Data", sizeInMB=8,
         metadata=[{"parameterName": "a b", "parameterValue": "1"}])
    call("create-bad-type", "createVirtualVolume", s, containerId=container_id, vvolType="data", sizeInMB=8,
         metadata=[{"parameterName": "k", "parameterValue": "1"}])
    ids = [created[t] for t in ("Config", "Data", "Swap") if t in created]
    vvol_info("info", s, ids + ["naa.not-a-wwn"])
    if "Data" in created:
        call("update", "updateVirtualVolumeMetaData", s, vvolId=created["Data"],
             keyValuePair=[{"parameterName": "VMW_VmID", "parameterValue": ""},
                           {"parameterName": "VMW_GosType", "parameterValue": "otherGuest"},
                           {"parameterName": "VMW_a=b", "parameterValue": "changed {again}"}])
        call("update-bad-key", "updateVirtualVolumeMetaData", s, vvolId=created["Data"],
             keyValuePair=[{"parameterName": "a}b", "parameterValue": "1"}])
        vvol_info("info-updated", s, [created["Data"]])
    found = call("query", "queryVirtualVolume", s, searchConstraint=[{"key": "VMW_VmID", "value": vm_id}])
    print("FOUND query", " ".join(sorted(found or [])))
    found = call("query-any", "queryVirtualVolume", s, searchConstraint=[{"key": "VMW_GosType"}])
    print("FOUND query-any", " ".join(sorted(found or [])))
    found = call("query-odd", "queryVirtualVolume", s, searchConstraint=[{"key": "VMW_a=b", "value": "x = {y}, z\nw"}])
    print("FOUND query-odd", " ".join(sorted(found or [])))
sys.stdout.flush()

# Binding (with a container id): the array's endpoint and containers as the session sees them; an
# ESX host's session binds the Data and Swap VVols before and after announcing the endpoint, then
# the Data VVol again; a vCenter session and an unbind-only context are refused.
def bound(label, result):
    for r in result or []:
        handle = r.vvolHandle
        if handle is not None:
            print("BOUND", label, r.vvolId, handle.vvolSecondaryId, handle.peInBandId.lunId,
                  handle.peInBandId.protocolEndpointType, r.vvolLogicalSize)
        else:
            kind = type(r.fault).__name__ if r.fault is not None else "-"
            print("BOUND", label, r.vvolId, "refused", kind, r.vvolLogicalSize)


if container_id and second is not None and "Data" in created and "Swap" in created:
    pe_ids = call("pe-for-array", "queryProtocolEndpointForArray", s, arrayId=array_uid) or []
    print("PEIDS", "pe-for-array", " ".join(pe_ids))
    pes = call("pe", "queryProtocolEndpoint", s, peId=pe_ids) or []
    for pe in pes:
        print("PE", "pe", pe.uniqueIdentifier, pe.inBandId.lunId, pe.inBandId.protocolEndpointType, pe.authType)
    for c in call("containers", "queryStorageContainer", s, containerId=[]) or []:
        print("CONTAINER", "containers", c.uniqueIdentifier, c.name, c.protocolEndPointType)
    esx_id = set_context("set-context-esx", trusted(as_client),
                         {"vcGuid": vc, "hostGuid": str(uuid.uuid4()),
                          "hostInitiator": [{"portWwn": "10000000c9aabb01"}]})
    if esx_id is not None:
        e = trusted(as_client, esx_id)
        pair = [created["Data"], created["Swap"]]
        call("bind-no-pe", "bindVirtualVolume", e, vvolId=pair, bindContext="Normal")
        call("set-pe-context", "setPEContext", e, listOfHostPE=pes)
        bound("bind", call("bind", "bindVirtualVolume", e, vvolId=pair + ["naa.not-a-wwn"], bindContext="Normal"))
        bound("bind-again", call("bind-again", "bindVirtualVolume", e, vvolId=[created["Data"]],
                                 bindContext="RebindStart"))
        call("bind-rebind-end", "bindVirtualVolume", e, vvolId=pair, bindContext="RebindEnd")
        call("bind-vcenter", "bindVirtualVolume", s, vvolId=pair, bindContext="Normal")

# Snapshots (when a container id is given): the Data and Swap VVols prepared, then taken in one
# group with an item the provider refuses; another client's session cannot use a preparation.
# Prints "PREPARED <type> <reserved id> <parent's metadata names>" and, per returned status,
# "STATUS <label> <uniqueId> ok|<xsi:type of its error>".
def local(element):
    return etree.QName(element).localname


def received(name):
    """The texts of the elements `name` in the last reply's body."""
    return [e.text or "" for e in history.last_received["envelope"].iter() if local(e) == name]


def statuses(label):
    for e in history.last_received["envelope"].iter():
        if local(e) != "return":
            continue
        unique = [c.text or "" for c in e if local(c) == "uniqueId"]
        errors = [x for x in e.iter() if local(x) == "error"]
        kind = "ok"
        if errors:
            kind = errors[0].get("{http://www.w3.org/2001/XMLSchema-instance}type", "?").split(":")[-1]
        print("STATUS", label, unique[0] if unique else "-", kind)


if container_id and second is not None and "Data" in created and "Swap" in created:
    reserved = {}
    for vvol_type in ("Data", "Swap"):
        if call("prepare-" + vvol_type, "prepareToSnapshotVirtualVolume", s, vvolId=created[vvol_type],
                snapType="SnapshotReadOnly") is not None:
            reserved[vvol_type] = received("snapshotId")[0]
            print("PREPARED", vvol_type, reserved[vvol_type], " ".join(sorted(received("parameterName"))))
    other = set_context("set-context-other-client", trusted(as_client), {"vcGuid": str(uuid.uuid4())})
    if other is not None and "Data" in reserved:
        if call("snapshot-other-session", "snapshotVirtualVolume", trusted(as_client, other), timeoutMS=1000,
                snapshotInfo=[{"vvolId": reserved["Data"], "metadata": []}]) is not None:
            statuses("snapshot-other-session")
    items = [{"vvolId": reserved[t], "metadata": [{"parameterName": "VMW_VVolName", "parameterValue": "snap " + t}]}
             for t in ("Data", "Swap") if t in reserved]
    if call("snapshot", "snapshotVirtualVolume", s, timeoutMS=1000,
            snapshotInfo=items + [{"vvolId": "naa.not-an-id", "metadata": []}]) is not None:
        statuses("snapshot")
sys.stdout.flush()

# Capability profiles (with a container id): the profiles of the array's CPGs read back with their
# property values as zeep types them, printed "PROFILE <label> <profileId> <name> <capability>=<values>..."
# (values joined by "|", prefixed by their Python type), the associations of the resources as
# "ASSOC <label> <profileId or -> <resourceId>"; default profiles answer with an empty element.
def profiles(label, cookie, ids):
    for p in call(label, "queryCapabilityProfile", cookie, profileId=ids) or []:
        caps = []
        for sub in (p.constraints.subProfiles if p.constraints is not None else None) or []:
            for cap in sub.capability:
                for constraint in cap.constraint:
                    for prop in constraint.propertyInstance:
                        members = getattr(prop.value, "values", None)
                        kind = type(prop.value).__name__
                        shown = "|".join("%s:%s" % (type(m).__name__, m) for m in members or [])
                        caps.append("%s/%s=%s[%s]" % (cap.capabilityId.id, prop.id, kind, shown))
        print("PROFILE", label, p.profileId, p.name, " ".join(caps))


def associations(label, cookie, ids):
    for a in call(label, "queryCapabilityProfileForResource", cookie, resourceId=ids) or []:
        print("ASSOC", label, a.profileId or "-", a.resourceId)


if container_id and second is not None:
    s = trusted(as_client, second)
    cpg_uuid = "33333333-0000-0000-0000-000000000001"
    unknown = "33333333-0000-0000-0000-0000000000ff"
    profiles("profiles", s, [])
    profiles("profiles-ids", s, [cpg_uuid, unknown, cpg_uuid])
    profiles("profiles-unknown", s, [unknown, "x}\n" + "y" * 10240])
    associations("resources", s, [])
    associations("resources-ids", s, [container_id, container_id, "naa.600", array_uid.split(":")[0] + ":vv:60AB"])
    associations("resources-bad", s, ["x}\n" + "y" * 10240, unknown])
    for label, cid, types in (("defaults", container_id, ["Config", "Data"]), ("defaults-naa", "naa.600", []),
                              ("defaults-unknown", unknown, []), ("defaults-bad-type", container_id, ["config"]),
                              ("defaults-undefined", container_id, ["Undefined"])):
        call(label, "queryDefaultProfileForStorageContainer", s, containerId=cid, entityType=types)
    # Refused before the cookies: no Cookie header at all.
    call("defaults-bad-type-no-cookie", "queryDefaultProfileForStorageContainer", None, containerId=container_id,
         entityType=["Undefined"])
sys.stdout.flush()
