// Base64 binary and xs:dateTime values.
#include "internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace vpengine;

// Converts bytes to and from Base64 text, and calendar times to and from xs:dateTime text and
// seconds since 1970. The binary object stores just the decoded bytes: text is decoded when set
// and encoded afresh on request. A date-time stores plain fields without a zone; parsing first
// removes any offset by going through epoch seconds, which carries the change across days, months
// and years. Setters check and prepare the new content before touching the old, so rejected input
// leaves an object as it was.
struct axutil_base64_binary {
    unsigned char *data;
    int len;
};

namespace {

// The position of a character is its 6-bit value; b64_value is the inverse and must stay in step.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns 0 to 63, or -1 for a character outside the alphabet: 'b' gives 27 and '0' gives 52.
int b64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes standard Base64 (white space skipped, '=' padding only at the end).
bool b64_decode(const char *text, std::string &out) {
    // acc collects 6 bits per symbol, and bits counts those not yet written out. For "TWE=" the
    // values 19, 22 and 4 yield the bytes 77 and 97, "Ma", with 2 bits left over. Older bits
    // falling off the top of acc do no harm. On failure out may already hold some bytes, so the
    // caller must discard it.
    unsigned int acc = 0;
    int bits = 0, pad = 0, symbols = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (std::isspace(*p)) continue;
        // Padding counts as a symbol so that the total can be checked against a multiple of 4.
        if (*p == '=') {
            ++pad;
            ++symbols;
            continue;
        }
        int v = b64_value(*p);
        // A data symbol after '=' is refused, which keeps padding at the end.
        if (v < 0 || pad) return false;
        ++symbols;
        acc = (acc << 6) | static_cast<unsigned int>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // "TWE" fails here with 3 symbols and "T===" with 3 pads. Empty text passes and means zero
    // bytes.
    if (symbols % 4 != 0 || pad > 2) return false;
    return true;
}

bool set_plain(const axutil_env_t *env, axutil_base64_binary_t *b, const unsigned char *bytes, int len) {
    if (len < 0 || (!bytes && len)) return false;
    // The extra byte gives an empty value a block of its own. It is not written, so readers must
    // go by len and not expect a terminator.
    unsigned char *copy = static_cast<unsigned char *>(alloc(env, static_cast<size_t>(len) + 1));
    if (!copy) return false;
    if (len) std::memcpy(copy, bytes, static_cast<size_t>(len));
    // Freed after the copy, so a failed allocation keeps the old data and bytes may even point
    // into it.
    release(env, b->data);
    b->data = copy;
    b->len = len;
    return true;
}

}  // namespace

