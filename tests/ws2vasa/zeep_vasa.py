"""The zeep client the zeep scripts share: built from the project's vasaService.wsdl for SOAP 1.1
or 1.2, over plain HTTP or TLS with a client certificate, sending the Cookie header the caller sets
and no other (and Vp-Gateway-Key when VP_GATEWAY_KEY is set), keeping the last reply's headers,
and saving each response element or fault detail to OUTDIR/<version>-<n>-<label>.xml.
"""

import os
import sys

import requests
import zeep
from lxml import etree
from zeep.plugins import HistoryPlugin
from zeep.transports import Transport


def shown(result):
    """A call's result as the scripts print it: "list <n>", "-" for none, or the value."""
    if isinstance(result, list):
        return "list %d" % len(result)
    return "-" if result is None else str(result)


class CookieTransport(Transport):
    """Sends the Cookie header of the current step and keeps the last reply's headers."""

    cookie = None
    reply_headers = {}

    def post(self, address, message, headers):
        headers = dict(headers)
        if self.cookie is not None:
            headers["Cookie"] = self.cookie
        if os.environ.get("VP_GATEWAY_KEY"):
            headers["Vp-Gateway-Key"] = os.environ["VP_GATEWAY_KEY"]
        response = super().post(address, message, headers)
        self.reply_headers = response.headers
        return response


class Vasa:
    def __init__(self, wsdl, endpoint, version, outdir, tls=None):
        """tls: (CA file, client certificate, its key) for an https endpoint."""
        session = requests.Session()
        session.trust_env = False
        if tls:
            session.verify = tls[0]
            session.cert = (tls[1], tls[2])
        self.session = session
        self.version = version
        self.outdir = outdir
        self.transport = CookieTransport(session=session)
        self.history = HistoryPlugin()
        self.client = zeep.Client(wsdl, transport=self.transport, plugins=[self.history])
        binding = "{http://com.vmware.vim.vasa/2.0/}vasaServiceSoap%sBinding" % version
        self.service = self.client.create_service(binding, endpoint)
        self.seq = 0

    def save(self, label, element):
        self.seq += 1
        path = os.path.join(self.outdir, "%s-%03d-%s.xml" % (self.version, self.seq, label))
        with open(path, "wb") as f:
            f.write(etree.tostring(element))

    def body_child(self):
        for child in self.history.last_received["envelope"]:
            if etree.QName(child).localname == "Body":
                return child[0] if len(child) else None
        return None

    def call(self, label, operation, cookie, summary=shown, **kw):
        """Prints "CALL <label> <operation> RESULT <summary(result)>" or
        "CALL <label> <operation> FAULT <fault element> <message>"; the result, None on a fault."""
        self.transport.cookie = cookie
        # Only the header the caller sets: none of the cookies earlier replies set.
        self.session.cookies.clear()
        try:
            result = getattr(self.service, operation)(**kw)
        except zeep.exceptions.Fault as fault:
            detail = fault.detail[0] if fault.detail is not None and len(fault.detail) else None
            name = etree.QName(detail).localname if detail is not None else "-"
            if detail is not None:
                self.save(label, detail)
            print("CALL", label, operation, "FAULT", name, fault.message)
            sys.stdout.flush()
            return None
        element = self.body_child()
        if element is not None:
            self.save(label, element)
        print("CALL", label, operation, "RESULT", summary(result))
        sys.stdout.flush()
        return result
