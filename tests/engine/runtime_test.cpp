// The engine's runtime pieces: strings, hash, list, stream, base64, date-time.
#include "axis2_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture giving each test its own environment, so an error left set or a log sink installed by
// one test can't reach another.
class Runtime : public ::testing::Test {
protected:
    // The error level matters to the log test, which expects a debug line to be dropped.
    void SetUp() override { env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR); }
    void TearDown() override { axutil_env_free(env); }
    // Copies a string the caller owns and frees it with the environment's allocator, so it must
    // not be given text that belongs to another object. Null turns into "<null>", since building a
    // std::string from null is undefined; a call that wrongly returns null then shows as a plain
    // mismatch.
    std::string take(char *s) {
        std::string r = s ? s : "<null>";
        if (s) AXIS2_FREE(env->allocator, s);
        return r;
    }
    axutil_env_t *env = nullptr;
};

// A null result means nothing needed escaping and the caller goes on using its own text; a new
// string comes back only when something changed. The last argument decides whether a double quote
// counts as markup. Single quotes stay as they are in either case.
TEST_F(Runtime, QuoteEscapesOnlyMarkupCharacters) {
    EXPECT_EQ(axutil_xml_quote_string(env, "plain 'text'", AXIS2_TRUE), nullptr);
    EXPECT_EQ(take(axutil_xml_quote_string(env, "a<b&c>\"d\" 'e'", AXIS2_TRUE)), "a&lt;b&amp;c&gt;&quot;d&quot; 'e'");
    EXPECT_EQ(axutil_xml_quote_string(env, "say \"hi\"", AXIS2_FALSE), nullptr);
    // Control and non-ASCII bytes pass through untouched; the "<" is there to force a new string.
    EXPECT_EQ(take(axutil_xml_quote_string(env, "\x01\xff<", AXIS2_TRUE)), "\x01\xff&lt;");
}

TEST_F(Runtime, StringHelpers) {
    // The list ends at the null pointer, not at an empty string, so "bc" and "d" after the ""
    // still arrive.
    EXPECT_EQ(take(axutil_strcat(env, "a", "", "bc", "d", (char *)nullptr)), "abcd");
    EXPECT_EQ(take(axutil_strcat(env, (char *)nullptr)), "");
    EXPECT_EQ(take(axutil_strdup(env, "x y")), "x y");
    EXPECT_EQ(axutil_strdup(env, nullptr), nullptr);
    EXPECT_EQ(take(axutil_strndup(env, "abcdef", 3)), "abc");
    EXPECT_EQ(axutil_strcmp("a", "a"), 0);
    EXPECT_NE(axutil_strcmp("setContext", "SetContext"), 0);
    EXPECT_NE(axutil_strcmp(nullptr, "a"), 0);
    EXPECT_EQ(axutil_strcasecmp("TRUE", "true"), 0);
    // Base 0 lets the prefix choose the radix: 0x1F is 16 + 15 = 31 and 010 is octal 8. Parsing
    // stops at the first character that is no digit, so "-42abc" gives -42.
    EXPECT_EQ(axutil_strtol("0x1F", nullptr, 0), 31);
    EXPECT_EQ(axutil_strtol("010", nullptr, 0), 8);
    EXPECT_EQ(axutil_strtol("-42abc", nullptr, 0), -42);
}

TEST_F(Runtime, HashSetGetReplaceRemove) {
    axutil_hash_t *h = axutil_hash_make(env);
    // The key is held in a buffer of its own and looked up by a literal, so the match has to be on
    // content, not on address.
    std::string k1 = "uri:one";
    axutil_hash_set(h, k1.c_str(), AXIS2_HASH_KEY_STRING, "n0");
    EXPECT_STREQ(static_cast<char *>(axutil_hash_get(h, "uri:one", AXIS2_HASH_KEY_STRING)), "n0");
    axutil_hash_set(h, "uri:one", AXIS2_HASH_KEY_STRING, "n1");   // replaces, keeps one entry
    EXPECT_EQ(axutil_hash_count(h), 1u);
    EXPECT_STREQ(static_cast<char *>(axutil_hash_get(h, "uri:one", AXIS2_HASH_KEY_STRING)), "n1");
    EXPECT_TRUE(axutil_hash_contains_key(h, env, "uri:one"));
    // Binary keys with an explicit length.
    int key = 7;
    axutil_hash_set(h, &key, sizeof key, "seven");
    int same = 7;
    EXPECT_STREQ(static_cast<char *>(axutil_hash_get(h, &same, sizeof same)), "seven");
    // Setting a null value removes the entry: the count falls from 2 to 1, leaving the binary key.
    axutil_hash_set(h, "uri:one", AXIS2_HASH_KEY_STRING, nullptr);
    EXPECT_EQ(axutil_hash_get(h, "uri:one", AXIS2_HASH_KEY_STRING), nullptr);
    EXPECT_EQ(axutil_hash_count(h), 1u);
    EXPECT_EQ(axutil_hash_get(h, "absent", AXIS2_HASH_KEY_STRING), nullptr);
    axutil_hash_free(h, env);
}