extern "C" {

axutil_base64_binary_t *axutil_base64_binary_create(const axutil_env_t *env) {
    if (!env) return nullptr;
    return static_cast<axutil_base64_binary_t *>(alloc_zero(env, sizeof(axutil_base64_binary_t)));
}

axutil_base64_binary_t *axutil_base64_binary_create_with_plain_binary(const axutil_env_t *env,
                                                                      const unsigned char *plain_binary,
                                                                      int plain_binary_len) {
    axutil_base64_binary_t *b = axutil_base64_binary_create(env);
    if (b && !set_plain(env, b, plain_binary, plain_binary_len)) {
        axutil_base64_binary_free(b, env);
        return nullptr;
    }
    return b;
}

axutil_base64_binary_t *axutil_base64_binary_create_with_encoded_binary(const axutil_env_t *env,
                                                                        const char *encoded_binary) {
    axutil_base64_binary_t *b = axutil_base64_binary_create(env);
    // Null or malformed text makes the whole creation fail, so the caller gets null, not an empty
    // object.
    if (b && !axutil_base64_binary_set_encoded_binary(b, env, encoded_binary)) {
        axutil_base64_binary_free(b, env);
        return nullptr;
    }
    return b;
}

void axutil_base64_binary_free(axutil_base64_binary_t *b, const axutil_env_t *env) {
    if (!b || !env) return;
    release(env, b->data);
    release(env, b);
}

axis2_status_t axutil_base64_binary_set_plain_binary(axutil_base64_binary_t *b, const axutil_env_t *env,
                                                     const unsigned char *plain_binary, int plain_binary_len) {
    if (!b || !env) return AXIS2_FAILURE;
    return set_plain(env, b, plain_binary, plain_binary_len) ? AXIS2_SUCCESS : AXIS2_FAILURE;
}

unsigned char *axutil_base64_binary_get_plain_binary(axutil_base64_binary_t *b, const axutil_env_t *,
                                                     int *plain_binary_len) {
    if (plain_binary_len) *plain_binary_len = b ? b->len : 0;
    // Lends the internal buffer, which is valid until the next successful set or the free.
    return b ? b->data : nullptr;
}

axis2_status_t axutil_base64_binary_set_encoded_binary(axutil_base64_binary_t *b, const axutil_env_t *env,
                                                       const char *encoded_binary) {
    if (!b || !env || !encoded_binary) return AXIS2_FAILURE;
    std::string plain;
    if (!b64_decode(encoded_binary, plain)) {
        set_error(env, AXIS2_ERROR_INVALID_PARAMETER, "invalid Base64 text");
        return AXIS2_FAILURE;
    }
    return set_plain(env, b, reinterpret_cast<const unsigned char *>(plain.data()), static_cast<int>(plain.size()))
               ? AXIS2_SUCCESS : AXIS2_FAILURE;
}

char *axutil_base64_binary_get_encoded_binary(axutil_base64_binary_t *b, const axutil_env_t *env) {
    if (!b || !env) return nullptr;
    size_t n = static_cast<size_t>(b->len);
    // Every started group of 3 bytes takes 4 characters: 4 bytes need 8, plus the terminator.
    char *out = static_cast<char *>(alloc(env, 4 * ((n + 2) / 3) + 1));
    if (!out) return nullptr;
    char *p = out;
    for (size_t i = 0; i < n; i += 3) {
        // Packs up to three bytes into 24 bits, with missing ones as zero. The bytes 77 and 97
        // split into 19, 22 and 4, and '=' stands for the absent third byte, giving "TWE=".
        unsigned int v = static_cast<unsigned int>(b->data[i]) << 16;
        if (i + 1 < n) v |= static_cast<unsigned int>(b->data[i + 1]) << 8;
        if (i + 2 < n) v |= b->data[i + 2];
        *p++ = kB64[(v >> 18) & 63];
        *p++ = kB64[(v >> 12) & 63];
        *p++ = i + 1 < n ? kB64[(v >> 6) & 63] : '=';
        *p++ = i + 2 < n ? kB64[v & 63] : '=';
    }
    *p = '\0';
    return out;
}

int axutil_base64_binary_get_encoded_binary_len(axutil_base64_binary_t *b, const axutil_env_t *) {
    // Leaves out the terminator that the encoded string carries: 5 bytes give 8.
    return b ? 4 * ((b->len + 2) / 3) : 0;
}

int axutil_base64_binary_get_decoded_binary_len(axutil_base64_binary_t *b, const axutil_env_t *) {
    return b ? b->len : 0;
}

}  // extern "C"

struct axutil_date_time {
    // The month and day count from 1, and msec runs from 0 to 999.
    int year, month, day, hour, minute, second, msec;
};

namespace {

// So 2000 is a leap year and 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12 because it indexes the table. Callers test the month first and rely on ||
    // stopping there.
    return m == 2 && leap(y) ? 29 : d[m - 1];
}

