// The AXIOM tree, XML reading and writing, SOAP envelopes and the message context.
#include "axiom.h"
#include "axis2_msg_ctx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fixture giving each test its own environment, created in SetUp and freed in TearDown. The
// helpers share env, so an error number read after a failed call is the one that call left there.
// Trees come back as raw pointers: a test has to free them itself, before TearDown takes away the
// environment they are freed with.
class Om : public ::testing::Test {
protected:
    void SetUp() override { env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR); }
    void TearDown() override { axutil_env_free(env); }

    // The length comes from size(), so the text is not required to end in a NUL. Null limits do
    // not mean unlimited: 200 nested elements read this way are expected to fail as too deep. On
    // success the caller owns the tree and releases it with axiom_node_free_tree; on failure the
    // result is null and the reason is in env->error.
    axiom_node_t *parse(const std::string &xml, const axiom_xml_limits_t *limits = nullptr) {
        return axiom_xml_parse(env, xml.data(), xml.size(), limits);
    }
    // The text is allocated from env's allocator, so it is copied into a std::string and given
    // back through the same allocator. A null result becomes "<null>", because building a
    // std::string from a null pointer is undefined and would hide which comparison failed.
    std::string str(axiom_node_t *n) {
        char *s = axiom_node_to_string(n, env);
        std::string r = s ? s : "<null>";
        if (s) AXIS2_FREE(env->allocator, s);
        return r;
    }
    // A parse failure is returned as text instead of being asserted here, so the caller's
    // comparison prints the library's reason next to the input. The tree can be freed before
    // returning because str has already copied the output.
    std::string roundtrip(const std::string &xml) {
        axiom_node_t *n = parse(xml);
        if (!n) return std::string("parse error: ") + axutil_error_get_message(env->error);
        std::string out = str(n);
        axiom_node_free_tree(n, env);
        return out;
    }
    // The cast is unchecked, so n must be an element node. For a text or data source node the same
    // getter returns an axiom_text_t or an axiom_data_source_t, which must not be read as an
    // element.
    axiom_element_t *elem(axiom_node_t *n) { return static_cast<axiom_element_t *>(axiom_node_get_data_element(n, env)); }
    axutil_env_t *env = nullptr;
};

TEST_F(Om, RoundTripsKeepNamespacesTextAndWhiteSpace) {
    // A null out means the exact output is not fixed. Such an input is checked in the loop for a
    // stable second reading, and its attributes are then looked for separately after the loop.
    struct Case { const char *in, *out; } cases[] = {
        // declarations stay where they were; prefixes and default namespaces survive
        {"<a:r xmlns:a=\"urn:a\"><a:c>x</a:c></a:r>", "<a:r xmlns:a=\"urn:a\"><a:c>x</a:c></a:r>"},
        {"<r xmlns=\"urn:d\"><c/></r>", "<r xmlns=\"urn:d\"><c></c></r>"},
        {"<r xmlns=\"urn:d\"><c xmlns=\"\"/></r>", "<r xmlns=\"urn:d\"><c xmlns=\"\"></c></r>"},
        {"<p:r xmlns:p=\"urn:1\"><p:c xmlns:p=\"urn:2\"/></p:r>", "<p:r xmlns:p=\"urn:1\"><p:c xmlns:p=\"urn:2\"></p:c></p:r>"},
        // white-space text is kept as it came; entities and CDATA become plain text, escaped on output
        {"<r>\n  <c> a </c>\t</r>", "<r>\n  <c> a </c>\t</r>"},
        {"<r a=\"&lt;&amp;&quot;&apos;\">&lt;&gt;&amp;'\"<![CDATA[<x>&]]></r>", "<r a=\"&lt;&amp;&quot;'\">&lt;&gt;&amp;'\"&lt;x&gt;&amp;</r>"},
        // attribute white space that must survive a second reading
        {"<r a=\"1&#10;2&#9;3\"/>", "<r a=\"1&#10;2&#9;3\"></r>"},
        {"<r>a&#13;b</r>", "<r>a&#13;b</r>"},
        // comments and processing instructions are dropped, xml:lang kept undeclared
        {"<?xml version=\"1.0\"?><!--c--><r><?pi x?><t xml:lang=\"en\">x</t><!--d--></r>", "<r><t xml:lang=\"en\">x</t></r>"},
        // qualified attributes
        {"<r xmlns:x=\"urn:x\" x:a=\"1\" b=\"2\"/>", nullptr},
        // UTF-8 passes through
        {"<r>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</r>", "<r>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</r>"},
    };
    for (auto &c : cases) {
        std::string out = roundtrip(c.in);
        if (c.out) {
            EXPECT_EQ(out, c.out) << c.in;
        }
        // Whatever comes out reads again to the same text.
        EXPECT_EQ(roundtrip(out), out) << c.in;
    }
    // Substring checks accept the two attributes in either order.
    std::string out = roundtrip("<r xmlns:x=\"urn:x\" x:a=\"1\" b=\"2\"/>");
    EXPECT_NE(out.find("x:a=\"1\""), std::string::npos) << out;
    // The leading space shows that b is written without a prefix: x:b="2" would not contain this
    // text.
    EXPECT_NE(out.find(" b=\"2\""), std::string::npos) << out;
}

