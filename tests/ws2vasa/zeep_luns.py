#!/usr/bin/python3
"""The LUN operations through a VASA client built by zeep from the project's vasaService.wsdl.

    zeep_luns.py WSDL ENDPOINT VERSION OUTDIR ARRAY_UID WWN...

The provider runs with client-certificate checking off. VERSION is 11 or 12. One ESX host's session
with the FC initiators WWN... prints

    CALL <label> <operation> RESULT <summary> | FAULT <fault element> <message>
    IDS <count> <ids joined by ,>
    LUN <uid> <esx id> <name> <thin> <status> <capacity> <used> <alternate ids> <backing or ->
    ASSOC <label> <entity> <associated ids joined by ,>

and every response element or fault detail goes to OUTDIR/<version>-<n>-<label>.xml.
"""

import sys
import uuid

import zeep_vasa

wsdl, endpoint, version, outdir, array_uid = sys.argv[1:6]
wwns = sys.argv[6:]
vasa = zeep_vasa.Vasa(wsdl, endpoint, version, outdir)
TRUST = "vpClientAuthenticated=True"


call = vasa.call


def words(values):
    return ",".join(v or "" for v in values or []) or "-"


def assoc(label, objs):
    for a in objs or []:
        print("ASSOC", label, words([e.uniqueIdentifier for e in a.entityId or []]),
              words([e.uniqueIdentifier for e in a.associatedId or []]))


context = {"vcGuid": str(uuid.uuid4()), "hostGuid": str(uuid.uuid4()),
           "hostInitiator": [{"portWwn": w} for w in wwns]}
opened = call("open", "setContext", TRUST, usageContext=context)
cookie = "VASASESSIONID=%s; %s" % (opened.sessionId, TRUST)

ids = call("ids", "queryUniqueIdentifiersForLuns", cookie, arrayUniqueId=array_uid) or []
print("IDS", len(ids), words(ids))
call("ids-no-array", "queryUniqueIdentifiersForLuns", cookie, arrayUniqueId="")
for lun in call("luns", "queryStorageLuns", cookie, lunUniqueId=list(reversed(ids))) or []:
    print("LUN", lun.uniqueIdentifier, lun.esxLunIdentifier, lun.displayName, lun.thinProvisioned,
          lun.thinProvisioningStatus, lun.capacityInMB, lun.usedSpaceInMB, words(lun.alternateIdentifier),
          "-" if lun.backingConfig is None else "backing")
call("luns-none", "queryStorageLuns", cookie, lunUniqueId=[])
for n, odd in enumerate([array_uid.split(":")[0] + ":vv:}", ids[0] + "\n{getvv -showbulkvvs}" if ids else "x",
                         array_uid.split(":")[0] + ":vv:{a} b"]):
    call("luns-odd-%d" % n, "queryStorageLuns", cookie, lunUniqueId=[odd])
assoc("caps", call("caps", "queryAssociatedCapabilityForLun", cookie, lunUniqueId=[]))
call("caps-twice", "queryAssociatedCapabilityForLun", cookie, lunUniqueId=ids[:1] * 2)
assoc("ports", call("ports", "queryAssociatedLunsForPort", cookie, portUniqueId=[]))
call("ports-node", "queryAssociatedLunsForPort", cookie, portUniqueId=[array_uid.split(":")[0] + ":node:1n0"])
count = call("count", "getNumberOfEntities", cookie, entityType="StorageLun")
print("COUNT", count)
sys.stdout.flush()
