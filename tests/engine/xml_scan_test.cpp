// Start tags measured before libxml2 sees a document: each bound met exactly is read as before,
// one past it refuses the document with its own reason, and a document cut into pieces anywhere
// is measured as it is whole.
#include "axiom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char kOpen[] = "<t:echo xmlns:t=\"urn:engine-test\"";

// `<t:echo ...>` with n plain attributes.
std::string attributes(int n) {
    std::string tag = kOpen;
    for (int i = 0; i < n; ++i) tag += " a" + std::to_string(i) + "=\"v\"";
    return tag + ">";
}

// `<t:echo ...>` with n namespace declarations in all (xmlns:t among them).
std::string declarations(int n) {
    std::string tag = kOpen;
    for (int i = 1; i < n; ++i) tag += " xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
    return tag + ">";
}

// `<t:echo ...>` of exactly `bytes` bytes from "<" to ">".
std::string tag_of_bytes(size_t bytes) {
    std::string tag = std::string(kOpen) + " p=\"";
    tag += std::string(bytes - tag.size() - 2, 'x');
    return tag + "\">";
}

std::string document(const std::string &open_tag) {
    return "<?xml version=\"1.0\"?><!-- <a b='1' c='2'> --><r>" + open_tag + "<t:text>x</t:text></t:echo>" +
           "<![CDATA[<z q='1'>]]></r>";
}

class StartTags : public ::testing::Test {
protected:
    void SetUp() override { env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR); }
    void TearDown() override { axutil_env_free(env); }
    axutil_env_t *env = nullptr;
};

TEST_F(StartTags, EachBoundMetIsReadAndOnePastIsRefusedBeforeParsing) {
    struct Case {
        const char *what;
        std::string open_tag;
        const char *refusal;  // "" when the document is read
    } cases[] = {
        {"256 attributes", attributes(256), ""},
        {"257 attributes", attributes(257), "XML start tag with more than 256 attributes"},
        {"64 namespace declarations", declarations(64), ""},
        {"65 namespace declarations", declarations(65), "XML start tag with more than 64 namespace declarations"},
        {"a start tag of 65536 bytes", tag_of_bytes(65536), ""},
        {"a start tag of 65537 bytes", tag_of_bytes(65537), "XML start tag longer than 65536 bytes"},
        {"200000 attributes", attributes(200000), "XML start tag with more than 256 attributes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = document(c.open_tag);
        axutil_error_reset(env->error);
        axiom_node_t *root = axiom_xml_parse(env, xml.data(), xml.size(), nullptr);
        if (!*c.refusal) {
            ASSERT_NE(root, nullptr) << axutil_error_get_message(env->error);
            axiom_node_t *echo = axiom_node_get_first_element(root, env);
            ASSERT_NE(echo, nullptr);
            auto *el = static_cast<axiom_element_t *>(axiom_node_get_data_element(echo, env));
            EXPECT_STREQ(axiom_element_get_localname(el, env), "echo");
            axiom_node_free_tree(root, env);
            continue;
        }
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(env->error->error_number, AXIS2_ERROR_XML_TOO_LARGE);
        // libxml2 never says this: the refusal came before it read a byte.
        EXPECT_STREQ(axutil_error_get_message(env->error), c.refusal);
    }
}

// Bounds other than the defaults, and what the measure must pass over unread.
TEST_F(StartTags, OwnBoundsAndWhatIsNoStartTag) {
    axiom_xml_limits_t small = {0, 0, 2, 1, 40};
    struct Case {
        const char *xml;
        const char *refusal;
    } cases[] = {
        {"<r a='1' b=\"2\"/>", ""},
        {"<r a='1' b='2' c='3'/>", "XML start tag with more than 2 attributes"},
        {"<r xmlns='urn:a' xmlns:b='urn:b'/>", "XML start tag with more than 1 namespace declarations"},
        {"<r a='xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'/>", "XML start tag longer than 40 bytes"},
        {"<r><!-- <x a='1' b='2' c='3'> --><?pi <y a='1' b='2' c='3'>?><![CDATA[<z a='1' b='2' c='3'>]]></r>", ""},
        {"<r a='>' b='1'/>", ""},
        // Not well-formed before the bound is passed: libxml2 says so, not the measure.
        {"<r a b='1' c='2' d='3'/>", "XML not well-formed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        axutil_error_reset(env->error);
        axiom_node_t *root = axiom_xml_parse(env, c.xml, std::strlen(c.xml), &small);
        if (!*c.refusal) {
            EXPECT_NE(root, nullptr) << axutil_error_get_message(env->error);
            axiom_node_free_tree(root, env);
        } else {
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(std::string(axutil_error_get_message(env->error)).rfind(c.refusal, 0), 0u)
                << axutil_error_get_message(env->error);
        }
    }
}

// The host measures a body as it arrives: the verdict, the point of failure and the reason are
// those of the whole text, wherever it was cut.
TEST_F(StartTags, TextCutAnywhereIsMeasuredAsWhole) {
    const std::vector<std::string> docs = {
        document(attributes(256)),
        document(attributes(300)),
        document(declarations(65)),
        document(tag_of_bytes(65537)),
        document(tag_of_bytes(70000)),
        "<r><!--" + std::string(5000, '-') + "--><a x='1'/><![CDATA[" + std::string(3000, ']') + "]]></r>",
        "<r><!-->" + attributes(300) + "-->" + attributes(2) + "</r>",
        "<r>" + std::string(10000, 'a') + "<" + std::string(100, 'b') + " c='1'/></r>",
        "<r a b='1'>" + attributes(300) + "</r>",
    };
    std::mt19937 rng(46);
    for (size_t d = 0; d < docs.size(); ++d) {
        const std::string &text = docs[d];
        axiom_xml_tag_scan_t whole;
        std::memset(&whole, 0, sizeof whole);
        const axis2_status_t expected = axiom_xml_scan_start_tags(&whole, text.data(), text.size(), nullptr);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("document " + std::to_string(d) + ", round " + std::to_string(round));
            axiom_xml_tag_scan_t scan;
            std::memset(&scan, 0, sizeof scan);
            axis2_status_t got = AXIS2_SUCCESS;
            size_t have = 0;
            while (have < text.size() && got == AXIS2_SUCCESS) {
                const size_t piece = 1 + rng() % (round < 20 ? 7 : 70000);
                have = std::min(text.size(), have + piece);
                got = axiom_xml_scan_start_tags(&scan, text.data(), have, nullptr);
            }
            ASSERT_EQ(got, expected);
            if (expected == AXIS2_FAILURE) {
                EXPECT_EQ(scan.failed_at, whole.failed_at);
                EXPECT_STREQ(scan.why, whole.why);
                // The text up to the point of failure shows the same failure on its own.
                axiom_xml_tag_scan_t prefix;
                std::memset(&prefix, 0, sizeof prefix);
                EXPECT_EQ(axiom_xml_scan_start_tags(&prefix, text.data(), whole.failed_at, nullptr), AXIS2_FAILURE);
                EXPECT_STREQ(prefix.why, whole.why);
            }
        }
    }
}

}  // namespace