// Days from 1970-01-01 to y-m-d (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last,
    // where it can't shift the other months.
    y -= m <= 2;
    // Rounds down for negative years too, so yoe stays within 0 to 399: year -1 is in era -1 with
    // yoe 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of a year that starts on 1 March, with March as month 0. For January the month is 10,
    // and (153 * 10 + 2) / 5 = 306 days precede it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves the origin from 1 March of year 0 to
    // 1970-01-01. That date gives 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void from_epoch(axutil_date_time_t *dt, long long secs, int msec) {
    long long days = secs / 86400;
    long long rem = secs % 86400;
    // Division truncates toward zero, so times before 1970 are corrected here: -1 becomes day -1
    // and second 86399, which is 1969-12-31T23:59:59.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // civil_from_days
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days before dividing. The last term matters on the final day
    // of a cycle: for doe 146096 it gives 399, and without it the result would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Reverses the month formula of days_from_civil. Day 306 gives mp 10 and d 1, so m is 1, and
    // the year moves up by one because January belongs to the next calendar year.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    dt->year = static_cast<int>(y + (m <= 2));
    dt->month = static_cast<int>(m);
    dt->day = static_cast<int>(d);
    dt->hour = static_cast<int>(rem / 3600);
    dt->minute = static_cast<int>(rem % 3600 / 60);
    dt->second = static_cast<int>(rem % 60);
    dt->msec = msec;
}

long long to_epoch(const axutil_date_time_t *dt) {
    return days_from_civil(dt->year, static_cast<unsigned>(dt->month), static_cast<unsigned>(dt->day)) * 86400 +
           dt->hour * 3600LL + dt->minute * 60LL + dt->second;
}

// Reads exactly n digits. The terminating zero is not a digit, so a short string stops the loop
// before p can run past its end.
bool digits(const char *&p, int n, int &out) {
    out = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (*p < '0' || *p > '9') return false;
        out = out * 10 + (*p - '0');
    }
    return true;
}

}  // namespace

extern "C" {

axutil_date_time_t *axutil_date_time_create_with_offset(const axutil_env_t *env, int offset) {
    if (!env) return nullptr;
    auto *dt = static_cast<axutil_date_time_t *>(alloc_zero(env, sizeof(axutil_date_time_t)));
    if (!dt) return nullptr;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The offset is in seconds and is added before the split into fields, so 3600 gives a clock
    // one hour ahead of UTC. The struct does not keep it.
    from_epoch(dt, static_cast<long long>(ts.tv_sec) + offset, static_cast<int>(ts.tv_nsec / 1000000));
    return dt;
}

axutil_date_time_t *axutil_date_time_create(const axutil_env_t *env) {
    return axutil_date_time_create_with_offset(env, 0);
}

void axutil_date_time_free(axutil_date_time_t *date_time, const axutil_env_t *env) {
    if (date_time && env) release(env, date_time);
}

axis2_status_t axutil_date_time_set_date_time(axutil_date_time_t *dt, const axutil_env_t *env, int year, int month,
                                              int date, int hour, int min, int second, int milliseconds) {
    if (!dt) return AXIS2_FAILURE;
    // Second 60 is allowed here for leap seconds, and to_epoch counts it as the first second of
    // the next minute. The text parser stops at 59.
    if (month < 1 || month > 12 || date < 1 || date > days_in_month(year, month) || hour < 0 || hour > 23 ||
        min < 0 || min > 59 || second < 0 || second > 60 || milliseconds < 0 || milliseconds > 999) {
        set_error(env, AXIS2_ERROR_INVALID_PARAMETER, nullptr);
        return AXIS2_FAILURE;
    }
    *dt = {year, month, date, hour, min, second, milliseconds};
    return AXIS2_SUCCESS;
}

axis2_status_t axutil_date_time_deserialize_date_time(axutil_date_time_t *dt, const axutil_env_t *env,
                                                      const axis2_char_t *text) {
    if (!dt || !text) return AXIS2_FAILURE;
    const char *p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    }
    int year = 0, month, day, hour, minute, second, msec = 0;
    // The year may have more than four digits, but reading stops after nine so that the int can't
    // overflow. A tenth digit then fails the '-' test.
    const char *ys = p;
    while (*p >= '0' && *p <= '9' && p - ys < 9) year = year * 10 + (*p++ - '0');
    // The chain stops at the first mismatch. That may leave p one past the terminator and some
    // fields unset, so the code below reads them only while ok holds.
    bool ok = p - ys >= 4 && *p++ == '-' && digits(p, 2, month) && *p++ == '-' && digits(p, 2, day) &&
              *p++ == 'T' && digits(p, 2, hour) && *p++ == ':' && digits(p, 2, minute) && *p++ == ':' &&
              digits(p, 2, second);
    if (ok && *p == '.') {
        ++p;
        int n = 0;
        if (*p < '0' || *p > '9') ok = false;
        while (ok && *p >= '0' && *p <= '9') {
            // Keeps three digits and drops the rest without rounding: ".1239" gives 123. The loop
            // below scales short fractions, so ".5" gives 500.
            if (n < 3) msec = msec * 10 + (*p - '0');
            ++n;
            ++p;
        }
        for (; n < 3; ++n) msec *= 10;
    }
    int offset = 0;
    if (ok) {
        // Text without a zone is accepted and treated as UTC.
        if (*p == 'Z') {
            ++p;
        } else if (*p == '+' || *p == '-') {
            int sign = *p++ == '-' ? -1 : 1, oh = 0, om = 0;
            ok = digits(p, 2, oh) && *p++ == ':' && digits(p, 2, om) && oh <= 14 && om <= 59;
            // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
            if (ok) offset = sign * (oh * 3600 + om * 60);
        }
        while (ok && std::isspace(static_cast<unsigned char>(*p))) ++p;
        ok = ok && *p == '\0';
    }
    if (neg) year = -year;
    // 24:00:00 is valid as the end of a day. It is stored as hour 0 plus 86400 seconds, so
    // 2023-12-31T24:00:00Z becomes 2024-01-01T00:00:00.
    bool end_of_day = ok && hour == 24 && minute == 0 && second == 0 && msec == 0;
    if (!ok || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
        (hour > 23 && !end_of_day) || minute > 59 || second > 59) {
        set_error(env, AXIS2_ERROR_INVALID_PARAMETER, "invalid xs:dateTime text");
        return AXIS2_FAILURE;
    }
    axutil_date_time_t tmp = {year, month, day, end_of_day ? 0 : hour, minute, second, msec};
    // Subtracting the offset yields UTC: 2024-01-01T01:00:00+02:00 becomes 2023-12-31T23:00:00.
    long long secs = to_epoch(&tmp) + (end_of_day ? 86400 : 0) - offset;
    from_epoch(dt, secs, msec);
    return AXIS2_SUCCESS;
}

