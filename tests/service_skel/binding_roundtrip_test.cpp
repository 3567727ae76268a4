// Every generated class, driven by the table the generator writes from
// schema.json: sample objects built with create_with_values survive
// serialize -> XML text -> parse -> deserialize unchanged, and every top-level
// element the binding writes validates against the interface's schema.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "adb_test_support.h"

namespace {

const int kVariants = 3;  // presence of optional values rotates over three variants

struct Written {
    std::string xml;
    std::vector<std::string> dump;
};

// The dump is taken first and the object is freed before the tree becomes text, so the tree must
// stand on its own without the object. Any null on the way returns false.
bool write_sample(const axutil_env_t* env, const adb_sample_entry_t& e, int variant, Written* out) {
    void* obj = e.sample(env, variant);
    if (!obj) return false;
    out->dump = dump_object(env, obj);
    axiom_node_t* node = e.serialize(obj, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
    e.free_fn(obj, env);
    if (!node) return false;
    out->xml = to_xml(env, node);
    axiom_node_free_tree(node, env);
    return true;
}

TEST(BindingRoundTrip, EveryClassSurvivesTheWire) {
    TestEnv t;
    // A floor on the table size, because an empty or truncated table would let the loops below
    // pass without testing much.
    ASSERT_GT(adb_sample_count, 250);
    int checked = 0;
    for (int k = 0; k < adb_sample_count; ++k) {
        const adb_sample_entry_t& e = adb_sample_table[k];
        for (int v = 0; v < kVariants; ++v) {
            SCOPED_TRACE(std::string(e.desc->cname) + " variant " + std::to_string(v));
            Written w;
            ASSERT_TRUE(write_sample(t.env, e, v, &w)) << join_lines(t.log);
            axiom_node_t* doc = parse_xml(t.env, w.xml);
            ASSERT_NE(doc, nullptr) << w.xml;
            void* back = e.create(t.env);
            // The reader takes the node by address and may move it, so it gets a copy; doc keeps
            // the root for the free at the end.
            axiom_node_t* cur = doc;
            ASSERT_EQ(e.deserialize(back, t.env, &cur, nullptr, AXIS2_FALSE), AXIS2_SUCCESS)
                << w.xml << "\n" << join_lines(t.log);
            EXPECT_EQ(join_lines(dump_object(t.env, back)), join_lines(w.dump)) << w.xml;
            // Writing what was read gives the same text again.
            axiom_node_t* again = e.serialize(back, t.env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(to_xml(t.env, again), w.xml);
            axiom_node_free_tree(again, t.env);
            e.free_fn(back, t.env);
            axiom_node_free_tree(doc, t.env);
            ++checked;
        }
    }
    EXPECT_EQ(checked, adb_sample_count * kVariants);
}

TEST(BindingSchema, EveryElementValidatesWithXmllint) {
    TestEnv t;
    char dir_template[] = "/tmp/adb_xsd_XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the template is a writable
    // array and not a string literal.
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    std::string files;
    int responses = 0;
    for (int k = 0; k < adb_sample_count; ++k) {
        const adb_sample_entry_t& e = adb_sample_table[k];
        // Only an element class can be the root of a document that the schema validates.
        if (!e.desc->is_element) continue;
        std::string name = e.desc->xml_name;
        // "Response" has 8 letters; the size check also keeps size() - 8 from wrapping on shorter
        // names.
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "Response") == 0) ++responses;
        for (int v = 0; v < kVariants; ++v) {
            Written w;
            ASSERT_TRUE(write_sample(t.env, e, v, &w)) << name << "\n" << join_lines(t.log);
            std::string path = dir + "/" + name + "." + std::to_string(v) + ".xml";
            FILE* f = std::fopen(path.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(w.xml.c_str(), f);
            std::fclose(f);
            files += " " + path;
        }
    }
    EXPECT_EQ(responses, 64);  // 74 operations, 10 of them without a response body
    // xmllint prints its verdicts to stderr, and popen captures only stdout, hence the
    // redirection.
    std::string cmd = "xmllint --noout --schema " VASA2_DIR "/xsd/vasa.xsd" + files + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) report += buf;
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << report;
    // The exit code alone would not show that each file was looked at, so the " validates" lines
    // are counted too.
    size_t validated = 0;
    for (size_t pos = 0; (pos = report.find(" validates", pos)) != std::string::npos; ++pos) ++validated;
    size_t nfiles = 0;
    // Each path was added with one blank in front and holds none itself, so the blanks in files
    // equal the number of files.
    for (char c : files) nfiles += c == ' ';
    EXPECT_EQ(validated, nfiles) << report;
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
