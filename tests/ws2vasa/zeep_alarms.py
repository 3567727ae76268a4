#!/usr/bin/python3
"""getAlarms through a VASA client built by zeep from the project's vasaService.wsdl.

    zeep_alarms.py WSDL ENDPOINT VERSION OUTDIR WWN

The provider runs with client-certificate checking off. One ESX host's session polls getAlarms
(every 0.1 s, for at most 20 s) until a green alarm of code 1a0002 has come, while the test raises
and fixes the alert, and prints

    CALL <label> <operation> RESULT <summary> | FAULT <fault element> <message>
    ALARM <id> <status> <object type> <category> <message id> <object id> <parameter names or ->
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

last, before, batch, green = -1, -1, [], False
deadline = time.time() + 20
n = 0
while not green and time.time() < deadline:
    alarms = call("poll-%d" % n, "getAlarms", cookie, lastAlarmId=last) or []
    n += 1
    if not alarms:
        time.sleep(0.1)
        continue
    for a in alarms:
        names = ",".join(p.parameterName for p in a.parameterList or []) or "-"
        print("ALARM", a.alarmId, a.status, a.objectType, a.alarmType, a.messageId, a.objectId, names)
        green = green or (a.messageId == "BrisenAlert1a0002" and a.status == "Green")
    before, last, batch = last, alarms[-1].alarmId, [a.alarmId for a in alarms]
call("wrong", "getAlarms", cookie, lastAlarmId=last + 5)
again = call("again", "getAlarms", cookie, lastAlarmId=before) or []
print("AGAIN", ",".join(str(a.alarmId) for a in again) or "-")
print("BATCH", ",".join(str(i) for i in batch) or "-")
sys.stdout.flush()