TEST_F(Om, NavigationAndText) {
    // The root gets four children: a, the white space between a and b, b, and c. Nothing stands
    // between b and c, so no text node separates them, and the sibling steps below depend on that.
    axiom_node_t *root = parse("<r xmlns=\"urn:d\" xmlns:t=\"urn:t\"><a t:type=\"t:int\">12</a>\n <b>x<i/>y</b><c></c></r>");
    ASSERT_NE(root, nullptr);
    axiom_node_t *a = axiom_node_get_first_child(root, env);
    ASSERT_EQ(axiom_node_get_node_type(a, env), AXIOM_ELEMENT);
    EXPECT_STREQ(axiom_element_get_localname(elem(a), env), "a");
    // The element a declares nothing itself. Its urn:d comes from the default declaration on r,
    // which is why the call takes the node as well as the element.
    EXPECT_STREQ(axiom_namespace_get_uri(axiom_element_get_namespace(elem(a), env, a), env), "urn:d");
    EXPECT_STREQ(axiom_element_get_text(elem(a), env, a), "12");
    EXPECT_EQ(axiom_node_get_parent(a, env), root);
    axiom_node_t *ws = axiom_node_get_next_sibling(a, env);
    ASSERT_EQ(axiom_node_get_node_type(ws, env), AXIOM_TEXT);
    EXPECT_STREQ(axiom_text_get_value(static_cast<axiom_text_t *>(axiom_node_get_data_element(ws, env)), env), "\n ");
    axiom_node_t *b = axiom_node_get_next_sibling(ws, env);
    // Text on both sides of the empty i element is joined, so the pieces x and y give "xy" and not
    // just the first piece.
    EXPECT_STREQ(axiom_element_get_text(elem(b), env, b), "xy");
    axiom_node_t *c = axiom_node_get_next_sibling(b, env);
    EXPECT_EQ(axiom_element_get_text(elem(c), env, c), nullptr);   // no text child at all
    EXPECT_EQ(axiom_node_get_next_sibling(c, env), nullptr);
    EXPECT_EQ(axiom_node_get_previous_sibling(c, env), b);

    // Attributes: the table keyed by local name and URI, lookups by qname and by name.
    axutil_hash_t *attrs = axiom_element_get_all_attributes(elem(a), env);
    ASSERT_NE(attrs, nullptr);
    EXPECT_EQ(axutil_hash_count(attrs), 1u);
    axutil_hash_index_t *hi = axutil_hash_first(attrs, env);
    const void *key;
    void *val;
    axutil_hash_this(hi, &key, nullptr, &val);
    // The prefix takes no part in the key: t:type with t bound to urn:t is stored as the local
    // name, a bar and the URI.
    EXPECT_STREQ(static_cast<const char *>(key), "type|urn:t");
    auto *attr = static_cast<axiom_attribute_t *>(val);
    EXPECT_STREQ(axiom_attribute_get_localname(attr, env), "type");
    EXPECT_STREQ(axiom_attribute_get_value(attr, env), "t:int");
    // Lookup by name takes either the bare local name or the prefixed form. A prefix that does not
    // fit, as in u:type below, gives null and does not fall back to the local name.
    EXPECT_STREQ(axiom_element_get_attribute_value_by_name(elem(a), env, "type"), "t:int");
    EXPECT_STREQ(axiom_element_get_attribute_value_by_name(elem(a), env, "t:type"), "t:int");
    EXPECT_EQ(axiom_element_get_attribute_value_by_name(elem(a), env, "u:type"), nullptr);
    // The qname is made without a prefix and still matches, because URI and local name decide. The
    // test made it, so the test frees it.
    axutil_qname_t *q = axutil_qname_create(env, "type", "urn:t", nullptr);
    EXPECT_STREQ(axiom_element_get_attribute_value(elem(a), env, q), "t:int");
    axutil_qname_free(q, env);
    // An element without attributes gives a null table, not an empty one, so callers must test for
    // null before counting or iterating.
    EXPECT_EQ(axiom_element_get_all_attributes(elem(c), env), nullptr);
    // Prefix resolution for QName values such as xsi:type.
    axiom_namespace_t *t = axiom_element_find_namespace_uri(elem(a), env, "t", a);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(axiom_namespace_get_uri(t, env), "urn:t");
    // The two lookups differ in reach. The first climbs to the declaration of urn:t on r and finds
    // it; the second looks at a's own declarations and finds none.
    EXPECT_NE(axiom_element_find_namespace(elem(a), env, a, "urn:t", nullptr), nullptr);
    EXPECT_EQ(axiom_element_find_declared_namespace(elem(a), env, "urn:t", nullptr), nullptr);

    // A subtree detached from its parent is the caller's.
    axiom_node_t *detached = axiom_node_detach(b, env);
    EXPECT_EQ(axiom_node_get_parent(detached, env), nullptr);
    // Detaching closes the gap: the white-space node that stood before b is now followed directly
    // by c. Since b no longer hangs under root, freeing root would not reach it, hence the two
    // separate frees below.
    EXPECT_EQ(axiom_node_get_next_sibling(ws, env), c);
    axiom_node_free_tree(detached, env);
    axiom_node_free_tree(root, env);
}

