#!/usr/bin/env python3
"""Writes the VASA 2.0 data binding (ADB-style C API) from schema.json.

The generated code is thin: descriptor tables plus one-line typed accessors
that call the generic runtime in adb_runtime.cpp.  Usage:

    adbgen.py SCHEMA_JSON OUTDIR [--units N]     write the binding
    adbgen.py SCHEMA_JSON OUTDIR --list [--units N]   print the files it writes

Only the Python standard library is used.
"""

import argparse
import json
import os
import sys

XS = "http://www.w3.org/2001/XMLSchema"
MSG_NS = "http://com.vmware.vim.vasa/2.0/xsd"

# Element objects of the fault wrappers carry a number so that they do not
# clash with the fault types of the same name; the numbers are fixed by the
# skeleton's fault table and stay stable across regenerations.
FAULT_ELEMENT_ORDER = [
    "PermissionDenied", "InvalidLogin", "OutOfResource", "ResourceInUse",
    "LostAlarm", "NotImplemented", "InvalidSession", "NotCancellable",
    "SnapshotTooMany", "Timeout", "InvalidCertificate", "InactiveProvider",
    "StorageFault", "TooMany", "InvalidProfile", "LostEvent", "NotSupported",
    "NotFound", "InvalidStatisticsContext", "IncompatibleVolume",
    "InvalidArgument", "ActivateProviderFailed", "VasaProviderBusy",
]

PRIMS = {
    "string": "STRING", "boolean": "BOOL", "int": "INT", "long": "LONG",
    "dateTime": "DATETIME", "base64Binary": "BASE64", "anyType": "ANY",
}

# C value type of one value (single element or list entry) per kind.
CTYPE = {
    "STRING": "axis2_char_t*", "BOOL": "axis2_bool_t", "INT": "int",
    "LONG": "int64_t", "DATETIME": "axutil_date_time_t*",
    "BASE64": "axutil_base64_binary_t*", "ANY": "axiom_node_t*",
}
# C parameter type when a value is passed in.
CARG = dict(CTYPE, STRING="const axis2_char_t*")
# Runtime accessor family per kind.
RTSUF = {"STRING": "p", "DATETIME": "p", "BASE64": "p", "OBJ": "p",
         "ANY": "any", "BOOL": "b", "INT": "i", "LONG": "l"}


def split_qname(q):
    ns, local = q[1:].split("}", 1)
    return ns, local


class Field:
    def __init__(self, raw, ns, model):
        self.name = raw["name"]
        self.ns = ns
        tns, tlocal = split_qname(raw["type"])
        if tns == XS:
            if tlocal not in PRIMS:
                raise SystemExit("adbgen: unsupported XML Schema type " + tlocal)
            self.kind = PRIMS[tlocal]
            self.type = None
        else:
            self.kind = "OBJ"
            if tlocal not in model.raw_types:
                raise SystemExit("adbgen: unknown type " + raw["type"])
            self.type = tlocal
        self.min = int(raw["minOccurs"])
        mx = raw["maxOccurs"]
        self.max = 0 if mx == "unbounded" else int(mx)
        self.is_list = self.max != 1
        self.nillable = bool(raw["nillable"])

    def ctype(self):
        return "adb_%s_t*" % self.type if self.kind == "OBJ" else CTYPE[self.kind]

    def carg(self):
        return "adb_%s_t*" % self.type if self.kind == "OBJ" else CARG[self.kind]


class Cls:
    """One generated class: a complex type or a top-level element."""

    def __init__(self, cname, xml_name, ns, is_element, base, fields):
        self.cname = cname
        self.xml_name = xml_name
        self.ns = ns
        self.is_element = is_element
        self.base = base          # class name of the base type or None
        self.fields = fields      # flattened, base elements first
        self.subs = []            # direct and indirect subtypes


