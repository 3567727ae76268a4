/*
 * Parses HTTP requests incrementally, keeping the unfinished line, the state and the byte counts
 * in the reader between calls. feed() drives everything: take_line() gathers a line into line_,
 * and the current state decides whether request_line(), field() or chunk_size() reads it. The
 * empty line after the fields runs framing(), which chooses how the body is delimited. The helpers
 * report refusals through fail(), after which the reader stays failed. A caller must keep calling
 * feed() after HEADER even for a request without a body, since MESSAGE_END comes from a later
 * call.
 */
#include "http_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool is_tchar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61. Bytes from 0x80
    // up stay above 'z' and fail.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating NUL of its string, so a NUL byte has to be excluded
    // separately.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim_blanks(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    // A string of blanks only leaves b equal to e and gives an empty result.
    return s.substr(b, e - b);
}

// A field value may hold visible characters, blanks and obs-text, nothing else.
bool value_ok(const std::string &v) {
    // Reading as unsigned char keeps bytes from 0x80 up positive; as negative chars they would
    // fail the test against 0x20.
    for (unsigned char c : v)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

// Digits only, as Content-Length must be; false on anything else or past `max`.
bool parse_length(const std::string &text, uint64_t max, uint64_t &out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (unsigned char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        // Checking after each digit keeps v at or below max before the next multiplication. With
        // kMaxLength at 2^48, ten times that plus nine still fits in 64 bits.
        if (v > max) return false;
    }
    out = v;
    return true;
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Fields that frame or route a message never come from a trailer section; a cookie there would
// also escape the header's cookie rewriting.
bool trailer_forbidden(const std::string &name) {
    static const char *const kNames[] = {"cookie", "content-length", "transfer-encoding", "host",
                                         "content-type", "trailer", "connection"};
    for (const char *n : kNames)
        if (strcasecmp(name.c_str(), n) == 0) return true;
    return false;
}

}  // namespace

std::vector<std::string> split_cookies(const std::string &value) {
    std::vector<std::string> out;
    size_t pos = 0;
    // The bound includes size() so that the text after the last ";" is handled too; semi + 1 then
    // passes size() and ends the loop. "a=1; b=2" gives "a=1" and " b=2", with the blank kept.
    while (pos <= value.size()) {
        size_t semi = value.find(';', pos);
        if (semi == std::string::npos) semi = value.size();
        std::string piece = value.substr(pos, semi - pos);
        if (!trim_blanks(piece).empty()) out.push_back(piece);
        pos = semi + 1;
    }
    return out;
}

RequestReader::Event RequestReader::fail(int status, const std::string &reason) {
    // No path leads out of FAILED, so later feeds take no bytes and return FAIL again with the
    // first status and reason.
    state_ = FAILED;
    fail_status_ = status;
    fail_reason_ = reason;
    line_.clear();
    return FAIL;
}

// Advances p past what it took, including the LF. On LINE_MORE the partial line stays in line_ and
// the next call appends to it; the caller clears line_ once a finished line has been used.
RequestReader::LineResult RequestReader::take_line(const char *&p, const char *end, size_t limit,
                                                   int too_long_status) {
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', end - p));
    size_t n = (lf ? lf : end) - p;
    // The CR that ends a line is held in line_ until its LF comes.
    if (line_.size() + n > limit + 1) {
        fail(too_long_status, too_long_status == 400 ? "chunk line too long" : "line too long");
        return LINE_BAD;
    }
    line_.append(p, n);
    p += n;
    if (!lf) return LINE_MORE;
    ++p;
    // The CR may have come in an earlier feed, so it is looked for in line_ and not in the new
    // bytes.
    if (line_.empty() || line_.back() != '\r') {
        fail(400, "line ended by LF alone");
        return LINE_BAD;
    }
    line_.pop_back();
    if (line_.size() > limit) {
        fail(too_long_status, "line too long");
        return LINE_BAD;
    }
    if (line_.find('\r') != std::string::npos) {
        fail(400, "bare CR in a line");
        return LINE_BAD;
    }
    if (line_.find('\0') != std::string::npos) {
        fail(400, "NUL in a line");
        return LINE_BAD;
    }
    return LINE_DONE;
}

bool RequestReader::request_line() {
    const std::string &l = line_;
    size_t sp1 = l.find(' ');
    size_t sp2 = sp1 == std::string::npos ? sp1 : l.find(' ', sp1 + 1);
    // Exactly two spaces are accepted: "GET /a HTTP/1.1" passes, while "GET /a b HTTP/1.1" has a
    // third and is refused.
    if (sp2 == std::string::npos || l.find(' ', sp2 + 1) != std::string::npos) {
        fail(400, "malformed request line");
        return false;
    }
    // The old head is replaced whole, so no field, framing or length of the previous request
    // carries over.
    head_ = http_request_head();
    head_.request_line = l;
    head_.method = l.substr(0, sp1);
    head_.target = l.substr(sp1 + 1, sp2 - sp1 - 1);
    head_.version = l.substr(sp2 + 1);
    bool ok = !head_.method.empty() && !head_.target.empty();
    for (unsigned char c : head_.method) ok = ok && is_tchar(c);
    for (unsigned char c : head_.target) ok = ok && c > 0x20 && c != 0x7f;
    ok = ok && (head_.version == "HTTP/1.1" || head_.version == "HTTP/1.0");
    if (!ok) fail(400, "malformed request line");
    return ok;
}

bool RequestReader::field(std::vector<header_line_s> &into, bool trailer) {
    // line_ must not be empty here; feed() handles the empty line before calling.
    if (is_blank(line_[0])) {
        fail(400, "obs-fold line");
        return false;
    }
    size_t colon = line_.find(':');
    bool ok = colon != std::string::npos && colon > 0;
    // A blank is no token character, so "Host : x" is refused for the space before its colon.
    for (size_t i = 0; ok && i < colon; ++i) ok = is_tchar(static_cast<unsigned char>(line_[i]));
    if (!ok) {
        fail(400, "malformed field line");
        return false;
    }
    header_line_s f;
    f.name = line_.substr(0, colon);
    f.value = trim_blanks(line_.substr(colon + 1));
    if (!value_ok(f.value)) {
        fail(400, "control character in a field value");
        return false;
    }
    // A forbidden trailer is dropped silently: the call succeeds but adds nothing to `into`.
    if (trailer && trailer_forbidden(f.name)) return true;
    f.line = line_;
    f.is_cookie = strcasecmp(f.name.c_str(), "Cookie") == 0;
    if (f.is_cookie) f.cookies = split_cookies(f.value);
    into.push_back(std::move(f));
    return true;
}

// Runs once all fields are in. It rebuilds head_.lines without repeated lengths, then sets the
// framing that feed() uses to pick the next state.
bool RequestReader::framing() {
    bool have_length = false, have_te = false;
    uint64_t length = 0;
    std::string codings;
    std::vector<header_line_s> kept;
    for (auto &f : head_.lines) {
        if (strcasecmp(f.name.c_str(), "Content-Length") == 0) {
            uint64_t v = 0;
            if (!parse_length(f.value, kMaxLength, v)) {
                fail(400, "Content-Length not a number");
                return false;
            }
            if (have_length && v != length) {
                fail(400, "differing Content-Length fields");
                return false;
            }
            if (have_length) continue;  // an equal duplicate goes on once
            have_length = true;
            length = v;
        } else if (strcasecmp(f.name.c_str(), "Transfer-Encoding") == 0) {
            have_te = true;
            // Repeated fields are joined with commas and judged as one list, so two fields of
            // "chunked" make two entries and are refused below.
            codings += (codings.empty() ? "" : ",") + f.value;
        }
        kept.push_back(std::move(f));
    }
    head_.lines.swap(kept);
    if (have_te && have_length) {
        fail(400, "Content-Length with Transfer-Encoding");
        return false;
    }
    if (have_te) {
        // Only "chunked", and only in HTTP/1.1: any other coding would leave the body's end unknown.
        std::vector<std::string> list;
        size_t pos = 0;
        while (pos <= codings.size()) {
            size_t comma = codings.find(',', pos);
            if (comma == std::string::npos) comma = codings.size();
            std::string c = trim_blanks(codings.substr(pos, comma - pos));
            if (!c.empty()) list.push_back(c);
            pos = comma + 1;
        }
        if (head_.version != "HTTP/1.1" || list.size() != 1 || strcasecmp(list[0].c_str(), "chunked") != 0) {
            fail(400, "unsupported Transfer-Encoding");
            return false;
        }
        head_.framing = http_request_head::CHUNKED;
    } else if (have_length && length > 0) {
        head_.framing = http_request_head::LENGTH;
        head_.content_length = length;
    }
    return true;
}

bool RequestReader::chunk_size(std::string &forward) {
    uint64_t size = 0;
    size_t i = 0;
    for (; i < line_.size(); ++i) {
        int d = hex_digit(static_cast<unsigned char>(line_[i]));
        if (d < 0) break;
        size = size * 16 + d;
        // Tested per digit, so size is at most 2^32 before each multiplication by 16 and cannot
        // overflow.
        if (size > kMaxChunk) {
            fail(400, "chunk too large");
            return false;
        }
    }
    size_t j = i;
    while (j < line_.size() && is_blank(line_[j])) ++j;
    // Blanks may follow the digits, but then only ";" or the end of the line. i == 0 means there
    // was no digit at all.
    if (i == 0 || (j < line_.size() && line_[j] != ';')) {
        fail(400, "malformed chunk size");
        return false;
    }
    char buf[32];
    // The size is written anew from its value: "001A;x=y" goes on as "1a", without leading zeros
    // or extension.
    std::snprintf(buf, sizeof buf, "%llx\r\n", static_cast<unsigned long long>(size));
    forward += buf;
    remaining_ = size;
    return true;
}

// Loops through the states until an event or the end of the input. Unread bytes, such as the start
// of a following request, are left to the caller, who must pass them again.
RequestReader::Event RequestReader::feed(const char *in, size_t len, size_t *used, std::string &forward) {
    const char *p = in, *end = in + len;
    auto done = [&](Event e) {
        *used = static_cast<size_t>(p - in);
        return e;
    };
    for (;;) {
        switch (state_) {
        case FAILED:
            return done(FAIL);
        // Takes no bytes itself, so it reports the end even when the input is already used up.
        case END:
            state_ = START;
            header_bytes_ = 0;
            return done(MESSAGE_END);
        case BODY:
        case CHUNK_DATA: {
            // The smaller of the two counts keeps the copy from running into the next chunk or
            // request.
            size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, end - p));
            forward.append(p, n);
            p += n;
            remaining_ -= n;
            if (remaining_ > 0) return done(NEED_MORE);
            state_ = state_ == BODY ? END : CHUNK_END;
            continue;
        }
        case CHUNK_END:
            while (p < end && line_.size() < 2) {
                line_ += *p++;
                // Compares what has come so far with the same length of CR LF, so a wrong first
                // byte fails at once and a split pair is still accepted.
                if (line_ != std::string("\r\n", line_.size())) return done(fail(400, "chunk data not ended by CR LF"));
            }
            if (line_.size() < 2) return done(NEED_MORE);
            line_.clear();
            forward += "\r\n";
            state_ = CHUNK_SIZE;
            continue;
        default:
            break;
        }

        // The line-oriented states.
        if (p == end) return done(NEED_MORE);
        const char *start = p;
        bool in_header = state_ == START || state_ == REQUEST_LINE || state_ == FIELD || state_ == TRAILER;
        size_t limit = state_ == CHUNK_SIZE ? kMaxChunkLine : kMaxLine;
        int too_long = state_ == CHUNK_SIZE ? 400 : (state_ == FIELD || state_ == TRAILER ? 431 : 414);
        LineResult r = take_line(p, end, limit, too_long);
        if (in_header) {
            // Partial lines count as they arrive, and so do empty lines before a request, so
            // neither can go on without limit.
            header_bytes_ += static_cast<size_t>(p - start);
            // After LINE_BAD the status and reason are already set and must not be overwritten.
            if (r != LINE_BAD && header_bytes_ > kMaxHeader) return done(fail(431, "header too large"));
        }
        if (r == LINE_BAD) return done(FAIL);
        if (r == LINE_MORE) {
            // Leaving START makes idle() false while part of a request is held.
            if (state_ == START) state_ = REQUEST_LINE;
            return done(NEED_MORE);
        }
        switch (state_) {
        case START:
        case REQUEST_LINE:
            // Empty lines before a request are skipped (RFC 9112, 2.2).
            if (line_.empty()) {
                state_ = START;
                continue;
            }
            if (!request_line()) return done(FAIL);
            state_ = FIELD;
            break;
        case FIELD:
            if (line_.empty()) {
                line_.clear();
                if (!framing()) return done(FAIL);
                state_ = head_.framing == http_request_head::CHUNKED ? CHUNK_SIZE
                         : head_.framing == http_request_head::LENGTH ? BODY
                                                                      : END;
                // Zero unless the framing is LENGTH; for a chunked body chunk_size() sets it for
                // each chunk.
                remaining_ = head_.content_length;
                // The trailer section gets a fresh allowance of kMaxHeader.
                header_bytes_ = 0;
                return done(HEADER);
            }
            if (!field(head_.lines, false)) return done(FAIL);
            break;
        case CHUNK_SIZE:
            if (!chunk_size(forward)) return done(FAIL);
            // A chunk of size 0 is the last one; its "0" line is already in forward, so trailers
            // follow it directly.
            state_ = remaining_ > 0 ? CHUNK_DATA : TRAILER;
            break;
        case TRAILER: {
            if (line_.empty()) {
                // This empty line closes the chunked body, even when no trailer was kept.
                forward += "\r\n";
                state_ = END;
                break;
            }
            std::vector<header_line_s> t;
            if (!field(t, true)) return done(FAIL);
            for (auto &f : t) forward += f.line + "\r\n";
            break;
        }
        default:
            break;
        }
        line_.clear();
    }
}