TEST_F(Om, BuiltTreeSerialisesNamespaceCorrectly) {
    axiom_namespace_t *ns = axiom_namespace_create(env, "urn:msg", "n");
    axiom_node_t *rn = nullptr;
    axiom_element_t *re = axiom_element_create(env, nullptr, "opResponse", ns, &rn);
    axiom_element_set_namespace(re, env, ns, rn);   // same namespace again: one declaration
    axiom_node_t *cn = nullptr;
    // This is a second namespace object with the same prefix and URI as the parent's. What counts
    // is the binding in scope and not the object, so the child is written as n:return without
    // another xmlns:n.
    axiom_element_t *ce = axiom_element_create(env, rn, "return", axiom_namespace_create(env, "urn:msg", "n"), &cn);
    axiom_element_set_text(ce, env, "a<b", cn);
    // Setting the text again replaces the earlier value. Appending would leave an escaped
    // "a&lt;breplaced" in the output compared below.
    axiom_element_set_text(ce, env, "replaced", cn);
    axiom_node_t *un = nullptr;
    // With no default namespace in scope, an element in no namespace needs no xmlns="". Compare
    // the inner element further down, which does need it.
    axiom_element_create(env, rn, "plain", nullptr, &un);
    EXPECT_EQ(str(rn), "<n:opResponse xmlns:n=\"urn:msg\"><n:return>replaced</n:return><plain></plain></n:opResponse>");

    // An element in no namespace under a default namespace undeclares it.
    axiom_node_t *dn = nullptr;
    axiom_element_create(env, nullptr, "d", axiom_namespace_create(env, "urn:def", ""), &dn);
    axiom_node_t *inner = nullptr;
    axiom_element_create(env, dn, "inner", nullptr, &inner);
    EXPECT_EQ(str(dn), "<d xmlns=\"urn:def\"><inner xmlns=\"\"></inner></d>");
    axiom_node_free_tree(dn, env);

    // Re-declaring a prefix replaces the earlier declaration.
    axiom_element_declare_namespace_assume_param_ownership(re, env, axiom_namespace_create(env, "urn:x1", "s0"));
    axiom_element_declare_namespace_assume_param_ownership(re, env, axiom_namespace_create(env, "urn:x2", "s0"));
    std::string out = str(rn);
    EXPECT_EQ(out.find("urn:x1"), std::string::npos) << out;
    EXPECT_NE(out.find("xmlns:s0=\"urn:x2\""), std::string::npos) << out;
    axiom_node_free_tree(rn, env);

    // Redeclaring the element's own prefix for another URI: the element keeps its namespace
    // under a prefix of its own; an attribute set twice keeps the last value.
    axiom_node_t *xn = nullptr;
    axiom_element_t *xe = axiom_element_create(env, nullptr, "x", axiom_namespace_create(env, "urn:A", "p"), &xn);
    // At this point p is wanted for two URIs on one element: urn:A by the element's own name and
    // urn:B by this declaration. One start tag cannot bind p twice, so one of them has to move to
    // another prefix.
    axiom_element_declare_namespace(xe, env, xn, axiom_namespace_create(env, "urn:B", "p"));
    axiom_element_add_attribute(xe, env, axiom_attribute_create(env, "a", "1", nullptr), xn);
    axiom_element_add_attribute(xe, env, axiom_attribute_create(env, "a", "2", nullptr), xn);
    out = str(xn);
    // The output is parsed again and not compared as text, so the test depends on what the names
    // resolve to and not on which replacement prefix was picked.
    axiom_node_t *xr = parse(out);
    ASSERT_NE(xr, nullptr) << out;
    EXPECT_STREQ(axiom_namespace_get_uri(axiom_element_get_namespace(elem(xr), env, xr), env), "urn:A") << out;
    EXPECT_STREQ(axiom_element_get_attribute_value_by_name(elem(xr), env, "a"), "2") << out;
    // Namespace declarations are not counted as attributes. The start tag carries xmlns entries
    // too, yet the table holds just a="2".
    EXPECT_EQ(axutil_hash_count(axiom_element_get_all_attributes(elem(xr), env)), 1u);
    axiom_node_free_tree(xr, env);
    axiom_node_free_tree(xn, env);

    // A namespace never handed to the tree is the caller's to free.
    axiom_namespace_free(axiom_namespace_create(env, "urn:unused", "u"), env);
}

