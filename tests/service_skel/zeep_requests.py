#!/usr/bin/python3
"""Builds every request of vasaService.wsdl with a zeep client, offline.

    zeep_requests.py VASA2_DIR OUTDIR

For each operation with a request body and each SOAP version it writes
OUTDIR/<op>.soap11.xml (or .soap12.xml), the envelope zeep would send, and
OUTDIR/<op>.expected, the values put in, one "path=value" line each in the
form the binding test dumps a deserialised object.
"""

import base64
import datetime
import json
import os
import sys

import zeep
from lxml import etree
from zeep import xsd

XS = "http://www.w3.org/2001/XMLSchema"


def local(q):
    return q.split("}", 1)[1]


def is_xs(q):
    return q.startswith("{%s}" % XS)


class Builder:
    def __init__(self, client, schema):
        self.client = client
        self.types = schema["complexTypes"]
        self.subs = {}
        for name, t in self.types.items():
            b = t["base"]
            while b:
                self.subs.setdefault(local(b), []).append(name)
                b = self.types[local(b)]["base"]
        for v in self.subs.values():
            v.sort()
        self.counter = 0

    def tick(self):
        self.counter += 1
        return self.counter

    def fields(self, tname):
        t = self.types[tname]
        base = self.fields(local(t["base"])) if t["base"] else []
        return base + t["elements"]

    def simple(self, kind, name, path, lines):
        n = self.tick()
        if kind == "string":
            texts = ["%s-%d" % (name, n), "", "a&b <c> \"q\" 's' \u00e9", "  two  words  "]
            v = texts[n % len(texts)]
            lines.append("%s=%s" % (path, v.replace("\\", "\\\\").replace("\n", "\\n")))
            return v
        if kind == "boolean":
            v = n % 2 == 0
            lines.append("%s=%s" % (path, "true" if v else "false"))
            return v
        if kind == "int":
            v = [-2147483648, 2147483647, 0, -5, n][n % 5]
            lines.append("%s=%d" % (path, v))
            return v
        if kind == "long":
            v = [-9223372036854775808, 9223372036854775807, 0, -1, n * 1000003][n % 5]
            lines.append("%s=%d" % (path, v))
            return v
        if kind == "dateTime":
            # Sent with a zone offset; the binding keeps UTC.
            tz = datetime.timezone(datetime.timedelta(hours=(n % 5) - 2))
            v = datetime.datetime(2000 + n % 30, 1 + n % 12, 1 + n % 28, n % 24, n % 60, (n * 7) % 60, tzinfo=tz)
            u = v.astimezone(datetime.timezone.utc)
            lines.append("%s=%s.000Z" % (path, u.strftime("%Y-%m-%dT%H:%M:%S")))
            return v
        if kind == "base64Binary":
            v = bytes((n * 7 + k) % 256 for k in range(1 + n % 9))
            lines.append("%s=%s" % (path, base64.b64encode(v).decode()))
            return v
        if kind == "anyType":
            text = "any-%d" % n
            lines.append("%s=@string:%s" % (path, text))
            return xsd.AnyObject(xsd.String(), text)
        raise SystemExit("no sample for " + kind)

    def obj(self, tname, path, lines, depth):
        """A value of type tname (or, in turn, one of its subtypes)."""
        choices = [tname] + self.subs.get(tname, [])
        actual = choices[self.tick() % len(choices)]
        lines.append("%s@type=%s" % (path, actual))
        kwargs = {}
        for i, e in enumerate(self.fields(actual)):
            name = e["name"]
            optional = e["minOccurs"] == "0"
            if optional and (self.tick() % 3 == 0 or depth > 6):
                # Left out; a nillable one is sent as an explicit nil now and then.
                if e["nillable"] and e["maxOccurs"] == "1" and self.tick() % 2 == 0:
                    kwargs[name] = xsd.Nil
                    lines.append("%s/%s=(nil)" % (path, name))
                continue
            sub = "%s/%s" % (path, name)
            if e["maxOccurs"] != "1":
                vals = []
                for k in range(2):
                    vals.append(self.value(e["type"], name, "%s[%d]" % (sub, k), lines, depth))
                kwargs[name] = vals
            else:
                kwargs[name] = self.value(e["type"], name, sub, lines, depth)
        return self.client.get_type("{%s}%s" % (self.types[actual]["ns"], actual))(**kwargs)

    def value(self, q, name, path, lines, depth):
        if is_xs(q):
            return self.simple(local(q), name, path, lines)
        return self.obj(local(q), path, lines, depth + 1)


def main():
    vasa2, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(vasa2, "schema.json"), encoding="utf-8") as fh:
        schema = json.load(fh)
    client = zeep.Client(os.path.join(vasa2, "vasaService.wsdl"))
    services = {
        "soap11": client.bind("vasaService", "vasaServiceHttpSoap11Endpoint"),
        "soap12": client.bind("vasaService", "vasaServiceHttpSoap12Endpoint"),
    }
    count = 0
    for op in schema["operations"]:
        if op["emptyRequest"]:
            continue
        elem = schema["elements"][op["requestElement"]]
        for version, service in services.items():
            b = Builder(client, schema)
            b.counter = count
            lines = []
            kwargs = {}
            for e in elem["elements"]:
                name = e["name"]
                if e["maxOccurs"] != "1":
                    kwargs[name] = [b.value(e["type"], name, "%s[%d]" % (name, k), lines, 0) for k in range(2)]
                else:
                    kwargs[name] = b.value(e["type"], name, name, lines, 0)
            env = client.create_message(service, op["op"], **kwargs)
            base = os.path.join(out, "%s.%s" % (op["op"], version))
            with open(base + ".xml", "wb") as fh:
                fh.write(etree.tostring(env))
            with open(base + ".expected", "w", encoding="utf-8") as fh:
                fh.write("\n".join(lines) + ("\n" if lines else ""))
            count += 1
    print(count)


if __name__ == "__main__":
    main()
