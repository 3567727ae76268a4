#!/usr/bin/env python3
"""Writes the service skeleton's generated part from operations.txt.

    skelgen.py OPERATIONS_TXT SCHEMA_JSON OUTDIR [CONVERSION_OUTDIR]

From the one table of operations and fault kinds it writes (the ws2vasa_ files, the conversion
layer's, into CONVERSION_OUTDIR when given, so that the skeleton's folder holds none of them):
  axis2_skel_vasaService.h     the per-operation fault unions, the fault numbers, the forwarders'
                               and handlers' declarations, and the operation list as a macro
  axis2_skel_vasaService.cpp   the forwarders axis2_skel_vasaService_<op>
  vasa_operation_table.cpp     the dispatch table and the number -> kind -> element map
  ws2vasa_not_available.cpp    the handlers of the operations not built yet
  ws2vasa_fault_table.h        the conversion layer's fault kinds and dispatchers, as macros
  ws2vasa_fault_table.cpp      its per-operation fault rows and the dispatchers
The wire interface (schema.json) is read to check the table against it and for the operations
that declare the busy fault. Only the Python standard library is used.
"""

import json
import os
import shlex
import sys

FIRST_NUMBER = 4775
BUSY = "VasaProviderBusy"
BUSY_ELEMENT = "adb_VasaProviderBusyE22"


def fail(msg):
    raise SystemExit("skelgen: " + msg)


JOINERS = {"-": "", "fault": " fault", "Fault": "Fault"}


class Kind:
    def __init__(self, name, element, enum, builder, word, joiner, plain):
        self.name = name
        self.element = element
        self.enum = enum
        self.builder = builder
        self.word = word
        self.joiner = joiner
        self.plain = plain


class Op:
    def __init__(self, name, has_input, reply, handler, short, faults, numbers, texts):
        self.name = name
        self.has_input = has_input
        self.reply = reply
        self.handler = handler
        self.short = short
        self.faults = faults
        self.numbers = numbers
        self.texts = texts
        self.first = 0
        self.busy = False

    @property
    def upper(self):
        return self.name.upper()

    def number(self, kind):
        return "AXIS2_SKEL_VASASERVICE_%s_FAULT_%s" % (self.upper, kind.upper())


def read_table(path):
    kinds, ops = [], []
    with open(path, encoding="utf-8") as fh:
        for lineno, raw in enumerate(fh, 1):
            where = "%s:%d: " % (path, lineno)
            try:
                line = shlex.split(raw, comments=True)
            except ValueError as e:
                fail(where + str(e))
            if not line:
                continue
            if line[0] == "kind" and len(line) == 8:
                _, name, element, enum, builder, word, joiner, body = line
                if joiner not in JOINERS or body not in ("plain", "own"):
                    fail(where + "bad joiner or builder column")
                kinds.append(Kind(name, element, enum, builder, word, JOINERS[joiner], body == "plain"))
            elif line[0] == "op" and len(line) >= 8:
                _, name, inp, reply, handler, short, faults, numbers = line[:8]
                if inp not in ("yes", "no") or reply not in ("R", "B", "S"):
                    fail(where + "bad input or reply column")
                texts = {}
                for t in line[8:]:
                    kind, eq, text = t.partition("=")
                    if not eq or not text or kind in texts:
                        fail(where + "a default text is <Kind>=\"<text>\", once per kind")
                    texts[kind] = text
                ops.append(Op(name, inp == "yes", reply, handler, short, faults.split(","), numbers, texts))
            else:
                fail(where + "not a kind or op row")
    return kinds, ops


def check(kinds, ops, schema):
    order = [k.name for k in kinds]
    if len(set(order)) != len(order):
        fail("a fault kind is listed twice")
    names = [o.name for o in ops]
    if len(set(names)) != len(names):
        fail("an operation is listed twice")
    shorts = [o.short for o in ops]
    if len(set(shorts)) != len(shorts):
        fail("a short name is listed twice")
    wire = {o["op"]: o for o in schema["operations"]}
    if set(wire) != set(names):
        fail("the table and the wire interface name different operations: %s" % sorted(set(wire) ^ set(names)))
    number = FIRST_NUMBER
    for o in ops:
        w = wire[o.name]
        if w["emptyRequest"] == o.has_input:
            fail("%s: input column disagrees with the wire interface" % o.name)
        if w["emptyResponse"] != (o.reply == "S"):
            fail("%s: reply S is for the operations without a response body" % o.name)
        pos = []
        for f in o.faults:
            if f not in order:
                fail("%s: unknown fault kind %s" % (o.name, f))
            pos.append(order.index(f))
        if pos != sorted(set(pos)):
            fail("%s: faults not in kind order" % o.name)
        if "StorageFault" not in o.faults:
            fail("%s: declares no StorageFault" % o.name)
        sendable = set(f["fault"] for f in w["faults"])
        for f in o.faults:
            if f not in sendable:
                fail("%s: the wire interface does not let it send %s" % (o.name, f))
        for f in o.texts:
            if f not in o.faults:
                fail("%s: a default text for %s, which it does not declare" % (o.name, f))
        o.first = number
        number += len(o.faults)
        if o.numbers != "%d-%d" % (o.first, number - 1):
            fail("%s: numbers %s, the numbering gives %d-%d" % (o.name, o.numbers, o.first, number - 1))
        o.busy = any(f["fault"] == BUSY for f in w["faults"])
    return number