class Model:
    def __init__(self, schema):
        self.schema = schema
        self.raw_types = schema["complexTypes"]
        self.namespaces = []
        self.classes = []
        self.by_cname = {}
        for name in sorted(self.raw_types):
            self._add_type(name)
        fault_kinds = {f["fault"] for op in schema["operations"] for f in op["faults"]}
        for name in sorted(schema["elements"]):
            raw = schema["elements"][name]
            if name in self.raw_types:
                if name not in FAULT_ELEMENT_ORDER or name not in fault_kinds:
                    raise SystemExit("adbgen: element %s clashes with a type" % name)
                cname = "%sE%d" % (name, FAULT_ELEMENT_ORDER.index(name))
            else:
                cname = name
            fields = [Field(e, raw["ns"], self) for e in raw["elements"]]
            self._register(Cls(cname, name, raw["ns"], True, None, fields))
        for c in self.classes:
            b = c.base
            while b:
                self.by_cname[b].subs.append(c.cname)
                b = self.by_cname[b].base
        for c in self.classes:
            self.ns_index(c.ns)
            for f in c.fields:
                self.ns_index(f.ns)
            names = [f.name for f in c.fields]
            if len(names) != len(set(names)):
                raise SystemExit("adbgen: %s repeats an element name" % c.cname)
        self.elements = [c for c in self.classes if c.is_element]
        self.types = [c for c in self.classes if not c.is_element]

    def _add_type(self, name):
        if name in self.by_cname:
            return self.by_cname[name]
        raw = self.raw_types[name]
        base = None
        fields = []
        if raw["base"]:
            _, base = split_qname(raw["base"])
            bcls = self._add_type(base)
            fields = list(bcls.fields)
        fields += [Field(e, raw["ns"], self) for e in raw["elements"]]
        return self._register(Cls(name, name, raw["ns"], False, base, fields))

    def _register(self, c):
        if c.cname in self.by_cname:
            raise SystemExit("adbgen: duplicate class " + c.cname)
        self.by_cname[c.cname] = c
        self.classes.append(c)
        return c

    def ns_index(self, uri):
        if uri not in self.namespaces:
            self.namespaces.append(uri)
        return self.namespaces.index(uri)


def ns_macro(uri, tns):
    if uri == MSG_NS:
        return "ADB_NS_VASA_MSG"
    if uri == tns:
        return "ADB_NS_VASA_WSDL"
    host = uri.split("//", 1)[1].split("/", 1)[0]
    parts = host.split(".")
    if "vasa" in parts and parts.index("vasa") > 0:
        parts = parts[:parts.index("vasa")]
    else:
        parts = ["vim", "vasa"]
    return "ADB_NS_" + "_".join(p.upper() for p in parts)


def field_flags(f):
    fl = []
    if f.is_list:
        fl.append("ADB_F_LIST")
    if f.nillable:
        fl.append("ADB_F_NILLABLE")
    return "|".join(fl) if fl else "0"


HEADER_TOP = """/* Generated by adbgen.py from schema.json; do not edit. */
"""


def write(path, text, written):
    written.append(path)
    if os.path.exists(path):
        with open(path, encoding="utf-8") as fh:
            if fh.read() == text:
                return
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text)


