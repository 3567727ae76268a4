// What the host checks of a request's header fields before it reads the body: bounds on their
// number and size, and framing as RFC 9112 has it (one Content-Length of digits only; chunked as
// the only transfer coding; never both).
#ifndef VPHOST_REQUEST_HEAD_H
#define VPHOST_REQUEST_HEAD_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vphost {

struct HeaderField {
    std::string name;
    std::string value;
};

// The gateway in front passes up to 64 KiB of header and adds its own Cookie line; a real client
// sends a dozen fields. Past either bound the answer is 431.
constexpr size_t kMaxHeaderFields = 256;
constexpr size_t kMaxHeaderBytes = 64 * 1024 + 8 * 1024;

struct HeadVerdict {
    int status = 0;           // 0: acceptable; else 400, 431 or 501 (and the connection closes)
    const char *why = "";     // for the reply's text
    bool soap12 = false;      // the content type says SOAP 1.2
    bool has_length = false;
    uint64_t length = 0;      // the Content-Length, when has_length
    bool chunked = false;
};

HeadVerdict check_request_head(const HeaderField *fields, size_t count);

}  // namespace vphost

#endif
