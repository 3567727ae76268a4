// The gateway's reader of client requests: request line, header fields, and the body's framing,
// read across TLS records cut anywhere. It is a state machine fed whatever bytes arrived; it
// stops at each event (header complete, message complete, refusal) and resumes where it stopped.
//
//   RequestReader reader;
//   std::string to_engine;
//   size_t used;
//   switch (reader.feed(buf, n, &used, to_engine)) {
//   case RequestReader::HEADER:      // reader.head() holds the fields; write the rewritten header,
//                                    // then feed the rest: body bytes are appended to to_engine
//   case RequestReader::MESSAGE_END: // the request is complete; the next feed starts the next one
//   case RequestReader::FAIL:        // answer reader.fail_status() and close the connection
//   case RequestReader::NEED_MORE:   // every byte taken; read more
//   }
//
// Framing follows RFC 9112: Content-Length only as digits, equal duplicates folded into one,
// differing ones refused, Content-Length beside Transfer-Encoding refused, chunked bodies taken
// from Transfer-Encoding only, with every chunk size bounded; obs-fold, bare CR, lone LF and NUL
// refused. Chunked bodies go on normalised: the size in hex without extensions, the data, the
// trailers other than the framing and cookie fields.
#ifndef TLSRELAY_HTTP_READER_H
#define TLSRELAY_HTTP_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One header field; a Cookie field holds its cookies split out, as they came.
typedef struct header_line_s {
    std::string line;                  // the field as it came, without CR LF
    std::string name;                  // the field name as it came
    std::string value;                 // the value without the blanks around it
    bool is_cookie = false;            // the name is "Cookie" in any letter case
    std::vector<std::string> cookies;  // Cookie fields: the pieces between ";", empty ones dropped
} header_line_t;

struct http_request_head {
    enum Framing { NO_BODY, LENGTH, CHUNKED };
    std::string request_line;
    std::string method, target, version;
    std::vector<header_line_s> lines;  // the header fields in arrival order
    Framing framing = NO_BODY;
    uint64_t content_length = 0;       // LENGTH only
};

class RequestReader {
public:
    // A line longer than a client of this service needs is refused before it is buffered whole,
    // so one connection holds at most about kMaxHeader bytes of a header at a time.
    static const size_t kMaxLine = 8192;        // request line or one field
    static const size_t kMaxHeader = 65536;     // all lines of one header (and of its trailers)
    static const size_t kMaxChunkLine = 1024;   // a chunk-size line with its extensions
    // Far above any SOAP body the engine takes; keeps every count clear of overflow.
    static const uint64_t kMaxChunk = uint64_t(1) << 32;
    static const uint64_t kMaxLength = uint64_t(1) << 48;

    enum Event { NEED_MORE, HEADER, MESSAGE_END, FAIL };

    // Takes bytes from in[0, len) up to the next event and sets *used to the number taken. Body
    // bytes and chunk framing bound for the engine are appended to `forward`.
    Event feed(const char *in, size_t len, size_t *used, std::string &forward);

    // Valid from HEADER until the next request begins.
    const http_request_head &head() const { return head_; }
    http_request_head &head() { return head_; }
    // After FAIL: 400, 414 (request line too long) or 431 (header too large); why, for the log.
    int fail_status() const { return fail_status_; }
    const std::string &fail_reason() const { return fail_reason_; }
    // True while nothing of a request is held: between requests, or before the first.
    bool idle() const { return state_ == START && line_.empty(); }

private:
    enum State { START, REQUEST_LINE, FIELD, BODY, CHUNK_SIZE, CHUNK_DATA, CHUNK_END, TRAILER, END, FAILED };
    enum LineResult { LINE_MORE, LINE_DONE, LINE_BAD };

    // Gathers one line into line_ (without its CR LF); `limit` bounds its length.
    LineResult take_line(const char *&p, const char *end, size_t limit, int too_long_status);
    Event fail(int status, const std::string &reason);
    bool request_line();
    bool field(std::vector<header_line_s> &into, bool trailer);
    bool framing();
    bool chunk_size(std::string &forward);

    State state_ = START;
    std::string line_;
    size_t header_bytes_ = 0;   // bytes of the current header or trailer section so far
    uint64_t remaining_ = 0;    // body or chunk bytes still to come
    http_request_head head_;
    int fail_status_ = 0;
    std::string fail_reason_;
};

// Splits a Cookie field's value at ";" into its non-blank pieces, each kept as it came.
std::vector<std::string> split_cookies(const std::string &value);

#endif