// A hand-written response: a data source under the response element, written verbatim, using
// prefixes declared on the element; an attribute whose prefix clashes with a declaration gets
// its own prefix, so the output stays well-formed and xsi keeps its meaning.
TEST_F(Om, DataSourceIsVerbatimAndClashingPrefixesAreRenamed) {
    const char kXsi[] = "http://www.w3.org/2001/XMLSchema-instance";
    axiom_namespace_t *ns = axiom_namespace_create(env, "urn:msg", "n");
    axiom_node_t *rn = nullptr;
    axiom_element_t *re = axiom_element_create(env, nullptr, "getTaskUpdateResponse", ns, &rn);
    axiom_element_set_namespace(re, env, ns, rn);
    axiom_node_t *dn = nullptr;
    // The call returns the data source and passes its node out through dn. The node hangs under rn
    // from the start, so freeing rn at the end covers it.
    axiom_data_source_t *ds = axiom_data_source_create(env, rn, &dn);
    EXPECT_EQ(axiom_node_get_data_element(dn, env), ds);
    EXPECT_EQ(axiom_node_get_node_type(dn, env), AXIOM_DATA_SOURCE);
    axiom_element_declare_namespace_assume_param_ownership(re, env, axiom_namespace_create(env, kXsi, "xsi"));
    // This text uses n, xsi and n0, although n0 is declared on the element only after the text has
    // been written to the stream. That order works because start tag and content are put together
    // later, when str(rn) serialises the tree.
    const std::string text = "<n:return xsi:type=\"TaskInfo\"><n0:taskId>1</n0:taskId></n:return>";
    axutil_stream_write(axiom_data_source_get_stream(ds, env), env, text.data(), text.size());
    axiom_element_declare_namespace_assume_param_ownership(re, env, axiom_namespace_create(env, "urn:vvol", "n0"));
    // The attribute lands on re although the node passed is dn: the reparsed root is expected to
    // carry it. Its prefix xsi is already bound to kXsi on that element, so writing it unchanged
    // would either bind xsi twice or move the attribute into the wrong namespace.
    axiom_element_add_attribute(re, env, axiom_attribute_create(env, "type", "TaskInfo", axiom_namespace_create(env, "urn:vvol", "xsi")), dn);
    std::string out = str(rn);
    // The ">" in front and the closing tag behind leave no room for escaping or extra characters
    // around the data source text.
    EXPECT_NE(out.find(">" + text + "</n:getTaskUpdateResponse>"), std::string::npos) << out;
    EXPECT_NE(out.find("xmlns:xsi=\"" + std::string(kXsi) + "\""), std::string::npos) << out;
    // The clashing attribute is written with a prefix bound to its own namespace.
    EXPECT_NE(out.find(":type=\"TaskInfo\""), std::string::npos) << out;
    EXPECT_EQ(out.find("xmlns:xsi=\"urn:vvol\""), std::string::npos) << out;
    axiom_node_t *again = parse(out);
    ASSERT_NE(again, nullptr) << out << ": " << axutil_error_get_message(env->error);
    axiom_node_t *ret = axiom_node_get_first_element(again, env);
    // There are now two attributes named type, on different elements and in different namespaces.
    // The one inside the verbatim text must resolve to kXsi, and the one on the root to urn:vvol.
    axutil_qname_t *q = axutil_qname_create(env, "type", kXsi, nullptr);
    EXPECT_STREQ(axiom_element_get_attribute_value(elem(ret), env, q), "TaskInfo");
    axutil_qname_free(q, env);
    q = axutil_qname_create(env, "type", "urn:vvol", nullptr);
    EXPECT_STREQ(axiom_element_get_attribute_value(elem(again), env, q), "TaskInfo");
    axutil_qname_free(q, env);
    axiom_node_free_tree(again, env);
    axiom_node_free_tree(rn, env);
}

