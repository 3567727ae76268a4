#!/usr/bin/env python3
"""Tests of the binding generator: adbgen_test.py ADBGEN_PY SCHEMA_JSON"""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

GEN, SCHEMA = sys.argv[1], sys.argv[2]
gen_spec = importlib.util.spec_from_file_location("adbgen", GEN)
adbgen = importlib.util.module_from_spec(gen_spec)
gen_spec.loader.exec_module(adbgen)

with open(SCHEMA, encoding="utf-8") as fh:
    REAL = json.load(fh)

XS = "{http://www.w3.org/2001/XMLSchema}"


def tiny(elements=None):
    """A two-type schema: Base and Derived (extension), one operation."""
    ns = "urn:t"
    return {
        "complexTypes": {
            "Base": {"ns": ns, "base": None, "abstract": False,
                     "elements": [{"name": "id", "type": XS + "string", "minOccurs": "0", "maxOccurs": "1", "nillable": True}]},
            "Derived": {"ns": "urn:d", "base": "{urn:t}Base", "abstract": False,
                        "elements": [{"name": "n", "type": XS + "long", "minOccurs": "1", "maxOccurs": "1", "nillable": False},
                                     {"name": "items", "type": "{urn:t}Base", "minOccurs": "0", "maxOccurs": "unbounded", "nillable": False}]},
        },
        "simpleTypes": {},
        "elements": elements if elements is not None else {
            "op": {"ns": ns, "elements": [{"name": "return", "type": "{urn:t}Base", "minOccurs": "1", "maxOccurs": "1", "nillable": False}]},
        },
        "operations": [{"op": "op", "faults": []}],
        "service": {"targetNamespace": "urn:wsdl"},
    }


class RealSchema(unittest.TestCase):
    def setUp(self):
        self.m = adbgen.Model(REAL)

    def test_every_type_and_element_becomes_a_class(self):
        self.assertEqual(len(self.m.types), len(REAL["complexTypes"]))
        self.assertEqual(len(self.m.elements), len(REAL["elements"]))
        ops = REAL["operations"]
        requests = [o for o in ops if not o["emptyRequest"]]
        responses = [o for o in ops if not o["emptyResponse"]]
        self.assertEqual((len(ops), len(requests), len(responses)), (74, 70, 64))
        for o in requests:
            self.assertIn(o["requestElement"], self.m.by_cname)
        for o in responses:
            self.assertIn(o["responseElement"], self.m.by_cname)

    def test_fault_elements_carry_the_fixed_numbers(self):
        expect = {"PermissionDenied": 0, "NotImplemented": 5, "InvalidSession": 6, "InvalidCertificate": 10,
                  "InactiveProvider": 11, "StorageFault": 12, "TooMany": 13, "NotFound": 17,
                  "InvalidArgument": 20, "ActivateProviderFailed": 21}
        for kind, n in expect.items():
            c = self.m.by_cname["%sE%d" % (kind, n)]
            self.assertTrue(c.is_element)
            self.assertEqual(c.xml_name, kind)
            self.assertEqual([f.type for f in c.fields], [kind])
        faults = {f["fault"] for o in REAL["operations"] for f in o["faults"]}
        self.assertEqual(len([c for c in self.m.elements if c.xml_name in faults]), len(faults))

    def test_inherited_elements_come_first_in_their_own_namespace(self):
        c = self.m.by_cname["VirtualVolumeInfo"]
        self.assertEqual([f.name for f in c.fields], ["uniqueIdentifier", "metadata", "vvolId"])
        self.assertEqual(c.fields[0].ns, "http://data.vasa.vim.vmware.com/xsd")
        self.assertEqual(c.fields[2].ns, "http://vvol.data.vasa.vim.vmware.com/xsd")
        self.assertIn("VirtualVolumeInfo", self.m.by_cname["BaseStorageEntity"].subs)
        self.assertEqual(len(self.m.by_cname["BaseStorageEntity"].subs), 12)

    def test_output_matches_its_plan_and_is_stable(self):
        with tempfile.TemporaryDirectory() as d:
            listed = subprocess.run([sys.executable, GEN, SCHEMA, d, "--list", "--units", "3"], check=True,
                                    capture_output=True, text=True).stdout.strip().split(";")
            subprocess.run([sys.executable, GEN, SCHEMA, d, "--units", "3"], check=True)
            found = sorted(os.path.relpath(os.path.join(r, f), d) for r, _, fs in os.walk(d) for f in fs)
            self.assertEqual(sorted(listed), found)
            before = {f: os.stat(os.path.join(d, f)).st_mtime_ns for f in found}
            subprocess.run([sys.executable, GEN, SCHEMA, d, "--units", "3"], check=True)
            after = {f: os.stat(os.path.join(d, f)).st_mtime_ns for f in found}
            self.assertEqual(before, after)  # unchanged files are not rewritten


class TinySchema(unittest.TestCase):
    def test_prototypes_follow_the_adb_shape(self):
        m = adbgen.Model(tiny())
        h = adbgen.gen_class_header(m.by_cname["Derived"])
        for proto in [
            "adb_Derived_t* adb_Derived_create_with_values(const axutil_env_t* env, const axis2_char_t* _id, int64_t _n, axutil_array_list_t* _items);",
            "axis2_status_t adb_Derived_deserialize(adb_Derived_t* _Derived, const axutil_env_t* env, axiom_node_t** dp_parent, axis2_bool_t* dp_is_early_node_valid, axis2_bool_t dont_care_minoccurs);",
            "axiom_node_t* adb_Derived_serialize(adb_Derived_t* _Derived, const axutil_env_t* env, axiom_node_t* parent, axiom_element_t* parent_element, int parent_tag_closed, axutil_hash_t* namespaces, int* next_ns_index);",
            "adb_Base_t* adb_Derived_get_items_at(adb_Derived_t* _Derived, const axutil_env_t* env, int i);",
            "int adb_Derived_sizeof_items(adb_Derived_t* _Derived, const axutil_env_t* env);",
            "axis2_bool_t adb_Derived_is_items_nil_at(adb_Derived_t* _Derived, const axutil_env_t* env, int i);",
            "axis2_status_t adb_Derived_set_id_nil(adb_Derived_t* _Derived, const axutil_env_t* env);",
            "axis2_status_t adb_Derived_reset_n(adb_Derived_t* _Derived, const axutil_env_t* env);",
        ]:
            self.assertIn(proto, h)
        desc = adbgen.gen_desc(m)
        self.assertIn('{"id", 0, ADB_K_STRING, ADB_F_NILLABLE, 0, 1, NULL}', desc)
        self.assertIn('{"items", 1, ADB_K_OBJ, ADB_F_LIST, 0, 0, &adb_desc_Base}', desc)

    def test_a_clash_between_element_and_type_names_is_refused(self):
        bad = tiny({"Base": {"ns": "urn:t", "elements": []}})
        with self.assertRaises(SystemExit):
            adbgen.Model(bad)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
