/* Values of the simple kinds that the generated samples put into objects. */
#include "adb_samples.h"

#include <stdio.h>

axutil_date_time_t* adb_sample_date(const axutil_env_t* env, int v) {
    axutil_date_time_t* dt = axutil_date_time_create(env);
    if (dt && axutil_date_time_set_date_time(dt, env, 1990 + v % 60, 1 + v % 12, 1 + v % 28, v % 24, (v * 7) % 60,
                                             (v * 13) % 60, (v * 37) % 1000) != AXIS2_SUCCESS) {
        axutil_date_time_free(dt, env);
        return NULL;
    }
    return dt;
}

axutil_base64_binary_t* adb_sample_base64(const axutil_env_t* env, int v) {
    unsigned char bytes[40];
    int n = 1 + v % (int)sizeof bytes;
    for (int k = 0; k < n; ++k) bytes[k] = (unsigned char)(v * 31 + k * 17);
    return axutil_base64_binary_create_with_plain_binary(env, bytes, n);
}

/* A text node without parent, as the provider hands a string value in. */
axiom_node_t* adb_sample_any(const axutil_env_t* env, int v) {
    char text[48];
    snprintf(text, sizeof text, v % 2 ? "any <%d> & more" : "value-%d", v);
    axiom_node_t* node = NULL;
    axiom_text_create(env, NULL, text, &node);
    return node;
}

/* Texts with the characters that need escaping, blanks and non-ASCII. */
void adb_sample_text(char* buf, size_t cap, const char* name, int v) {
    switch (v % 5) {
    case 0: snprintf(buf, cap, "%s-%d", name, v); break;
    case 1: snprintf(buf, cap, "%s", ""); break;
    case 2: snprintf(buf, cap, "a&b <c> \"q\" 's' \xc3\xa9 %d", v); break;
    case 3: snprintf(buf, cap, "  %s spaced  ", name); break;
    default: snprintf(buf, cap, "%d", v); break;
    }
}

int adb_sample_int(int v) {
    static const int values[] = {0, -7, 2147483647, -2147483647 - 1, 42};
    return v % 5 == 4 ? v : values[v % 5];
}

int64_t adb_sample_long(int v) {
    static const int64_t values[] = {0, -1, INT64_MAX, INT64_MIN, 0};
    return v % 5 == 4 ? (int64_t)v * 1000003 : values[v % 5];
}
