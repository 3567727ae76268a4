#!/usr/bin/python3
"""getEvents and getAlarms polled by several clients through the whole chain: zeep over TLS with a
client certificate, through tlsrelay.

    events_chain_zeep.py WSDL ENDPOINT OUTDIR CA CERT KEY USER PASSWORD CONTROL CLIENTS SECONDS

The first client registers the certificate for USER; then CLIENTS vCenter sessions (client n in
SOAP 1.1 when n is even, 1.2 when odd) each take their place in the array's log and alert list,
"ready" is written into CONTROL, and each polls getEvents and getAlarms every 0.5 s (again at once
while a whole batch of 100 came) for SECONDS, then until a poll brings nothing. The last client
pauses once CONTROL/pause exists: it writes CONTROL/paused and waits for CONTROL/resume. A call
that fails with LostEvent or LostAlarm starts again from -1. Prints

    EVENT <n> <id> <message id>|<object id>|<config type>|<parameter or time>
    ALARM <n> <id> <message id>|<object id>|<status>|<parameter or time>
    FAULT <n> <operation> <fault element> <seconds the call took> <message>
    DONE <n>

and writes every response element or fault detail to OUTDIR/<n>-<version>-<seq>.xml.
"""

import os
import sys
import threading
import time
import uuid

import requests
import zeep
from lxml import etree
from zeep.plugins import HistoryPlugin
from zeep.transports import Transport

wsdl, endpoint, outdir, ca, cert, key, user, password, control = sys.argv[1:10]
clients, seconds = int(sys.argv[10]), float(sys.argv[11])
out_lock = threading.Lock()


def say(*words):
    with out_lock:
        print(*words)
        sys.stdout.flush()


class Client:
    def __init__(self, n):
        self.n = n
        self.version = "11" if n % 2 == 0 else "12"
        self.session = requests.Session()
        self.session.trust_env = False
        self.session.verify = ca
        self.session.cert = (cert, key)
        self.history = HistoryPlugin()
        client = zeep.Client(wsdl, transport=Transport(session=self.session), plugins=[self.history])
        self.service = client.create_service(
            "{http://com.vmware.vim.vasa/2.0/}vasaServiceSoap%sBinding" % self.version, endpoint)
        self.seq = 0
        self.sid = None
        self.lost = False
        self.last = {"getEvents": -1, "getAlarms": -1}

    def save(self, element):
        self.seq += 1
        with open(os.path.join(outdir, "%d-%s-%04d.xml" % (self.n, self.version, self.seq)), "wb") as f:
            f.write(etree.tostring(element))

    def call(self, operation, **kw):
        self.session.cookies.clear()
        if self.sid:
            self.session.cookies.set("VASASESSIONID", self.sid)
        started = time.time()
        try:
            result = getattr(self.service, operation)(**kw)
        except zeep.exceptions.Fault as fault:
            detail = fault.detail[0] if fault.detail is not None and len(fault.detail) else None
            if detail is not None:
                self.save(detail)
            name = etree.QName(detail).localname if detail is not None else "-"
            say("FAULT", self.n, operation, name, "%.1f" % (time.time() - started), fault.message)
            return name, None
        for child in self.history.last_received["envelope"]:
            if etree.QName(child).localname == "Body" and len(child):
                self.save(child[0])
        return None, result

    def open(self):
        context = {"vcGuid": str(uuid.uuid4()), "subscribeEvent": ["System", "Config", "Policy"]}
        _, opened = self.call("setContext", usageContext=context)
        self.sid = opened.sessionId if opened is not None else None
        self.poll()

    # One poll of each operation: again while a whole batch came; items it brought.
    def poll(self):
        got = 0
        for operation, arg, kind in (("getEvents", "lastEventId", "EVENT"), ("getAlarms", "lastAlarmId", "ALARM")):
            while True:
                fault, items = self.call(operation, **{arg: self.last[operation]})
                if fault in ("LostEvent", "LostAlarm"):
                    self.last[operation] = -1
                    self.lost = True
                elif not fault and self.lost and operation == "getEvents":
                    # The fresh start after a lost place went through.
                    open(os.path.join(control, "resynced"), "w").close()
                    self.lost = False
                if fault or not items:
                    break
                for x in items:
                    ident = x.eventId if kind == "EVENT" else x.alarmId
                    values = [p.parameterValue for p in x.parameterList or []]
                    stamp = x.eventTimeStamp if kind == "EVENT" else x.alarmTimeStamp
                    third = x.eventConfigType if kind == "EVENT" else x.status
                    say(kind, self.n, ident, "%s|%s|%s|%s" % (x.messageId, x.objectId, third,
                                                              (values[0] if values else str(stamp)).strip()))
                    self.last[operation] = ident
                got += len(items)
                if len(items) < 100:
                    break
        return got

    def run(self, start):
        pauses = self.n == clients - 1
        while time.time() < start + seconds:
            if pauses and os.path.exists(os.path.join(control, "pause")):
                open(os.path.join(control, "paused"), "w").close()
                while not os.path.exists(os.path.join(control, "resume")):
                    time.sleep(0.05)
                pauses = False
            self.poll()
            time.sleep(0.5)
        for _ in range(100):
            if self.poll() == 0 and self.poll() == 0:
                break
        say("DONE", self.n)


first = Client(0)
with open(cert) as f:
    first.call("registerVASACertificate", userName=user, password=password, newCertificate=f.read())
everyone = [first] + [Client(n) for n in range(1, clients)]
openers = [threading.Thread(target=c.open) for c in everyone]
for t in openers:
    t.start()
for t in openers:
    t.join()
open(os.path.join(control, "ready"), "w").close()
start = time.time()
threads = [threading.Thread(target=c.run, args=(start,)) for c in everyone]
for t in threads:
    t.start()
for t in threads:
    t.join()
