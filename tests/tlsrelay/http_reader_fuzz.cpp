// libFuzzer target of the gateway's request reader and cookie rewriting: the stream is read in
// pieces of a size the first byte picks and again whole; both readings must agree, and every
// rewritten header must carry exactly one Cookie line with one trust verdict in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http_reader.h"
#include "log.h"
#include "tlsrelay.h"

namespace {

std::string count_check(const std::string &header) {
    size_t cookie_lines = 0, verdicts = 0, line = 0;
    for (size_t at = header.find("\r\nCookie: "); at != std::string::npos; at = header.find("\r\nCookie: ", at + 1)) {
        ++cookie_lines;
        line = at + 2;
    }
    if (cookie_lines != 1) std::abort();
    std::string cookies = header.substr(line + 8, header.find("\r\n", line) - line - 8);
    // Only the gateway's own cookies may carry a trust name: one verdict, written first.
    for (const std::string &c : split_cookies(cookies)) {
        std::string name;
        for (char ch : c.substr(0, c.find('='))) name += static_cast<char>(ch | 0x20);
        if (name.find("vpclientauthenticated") != std::string::npos) ++verdicts;
        else if (name.find("vpclientcahash") != std::string::npos || name.find("vpclientclienthash") != std::string::npos)
            std::abort();
    }
    if (cookies.compare(0, 22, "vpClientAuthenticated=") != 0) std::abort();
    if (verdicts != 1) std::abort();
    return header;
}

// Events and bytes of one reading, as text.
std::string read_stream(const std::string &in, size_t step) {
    RequestReader reader;
    client_verdict verdict;
    std::string out, forward;
    size_t pos = 0;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        size_t used = 0;
        size_t n = std::min(step, in.size() - pos);
        RequestReader::Event ev = reader.feed(in.data() + pos, n, &used, forward);
        if (used > n) std::abort();
        pos += used;
        out += forward;
        forward.clear();
        if (ev == RequestReader::HEADER) {
            check_and_remove_vasa_cookie(reader.head());
            out += count_check(print_http_header(reader.head(), gateway_cookies(verdict)));
        } else if (ev == RequestReader::MESSAGE_END) {
            out += "|END|";
        } else if (ev == RequestReader::FAIL) {
            return out + "FAIL" + std::to_string(reader.fail_status());
        } else if (pos == in.size()) {
            return out;
        }
    }
    std::abort();  // the reader stopped taking bytes
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vp_log_level = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t step = 1 + data[0] % 64;
    std::string in(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (read_stream(in, step) != read_stream(in, in.size() ? in.size() : 1)) std::abort();
    return 0;
}