TEST_F(Om, TextThatXmlCannotCarryIsReplaced) {
    axiom_node_t *n = nullptr;
    axiom_element_t *e = axiom_element_create(env, nullptr, "t", nullptr, &n);
    // The literals are split because a hex escape swallows the hex digits that follow, so \x01b
    // would be read as one code. The three bad bytes are a control character that XML 1.0 forbids,
    // a byte that UTF-8 does not use, and a lead byte without its continuation byte.
    axiom_element_set_text(e, env, "a\x01" "b\xff" "c\xc3(", n);
    std::string out = str(n);
    // EF BF BD is U+FFFD in UTF-8, one for each bad byte. After \xc3 just the lead byte is
    // replaced; the "(" is a valid character of its own and stays.
    EXPECT_EQ(out, "<t>a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD(</t>");
    axiom_node_t *again = parse(out);
    EXPECT_NE(again, nullptr);
    axiom_node_free_tree(again, env);
    axiom_node_free_tree(n, env);
}

TEST_F(Om, HostileOrBrokenXmlIsRefusedWithAReason) {
    // The 200 levels are closed properly, so the text is well-formed and depth is the one reason
    // to refuse it.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<d>";
    for (int i = 0; i < 200; ++i) deep += "</d>";
    struct Case { std::string xml; int error; } cases[] = {
        {"<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><l>&b;</l>",
         AXIS2_ERROR_XML_PARSE_FAILED},
        {"<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r/>", AXIS2_ERROR_XML_PARSE_FAILED},
        {"<r>&ext;</r>", AXIS2_ERROR_XML_PARSE_FAILED},
        {"<r><c>abc</c", AXIS2_ERROR_XML_PARSE_FAILED},
        {"<r></s>", AXIS2_ERROR_XML_PARSE_FAILED},
        {"<p:r/>", AXIS2_ERROR_XML_PARSE_FAILED},
        {"", AXIS2_ERROR_XML_PARSE_FAILED},
        {"just text", AXIS2_ERROR_XML_PARSE_FAILED},
        {deep, AXIS2_ERROR_XML_TOO_DEEP},
    };
    for (auto &c : cases) {
        // Without the reset, a case that failed to set an error could pass on the number left by
        // the case before it.
        axutil_error_reset(env->error);
        EXPECT_EQ(parse(c.xml), nullptr) << c.xml;
        EXPECT_EQ(env->error->error_number, c.error) << c.xml;
        EXPECT_EQ(env->error->status_code, AXIS2_FAILURE);
        EXPECT_NE(env->error->message, nullptr);
    }
    // The first two values are the size limit in bytes and the depth limit. The text of 100 x with
    // its tags is 107 bytes, over 64. The nested inputs below are 18 and 25 bytes, well within the
    // size, so depth alone decides: a, b, c is three levels and passes, while d makes four.
    axiom_xml_limits_t small = {64, 3, 0, 0, 0};
    EXPECT_EQ(parse(std::string("<r>") + std::string(100, 'x') + "</r>", &small), nullptr);
    EXPECT_EQ(env->error->error_number, AXIS2_ERROR_XML_TOO_LARGE);
    axiom_node_t *ok = parse("<a><b><c/></b></a>", &small);
    EXPECT_NE(ok, nullptr);
    axiom_node_free_tree(ok, env);
    EXPECT_EQ(parse("<a><b><c><d/></c></b></a>", &small), nullptr);
    EXPECT_EQ(env->error->error_number, AXIS2_ERROR_XML_TOO_DEEP);
}

