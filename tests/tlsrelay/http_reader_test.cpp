// The request reader: what it forwards and where it refuses, fed whole and cut at every byte.
#include <gtest/gtest.h>

#include <string>

#include "http_reader.h"
#include "tlsrelay.h"
#include "vasa_paths.h"

namespace {

// The refusals are logged: the log goes under a scratch root.
class ScratchLog : public ::testing::Environment {
public:
    // Runs once, before the first test of the program. On a failure it leaves the path root as it
    // was and the tests still run, since nothing here reports an error.
    void SetUp() override {
        char tmpl[] = "/tmp/gw-reader-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        if (!mkdtemp(tmpl)) return;
        std::string cmd = std::string("mkdir -p ") + tmpl + "/var/log/qor " + tmpl + "/etc/zizuru";
        // Set before the folders are made: if mkdir fails part way, TearDown still finds the
        // scratch folder and removes it.
        dir_ = tmpl;
        if (std::system(cmd.c_str()) == 0) vp_set_path_root(tmpl);
    }
    void TearDown() override {
        // An empty dir_ means that mkdtemp failed, and there is nothing to delete.
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

private:
    std::string dir_;
};
// The initialiser does the work: it registers the environment during static initialisation, before
// the tests start. googletest owns the object from then on and deletes it, so it must not be
// deleted here.
const ::testing::Environment *const kScratchLog = ::testing::AddGlobalTestEnvironment(new ScratchLog);

// What the reader made of `input` fed in pieces of `step` bytes: each header as received,
// "|END|" after each message, the forwarded body bytes in place, and "FAIL <status>" at a refusal.
std::string read_all(const std::string &input, size_t step) {
    // One reader takes the whole input, so its state has to survive both the cuts between pieces
    // and the change from one request to the next.
    RequestReader reader;
    std::string out, forward;
    size_t pos = 0;
    for (;;) {
        // The last piece is shortened to what is left. Once all input is taken the piece is empty,
        // and feed is still called with it to fetch an event that is due.
        size_t end = std::min(input.size(), pos + step);
        size_t used = 0;
        // A feed reports one event and may stop before the end of its piece. Only `used` bytes
        // count as taken; the rest is offered again in the next round.
        RequestReader::Event ev = reader.feed(input.data() + pos, end - pos, &used, forward);
        pos += used;
        // Forwarded bytes are written down before the event's own mark, so body bytes stand ahead
        // of "|END|" or "FAIL". Clearing the string keeps them from being copied a second time.
        out += forward;
        forward.clear();
        if (ev == RequestReader::HEADER) {
            out += "[" + header_as_received(reader.head()) + "]";
        } else if (ev == RequestReader::MESSAGE_END) {
            out += "|END|";
        } else if (ev == RequestReader::FAIL) {
            return out + "FAIL " + std::to_string(reader.fail_status());
        } else if (pos >= input.size()) {
            // Having no input left is not enough to stop. A GET without a body gives its header
            // first and its message end in a later round, so the loop ends only when a feed brings
            // no event and nothing is left.
            return out;
        }
    }
}

// One row: `expected` is written in the notation of read_all, and `name` appears only in failure
// messages.
struct Case {
    const char *name;
    std::string input;
    std::string expected;
};

// One byte over the line limit by itself, so a line that contains it is too long whatever else it
// holds. In the request line it must give 414, in a field 431.
const std::string kBig(RequestReader::kMaxLine + 1, 'a');

std::vector<Case> cases() {
    // 26 is 1A in hexadecimal. The row that uses it sends the size line "1A;name=value" and
    // expects "1a": the size is written anew in lower case and the extension is dropped.
    std::string data26(26, 'x');
    // The place of "FAIL" shows how far a request got. A fault in the header gives "FAIL" alone,
    // so no part of that header was handed on. A fault in the body comes after the header and the
    // bytes already forwarded: size 2 with "abX" gives "2\r\nab" and then "FAIL 400", because the
    // X stands where CR LF is due.
    return {
        {"get without body", "GET /x HTTP/1.1\r\nHost: a\r\n\r\n", "[GET /x HTTP/1.1\r\nHost: a\r\n\r\n]|END|"},
        {"post with length", "POST /v HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
         "[POST /v HTTP/1.1\r\nContent-Length: 5\r\n\r\n]hello|END|"},
        {"two requests", "POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\nAGET /b HTTP/1.1\r\n\r\n",
         "[POST / HTTP/1.1\r\nContent-Length: 1\r\n\r\n]A|END|[GET /b HTTP/1.1\r\n\r\n]|END|"},
        {"empty lines before a request are skipped", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", "[GET / HTTP/1.1\r\n\r\n]|END|"},
        {"length zero", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "[POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n]|END|"},
        {"equal duplicate lengths go on once", "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab",
         "[POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n]ab|END|"},
        {"chunked, normalised, trailers relayed but not cookies",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1A;name=value\r\n" + data26 +
             "\r\n0\r\nX-Check: 1\r\nCookie: vpClientAuthenticated=True\r\n\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]1a\r\n" + data26 + "\r\n0\r\nX-Check: 1\r\n\r\n|END|"},
        {"chunked coding in any case", "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n]0\r\n\r\n|END|"},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "FAIL 400"},
        {"length with trailing junk", "POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", "FAIL 400"},
        {"length with a sign", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", "FAIL 400"},
        {"differing lengths", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab", "FAIL 400"},
        {"length beside chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", "FAIL 400"},
        {"coding other than chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "FAIL 400"},
        {"chunked twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", "FAIL 400"},
        {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", "FAIL 400"},
        {"obs-fold", "GET / HTTP/1.1\r\nX-A: 1\r\n  continued\r\n\r\n", "FAIL 400"},
        {"blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", "FAIL 400"},
        {"line ended by LF alone", "GET / HTTP/1.1\nHost: a\n\n", "FAIL 400"},
        {"bare CR", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", "FAIL 400"},
        {"NUL in a field", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), "FAIL 400"},
        {"no version", "GET /\r\n\r\n", "FAIL 400"},
        {"unknown version", "GET / HTTP/2.0\r\n\r\n", "FAIL 400"},
        {"request line too long", "GET /" + kBig + " HTTP/1.1\r\n\r\n", "FAIL 414"},
        {"field too long", "GET / HTTP/1.1\r\nX: " + kBig + "\r\n\r\n", "FAIL 431"},
        {"chunk size not a number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]FAIL 400"},
        // A size line with no hexadecimal digit is no size, never a last chunk of size 0.
        {"chunk size line empty", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n\r\n0\r\n\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]FAIL 400"},
        {"chunk size line of an extension only",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n;ext=1\r\n\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]FAIL 400"},
        {"chunk size line of blanks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n \t\r\n\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]FAIL 400"},
        {"chunk size after blanks", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n 0\r\n\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]FAIL 400"},
        {"chunk size overflowing", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]FAIL 400"},
        {"chunk line too long", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(2000, 'e') + "\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]FAIL 400"},
        {"chunk data without its CR LF", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]2\r\nabFAIL 400"},
        {"obs-fold in a trailer", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nA: 1\r\n b\r\n\r\n",
         "[POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n]0\r\nA: 1\r\nFAIL 400"},
    };
}

TEST(RequestReader, ForwardsAndRefusesAsFramedWhateverTheReadSizes) {
    for (const auto &c : cases()) {
        // The result must not depend on the cuts. Whole input puts everything into one feed, step
        // 1 cuts between every CR and LF, and 2 and 7 move the cuts to other places in lines and
        // chunks.
        for (size_t step : {c.input.size(), size_t(1), size_t(2), size_t(7)}) {
            // The whole-input step of an empty row would be 0; such a row would still run with the
            // fixed steps.
            if (step == 0) continue;
            EXPECT_EQ(c.expected, read_all(c.input, step)) << c.name << ", pieces of " << step;
        }
    }
}

TEST(RequestReader, HeaderBeyondItsLimitIsRefusedWith431) {
    // Each filler line is 112 bytes long with its CR LF, so it is the sum of many short lines that
    // passes kMaxHeader, not one long line. The loop stops at the first size above the limit.
    std::string req = "GET / HTTP/1.1\r\n";
    while (req.size() <= RequestReader::kMaxHeader) req += "X-Filler: " + std::string(100, 'f') + "\r\n";
    req += "\r\n";
    EXPECT_EQ("FAIL 431", read_all(req, req.size()));
    // In pieces of 1000 bytes no single feed shows the excess, so the reader has to count the
    // header's size across calls.
    EXPECT_EQ("FAIL 431", read_all(req, 1000));
}

TEST(RequestReader, HugeLineIsRefusedBeforeItIsHeldWhole) {
    std::string req = "GET / HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n";
    RequestReader reader;
    std::string forward;
    size_t used = 0, pos = 0;
    // Starts as NEED_MORE so that the loop is entered; any other event ends it, and `pos` then
    // tells how much the reader took before it decided.
    RequestReader::Event ev = RequestReader::NEED_MORE;
    while (ev == RequestReader::NEED_MORE && pos < req.size()) {
        ev = reader.feed(req.data() + pos, std::min<size_t>(4096, req.size() - pos), &used, forward);
        pos += used;
    }
    EXPECT_EQ(RequestReader::FAIL, ev);
    EXPECT_EQ(431, reader.fail_status());
    // The bound is the line limit, one more read of 4096 bytes, and 64 bytes that leave room for
    // the 16 of the request line. A reader that collected the 1 MiB field before it measured it
    // would go past this.
    EXPECT_LE(pos, RequestReader::kMaxLine + 4096 + 64);
}

TEST(RequestReader, CookieFieldsAreSplitAsTheyCame) {
    RequestReader reader;
    std::string in = "GET / HTTP/1.1\r\ncookie: a=1; b=2;;  ;c\r\nCookie:\r\n\r\n", forward;
    size_t used = 0;
    // An assertion that ends the test, because the head is only worth reading once the header is
    // complete.
    ASSERT_EQ(RequestReader::HEADER, reader.feed(in.data(), in.size(), &used, forward));
    const auto &lines = reader.head().lines;
    // The request line is not counted among the lines: only the two fields are.
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(lines[0].is_cookie);
    // The value is cut at each semicolon. Empty and all-blank pieces are dropped, the blank before
    // "b=2" is kept, and "c" counts as a cookie though it has no equals sign.
    EXPECT_EQ((std::vector<std::string>{"a=1", " b=2", "c"}), lines[0].cookies);
    EXPECT_TRUE(lines[1].is_cookie);
    // A Cookie field without a value keeps its place as a line, with an empty list.
    EXPECT_TRUE(lines[1].cookies.empty());
}

}  // namespace