def cname_ok(name):
    return name.replace("_", "").isalnum()


HEAD = "/* Generated by service_skel/skelgen.py from service_skel/operations.txt; do not edit. */\n"


def response_type(o):
    return "axis2_status_t" if o.reply == "S" else "adb_%sResponse_t*" % o.name


def params(o):
    p = ["const axutil_env_t* env", "axis2_msg_ctx_t* msg_ctx"]
    if o.has_input:
        p.append("adb_%s_t* request" % o.name)
    p.append("axis2_skel_vasaService_%s_fault* fault" % o.name)
    return ", ".join(p)


def args(o):
    return ", ".join(["env", "msg_ctx"] + (["request"] if o.has_input else []) + ["fault"])


def gen_header(kinds, ops, last):
    element = dict((k.name, k.element) for k in kinds)
    L = [HEAD, "#ifndef AXIS2_SKEL_VASASERVICE_H", "#define AXIS2_SKEL_VASASERVICE_H", "",
         '#include "adb_types.h"', '#include "axis2_msg_ctx.h"', "",
         "/* One union per operation: one pointer per fault it declares, named after the kind. */"]
    for o in ops:
        L.append("typedef union axis2_skel_vasaService_%s_fault {" % o.name)
        for f in o.faults:
            L.append("    %s_t* %s;" % (element[f], f))
        L.append("} axis2_skel_vasaService_%s_fault;" % o.name)
    L += ["", "/* A request's fault slot: one pointer, seen as any operation's union. */",
          "typedef union axis2_skel_vasaService_fault {", "    void* element;",
          "    %s_t* %s;  /* the busy answer, outside the numbering */" % (BUSY_ELEMENT, BUSY)]
    L += ["    axis2_skel_vasaService_%s_fault %s;" % (o.name, o.name) for o in ops]
    L += ["} axis2_skel_vasaService_fault;", "",
          "/* Fault numbers, the environment's error number of a pending fault. */",
          "enum axis2_skel_vasaService_error_codes {",
          "    AXIS2_SKEL_VASASERVICE_ERROR_NONE = %d," % (FIRST_NUMBER - 1)]
    for o in ops:
        for i, f in enumerate(o.faults):
            L.append("    %s = %d," % (o.number(f), o.first + i))
    L += ["    AXIS2_SKEL_VASASERVICE_ERROR_LAST = %d," % last,
          "    /* The busy answer of any operation that declares VasaProviderBusy. */",
          "    AXIS2_SKEL_VASASERVICE_FAULT_VASAPROVIDERBUSY = %d" % (last + 1), "};", "",
          "/* Forwarders: each calls its handler ws2vasa_<op> and returns its result. */"]
    for o in ops:
        L.append("%s axis2_skel_vasaService_%s(%s);" % (response_type(o), o.name, params(o)))
    L += ["", "/* The conversion handlers. */"]
    for o in ops:
        L.append("%s ws2vasa_%s(%s);" % (response_type(o), o.name, params(o)))
    L += ["", "/* The operations by shape of their forwarder: WITH_INPUT(op) returns a response object,",
          " * STATUS(op) a status, NO_INPUT(op) a response object without a request. */",
          "#define AXIS2_SKEL_VASASERVICE_OPERATIONS(WITH_INPUT, STATUS, NO_INPUT) \\"]
    for o in ops:
        mac = "NO_INPUT" if not o.has_input else ("STATUS" if o.reply == "S" else "WITH_INPUT")
        L.append("    %s(%s) \\" % (mac, o.name))
    L += ["", "#endif", ""]
    return "\n".join(L)


def gen_forwarders(ops):
    L = [HEAD, '#include "axis2_skel_vasaService.h"', ""]
    for o in ops:
        L.append("%s axis2_skel_vasaService_%s(%s) {\n    return ws2vasa_%s(%s);\n}\n" % (
            response_type(o), o.name, params(o), o.name, args(o)))
    return "\n".join(L)