def proto_lines(c):
    """Declarations of one class, as (return type, name, parameters) tuples."""
    n = c.cname
    me = "adb_%s_t* _%s, const axutil_env_t* env" % (n, n)
    out = []
    out.append(("adb_%s_t*" % n, "adb_%s_create" % n, "const axutil_env_t* env"))
    args = ["const axutil_env_t* env"] + ["%s _%s" % (f.carg() if not f.is_list else "axutil_array_list_t*", f.name) for f in c.fields]
    out.append(("adb_%s_t*" % n, "adb_%s_create_with_values" % n, ", ".join(args)))
    out.append(("axis2_status_t", "adb_%s_free" % n, me))
    out.append(("axis2_status_t", "adb_%s_deserialize" % n,
                me + ", axiom_node_t** dp_parent, axis2_bool_t* dp_is_early_node_valid, axis2_bool_t dont_care_minoccurs"))
    out.append(("axiom_node_t*", "adb_%s_serialize" % n,
                me + ", axiom_node_t* parent, axiom_element_t* parent_element, int parent_tag_closed, axutil_hash_t* namespaces, int* next_ns_index"))
    for f in c.fields:
        e = f.name
        if f.is_list:
            out.append(("axutil_array_list_t*", "adb_%s_get_%s" % (n, e), me))
            out.append(("axis2_status_t", "adb_%s_set_%s" % (n, e), me + ", axutil_array_list_t* arg_%s" % e))
            out.append((f.ctype(), "adb_%s_get_%s_at" % (n, e), me + ", int i"))
            out.append(("axis2_status_t", "adb_%s_set_%s_at" % (n, e), me + ", int i, %s arg_%s" % (f.carg(), e)))
            out.append(("axis2_status_t", "adb_%s_add_%s" % (n, e), me + ", %s arg_%s" % (f.carg(), e)))
            out.append(("int", "adb_%s_sizeof_%s" % (n, e), me))
            out.append(("axis2_status_t", "adb_%s_remove_%s_at" % (n, e), me + ", int i"))
            out.append(("axis2_bool_t", "adb_%s_is_%s_nil_at" % (n, e), me + ", int i"))
            out.append(("axis2_status_t", "adb_%s_set_%s_nil_at" % (n, e), me + ", int i"))
        else:
            out.append((f.ctype(), "adb_%s_get_%s" % (n, e), me))
            out.append(("axis2_status_t", "adb_%s_set_%s" % (n, e), me + ", %s arg_%s" % (f.carg(), e)))
        out.append(("axis2_status_t", "adb_%s_reset_%s" % (n, e), me))
        out.append(("axis2_bool_t", "adb_%s_is_%s_nil" % (n, e), me))
        out.append(("axis2_status_t", "adb_%s_set_%s_nil" % (n, e), me))
    return out


