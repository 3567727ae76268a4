// Escaping of keys and values for the array's key-value lists.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "qortcl_api.h"

namespace {

struct CodecCase {
    const char *plain;
    const char *encoded;
};

TEST(KeyValueCodec, EncodeTable) {
    const CodecCase cases[] = {
        {"", ""},
        {"VP-MD-name", "VP-MD-name"},
        {"a{b}c,d", "a\\{b\\}c\\,d"},
        {"a\\b", "a\\b"},                 // a backslash before an ordinary letter stays
        {"end\\", "end\\x5C"},            // ... one that ends the text does not
        {"\\\\", "\\x5C\\x5C"},
        {"\\{", "\\x5C\\{"},
        {"\\,", "\\x5C\\,"},
        {"\\x41", "\\x5Cx41"},            // would read as an escape
        {"\\x4g", "\\x4g"},               // would not
        {"\\012", "\\x5C012"},
        {"\xE9t\xE9", "\\xE9t\\xE9"},
        {"tab\there", "tab\\x09here"},
        {"\x7F", "\\x7F"},
        {"\\\t", "\\x5C\\x09"},           // a backslash before an escaped byte is escaped too
        {"k=v w", "k=v w"},
    };
    for (const CodecCase &c : cases) EXPECT_EQ(encodeKeyValue(c.plain), c.encoded) << c.plain;
}

TEST(KeyValueCodec, DecodeTable) {
    const CodecCase cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a{b}c,d", "a\\{b\\}c\\,d"},
        {"a{b}", "{a\\{b\\}}"},           // one enclosing pair, as replies carry, goes
        {"{x", "{x"},                     // not closed: kept
        {"{a b}", "{{a b}}"},
        {"A", "\\x41"},
        {"\\x4g", "\\x4g"},
        {"\\x4", "\\x4"},
        {"\\{", "\\\\{"},                 // two backslashes before a brace
        {"{", "\\{"},
        {"\n3", "\\0123"},                // octal: "0" and two digits
        {"a", "a\\x00b"},                 // a decoded byte 0 ends the text
        {"end\\", "end\\x5C"},
        {"end", "end\\"},                 // a final lone backslash is dropped
        {"a\\b", "a\\b"},
        {"a,b", "a\\,b"},
    };
    for (const CodecCase &c : cases) EXPECT_EQ(decodeKeyValue(c.encoded), c.plain) << c.encoded;
}

TEST(KeyValueCodec, EscapePrecedesSpecial) {
    EXPECT_TRUE(escapePrecedesSpecial("a\\", 1, true));         // run reaches the end
    EXPECT_FALSE(escapePrecedesSpecial("\\\\{", 0, true));      // even run in decode mode
    EXPECT_TRUE(escapePrecedesSpecial("\\\\{", 0, false));
    EXPECT_TRUE(escapePrecedesSpecial("\\\\{", 1, true));
    EXPECT_TRUE(escapePrecedesSpecial("\\,", 0, true));
    EXPECT_TRUE(escapePrecedesSpecial("\\x1F", 0, true));
    EXPECT_FALSE(escapePrecedesSpecial("\\x1G", 0, true));
    EXPECT_FALSE(escapePrecedesSpecial("\\x1", 0, false));
    EXPECT_FALSE(escapePrecedesSpecial("\\q", 0, false));
}

TEST(KeyValueCodec, PairsDecodedInOrder) {
    std::vector<QorKeyValuesType> in = {{"VP-MD-a\\,b", "{x y}"}, {"k", "\\x41\\{"}};
    std::vector<QorKeyValuesType> out = decodeKeyValuePairs(in);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].key, "VP-MD-a,b");
    EXPECT_EQ(out[0].value, "x y");
    EXPECT_EQ(out[1].key, "k");
    EXPECT_EQ(out[1].value, "A{");
    EXPECT_EQ(in[0].key, "VP-MD-a\\,b");
}

// decode(encode(t)) == t for any text without a byte 0, and the encoded form is a single
// braceable word that stands inside a command as one argument list item.
TEST(KeyValueCodec, RoundTripOfRandomTexts) {
    std::mt19937 rng(20261216);
    const std::string alphabet = "\\\\\\{},=x0A5C9f \t\"$[]\xE9\x7F\x01az";
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        size_t len = rng() % 12;
        for (size_t i = 0; i < len; ++i) {
            if (n % 4 == 0) {
                char c = static_cast<char>(1 + rng() % 255);
                text += c;
            } else {
                text += alphabet[rng() % alphabet.size()];
            }
        }
        const std::string encoded = encodeKeyValue(text);
        ASSERT_EQ(decodeKeyValue(encoded), text) << "encoded: " << encoded;
        ASSERT_TRUE(qortcl_isBraceable(encoded)) << encoded;
        ASSERT_LE(encoded.size(), 4 * text.size());
        for (char c : encoded) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << encoded;
        // As a reply carries a value with blanks: braced once.
        ASSERT_EQ(decodeKeyValue("{" + encoded + "}"), text);
    }
}

TEST(KeyValueCodec, Braceable) {
    EXPECT_TRUE(qortcl_isBraceable(""));
    EXPECT_TRUE(qortcl_isBraceable("a=b,c={d e}"));
    EXPECT_TRUE(qortcl_isBraceable("a\\{"));
    EXPECT_FALSE(qortcl_isBraceable("a} -clrkey {b"));
    EXPECT_FALSE(qortcl_isBraceable("a{"));
    EXPECT_FALSE(qortcl_isBraceable("a\\"));
    EXPECT_TRUE(qortcl_isBraceable("a\\\\"));
}

}  // namespace