TEST_F(Runtime, HashIteratesByBucketThenInsertionAcrossGrowth) {
    // Bucket of a string key is its times-33 hash masked by the table size - 1 (16 buckets first).
    axutil_hash_t *h = axutil_hash_make(env);
    // With 16 buckets the mask is 15: "n" is 110, and 110 & 15 = 14; "n0" is 110 * 33 + 48 = 3678,
    // also 14; "n2" is 3680, which wraps to bucket 0 and so comes first.
    const char *first[] = {"n", "n0", "xsi", "n2", "xs", "n1"};
    for (const char *k : first) axutil_hash_set(h, k, AXIS2_HASH_KEY_STRING, k);
    std::vector<std::string> order;
    for (axutil_hash_index_t *hi = axutil_hash_first(h, env); hi; hi = axutil_hash_next(env, hi)) {
        const void *k;
        axutil_hash_this(hi, &k, nullptr, nullptr);
        order.push_back(static_cast<const char *>(k));
    }
    // Buckets: n2=0 xsi=4 xs=11 n=14 n0=14 n1=15; "n" before "n0" (same bucket, entered first).
    EXPECT_EQ(order, (std::vector<std::string>{"n2", "xsi", "xs", "n", "n0", "n1"}));
    // Growth keeps every entry reachable and visited exactly once.
    std::vector<std::string> keys;
    // The vector is filled completely before any key goes into the table. Growing it later could
    // move the strings and leave the table with stale pointers.
    for (int i = 0; i < 200; ++i) keys.push_back("key" + std::to_string(i));
    for (auto &k : keys) axutil_hash_set(h, k.c_str(), AXIS2_HASH_KEY_STRING, k.c_str());
    EXPECT_EQ(axutil_hash_count(h), 206u);
    unsigned seen = 0;
    for (axutil_hash_index_t *hi = axutil_hash_first(h, env); hi; hi = axutil_hash_next(env, hi)) ++seen;
    EXPECT_EQ(seen, 206u);
    // Compares pointers rather than text: the table must hand back the very value it was given.
    for (auto &k : keys) EXPECT_EQ(axutil_hash_get(h, k.c_str(), AXIS2_HASH_KEY_STRING), k.c_str());
    axutil_hash_free(h, env);
}

TEST_F(Runtime, ArrayListKeepsOrderAndNullEntries) {
    axutil_array_list_t *l = axutil_array_list_create(env, 1);
    const char *a = "a", *b = "b", *c = "c";
    axutil_array_list_add(l, env, a);
    axutil_array_list_add(l, env, nullptr);
    axutil_array_list_add(l, env, c);
    // Inserting at 1 shifts the tail up, turning a, null, c into a, b, null, c.
    axutil_array_list_add_at(l, env, 1, b);
    ASSERT_EQ(axutil_array_list_size(l, env), 4);
    EXPECT_EQ(axutil_array_list_get(l, env, 0), a);
    EXPECT_EQ(axutil_array_list_get(l, env, 1), b);
    EXPECT_EQ(axutil_array_list_get(l, env, 2), nullptr);
    EXPECT_EQ(axutil_array_list_get(l, env, 3), c);
    // An index out of range gives null just as a stored null does, so only the size tells the two
    // apart.
    EXPECT_EQ(axutil_array_list_get(l, env, 4), nullptr);
    EXPECT_EQ(axutil_array_list_get(l, env, -1), nullptr);
    // Both remove and set return the entry they displace. After the removal b sits at index 0,
    // which is why set returns b.
    EXPECT_EQ(axutil_array_list_remove(l, env, 0), a);
    EXPECT_EQ(axutil_array_list_set(l, env, 0, (void *)c), b);
    EXPECT_EQ(axutil_array_list_size(l, env), 3);
    EXPECT_FALSE(axutil_array_list_is_empty(l, env));
    // Index 9 lies past the end of a list of 3, so the insert is refused instead of filling the
    // gap.
    EXPECT_EQ(axutil_array_list_add_at(l, env, 9, a), AXIS2_FAILURE);
    axutil_array_list_free(l, env);
    EXPECT_TRUE(axutil_array_list_is_empty(nullptr, env));
}