TEST_F(Om, DeepBuiltTreeFreesWithoutRecursion) {
    axiom_node_t *root = nullptr;
    axiom_element_create(env, nullptr, "r", nullptr, &root);
    axiom_node_t *cur = root;
    // Each new element becomes the parent of the next, giving one chain 200000 levels deep. The
    // reader's depth limit does not apply to trees built by calls. A free that recursed once per
    // level would need that many stack frames and could overflow the stack.
    for (int i = 0; i < 200000; ++i) {
        axiom_node_t *n = nullptr;
        axiom_element_create(env, cur, "d", nullptr, &n);
        cur = n;
    }
    axiom_node_free_tree(root, env);
}

TEST_F(Om, SoapEnvelopesOfBothVersions) {
    for (int version : {AXIOM_SOAP11, AXIOM_SOAP12}) {
        const char *uri = version == AXIOM_SOAP11 ? AXIOM_SOAP11_SOAP_ENVELOPE_NAMESPACE_URI : AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI;
        axiom_soap_envelope_t *e = axiom_soap_envelope_create(env, axiom_namespace_create(env, uri, "soapenv"));
        ASSERT_NE(e, nullptr);
        axiom_soap_body_t *body = axiom_soap_body_create_with_parent(env, e);
        axiom_soap_header_t *header = axiom_soap_header_create_with_parent(env, e);   // still goes first
        // Asking for a header a second time returns the existing one, so an envelope cannot end up
        // with two.
        EXPECT_EQ(axiom_soap_header_create_with_parent(env, e), header);
        axiom_node_t *n = nullptr;
        axiom_element_create(env, nullptr, "op", nullptr, &n);
        // The element was created without a parent. Once added under the body it belongs to the
        // envelope, so it has no free of its own here.
        axiom_node_add_child(axiom_soap_body_get_base_node(body, env), env, n);
        EXPECT_EQ(axiom_soap_envelope_get_soap_version(e, env), version);
        std::string out = str(axiom_soap_envelope_get_base_node(e, env));
        EXPECT_EQ(out, std::string("<soapenv:Envelope xmlns:soapenv=\"") + uri +
                           "\"><soapenv:Header></soapenv:Header><soapenv:Body><op></op></soapenv:Body></soapenv:Envelope>");
        // The serialised text is read back through the SOAP parser, so both versions are shown to
        // be recognised from the namespace URI alone.
        axiom_soap_envelope_t *parsed = axiom_soap_envelope_parse(env, out.data(), out.size(), nullptr);
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(axiom_soap_envelope_get_soap_version(parsed, env), version);
        EXPECT_NE(axiom_soap_envelope_get_header(parsed, env), nullptr);
        EXPECT_FALSE(axiom_soap_body_has_fault(axiom_soap_envelope_get_body(parsed, env), env));
        axiom_soap_envelope_free(parsed, env);
        axiom_soap_envelope_free(e, env);
    }
    EXPECT_EQ(axiom_soap_envelope_create(env, nullptr), nullptr);
    axiom_namespace_t *other = axiom_namespace_create(env, "urn:not-soap", "s");
    EXPECT_EQ(axiom_soap_envelope_create(env, other), nullptr);
    // A refused namespace is not taken over, so it still has to be freed here.
    axiom_namespace_free(other, env);
    // These inputs are well-formed XML, so they get past the XML reader and fail on SOAP rules: no
    // SOAP envelope or namespace, no Body, a Header after the Body, and text directly inside the
    // Envelope.
    for (const char *bad : {"<r/>", "<s:Envelope xmlns:s=\"urn:x\"><s:Body/></s:Envelope>",
                            "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"></s:Envelope>",
                            "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body/><s:Header/></s:Envelope>",
                            "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">x<s:Body/></s:Envelope>"}) {
        EXPECT_EQ(axiom_soap_envelope_parse(env, bad, std::strlen(bad), nullptr), nullptr) << bad;
        EXPECT_EQ(env->error->error_number, AXIS2_ERROR_SOAP_MALFORMED) << bad;
    }
}

TEST_F(Om, MessageContextHeadersOperationAndEnvelope) {
    axis2_msg_ctx_t *m = axis2_msg_ctx_create(env);
    // The header table does not exist until the first header is added, so callers must expect
    // null.
    EXPECT_EQ(axis2_msg_ctx_get_transport_headers(m, env), nullptr);
    axis2_msg_ctx_add_transport_header(m, env, "cookie", "a=1");
    // Names match without regard to case, so this joins the earlier cookie entry. Cookie values
    // are joined with "; ", whereas the repeated X-Rep values below are joined with ", ".
    axis2_msg_ctx_add_transport_header(m, env, "COOKIE", "b=2");
    axis2_msg_ctx_add_transport_header(m, env, "content-TYPE", "text/xml");
    axutil_hash_t *h = axis2_msg_ctx_get_transport_headers(m, env);
    ASSERT_NE(h, nullptr);
    auto *cookie = static_cast<axis2_http_header_t *>(axutil_hash_get(h, "Cookie", AXIS2_HASH_KEY_STRING));
    ASSERT_NE(cookie, nullptr);
    EXPECT_STREQ(axis2_http_header_get_value(cookie, env), "a=1; b=2");
    EXPECT_NE(axutil_hash_get(h, "Content-Type", AXIS2_HASH_KEY_STRING), nullptr);
    // Many repeats are joined in place (copying the joined value for each took minutes at this size).
    const std::string part(4096, 'r');
    for (int i = 0; i < 10000; ++i) axis2_msg_ctx_add_transport_header(m, env, "X-Rep", part.c_str());
    auto *rep = static_cast<axis2_http_header_t *>(axutil_hash_get(h, "X-Rep", AXIS2_HASH_KEY_STRING));
    ASSERT_NE(rep, nullptr);
    const std::string joined = axis2_http_header_get_value(rep, env);
    // There are 10000 parts of 4096 bytes and 9999 two-byte separators between them: 40960000 +
    // 19998 = 40979998. A separator before the first part or after the last would change the sum.
    EXPECT_EQ(joined.size(), 10000 * part.size() + 9999 * 2);
    // The first separator must start right after the first part, at offset 4096.
    EXPECT_EQ(joined.compare(4096, 6, ", rrrr"), 0);

    // The operation context and its operation exist from the start; just the name is null until it
    // is set.
    EXPECT_EQ(axis2_op_get_qname(axis2_op_ctx_get_op(axis2_msg_ctx_get_op_ctx(m, env), env), env), nullptr);
    axis2_msg_ctx_set_op_qname(m, env, "setContext", "urn:msg");
    const axutil_qname_t *q = axis2_op_get_qname(axis2_op_ctx_get_op(axis2_msg_ctx_get_op_ctx(m, env), env), env);
    EXPECT_STREQ(axutil_qname_get_localpart(q, env), "setContext");

    auto *out = reinterpret_cast<axis2_http_out_transport_info_t *>(axis2_msg_ctx_get_out_transport_info(m, env));
    ASSERT_NE(out, nullptr);
    // The header is stored as Set-Cookie and found below as set-cookie, so this lookup ignores
    // case too.
    axis2_http_simple_response_set_header(out->response, env, axis2_http_header_create(env, "Set-Cookie", "VASASESSIONID=x"));
    EXPECT_STREQ(axis2_http_header_get_value(axis2_http_simple_response_get_first_header(out->response, env, "set-cookie"), env),
                 "VASASESSIONID=x");

    axis2_msg_ctx_set_soap_envelope(m, env, axiom_soap_envelope_create_default_soap_envelope(env, AXIOM_SOAP12));
    axis2_msg_ctx_set_soap_envelope(m, env, axiom_soap_envelope_create_default_soap_envelope(env, AXIOM_SOAP11));   // replaces
    EXPECT_EQ(axiom_soap_envelope_get_soap_version(axis2_msg_ctx_get_soap_envelope(m, env), env), AXIOM_SOAP11);
    axis2_msg_ctx_remove_out_transport_info(m, env);
    EXPECT_EQ(axis2_msg_ctx_get_out_transport_info(m, env), nullptr);
    axis2_msg_ctx_free(m, env);
}

}  // namespace
