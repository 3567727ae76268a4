#!/usr/bin/python3
"""getEvents through a VASA client built by zeep from the project's vasaService.wsdl.

    zeep_events.py WSDL ENDPOINT VERSION OUTDIR WWN

The provider runs with client-certificate checking off. One ESX host's session subscribed to
System, Config and Policy polls getEvents (for at most 20 s) until the licence event has come,
while the test changes the array, and prints

    CALL <label> <operation> RESULT <summary> | FAULT <fault element> <message>
    EVENT <id> <type> <object type> <config type> <message id> <object id> <parameter names or ->
    AGAIN <ids joined by ,>      (the last batch asked again with the id before it)

and every response element or fault detail goes to OUTDIR/<version>-<n>-<label>.xml.
"""

import sys
import time
import uuid

import zeep_vasa

wsdl, endpoint, version, outdir, wwn = sys.argv[1:6]
vasa = zeep_vasa.Vasa(wsdl, endpoint, version, outdir)
TRUST = "vpClientAuthenticated=True"


call = vasa.call


context = {"vcGuid": str(uuid.uuid4()), "hostGuid": str(uuid.uuid4()),
           "hostInitiator": [{"portWwn": wwn}], "subscribeEvent": ["System", "Config", "Policy"]}
opened = call("open", "setContext", TRUST, usageContext=context)
cookie = "VASASESSIONID=%s; %s" % (opened.sessionId, TRUST)

last, before, batch, licence = -1, -1, [], False
deadline = time.time() + 20
n = 0
while not licence and time.time() < deadline:
    events = call("poll-%d" % n, "getEvents", cookie, lastEventId=last) or []
    n += 1
    if not events:
        continue
    for e in events:
        names = ",".join(p.parameterName for p in e.parameterList or []) or "-"
        print("EVENT", e.eventId, e.eventType, e.eventObjType, e.eventConfigType, e.messageId, e.objectId, names)
        licence = licence or e.messageId == "BrisenEvent10000008"
    before, last, batch = last, events[-1].eventId, [e.eventId for e in events]
call("wrong", "getEvents", cookie, lastEventId=last + 5)
again = call("again", "getEvents", cookie, lastEventId=before) or []
print("AGAIN", ",".join(str(e.eventId) for e in again) or "-")
print("BATCH", ",".join(str(i) for i in batch) or "-")
sys.stdout.flush()
