// libFuzzer target of the command client's reply framing and login reply check: the reply's end
// is found at the same byte however the bytes are split into reads, and the login check never
// accepts a reply without status "0".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qortcl/reply_frame.h"

namespace {

// Frames `bytes` read in pieces of the sizes `cuts` gives (cycled): the end's index in the reply
// without its leading line ends, or npos when it never ends.
size_t frame(const std::string &bytes, const std::string &cuts, std::string &reply) {
    ReplyFramer framer;
    reply.clear();
    size_t pos = 0, k = 0;
    while (pos < bytes.size()) {
        size_t n = cuts.empty() ? bytes.size() : 1 + static_cast<unsigned char>(cuts[k++ % cuts.size()]) % 64;
        n = std::min(n, bytes.size() - pos);
        size_t start = ReplyFramer::leading(reply, bytes.data() + pos, n);
        if (start < n) {
            size_t from = reply.size();
            reply.append(bytes, pos + start, n - start);
            if (framer.scan(reply, from)) return framer.end();
        }
        pos += n;
    }
    return std::string::npos;
}

}  // namespace

// Input: a cut count byte, that many read sizes, then the bytes; the login user is the bytes up
// to the first space after "0 {".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t ncuts = std::min<size_t>(data[0] % 16, size - 1);
    const std::string cuts(reinterpret_cast<const char *>(data) + 1, ncuts);
    const std::string bytes(reinterpret_cast<const char *>(data) + 1 + ncuts, size - 1 - ncuts);
    std::string whole, pieces;
    size_t end_whole = frame(bytes, "", whole);
    size_t end_pieces = frame(bytes, cuts, pieces);
    if (end_whole != end_pieces) std::abort();
    if (end_whole != std::string::npos && whole.compare(0, end_whole + 1, pieces, 0, end_whole + 1) != 0) std::abort();

    std::string user = bytes.size() > 3 ? bytes.substr(3, bytes.find(' ', 3) - 3) : std::string();
    for (const std::string &u : {user, std::string("u1"), std::string()}) {
        if (login_reply_accepted(bytes, u) && bytes.compare(0, 3, "0 {") != 0) std::abort();
        login_reply_accepted(whole, u);
    }
    return 0;
}
