#!/usr/bin/python3
"""Rows of SOAP calls, each straight to the engine host's plain port or through the gateway.

    hop_zeep.py WSDL DIRECT_ENDPOINT GATEWAY_ENDPOINT CA CERT KEY USER PASSWORD < rows

Each line of standard input is a row "<via> <operation> <argument> <cookie header>": via is
"direct" (plain HTTP, no certificate) or "gateway" (TLS with CERT and KEY); the operation one of
setContext (argument: the vcGuid), queryProtocolEndpoint, registerVASACertificate and
registerCACertificatesAndCRLs (argument: a PEM file); the cookie header is sent as it is ("-":
none), with "{N}" replaced by the session id row N got, and what follows " || " in it sent as one
more header "Name: value". No cookie is kept from one row to the next.
Prints "ROW <n> RESULT <sessionId or ->", "ROW <n> FAULT <message>" (a SOAP fault) or
"ROW <n> ERROR <what>" (anything else) for each row.
"""

import sys

import requests
import zeep
from zeep.transports import Transport

wsdl, direct, gateway, ca, cert, key, user, password = sys.argv[1:9]


def client(endpoint, tls):
    session = requests.Session()
    session.trust_env = False
    if tls:
        session.verify = ca
        session.cert = (cert, key)
    service = zeep.Client(wsdl, transport=Transport(session=session)).create_service(
        "{http://com.vmware.vim.vasa/2.0/}vasaServiceSoap11Binding", endpoint)
    return session, service


clients = {"direct": client(direct, False), "gateway": client(gateway, True)}
sessions = {}
for n, line in enumerate(sys.stdin, 1):
    via, op, arg, cookie = line.rstrip("\n").split(" ", 3)
    session, service = clients[via]
    session.cookies.clear()
    for name in list(session.headers):
        if name not in ("User-Agent", "Accept-Encoding", "Accept", "Connection"):
            del session.headers[name]
    if " || " in cookie:
        cookie, extra = cookie.split(" || ", 1)
        name, value = extra.split(": ", 1)
        session.headers[name] = value
    if cookie != "-":
        for row, sid in sessions.items():
            cookie = cookie.replace("{%d}" % row, sid)
        session.headers["Cookie"] = cookie
    try:
        if op == "setContext":
            result = service.setContext(usageContext={"vcGuid": arg})
            sid = result.sessionId
        elif op == "queryProtocolEndpoint":
            result = service.queryProtocolEndpoint(peId=[])
            sid = None
        elif op == "registerVASACertificate":
            with open(arg) as f:
                service.registerVASACertificate(userName=user, password=password, newCertificate=f.read())
            sid = None
        elif op == "registerCACertificatesAndCRLs":
            with open(arg) as f:
                service.registerCACertificatesAndCRLs(providerUserName=user, providerPassword=password,
                                                      caRootCert=[f.read()], caCRL=[])
            sid = None
        else:
            raise ValueError("no such row operation " + op)
    except zeep.exceptions.Fault as fault:
        print("ROW", n, "FAULT", fault.message)
        continue
    except Exception as e:  # a refused connection, a reply that is no SOAP, a bad row
        print("ROW", n, "ERROR", type(e).__name__, e)
        continue
    if sid:
        sessions[n] = sid
    print("ROW", n, "RESULT", sid or "-")
sys.stdout.flush()