def gen_class_header(c):
    guard = "ADB_%s_H" % c.cname.upper()
    lines = [HEADER_TOP, "#ifndef %s" % guard, "#define %s" % guard, "",
             '#include "adb_types.h"', "", "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    kind = "element %s" % c.xml_name if c.is_element else "type %s" % c.xml_name
    lines.append("/* %s in %s */" % (kind, c.ns))
    for ret, name, params in proto_lines(c):
        lines.append("%s %s(%s);" % (ret, name, params))
    lines += ["", "#ifdef __cplusplus", "}", "#endif", "#endif", ""]
    return "\n".join(lines)


def gen_types_header(m):
    tns = m.schema["service"]["targetNamespace"]
    lines = [HEADER_TOP, "#ifndef ADB_TYPES_H", "#define ADB_TYPES_H", "",
             "#include <stdint.h>", '#include "adb_engine.h"', "",
             "/* Namespaces of the VASA 2.0 interface. */"]
    seen = set()
    for uri in m.namespaces + [tns]:
        mac = ns_macro(uri, tns)
        if mac in seen:
            raise SystemExit("adbgen: namespace macro clash " + mac)
        seen.add(mac)
        lines.append('#define %s "%s"' % (mac, uri))
    lines.append("")
    for c in m.classes:
        lines.append("typedef struct adb_%s adb_%s_t;" % (c.cname, c.cname))
    lines += ["", "#endif", ""]
    return "\n".join(lines)


def gen_umbrella(m):
    lines = [HEADER_TOP, "#ifndef ADB_VASA_H", "#define ADB_VASA_H", ""]
    lines += ['#include "adb_%s.h"' % c.cname for c in m.classes]
    lines += ["", "#endif", ""]
    return "\n".join(lines)


def gen_desc(m):
    """Descriptor tables: one translation unit, data only."""
    out = [HEADER_TOP, '#include "adb_runtime.h"', '#include "adb_desc.h"', ""]
    out.append("static const char* const adb_ns_uris[] = {")
    out += ['    "%s",' % u for u in m.namespaces]
    out.append("};")
    out.append("")
    for c in m.classes:
        if c.fields:
            out.append("static const adb_field_desc_t adb_fields_%s[] = {" % c.cname)
            for f in c.fields:
                t = "&adb_desc_%s" % f.type if f.kind == "OBJ" else "NULL"
                out.append('    {"%s", %d, ADB_K_%s, %s, %d, %d, %s},' % (
                    f.name, m.ns_index(f.ns), f.kind, field_flags(f), f.min, f.max, t))
            out.append("};")
        if c.subs:
            out.append("static const adb_type_desc_t* const adb_subs_%s[] = {%s};" % (
                c.cname, ", ".join("&adb_desc_%s" % s for s in c.subs)))
    out.append("")
    for c in m.classes:
        out.append('const adb_type_desc_t adb_desc_%s = {"%s", "%s", %d, %d, %s, %d, %s, %d, %s};' % (
            c.cname, c.cname, c.xml_name, m.ns_index(c.ns), 1 if c.is_element else 0,
            "&adb_desc_%s" % c.base if c.base else "NULL",
            len(c.fields), "adb_fields_%s" % c.cname if c.fields else "NULL",
            len(c.subs), "adb_subs_%s" % c.cname if c.subs else "NULL"))
    out.append("")
    out.append("static const adb_type_desc_t* const adb_all[] = {")
    out += ["    &adb_desc_%s," % c.cname for c in m.classes]
    out.append("};")
    out.append("")
    out.append("const adb_registry_t adb_vasa_registry = {adb_ns_uris, %d, adb_all, %d};" % (
        len(m.namespaces), len(m.classes)))
    out.append("")
    return "\n".join(out)


def gen_desc_header(m):
    out = [HEADER_TOP, "#ifndef ADB_DESC_H", "#define ADB_DESC_H", "", '#include "adb_runtime.h"', ""]
    for c in m.classes:
        out.append("extern const adb_type_desc_t adb_desc_%s;" % c.cname)
    out += ["extern const adb_registry_t adb_vasa_registry;", "", "#endif", ""]
    return "\n".join(out)


def gen_class_body(c):
    n = c.cname
    d = "&adb_desc_%s" % n
    o = "ADB_OBJ(_%s)" % n
    me = "adb_%s_t* _%s, const axutil_env_t* env" % (n, n)
    L = []
    L.append("adb_%s_t* adb_%s_create(const axutil_env_t* env) { return (adb_%s_t*)adb_rt_create(env, %s); }" % (n, n, n, d))
    args = ["const axutil_env_t* env"] + ["%s _%s" % (f.carg() if not f.is_list else "axutil_array_list_t*", f.name) for f in c.fields]
    body = ["    adb_object_t* o = adb_rt_create(env, %s);" % d, "    if (!o) return NULL;"]
    for i, f in enumerate(c.fields):
        if f.is_list:
            setter = "adb_rt_set_p(o, env, %s, %d, _%s)" % (d, i, f.name)
        elif f.kind == "STRING":
            setter = "adb_rt_set_str(o, env, %s, %d, _%s)" % (d, i, f.name)
        elif f.kind == "ANY":
            setter = "adb_rt_set_any(o, env, %s, %d, _%s)" % (d, i, f.name)
        elif f.kind in ("BOOL", "INT", "LONG"):
            setter = "adb_rt_set_%s(o, env, %s, %d, _%s)" % (RTSUF[f.kind], d, i, f.name)
        else:
            setter = "adb_rt_set_p(o, env, %s, %d, (void*)_%s)" % (d, i, f.name)
        body.append("    if (!%s) { adb_rt_free(o, env, %s); return NULL; }" % (setter, d))
    body.append("    return (adb_%s_t*)o;" % n)
    L.append("adb_%s_t* adb_%s_create_with_values(%s) {\n%s\n}" % (n, n, ", ".join(args), "\n".join(body)))
    L.append("axis2_status_t adb_%s_free(%s) { return adb_rt_free(%s, env, %s); }" % (n, me, o, d))
    L.append("axis2_status_t adb_%s_deserialize(%s, axiom_node_t** dp_parent, axis2_bool_t* dp_is_early_node_valid, axis2_bool_t dont_care_minoccurs) "
             "{ return adb_rt_deserialize(%s, env, %s, dp_parent, dp_is_early_node_valid, dont_care_minoccurs); }" % (n, me, o, d))
    L.append("axiom_node_t* adb_%s_serialize(%s, axiom_node_t* parent, axiom_element_t* parent_element, int parent_tag_closed, axutil_hash_t* namespaces, int* next_ns_index) "
             "{ return adb_rt_serialize(%s, env, %s, parent, parent_element, parent_tag_closed, namespaces, next_ns_index); }" % (n, me, o, d))
    for i, f in enumerate(c.fields):
        e = f.name
        a = "%s, env, %s, %d" % (o, d, i)
        if f.is_list:
            L.append("axutil_array_list_t* adb_%s_get_%s(%s) { return (axutil_array_list_t*)adb_rt_get_p(%s); }" % (n, e, me, a))
            L.append("axis2_status_t adb_%s_set_%s(%s, axutil_array_list_t* arg) { return adb_rt_set_p(%s, arg); }" % (n, e, me, a))
            if f.kind == "ANY":
                L.append("axiom_node_t* adb_%s_get_%s_at(%s, int i) { return adb_rt_get_any_at(%s, i); }" % (n, e, me, a))
                setat, add = "adb_rt_set_any_at(%s, i, arg)" % a, "adb_rt_add_any(%s, arg)" % a
            elif f.kind == "STRING":
                L.append("axis2_char_t* adb_%s_get_%s_at(%s, int i) { return (axis2_char_t*)adb_rt_get_p_at(%s, i); }" % (n, e, me, a))
                setat, add = "adb_rt_set_str_at(%s, i, arg)" % a, "adb_rt_add_str(%s, arg)" % a
            else:
                L.append("%s adb_%s_get_%s_at(%s, int i) { return (%s)adb_rt_get_p_at(%s, i); }" % (f.ctype(), n, e, me, f.ctype(), a))
                setat, add = "adb_rt_set_p_at(%s, i, (void*)arg)" % a, "adb_rt_add_p(%s, (void*)arg)" % a
            L.append("axis2_status_t adb_%s_set_%s_at(%s, int i, %s arg) { return %s; }" % (n, e, me, f.carg(), setat))
            L.append("axis2_status_t adb_%s_add_%s(%s, %s arg) { return %s; }" % (n, e, me, f.carg(), add))
            L.append("int adb_%s_sizeof_%s(%s) { return adb_rt_sizeof(%s); }" % (n, e, me, a))
            L.append("axis2_status_t adb_%s_remove_%s_at(%s, int i) { return adb_rt_remove_at(%s, i); }" % (n, e, me, a))
            L.append("axis2_bool_t adb_%s_is_%s_nil_at(%s, int i) { return adb_rt_is_nil_at(%s, i); }" % (n, e, me, a))
            L.append("axis2_status_t adb_%s_set_%s_nil_at(%s, int i) { return adb_rt_set_nil_at(%s, i); }" % (n, e, me, a))
        else:
            if f.kind in ("BOOL", "INT", "LONG"):
                s = RTSUF[f.kind]
                L.append("%s adb_%s_get_%s(%s) { return adb_rt_get_%s(%s); }" % (f.ctype(), n, e, me, s, a))
                L.append("axis2_status_t adb_%s_set_%s(%s, %s arg) { return adb_rt_set_%s(%s, arg); }" % (n, e, me, f.carg(), s, a))
            elif f.kind == "ANY":
                L.append("axiom_node_t* adb_%s_get_%s(%s) { return adb_rt_get_any(%s); }" % (n, e, me, a))
                L.append("axis2_status_t adb_%s_set_%s(%s, axiom_node_t* arg) { return adb_rt_set_any(%s, arg); }" % (n, e, me, a))
            elif f.kind == "STRING":
                L.append("axis2_char_t* adb_%s_get_%s(%s) { return (axis2_char_t*)adb_rt_get_p(%s); }" % (n, e, me, a))
                L.append("axis2_status_t adb_%s_set_%s(%s, const axis2_char_t* arg) { return adb_rt_set_str(%s, arg); }" % (n, e, me, a))
            else:
                L.append("%s adb_%s_get_%s(%s) { return (%s)adb_rt_get_p(%s); }" % (f.ctype(), n, e, me, f.ctype(), a))
                L.append("axis2_status_t adb_%s_set_%s(%s, %s arg) { return adb_rt_set_p(%s, (void*)arg); }" % (n, e, me, f.carg(), a))
        L.append("axis2_status_t adb_%s_reset_%s(%s) { return adb_rt_reset(%s); }" % (n, e, me, a))
        L.append("axis2_bool_t adb_%s_is_%s_nil(%s) { return adb_rt_is_nil(%s); }" % (n, e, me, a))
        L.append("axis2_status_t adb_%s_set_%s_nil(%s) { return %s(%s); }" % (n, e, me, nil_setter(f), a))
    return "\n".join(L) + "\n"


def nil_setter(f):
    """The runtime call behind set_<e>_nil.

    The provider's writers set an empty value nil to mean "not given" and rely on the element
    then being left out of the message.  So an optional single element that is set nil is left
    out, like reset; only a required one that the schema lets be nil goes out as xsi:nil (any
    other required one makes serialisation fail).  Lists keep the runtime's rule."""
    if not f.is_list and f.min == 0:
        return "adb_rt_reset"
    return "adb_rt_set_nil"


def chunks(seq, k):
    """Splits seq into k runs of roughly equal generated size."""
    weights = [2 + len(c.fields) for c in seq]
    total = sum(weights)
    out, cur, acc = [], [], 0
    for c, w in zip(seq, weights):
        cur.append(c)
        acc += w
        if acc >= total * (len(out) + 1) / k and len(out) < k - 1:
            out.append(cur)
            cur = []
    out.append(cur)
    return out


def gen_api_unit(group):
    out = [HEADER_TOP, '#include "adb_runtime.h"', '#include "adb_desc.h"']
    out += ['#include "adb_%s.h"' % c.cname for c in group]
    out.append("")
    for c in group:
        out.append(gen_class_body(c))
    return "\n".join(out)


# ----------------------------------------------------------------------------
# Test support: sample objects built through create_with_values, and a table of
# every class with its typed entry points.  Compiled only into the tests.


def sample_value(m, f, idx, pre):
    """C expression for one sample value of field f (one entry for lists);
    pre receives the declarations it needs.  Values depend on `variant`."""
    k = f.kind
    v = "variant * 31 + %d" % idx
    if k == "STRING":
        buf = "t%d" % idx
        pre.append("    char %s[96];" % buf)
        pre.append('    adb_sample_text(%s, sizeof %s, "%s", %s);' % (buf, buf, f.name, v))
        return buf
    if k == "BOOL":
        return "((%s) %% 2 ? AXIS2_TRUE : AXIS2_FALSE)" % v
    if k == "INT":
        return "adb_sample_int(%s)" % v
    if k == "LONG":
        return "adb_sample_long(%s)" % v
    if k == "DATETIME":
        return "adb_sample_date(env, %s)" % v
    if k == "BASE64":
        return "adb_sample_base64(env, %s)" % v
    if k == "ANY":
        return "adb_sample_any(env, %s)" % v
    cls = m.by_cname[f.type]
    choices = [cls.cname] + cls.subs
    if len(choices) == 1:
        return "adb_sample_%s(env, variant + %d)" % (f.type, idx + 1)
    # Polymorphic elements get each derived type in turn.
    fn = "adb_sample_pick_%s" % f.type
    return "%s(env, variant + %d)" % (fn, idx + 1)


def gen_samples(m, group, unit):
    out = [HEADER_TOP, '#include "adb_samples.h"', '#include "adb_vasa.h"', ""]
    poly = sorted({f.type for c in group for f in c.fields
                   if f.kind == "OBJ" and m.by_cname[f.type].subs})
    for t in poly:
        cls = m.by_cname[t]
        choices = [cls.cname] + cls.subs
        out.append("static adb_%s_t* adb_sample_pick_%s(const axutil_env_t* env, int variant) {" % (t, t))
        out.append("    switch (variant %% %d) {" % len(choices))
        for i, ch in enumerate(choices):
            out.append("    case %d: return (adb_%s_t*)adb_sample_%s(env, variant);" % (i, t, ch))
        out.append("    default: return NULL;")
        out.append("    }")
        out.append("}")
        out.append("")
    for c in group:
        out.append("adb_%s_t* adb_sample_%s(const axutil_env_t* env, int variant) {" % (c.cname, c.cname))
        out.append("    (void)variant;")
        args = []
        pre = []
        lists = []
        for i, f in enumerate(c.fields):
            if f.is_list:
                name = "l_%s" % f.name
                cond = "variant %% 3 != %d" % (i % 3) if f.min == 0 else "1"
                lists.append("    axutil_array_list_t* %s = NULL;" % name)
                lists.append("    if (%s) {" % cond)
                lists.append("        %s = axutil_array_list_create(env, 2);" % name)
                for j in range(2):
                    val = sample_value(m, f, 100 + i * 7 + j, pre)
                    if f.kind == "STRING":
                        val = "axutil_strdup(env, %s)" % val
                    lists.append("        axutil_array_list_add(%s, env, (void*)%s);" % (name, val))
                if f.nillable:
                    lists.append("        axutil_array_list_add(%s, env, NULL);" % name)
                lists.append("    }")
                args.append(name)
            else:
                val = sample_value(m, f, i, pre)
                # Optional values are left out in one variant out of three so
                # that absence round-trips too; required ones are always there.
                if f.kind in ("STRING", "DATETIME", "BASE64", "ANY", "OBJ") and f.min == 0:
                    val = "(variant %% 3 == %d) ? NULL : %s" % (i % 3, val)
                args.append(val)
        out += pre + lists
        out.append("    adb_%s_t* o = adb_%s_create_with_values(%s);" % (c.cname, c.cname, ", ".join(["env"] + args)))
        for i, f in enumerate(c.fields):
            if f.nillable and not f.is_list:
                # Explicit nils now and then, besides absent values.
                out.append("    if (o && variant %% 5 == %d) adb_%s_set_%s_nil(o, env);" % (i % 5, c.cname, f.name))
        out.append("    return o;")
        out.append("}")
        out.append("")
    return "\n".join(out)


def gen_samples_table(m):
    out = [HEADER_TOP, '#include "adb_samples.h"', '#include "adb_vasa.h"', '#include "adb_desc.h"', ""]
    out.append("const adb_sample_entry_t adb_sample_table[] = {")
    for c in m.classes:
        out.append("    {&adb_desc_%s, (adb_sample_fn)adb_sample_%s, (adb_create_fn)adb_%s_create, "
                   "(adb_deser_fn)adb_%s_deserialize, (adb_ser_fn)adb_%s_serialize, (adb_free_fn)adb_%s_free}," % (
                       (c.cname,) * 6))
    out.append("};")
    out.append("const int adb_sample_count = %d;" % len(m.classes))
    out.append("")
    return "\n".join(out)


def gen_samples_header(m):
    out = [HEADER_TOP, "#ifndef ADB_SAMPLES_H", "#define ADB_SAMPLES_H", "",
           '#include "adb_types.h"', '#include "adb_runtime.h"', "",
           "#ifdef __cplusplus", 'extern "C" {', "#endif", "",
           "typedef void* (*adb_sample_fn)(const axutil_env_t*, int);",
           "typedef void* (*adb_create_fn)(const axutil_env_t*);",
           "typedef axis2_status_t (*adb_deser_fn)(void*, const axutil_env_t*, axiom_node_t**, axis2_bool_t*, axis2_bool_t);",
           "typedef axiom_node_t* (*adb_ser_fn)(void*, const axutil_env_t*, axiom_node_t*, axiom_element_t*, int, axutil_hash_t*, int*);",
           "typedef axis2_status_t (*adb_free_fn)(void*, const axutil_env_t*);",
           "typedef struct adb_sample_entry {",
           "    const adb_type_desc_t* desc;",
           "    adb_sample_fn sample;",
           "    adb_create_fn create;",
           "    adb_deser_fn deserialize;",
           "    adb_ser_fn serialize;",
           "    adb_free_fn free_fn;",
           "} adb_sample_entry_t;",
           "extern const adb_sample_entry_t adb_sample_table[];",
           "extern const int adb_sample_count;",
           "",
           "/* Value makers shared by the samples (test code). */",
           "axutil_date_time_t* adb_sample_date(const axutil_env_t* env, int v);",
           "axutil_base64_binary_t* adb_sample_base64(const axutil_env_t* env, int v);",
           "axiom_node_t* adb_sample_any(const axutil_env_t* env, int v);",
           "void adb_sample_text(char* buf, size_t cap, const char* name, int v);",
           "int adb_sample_int(int v);",
           "int64_t adb_sample_long(int v);",
           ""]
    for c in m.classes:
        out.append("adb_%s_t* adb_sample_%s(const axutil_env_t* env, int variant);" % (c.cname, c.cname))
    out += ["", "#ifdef __cplusplus", "}", "#endif", "#endif", ""]
    return "\n".join(out)


def plan(m, units):
    files = ["include/adb_types.h", "include/adb_vasa.h", "src/adb_desc.h", "src/adb_desc.c"]
    files += ["include/adb_%s.h" % c.cname for c in m.classes]
    files += ["src/adb_api_%d.c" % i for i in range(units)]
    files += ["samples/adb_samples.h", "samples/adb_samples_table.c"]
    files += ["samples/adb_samples_%d.c" % i for i in range(units)]
    return files


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("schema")
    ap.add_argument("outdir")
    ap.add_argument("--units", type=int, default=8)
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    with open(a.schema, encoding="utf-8") as fh:
        m = Model(json.load(fh))
    if a.list:
        print(";".join(plan(m, a.units)))
        return
    for sub in ("include", "src", "samples"):
        os.makedirs(os.path.join(a.outdir, sub), exist_ok=True)
    written = []
    P = lambda rel: os.path.join(a.outdir, rel)
    write(P("include/adb_types.h"), gen_types_header(m), written)
    write(P("include/adb_vasa.h"), gen_umbrella(m), written)
    write(P("src/adb_desc.h"), gen_desc_header(m), written)
    write(P("src/adb_desc.c"), gen_desc(m), written)
    for c in m.classes:
        write(P("include/adb_%s.h" % c.cname), gen_class_header(c), written)
    groups = chunks(m.classes, a.units)
    for i in range(a.units):
        write(P("src/adb_api_%d.c" % i), gen_api_unit(groups[i] if i < len(groups) else []), written)
    write(P("samples/adb_samples.h"), gen_samples_header(m), written)
    write(P("samples/adb_samples_table.c"), gen_samples_table(m), written)
    for i in range(a.units):
        write(P("samples/adb_samples_%d.c" % i), gen_samples(m, groups[i] if i < len(groups) else [], i), written)
    expected = {os.path.normpath(P(f)) for f in plan(m, a.units)}
    if {os.path.normpath(w) for w in written} != expected:
        raise SystemExit("adbgen: file plan and output differ")


if __name__ == "__main__":
    main()