TEST_F(Runtime, StreamAppendsAndReads) {
    axutil_stream_t *s = axutil_stream_create_basic(env);
    EXPECT_EQ(axutil_stream_get_len(s, env), 0);
    std::string big(10000, 'x');
    EXPECT_EQ(axutil_stream_write(s, env, "<a>", 3), 3);
    EXPECT_EQ(axutil_stream_write(s, env, big.data(), big.size()), 10000);
    EXPECT_EQ(axutil_stream_get_len(s, env), 10003);
    EXPECT_EQ(std::string(axutil_stream_get_buffer(s, env), 3), "<a>");
    char buf[3];
    EXPECT_EQ(axutil_stream_read(s, env, buf, 3), 3);
    // Reading consumes: the 3 bytes taken leave 10000 of the 10003.
    EXPECT_EQ(axutil_stream_get_len(s, env), 10000);
    axutil_stream_free(s, env);
}

TEST_F(Runtime, Base64RoundTripsAndRefusesBadText) {
    // Plain lengths 0 to 4 cover each padding form. The last case holds a NUL byte, so its length
    // is given explicitly.
    struct Case { std::string plain, encoded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (auto &c : cases) {
        axutil_base64_binary_t *b = axutil_base64_binary_create_with_plain_binary(
            env, reinterpret_cast<const unsigned char *>(c.plain.data()), static_cast<int>(c.plain.size()));
        EXPECT_EQ(take(axutil_base64_binary_get_encoded_binary(b, env)), c.encoded);
        EXPECT_EQ(axutil_base64_binary_get_encoded_binary_len(b, env), static_cast<int>(c.encoded.size()));
        axutil_base64_binary_free(b, env);
        b = axutil_base64_binary_create_with_encoded_binary(env, c.encoded.c_str());
        ASSERT_NE(b, nullptr) << c.encoded;
        int len = 0;
        unsigned char *p = axutil_base64_binary_get_plain_binary(b, env, &len);
        // Built from the reported length, since the decoded bytes may contain NUL, and copied
        // before the object that supplied them is freed.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(p), static_cast<size_t>(len)), c.plain);
        axutil_base64_binary_free(b, env);
    }
    // White space around and inside the text is skipped; what remains, "Zm9vYg==", decodes to the
    // 4 bytes "foob".
    axutil_base64_binary_t *b = axutil_base64_binary_create_with_encoded_binary(env, " Zm9v\nYg== ");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(axutil_base64_binary_get_decoded_binary_len(b, env), 4);
    axutil_base64_binary_free(b, env);
    // In turn: an incomplete group of four, padding before the end of a group, a character outside
    // the alphabet, and too much padding.
    for (const char *bad : {"Zm9", "Zm=v", "Zm9v*", "Z==="})
        EXPECT_EQ(axutil_base64_binary_create_with_encoded_binary(env, bad), nullptr) << bad;
}

TEST_F(Runtime, DateTimeTextInAndOut) {
    axutil_date_time_t *dt = axutil_date_time_create(env);
    ASSERT_EQ(axutil_date_time_set_date_time(dt, env, 2024, 5, 1, 13, 7, 9, 0), AXIS2_SUCCESS);
    EXPECT_EQ(take(axutil_date_time_serialize_date_time(dt, env)), "2024-05-01T13:07:09.000Z");
    // 2023 is no leap year, so 29 February is refused; the same day in 2024 is accepted.
    EXPECT_EQ(axutil_date_time_set_date_time(dt, env, 2023, 2, 29, 0, 0, 0, 0), AXIS2_FAILURE);
    EXPECT_EQ(axutil_date_time_set_date_time(dt, env, 2024, 2, 29, 23, 59, 59, 999), AXIS2_SUCCESS);
    // Output is in UTC with exactly three fraction digits: .5 is padded to .500 and .123456 cut to
    // .123. An offset is subtracted, so 13:07 at +02:00 becomes 11:07, and the shift can carry
    // across a month or year. Hour 24 becomes midnight of the next day.
    struct Case { const char *in, *out; } cases[] = {
        {"2024-05-01T13:07:09Z", "2024-05-01T13:07:09.000Z"},
        {"2024-05-01T13:07:09.5", "2024-05-01T13:07:09.500Z"},
        {"2024-05-01T13:07:09.123456+02:00", "2024-05-01T11:07:09.123Z"},
        {"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00.000Z"},
        {"2024-03-01T00:10:00+01:00", "2024-02-29T23:10:00.000Z"},
        {"2024-05-01T24:00:00Z", "2024-05-02T00:00:00.000Z"},
    };
    for (auto &c : cases) {
        ASSERT_EQ(axutil_date_time_deserialize_date_time(dt, env, c.in), AXIS2_SUCCESS) << c.in;
        EXPECT_EQ(take(axutil_date_time_serialize_date_time(dt, env)), c.out) << c.in;
    }
    // These read what the last case left behind, 2024-05-02, so reordering the cases changes the
    // expected values.
    EXPECT_EQ(axutil_date_time_get_year(dt, env), 2024);
    EXPECT_EQ(axutil_date_time_get_month(dt, env), 5);
    EXPECT_EQ(axutil_date_time_get_date(dt, env), 2);
    for (const char *bad : {"", "2024-05-01", "2024-13-01T00:00:00Z", "2024-05-01T13:07", "2024-05-01T13:07:09Zjunk",
                            "2024-02-30T00:00:00Z", "2024-05-01T13:07:60Z", "2024-05-01T13:07:09+5"}) {
        EXPECT_EQ(axutil_date_time_deserialize_date_time(dt, env, bad), AXIS2_FAILURE) << bad;
        // A failed parse must leave the object as it was, so the last good value still comes out
        // after every bad text.
        EXPECT_EQ(take(axutil_date_time_serialize_date_time(dt, env)), "2024-05-02T00:00:00.000Z") << bad;
    }
    ASSERT_EQ(axutil_date_time_deserialize_date_time(dt, env, "1970-01-02T00:00:01Z"), AXIS2_SUCCESS);
    // One day and one second after the epoch: 86400 + 1.
    EXPECT_EQ(axutil_date_time_to_time_t(dt, env), 86401);
    axutil_date_time_free(dt, env);
}

TEST_F(Runtime, ErrorKeepsMessageAndResets) {
    // The error object takes over the message and frees it later, hence the axutil_strdup; a
    // literal passed here would end up being freed.
    axutil_error_set_error_message(env->error, axutil_strdup(env, "first"));
    axutil_error_set_error_message(env->error, axutil_strdup(env, "second"));   // first is freed
    // Sets number and status but leaves the message alone, as the next check shows.
    AXIS2_ERROR_SET(env->error, 19, AXIS2_FAILURE);
    EXPECT_STREQ(axutil_error_get_message(env->error), "second");
    EXPECT_EQ(env->error->error_number, 19);
    // A thread environment shares the allocator but starts with a clean error, although the
    // parent's is set to failure at this point. Freeing it leaves the parent usable.
    axutil_env_t *thread_env = axutil_init_thread_env(env);
    EXPECT_EQ(thread_env->error->status_code, AXIS2_SUCCESS);   // own error object
    EXPECT_EQ(thread_env->allocator, env->allocator);
    axutil_free_thread_env(thread_env);
    axutil_error_reset(env->error);
    EXPECT_EQ(env->error->status_code, AXIS2_SUCCESS);
    EXPECT_EQ(env->error->message, nullptr);
}

TEST_F(Runtime, LogWritesWithSourcePositionAtOrBelowLevel) {
    std::vector<std::string> lines;
    // The lambda captures nothing so that it can convert to a plain function pointer; the vector
    // reaches it through the context argument instead.
    axutil_log_set_sink(env->log, [](void *ctx, axutil_log_levels_t, const char *file, int line, const char *msg) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(file) + ":" + std::to_string(line) + " " + msg);
    }, &lines);
    // The log call must stay on the line directly below, because its own line number is what the
    // sink receives; anything inserted between them breaks the last check.
    int here = __LINE__ + 1;
    AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI, "invalid %s in request", "OM");
    AXIS2_LOG_DEBUG(env->log, AXIS2_LOG_SI, "not written at error level");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(__FILE__) + ":" + std::to_string(here) + " invalid OM in request");
}

}  // namespace