def gen_table(kinds, ops):
    L = [HEAD, '#include "axis2_svc_skel_vasaService.h"', '#include "adb_vasa.h"', "", "namespace {", ""]
    for kind, element in ((k.name, k.element) for k in kinds):
        L.append("axiom_node_t* serialize_%s(void* e, const axutil_env_t* env) {" % kind)
        L.append("    return %s_serialize(static_cast<%s_t*>(e), env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);" % (element, element))
        L.append("}")
        L.append("axis2_status_t free_%s(void* e, const axutil_env_t* env) { return %s_free(static_cast<%s_t*>(e), env); }" % (kind, element, element))
    L.append("axiom_node_t* serialize_%s(void* e, const axutil_env_t* env) {" % BUSY)
    L.append("    return %s_serialize(static_cast<%s_t*>(e), env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);" % (BUSY_ELEMENT, BUSY_ELEMENT))
    L.append("}")
    L.append("axis2_status_t free_%s(void* e, const axutil_env_t* env) { return %s_free(static_cast<%s_t*>(e), env); }" % (BUSY, BUSY_ELEMENT, BUSY_ELEMENT))
    L.append("")
    L.append("const vasa_fault_kind kKinds[] = {")
    for kind, element in ((k.name, k.element) for k in kinds):
        L.append('    {"%s", "%s", serialize_%s, free_%s},' % (kind, element, kind, kind))
    L.append("};")
    L.append('const vasa_fault_kind kBusy = {"%s", "%s", serialize_%s, free_%s};' % (BUSY, BUSY_ELEMENT, BUSY, BUSY))
    order = [k.name for k in kinds]
    L.append("")
    L.append("// The kind of every fault number from %d on, as an index into kKinds." % FIRST_NUMBER)
    L.append("const unsigned char kKindOfNumber[] = {")
    for o in ops:
        L.append("    %s,  // %s" % (", ".join(str(order.index(f)) for f in o.faults), o.name))
    L.append("};")
    L.append("")
    for o in ops:
        n = o.name
        L.append("axiom_node_t* dispatch_%s(const axutil_env_t* env, axiom_node_t* content, axis2_msg_ctx_t* msg_ctx," % n)
        L.append("                          axis2_skel_vasaService_fault* fault, bool* unreadable) {")
        if o.has_input:
            L.append("    adb_%s_t* request = adb_%s_create(env);" % (n, n))
            L.append("    if (!request || adb_%s_deserialize(request, env, &content, nullptr, AXIS2_FALSE) != AXIS2_SUCCESS) {" % n)
            L.append("        if (request) adb_%s_free(request, env);" % n)
            L.append("        *unreadable = true;")
            L.append("        return nullptr;")
            L.append("    }")
        else:
            L.append("    (void)content;")
            L.append("    (void)unreadable;")
        call = "axis2_skel_vasaService_%s(%s)" % (n, ", ".join(["env", "msg_ctx"] + (["request"] if o.has_input else []) + ["&fault->%s" % n]))
        if o.reply == "S":
            L.append("    %s;  // success or not, the handler has answered" % call)
            L.append("    adb_%s_free(request, env);" % n)
            L.append("    return nullptr;")
        else:
            L.append("    adb_%sResponse_t* response = %s;" % (n, call))
            L.append("    axiom_node_t* node = nullptr;")
            L.append("    if (response) {")
            L.append("        node = adb_%sResponse_serialize(response, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);" % n)
            L.append("        adb_%sResponse_free(response, env);" % n)
            L.append("    }")
            if o.has_input:
                L.append("    adb_%s_free(request, env);" % n)
            L.append("    return node;")
        L.append("}")
        L.append("")
    L.append("}  // namespace")
    L.append("")
    L.append("const vasa_operation vasa_operation_table[] = {")
    for o in ops:
        L.append('    {"%s", %s, VASA_REPLY_%s, %s, %s, %s, dispatch_%s},' % (
            o.name, "true" if o.has_input else "false", o.reply, "true" if o.busy else "false",
            o.number(o.faults[0]), o.number("StorageFault"), o.name))
    L.append("};")
    L.append("const int vasa_operation_count = %d;" % len(ops))
    L.append("")
    L.append("const vasa_fault_kind* vasa_fault_kind_of(int number) {")
    L.append("    if (number == AXIS2_SKEL_VASASERVICE_FAULT_VASAPROVIDERBUSY) return &kBusy;")
    L.append("    // Unsigned, so that negative numbers fall outside too.")
    L.append("    unsigned at = static_cast<unsigned>(number) - %du;" % FIRST_NUMBER)
    L.append("    if (at >= sizeof kKindOfNumber) return nullptr;")
    L.append("    return &kKinds[kKindOfNumber[at]];")
    L.append("}")
    L.append("")
    return "\n".join(L)


