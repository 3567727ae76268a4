#!/usr/bin/python3
"""Discovery through a VASA client built by zeep from the project's vasaService.wsdl.

    zeep_discovery.py WSDL ENDPOINT VERSION OUTDIR ARRAY_UID INITIATORS...

The provider runs with client-certificate checking off, so the trust cookie needs no certificate
hash beside it. VERSION is 11 or 12. Each INITIATORS argument is one session: "host:<wwn>,<wwn>"
an ESX host's session with those FC initiators, "vc:<name>,..." a vCenter session naming those
initiators (a name beginning "iqn" is an iSCSI name), "vc:" one naming none. For each session, labelled s0, s1, ..., the
discovery queries print

    CALL <label> <operation> RESULT <summary> | FAULT <fault element> <message>
    ARRAY <label> <uid> <name> <vendor> <model> <firmware> <alternate names> <blocks> <profiles> <priority>
    PORT <label> <uid> <type> <portWwn> <nodeWwn> <iscsi> <alternate names>
    PROC <label> <uid> <identifiers joined by |>
    ASSOC <label> <entity> <associated ids joined by ,>
    COUNT <label> <entity type> <count>
    IDS <label> <entity type> <count> <first> <last>
    CAP <label> <count> <first uid>|<first detail> <last uid>
    CATALOG <label> <name> <uri> <locale> <module> <whether lastModified is set>

and every response element or fault detail goes to OUTDIR/<version>-<n>-<label>.xml.
"""

import sys
import uuid

import zeep_vasa

wsdl, endpoint, version, outdir, array_uid = sys.argv[1:6]
session_args = sys.argv[6:]
vasa = zeep_vasa.Vasa(wsdl, endpoint, version, outdir)


call = vasa.call


def words(values):
    return ",".join(values or []) or "-"


TRUST = "vpClientAuthenticated=True"


def cookie_of(session_id):
    return "VASASESSIONID=%s; %s" % (session_id, TRUST)


def open_session(session_arg):
    kind, _, names = session_arg.partition(":")
    initiators = []
    for name in [n for n in names.split(",") if n]:
        initiators.append({"iscsiIdentifier": name} if name.lower().startswith("iqn") else {"portWwn": name})
    context = {"vcGuid": str(uuid.uuid4()), "hostInitiator": initiators}
    if kind == "host":
        context["hostGuid"] = str(uuid.uuid4())
    result = call("open", "setContext", TRUST, usageContext=context)
    return result.sessionId if result is not None else None


def discover(label, cookie):
    for a in call(label, "queryArrays", cookie, arrayUniqueId=[]) or []:
        print("ARRAY", label, a.uniqueIdentifier, a.arrayName, a.vendorId, a.modelId, a.firmware,
              words(a.alternateName), words(a.supportedBlock), words(a.supportedProfile), a.priority)
    call(label + "-other-array", "queryArrays", cookie, arrayUniqueId=["4950:array:4950"])
    for p in call(label, "queryStoragePorts", cookie, portUniqueId=[]) or []:
        print("PORT", label, p.uniqueIdentifier, p.portType, p.portWwn, p.nodeWwn, p.iscsiIdentifier,
              words(p.alternateName))
    processors = call(label, "queryStorageProcessors", cookie, spUniqueId=[]) or []
    for p in processors:
        print("PROC", label, p.uniqueIdentifier, "|".join(p.spIdentifier or []))
    call(label + "-node-as-port", "queryStoragePorts", cookie,
         portUniqueId=[p.uniqueIdentifier for p in processors[:1]])
    call(label + "-empty-processor", "queryStorageProcessors", cookie, spUniqueId=[""])
    for name, op, kw in (("ports", "queryAssociatedPortsForProcessor", {"spUniqueId": []}),
                         ("procs", "queryAssociatedProcessorsForArray", {"arrayUniqueId": []})):
        for a in call(label + "-" + name, op, cookie, **kw) or []:
            print("ASSOC", label + "-" + name, words([e.uniqueIdentifier for e in a.entityId or []]),
                  words([e.uniqueIdentifier or "" for e in a.associatedId or []]))
    for entity in ("StorageArray", "StorageProcessor", "StoragePort", "StorageLun", "StorageCapability",
                   "StorageContainer"):
        count = call(label + "-count", "getNumberOfEntities", cookie, entityType=entity)
        if count is not None:
            print("COUNT", label, entity, count)
    for entity in ("StorageArray", "StorageProcessor", "StoragePort", "StorageCapability"):
        ids = call(label + "-ids", "queryUniqueIdentifiersForEntity", cookie, entityType=entity) or []
        print("IDS", label, entity, len(ids), ids[0] if ids else "-", ids[-1] if ids else "-")
    caps = call(label, "queryStorageCapabilities", cookie, capabilityUniqueId=[]) or []
    if caps:
        print("CAP", label, len(caps), "%s|%s" % (caps[0].uniqueIdentifier, caps[0].capabilityDetail),
              caps[-1].uniqueIdentifier)
    for c in call(label, "queryCatalog", cookie) or []:
        print("CATALOG", label, c.catalogName, c.catalogUri, c.locale, c.moduleName, c.lastModified is not None)
    call(label + "-caps-unknown", "queryStorageCapabilities", cookie, capabilityUniqueId=["NoSuchCap"])
    call(label + "-fs", "queryStorageFileSystems", cookie, fsUniqueId=[])
    call(label + "-fs-cap", "queryAssociatedCapabilityForFileSystem", cookie, fsUniqueId=[])
    call(label + "-fs-ids", "queryUniqueIdentifiersForFileSystems", cookie, fsUniqueId=array_uid)
    sys.stdout.flush()


# Refused before any cookie is read: no Cookie header at all.
call("bad-type", "getNumberOfEntities", None, entityType="storageArray")
call("lun-ids", "queryUniqueIdentifiersForEntity", None, entityType="StorageLun")
for n, session_arg in enumerate(session_args):
    session_id = open_session(session_arg)
    if session_id is not None:
        discover("s%d" % n, cookie_of(session_id))
