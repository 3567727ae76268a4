#!/usr/bin/python3
"""A VASA client of the whole chain: zeep over TLS with a client certificate, through tlsrelay.

    chain_zeep.py WSDL ENDPOINT CA CERT KEY USER PASSWORD

Registers the client certificate for the array user, then calls setContext. Prints one line per
call, "RESULT <operation> <sessionId or ->" or "FAULT <operation> <message>", and finally
"COOKIE <name>" for each cookie the provider set and "SETCOOKIE same" when the session cookie
holds the returned sessionId.
"""

import sys

import requests
import zeep
from zeep.transports import Transport

wsdl, endpoint, ca, cert, key, user, password = sys.argv[1:8]
session = requests.Session()
# The environment names no CA bundle or proxy for this client.
session.trust_env = False
session.verify = ca
session.cert = (cert, key)
# Plain bodies, so that the gateway's traces of them can be read.
session.headers["Accept-Encoding"] = "identity"
client = zeep.Client(wsdl, transport=Transport(session=session))
service = client.create_service("{http://com.vmware.vim.vasa/2.0/}vasaServiceSoap11Binding", endpoint)


def call(name, **kw):
    try:
        result = getattr(service, name)(**kw)
    except zeep.exceptions.Fault as fault:
        print("FAULT", name, fault.message)
        return None
    session_id = getattr(result, "sessionId", None) if result is not None else None
    print("RESULT", name, session_id or "-")
    return result


with open(cert) as f:
    pem = f.read()
call("registerVASACertificate", userName=user, password=password, newCertificate=pem)
result = call("setContext", usageContext={"vcGuid": "5f0c2a9e-3d41-4b8e-a7c6-1e2f3a4b5c6d"})
for name in session.cookies.keys():
    print("COOKIE", name)
if result is not None:
    same = session.cookies.get("VASASESSIONID") == result.sessionId
    print("SETCOOKIE", "same" if same else "differs")
sys.stdout.flush()