def gen_unavailable(ops):
    L = [HEAD, "// The operations whose conversion handler is not built yet answer their StorageFault.",
         '#include "ws2vasa_faults.h"', ""]
    for o in ops:
        if o.handler != "-":
            continue
        p = params(o).replace("axis2_msg_ctx_t* msg_ctx", "axis2_msg_ctx_t*")
        p = p.replace("adb_%s_t* request" % o.name, "adb_%s_t*" % o.name)
        L.append("%s ws2vasa_%s(%s) {" % (response_type(o), o.name, p))
        L.append('    vasa_fault_not_available(env, "%s", fault);' % o.name)
        L.append("    return %s;" % ("AXIS2_FAILURE" if o.reply == "S" else "nullptr"))
        L.append("}")
        L.append("")
    return "\n".join(L)


def c_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def gen_fault_header(kinds, ops):
    L = [HEAD, "#ifndef WS2VASA_FAULT_TABLE_H", "#define WS2VASA_FAULT_TABLE_H", "",
         "/* X(enum, name, builder, log word, element object, joiner): every fault kind, in numbering order. */",
         "#define WS2VASA_FAULT_KINDS(X) \\"]
    for k in kinds:
        L.append("    X(%s, %s, %s, %s, %s, %s) \\" % (k.enum, k.name, k.builder, k.word, k.element, c_string(k.joiner)))
    L += ["", "/* X(builder, name, element object): the kinds whose fault object is an empty one. */",
          "#define WS2VASA_PLAIN_FAULT_KINDS(X) \\"]
    for k in kinds:
        if k.plain:
            L.append("    X(%s, %s, %s) \\" % (k.builder, k.name, k.element))
    L += ["", "/* X(short name, operation): the fault dispatcher ws2cpp_create_adbFault_<short name> of each. */",
          "#define WS2VASA_OPERATION_FAULT_DISPATCHERS(X) \\"]
    for o in ops:
        L.append("    X(%s, %s) \\" % (o.short, o.name))
    L += ["", "#endif", ""]
    return "\n".join(L)


def gen_fault_table(kinds, ops):
    enum = dict((k.name, k.enum) for k in kinds)
    L = [HEAD, "#include <cstring>", "", '#include "ws2vasa_faults.h"', "", "namespace {", "",
         "const Ws2cppOperationFaults kOperationFaults[] = {"]
    for o in ops:
        faults = ", ".join("{%s%s}" % (enum[f], ", " + c_string(o.texts[f]) if f in o.texts else "")
                           for f in o.faults)
        L.append('    {"%s", "%s", %d, {%s}},' % (o.name, o.short, o.first, faults))
    L += ["};", "", "}  // namespace", "",
          "const Ws2cppOperationFaults *ws2cpp_find_operation_faults(const char *operation) {",
          "    for (const Ws2cppOperationFaults &op : kOperationFaults)",
          "        if (std::strcmp(op.operation, operation) == 0) return &op;",
          "    return nullptr;",
          "}", ""]
    for i, o in enumerate(ops):
        L.append("void ws2cpp_create_adbFault_%s(const axutil_env_t *env, axis2_skel_vasaService_%s_fault *fault," % (o.short, o.name))
        L.append("                               Vasa_VASAFault &vasaFault) {")
        L.append("    ws2cpp_create_operation_fault(env, kOperationFaults[%d], fault, vasaFault);" % i)
        L.append("}")
    L.append("")
    return "\n".join(L)


def write(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as fh:
            if fh.read() == text:
                return
    with open(path, "w", encoding="utf-8") as fh:
        fh.write(text)


def main():
    if len(sys.argv) not in (4, 5):
        fail("usage: skelgen.py OPERATIONS_TXT SCHEMA_JSON OUTDIR [CONVERSION_OUTDIR]")
    kinds, ops = read_table(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as fh:
        schema = json.load(fh)
    last = check(kinds, ops, schema)
    for o in ops:
        if not cname_ok(o.name) or not cname_ok(o.short):
            fail("%s: not a C name" % o.name)
    out = sys.argv[3]
    conv = sys.argv[4] if len(sys.argv) == 5 else out
    os.makedirs(out, exist_ok=True)
    os.makedirs(conv, exist_ok=True)
    write(os.path.join(out, "axis2_skel_vasaService.h"), gen_header(kinds, ops, last))
    write(os.path.join(out, "axis2_skel_vasaService.cpp"), gen_forwarders(ops))
    write(os.path.join(out, "vasa_operation_table.cpp"), gen_table(kinds, ops))
    write(os.path.join(conv, "ws2vasa_not_available.cpp"), gen_unavailable(ops))
    write(os.path.join(conv, "ws2vasa_fault_table.h"), gen_fault_header(kinds, ops))
    write(os.path.join(conv, "ws2vasa_fault_table.cpp"), gen_fault_table(kinds, ops))


if __name__ == "__main__":
    main()
