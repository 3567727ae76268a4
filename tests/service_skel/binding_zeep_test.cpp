// Requests as a real client writes them: zeep builds every request element of
// vasaService.wsdl offline, in SOAP 1.1 and SOAP 1.2 envelopes, and the binding
// must read each into an object holding exactly the values zeep was given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "adb_test_support.h"

namespace {

class ZeepRequests : public ::testing::Test {
protected:
    static std::string dir_;
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/adb_zeep_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string cmd = "/usr/bin/python3 " ZEEP_SCRIPT " " VASA2_DIR " " + dir_ + " > " + dir_ + "/count";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir_).c_str()); }
};
std::string ZeepRequests::dir_;

// The operation element inside an envelope's Body.
axiom_node_t* body_child(const axutil_env_t* env, axiom_node_t* envelope) {
    for (axiom_node_t* c = axiom_node_get_first_element(envelope, env); c; c = axiom_node_get_next_sibling(c, env)) {
        if (axiom_node_get_node_type(c, env) != AXIOM_ELEMENT) continue;
        auto* e = static_cast<axiom_element_t*>(axiom_node_get_data_element(c, env));
        if (std::string(axiom_element_get_localname(e, env)) == "Body") return axiom_node_get_first_element(c, env);
    }
    return nullptr;
}

TEST_F(ZeepRequests, EveryRequestReadsBackInBothSoapVersions) {
    TestEnv t;
    EXPECT_EQ(read_file(dir_ + "/count"), "140\n");  // 70 request elements, two SOAP versions
    int checked = 0;
    for (int k = 0; k < adb_sample_count; ++k) {
        const adb_sample_entry_t& e = adb_sample_table[k];
        if (!e.desc->is_element) continue;
        for (const char* version : {"soap11", "soap12"}) {
            std::string base = dir_ + "/" + e.desc->xml_name + "." + version;
            std::string xml = read_file(base + ".xml");
            if (xml.empty()) continue;  // not a request element
            SCOPED_TRACE(base);
            axiom_node_t* doc = parse_xml(t.env, xml);
            ASSERT_NE(doc, nullptr);
            axiom_node_t* op = body_child(t.env, doc);
            ASSERT_NE(op, nullptr);
            void* req = e.create(t.env);
            ASSERT_EQ(e.deserialize(req, t.env, &op, nullptr, AXIS2_FALSE), AXIS2_SUCCESS)
                << xml << "\n" << join_lines(t.log);
            EXPECT_EQ(join_lines(dump_object(t.env, req)), read_file(base + ".expected")) << xml;
            e.free_fn(req, t.env);
            axiom_node_free_tree(doc, t.env);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 140);
}

}  // namespace