axis2_char_t *axutil_date_time_serialize_date_time(axutil_date_time_t *dt, const axutil_env_t *env) {
    if (!dt || !env) return nullptr;
    char buf[64];
    // Negative years get their sign printed apart, because %04d counts it in the width: -44 would
    // come out as "-044" instead of "-0044".
    if (dt->year < 0)
        std::snprintf(buf, sizeof buf, "-%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", -dt->year, dt->month, dt->day,
                      dt->hour, dt->minute, dt->second, dt->msec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", dt->year, dt->month, dt->day, dt->hour,
                      dt->minute, dt->second, dt->msec);
    // The caller owns the returned string and frees it through the allocator of env.
    return dup(env, buf);
}

int axutil_date_time_get_year(axutil_date_time_t *dt, const axutil_env_t *) { return dt ? dt->year : 0; }
int axutil_date_time_get_month(axutil_date_time_t *dt, const axutil_env_t *) { return dt ? dt->month : 0; }
int axutil_date_time_get_date(axutil_date_time_t *dt, const axutil_env_t *) { return dt ? dt->day : 0; }
int axutil_date_time_get_hour(axutil_date_time_t *dt, const axutil_env_t *) { return dt ? dt->hour : 0; }
int axutil_date_time_get_minute(axutil_date_time_t *dt, const axutil_env_t *) { return dt ? dt->minute : 0; }
int axutil_date_time_get_second(axutil_date_time_t *dt, const axutil_env_t *) { return dt ? dt->second : 0; }
int axutil_date_time_get_msec(axutil_date_time_t *dt, const axutil_env_t *) { return dt ? dt->msec : 0; }

time_t axutil_date_time_to_time_t(axutil_date_time_t *dt, const axutil_env_t *) {
    // Reads the fields as UTC and drops the milliseconds. A null dt gives 0, which is also the
    // value for 1970-01-01T00:00:00.
    return dt ? static_cast<time_t>(to_epoch(dt)) : 0;
}

}  // extern "C"
