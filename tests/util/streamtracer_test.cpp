// The stream tracer: XML indenting, rollover, direction headers, housekeeping, redaction of
// secrets and the modes of what it creates.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sys/time.h>
#include <utime.h>

#include "streamtracer.h"
#include "util_fixture.h"
#include "vasa_paths.h"
#include "vasa_timing.h"

using namespace vptest;

namespace {

// Runs xml_fwrite on a memory stream and returns what it wrote. It also checks that the return
// value is the number of bytes put out, added line breaks and blanks included, not the number
// read.
std::string indent(const std::string &in) {
    char *text = nullptr;
    size_t size = 0;
    std::FILE *mem = open_memstream(&text, &size);
    int n = xml_fwrite(in.data(), static_cast<int>(in.size()), mem);
    // Closing comes before the buffer is read: open_memstream makes text and size valid only at a
    // flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(mem);
    std::string out(text, size);
    std::free(text);
    EXPECT_EQ(n, static_cast<int>(out.size())) << in;
    return out;
}

TEST(XmlFwriteTest, IndentTable) {
    struct Case {
        const char *in;
        const char *out;
    };
    // In these rows a line break goes wherever '>' meets '<' directly, and the next tag gets two
    // blanks per open level. In "<a> <b/> </a>" a blank stands between the tags, so no break is
    // added, but <b/> at level 1 still gets its two blanks, which makes three in all.
    const Case cases[] = {
        {"<a><b>x</b></a>", "<a>\n  <b>x</b>\n</a>"},
        {"<a><b><c>1</c></b></a>", "<a>\n  <b>\n    <c>1</c>\n  </b>\n</a>"},
        {"<a><b/><c/></a>", "<a>\n  <b/>\n  <c/>\n</a>"},
        {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?>\n<a/>"},
        {"<a>text</a>", "<a>text</a>"},
        {"<a> <b/> </a>", "<a>   <b/> </a>"},         // an opening tag is indented wherever it stands
        {"</b></a>", "</b>\n</a>"},                   // begins inside a document: negative levels
        {"</b></a><c>", "</b>\n</a>\n<c>"},
        {"<s:E x=\"1\"><s:B><m/></s:B></s:E>", "<s:E x=\"1\">\n  <s:B>\n    <m/>\n  </s:B>\n</s:E>"},
        {"<", "<"},
        {"<a", "<a"},
        {"x<a>", "x<a>"},
    };
    for (const Case &c : cases) EXPECT_EQ(indent(c.in), c.out) << c.in;
    EXPECT_EQ(xml_fwrite("", 0, stdout), 0);
}

// Fixture with a scratch root and at most one current tracer. SetUp creates no tracer, so a test
// can change dir_ or put files in place before it calls make().
class TracerTest : public ::testing::Test {
protected:
    void SetUp() override {
        vp_set_path_root(root_.dir);  // the tracer's own log lines stay in the scratch root
        vp_set_interval_ms(VP_IV_TRACER_DIR_CHECK, 0);
        dir_ = root_ + "/var/log/qor/vasa_net_traces";
    }
    // Closes only the tracer that make() returned last. The path root and the intervals are
    // settings of the whole process, so they are put back here or the next test would run with
    // them.
    void TearDown() override {
        if (tracer_) close_tracer(tracer_);
        vp_reset_intervals();
        vp_set_path_root("");
    }
    // Overwrites tracer_ without closing the one before, so a test that needs a second tracer
    // closes the first itself.
    tracer_handle_t *make(int64_t max_size = 3000000, int rolls = 1, int close_span = 300, int remove_span = 86400,
                          int xml = 1) {
        tracer_ = init_tracer(dir_.c_str(), max_size, rolls, close_span, remove_span, xml);
        return tracer_;
    }
    // Sends one chunk. The file argument names the client and so the trace file; id tells the
    // connections of that client apart. The length goes along because the data need not end at a
    // nul.
    void trace(const char *file, const char *id, int from_server, const std::string &data) {
        streamtracer(tracer_, file, id, from_server, data.data(), static_cast<int>(data.size()));
    }
    std::string file(const std::string &name) { return slurp(dir_ + "/" + name); }
    // Finds the open entry by its exact name, so ask for the spelling the file was created with.
    // Housekeeping can drop entries, which is why the tests look them up again after it instead of
    // keeping the pointer.
    trace_file_handle_t *entry(const char *name) {
        for (trace_file_handle_t *e = tracer_->trace_head; e; e = e->next)
            if (std::strcmp(e->filename, name) == 0) return e;
        return nullptr;
    }
    // Moves the access and modification times of a file in dir_ into the past, so that it counts
    // as old without any waiting. The entry in memory has its own last_write_time, which this does
    // not touch.
    void age(const std::string &name, int seconds) {
        struct timeval tv[2];
        gettimeofday(&tv[0], nullptr);
        tv[0].tv_sec -= seconds;
        tv[1] = tv[0];
        utimes((dir_ + "/" + name).c_str(), tv);
    }
    Root root_;
    std::string dir_;
    tracer_handle_t *tracer_ = nullptr;
};

const char *kTimeRe = R"(\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\])";

// A header is written only when the direction changes: five chunks in the order client, client,
// server, server, client give two headers. The first client chunk has none.
TEST_F(TracerTest, DirectionHeadersOfATwoWayExchange) {
    make();
    trace("10.0.0.7", "51234", 0, "POST /vasa HTTP/1.1\r\n\r\n");
    trace("10.0.0.7", "51234", 0, "more request");
    trace("10.0.0.7", "51234", 1, "HTTP/1.1 200 OK\r\n\r\n");
    trace("10.0.0.7", "51234", 1, "more answer");
    trace("10.0.0.7", "51234", 0, "next request");
    std::string t = kTimeRe;
    std::regex expected("POST /vasa HTTP/1\\.1\r\n\r\nmore request"
                        "\n\n\\*\\*\\*Server\\*\\*\\* client_port: \\[51234\\]\n" + t + "\n"
                        "HTTP/1\\.1 200 OK\r\n\r\nmore answer"
                        "\n\n\\*\\*\\*Client\\*\\*\\* \\[51234\\]\n" + t + "\n"
                        "next request");
    std::string text = file("10.0.0.7");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    trace_file_handle_t *e = entry("10.0.0.7");
    ASSERT_NE(e, nullptr);
    // The count takes in the headers as well as the data. It has to match the real file size,
    // because the rollover decision rests on it.
    EXPECT_EQ(e->chars_written, static_cast<int64_t>(text.size()));

    // No id: no bracket; a long id is cut with its brackets to 19 characters.
    trace("nid", nullptr, 1, "a");
    // The very first chunk here comes from the server and still gets a header, so a new entry
    // starts out on the client side.
    EXPECT_TRUE(std::regex_match(file("nid"), std::regex("\n\n\\*\\*\\*Server\\*\\*\\* client_port:\n" + t + "\na")));
    trace("lid", "0123456789abcdefghijkl", 1, "b");
    // The 19 characters include the blank before the bracket: one blank, one '[' and the 17
    // characters 0 to g. The closing bracket is cut off with the rest of the id.
    EXPECT_TRUE(std::regex_match(file("lid"), std::regex("\n\n\\*\\*\\*Server\\*\\*\\* client_port: \\[0123456789abcdefg\n" + t + "\nb")));
}

TEST_F(TracerTest, ClientsDifferingInCaseShareAFile) {
    make();
    trace("fe80::AB", "1", 0, "one ");
    trace("FE80::ab", "2", 0, "two");
    EXPECT_EQ(file("fe80::AB"), "one two");
    EXPECT_FALSE(exists(dir_ + "/FE80::ab"));
    // It also rolls over under the name it was created with.
    entry("fe80::AB")->chars_written = tracer_->max_file_size;
    // The count was set to exactly the limit, and that is enough to roll: the file need not be
    // over it.
    trace("FE80::ab", "2", 0, "three");
    EXPECT_EQ(file("fe80::AB.1"), "one two");
    EXPECT_EQ(file("fe80::AB"), "three");
    EXPECT_FALSE(exists(dir_ + "/FE80::ab"));
}

// With indenting on, a chunk that starts with '<' is laid out, while one that starts with other
// text goes out as it came, even if tags follow. The count must then be that of the indented text,
// not of the input.
TEST_F(TracerTest, XmlChunksAreIndentedOthersWrittenUnchanged) {
    make();
    trace("c", "1", 0, "<a><b>x</b></a>");
    trace("c", "1", 0, "plain <a><b>x</b></a>");
    EXPECT_EQ(file("c"), "<a>\n  <b>x</b>\n</a>plain <a><b>x</b></a>");
    EXPECT_EQ(entry("c")->chars_written, static_cast<int64_t>(file("c").size()));
    close_tracer(tracer_);
    make(3000000, 1, 300, 86400, /*xml=*/0);
    trace("d", "1", 0, "<a><b>x</b></a>");
    EXPECT_EQ(file("d"), "<a><b>x</b></a>");
}

// The size is checked before a chunk is written, so a file can pass the limit by its last chunk.
// After a the count is 60, so b still fits in and makes 120; c then finds 120 against 100 and
// rolls. With one rolled file kept, the next roll at e drops a and b.
TEST_F(TracerTest, RollsOverAtTheSizeLimit) {
    make(/*max_size=*/100, /*rolls=*/1);
    const std::string a(60, 'a'), b(60, 'b'), c(60, 'c'), d(60, 'd'), e(30, 'e');
    trace("r", "1", 0, a);
    trace("r", "1", 0, b);  // 120 now: the next chunk rolls
    EXPECT_FALSE(exists(dir_ + "/r.1"));
    trace("r", "1", 0, c);
    EXPECT_EQ(file("r.1"), a + b);
    EXPECT_EQ(file("r"), c);
    trace("r", "1", 0, d);
    trace("r", "1", 0, e);  // replaces the older rolled file
    EXPECT_EQ(file("r.1"), c + d);
    EXPECT_EQ(file("r"), e);
}

// The 500 bytes already there do not cause a roll at the first chunk, but they do count
// afterwards: "first" alone is 5 bytes, far below the limit of 100, yet the second chunk rolls.
TEST_F(TracerTest, AnOversizedFileRollsBeforeTheSecondChunkNotTheFirst) {
    std::filesystem::create_directories(dir_);
    spit(dir_ + "/big", std::string(500, 'o'));
    make(/*max_size=*/100, /*rolls=*/2);
    trace("big", "1", 0, "first");
    EXPECT_EQ(file("big"), std::string(500, 'o') + "first");
    trace("big", "1", 0, "second");
    EXPECT_EQ(file("big.1"), std::string(500, 'o') + "first");
    EXPECT_EQ(file("big"), "second");
}

// rollover_log_file on a prepared set of files: arguments, files before, result, files after.
TEST_F(TracerTest, RolloverTable) {
    struct Case {
        int rolls;
        std::vector<std::pair<std::string, std::string>> before;  // suffix, content
        int result;
        std::vector<std::pair<std::string, std::string>> after;   // suffix, content ("" suffix: the file)
    };
    // Each file moves up one number and the one past the last allowed is lost: with 2 rolls, B
    // replaces C at .2. A gap stays a gap, so .2 becomes .3 and no new .2 appears. With 0 rolls
    // the file is deleted and .1 is left alone; a missing file is then an error, though not with 2
    // rolls. For 1001 and -1 nothing moves.
    const Case cases[] = {
        {1, {{"", "A"}}, 0, {{".1", "A"}}},
        {1, {{"", "A"}, {".1", "old"}}, 0, {{".1", "A"}}},
        {3, {{"", "A"}, {".1", "B"}, {".2", "C"}}, 0, {{".1", "A"}, {".2", "B"}, {".3", "C"}}},
        {2, {{"", "A"}, {".1", "B"}, {".2", "C"}}, 0, {{".1", "A"}, {".2", "B"}}},
        {3, {{"", "A"}, {".2", "C"}}, 0, {{".1", "A"}, {".3", "C"}}},
        {2, {}, 0, {}},
        {0, {{"", "A"}, {".1", "B"}}, 0, {{".1", "B"}}},
        {0, {}, -1, {}},
        {1001, {{"", "A"}}, -2, {{"", "A"}}},
        {-1, {{"", "A"}}, -2, {{"", "A"}}},
    };
    std::filesystem::create_directories(dir_);
    for (const Case &c : cases) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string base = dir_ + "/roll";
        for (auto &f : c.before) spit(base + f.first, f.second);
        EXPECT_EQ(rollover_log_file(base.c_str(), c.rolls), c.result) << c.rolls;
        std::map<std::string, std::string> got, want;
        // Cutting the four letters of "roll" leaves the suffix as the key, so "roll.1" becomes
        // ".1" and "roll" the empty string. Comparing whole maps also catches a file that should
        // not be there.
        for (auto &de : std::filesystem::directory_iterator(dir_))
            got[de.path().filename().string().substr(4)] = slurp(de.path().string());
        for (auto &f : c.after) want[f.first] = f.second;
        EXPECT_EQ(got, want) << "rolls " << c.rolls;
    }
    EXPECT_EQ(rollover_log_file(nullptr, 1), -2);
}

TEST_F(TracerTest, HousekeepingClosesOnlyIdleFiles) {
    make(3000000, 1, /*close_span=*/300);
    trace("one", "1", 0, "x");
    trace("two", "1", 0, "x");
    trace("three", "1", 0, "x");
    // One second past the close span of 300, set by hand to avoid waiting. The entry lies between
    // two others, so the list must stay linked when it is taken out.
    entry("two")->last_write_time -= 301;
    tracer_housekeeping(tracer_);
    EXPECT_NE(entry("one"), nullptr);
    EXPECT_EQ(entry("two"), nullptr);
    EXPECT_NE(entry("three"), nullptr);
    // The idle pass runs at most every 30 seconds.
    entry("one")->last_write_time -= 301;
    tracer_housekeeping(tracer_);
    EXPECT_NE(entry("one"), nullptr);
    // Without the wait between idle passes, the entry that the call before left open is closed
    // now.
    vp_set_interval_ms(VP_IV_TRACER_FD_CLEANUP, 0);
    tracer_housekeeping(tracer_);
    EXPECT_EQ(entry("one"), nullptr);
    // A closed file opens again for appending.
    trace("two", "1", 0, "y");
    EXPECT_EQ(file("two"), "xy");
}

// Old trace files of this tracer go; every other old file in the folder stays.
TEST_F(TracerTest, HousekeepingDeletesOnlyItsOwnOldTraceFiles) {
    make(3000000, 1, /*close_span=*/300, /*remove_span=*/3600);
    trace("client-a", "1", 0, "x");      // stays open
    trace("client-b", "1", 0, "x");      // closed as idle, then old
    trace("CLIENT-C", "1", 0, "x");      // closed as idle, but recent
    entry("client-b")->last_write_time -= 1000;
    entry("CLIENT-C")->last_write_time -= 1000;
    vp_set_interval_ms(VP_IV_TRACER_DIR_CLEANUP, 0);
    // This pass has to come first, since a file that is still open is not deleted however old it
    // is.
    tracer_housekeeping(tracer_);  // closes b and c
    ASSERT_EQ(entry("client-b"), nullptr);

    // A name is the tracer's own if it is an address, "unknown" or a client it has traced, in any
    // letter case, with at most one numeric suffix. So "client-c.3" belongs to CLIENT-C.
    const std::vector<std::string> own_old = {"client-b", "client-b.1", "client-a.1", "client-c.3",
                                              "192.168.7.1", "192.168.7.1.1", "fd00::1", "fe80::2%eth0",
                                              "Unknown", "unknown.1"};
    // Near misses: "client-b.1x" and "client-b." have no proper number, "192.168.7" is no full
    // address, "1.2.3.4.5.6" has one part too many, and "core.1234" looks like a rolled file of a
    // client that was never traced.
    const std::vector<std::string> foreign_old = {"notes.txt", "vasa.log", "client-b.bak", "client-b.1x",
                                                  "client-b.", "192.168.7", "core.1234", "1.2.3.4.5.6"};
    for (auto &n : own_old) spit(dir_ + "/" + n, "t");
    for (auto &n : foreign_old) spit(dir_ + "/" + n, "f");
    spit(dir_ + "/.hidden", "h");
    std::filesystem::create_directories(dir_ + "/10.0.0.9");  // a folder with a trace-file name
    // The times are set after all these files are written, because writing would make them recent
    // again. 7200 seconds is well past the remove span of 3600.
    for (auto &n : own_old) age(n, 7200);
    for (auto &n : foreign_old) age(n, 7200);
    age(".hidden", 7200);
    age("10.0.0.9", 7200);
    age("client-a", 7200);  // open: stays however old
    spit(dir_ + "/10.1.1.1", "recent");  // own, but not old enough

    tracer_housekeeping(tracer_);
    for (auto &n : own_old) EXPECT_FALSE(exists(dir_ + "/" + n)) << n;
    for (auto &n : foreign_old) EXPECT_TRUE(exists(dir_ + "/" + n)) << n;
    EXPECT_TRUE(exists(dir_ + "/.hidden"));
    EXPECT_TRUE(exists(dir_ + "/10.0.0.9"));
    EXPECT_TRUE(exists(dir_ + "/client-a"));
    // Only the entry in memory was made to look idle. The file itself was written moments ago, and
    // deletion goes by the file's own time.
    EXPECT_TRUE(exists(dir_ + "/CLIENT-C"));
    EXPECT_TRUE(exists(dir_ + "/10.1.1.1"));
}

TEST_F(TracerTest, FolderAndFilesAreOwnerOnly) {
    // With no mask, the modes seen below are those the tracer asks for, and not ones that the
    // caller's umask happened to narrow.
    mode_t old_mask = umask(0);
    make(/*max_size=*/10, /*rolls=*/1);
    // Ten bytes reach the limit of 10, so the next chunk rolls and both m and m.1 exist to be
    // checked.
    trace("m", "1", 0, "0123456789");
    trace("m", "1", 0, "rolled");
    // Put back before the first ASSERT, which would leave the test on failure and let the later
    // tests run with an empty mask.
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((root_ + "/var/log/qor").c_str(), &st), 0);  // an existing parent is left as it is
    for (const char *name : {"/m", "/m.1"}) {
        ASSERT_EQ(stat((dir_ + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    // An existing trace file that others could read is made owner-only when appended to.
    spit(dir_ + "/wide", "w");
    chmod((dir_ + "/wide").c_str(), 0644);
    trace("wide", "1", 0, "x");
    ASSERT_EQ(stat((dir_ + "/wide").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Parents made on the way get 0755, and only the trace folder itself is closed to others with
// 0700.
TEST_F(TracerTest, MissingParentsAreCreated) {
    dir_ = root_ + "/a/b/c/traces";
    mode_t old_mask = umask(0);
    make();
    trace("x", "1", 0, "data");
    umask(old_mask);
    EXPECT_EQ(file("x"), "data");
    struct stat st;
    ASSERT_EQ(stat((root_ + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(TracerTest, UnopenableFileDropsChunksWithoutHarm) {
    // A plain file in the place of a parent folder makes the creation fail for root too, which
    // missing permissions would not.
    spit(root_ + "/blocker", "a file where the folder should be");
    dir_ = root_ + "/blocker/traces";
    make();
    trace("x", "1", 0, "lost");
    trace("x", "1", 1, "lost too");
    ASSERT_NE(entry("x"), nullptr);
    // The entry exists without a stream, so both writing and the idle pass below have to cope with
    // a null fd.
    EXPECT_EQ(entry("x")->fd, nullptr);
    vp_set_interval_ms(VP_IV_TRACER_FD_CLEANUP, 0);
    entry("x")->last_write_time -= 1000;
    tracer_housekeeping(tracer_);
    EXPECT_EQ(entry("x"), nullptr);
}

// A request with a session cookie and a password, its answer with a new session id: the trace
// holds none of them, however the stream is cut into chunks.
const std::string kRequest =
    "POST /vasa HTTP/1.1\r\n"
    "Host: array:9997\r\n"
    "Cookie: VASASESSIONID=sess-SECRET-1; vpClientAuthenticated=True\r\n"
    "authorization: Basic SECRET-2\r\n"
    "Content-Type: application/soap+xml\r\n"
    "\r\n"
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"urn:s\"><s:Body><v:registerVASACertificate xmlns:v=\"urn:v\">"
    "<v:userName>SECRET-9</v:userName><v:password>pw-SECRET-3&amp;x</v:password>"
    "<v:providerUserName>SECRET-10</v:providerUserName><v:chapUsername>chap1</v:chapUsername>"
    "<password><![CDATA[SECRET-4</x>]]></password><v:providerPassword xsi:type=\"t\">SECRET-5</v:providerPassword>"
    "<v:password xsi:nil=\"true\"/><v:newCertificate>CERT</v:newCertificate>"
    "</v:registerVASACertificate></s:Body></s:Envelope>";
// The session id comes in three shapes: a cookie, a header with the name in lower case and blanks
// round '=', and an element. The uid is no secret and must come through.
const std::string kAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Set-Cookie: VASASESSIONID=SECRET-6; Path=/\r\n"
    "X-Trace: vasasessionid = SECRET-7\r\n"
    "\r\n"
    "<r><return><sessionId>SECRET-8</sessionId><uid>U-1</uid></return></r>";

// Writes the request and then the answer through a fresh tracer, each split at the given offsets,
// and returns the finished file. Offsets must ascend. The tracer is local and closed here, so
// TearDown has nothing to do with it.
std::string trace_cut(const std::string &dir, const std::vector<size_t> &cuts, int xml) {
    std::filesystem::remove_all(dir);
    tracer_handle_t *t = init_tracer(dir.c_str(), 3000000, 1, 300, 86400, xml);
    for (int from_server = 0; from_server <= 1; ++from_server) {
        const std::string &data = from_server ? kAnswer : kRequest;
        size_t pos = 0;
        for (size_t cut : cuts) {
            // One list serves both messages, so offsets past the end of the shorter one are
            // skipped and no empty chunk is sent. With {40, 200} the request goes out in three
            // chunks, the 167-byte answer in two, split at 40.
            if (cut <= pos || cut >= data.size()) continue;
            streamtracer(t, "c", "7", from_server, data.data() + pos, static_cast<int>(cut - pos));
            pos = cut;
        }
        streamtracer(t, "c", "7", from_server, data.data() + pos, static_cast<int>(data.size() - pos));
    }
    close_tracer(t);
    return slurp(dir + "/c");
}

// The server header holds the time of writing, which can differ between two runs. Replacing it
// with a bar makes traces comparable and still shows where the direction changed.
std::string without_header(const std::string &text) {
    return std::regex_replace(text, std::regex("\n\n\\*\\*\\*Server[^\n]*\n[^\n]*\n"), "|");
}

TEST_F(TracerTest, CookiesSessionIdsUserNamesAndPasswordsNeverReachTheTrace) {
    // The uncut trace is the reference for all the cuts below. The checks for text that must be
    // present guard against masking too much.
    std::string whole = without_header(trace_cut(dir_, {}, 0));
    EXPECT_EQ(whole.find("SECRET"), std::string::npos) << whole;
    EXPECT_NE(whole.find("Cookie: VASASESSIONID=***; vpClientAuthenticated=***\r\n"), std::string::npos) << whole;
    EXPECT_NE(whole.find("authorization: ***\r\n"), std::string::npos);
    EXPECT_NE(whole.find("<v:userName>***</v:userName><v:password>***</v:password>"
                         "<v:providerUserName>***</v:providerUserName><v:chapUsername>chap1</v:chapUsername>"),
              std::string::npos);
    EXPECT_NE(whole.find("<password>***</password><v:providerPassword xsi:type=\"t\">***</v:providerPassword>"),
              std::string::npos);
    // The empty element has no value to mask. If it counted as opened, the certificate after it
    // would be swallowed.
    EXPECT_NE(whole.find("<v:password xsi:nil=\"true\"/><v:newCertificate>CERT</v:newCertificate>"), std::string::npos);
    EXPECT_NE(whole.find("Set-Cookie: VASASESSIONID=***; Path=***\r\n"), std::string::npos);
    EXPECT_NE(whole.find("X-Trace: vasasessionid = ***\r\n"), std::string::npos);
    EXPECT_NE(whole.find("<sessionId>***</sessionId><uid>U-1</uid>"), std::string::npos);
    EXPECT_NE(whole.find("Host: array:9997\r\n"), std::string::npos);

    // Cut in two at every place, and into single bytes: the same trace.
    size_t longest = std::max(kRequest.size(), kAnswer.size());
    // Each cut falls in both messages at the same offset, so in turn every header name, tag and
    // secret is split at each of its bytes.
    for (size_t cut = 1; cut < longest; ++cut) {
        std::string text = without_header(trace_cut(dir_, {cut}, 0));
        ASSERT_EQ(text, whole) << "cut at " << cut;
    }
    std::vector<size_t> every;
    for (size_t i = 1; i < longest; ++i) every.push_back(i);
    EXPECT_EQ(without_header(trace_cut(dir_, every, 0)), whole);
    // Indented, too.
    EXPECT_EQ(trace_cut(dir_, {40, 200}, 1).find("SECRET"), std::string::npos);
}

// Connections of one client interleave in its file: each keeps its own scanning state.
TEST_F(TracerTest, InterleavedConnectionsAreRedactedApart) {
    // Connection 1 is cut inside a cookie name and connection 2 inside a password. With one shared
    // state, the text of the other connection would break the name apart, or <x>plain</x> would be
    // taken for part of the password.
    make(3000000, 1, 300, 86400, 0);
    trace("c", "1", 0, "Cookie: VASASESS");
    trace("c", "2", 0, "GET / HTTP/1.1\r\n");
    trace("c", "1", 0, "IONID=SECRET-A\r\n");
    trace("c", "2", 0, "<password>SEC");
    trace("c", "1", 0, "<x>plain</x>");
    trace("c", "2", 0, "RET-B</password>");
    std::string text = file("c");
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    // Looked for on its own, because leaked halves would lie apart in the file and the search for
    // the joined word would miss them.
    EXPECT_EQ(text.find("RET-B"), std::string::npos) << text;
    EXPECT_NE(text.find("<x>plain</x>"), std::string::npos) << text;
}

TEST(NullTracerTest, WritesRedactedToStandardOutput) {
    Root root;
    vp_set_path_root(root.dir);
    std::string out = root + "/stdout.txt";
    int rc = run_in_child(
        [] {
            const char req[] = "Cookie: VASASESSIONID=SECRET\r\n";
            const char ans[] = "ok";
            // The size leaves out the nul that ends the array. A null tracer is a valid argument
            // to all three functions used here.
            streamtracer(nullptr, "c", "9", 0, req, sizeof req - 1);
            streamtracer(nullptr, "c", "9", 1, ans, sizeof ans - 1);
            tracer_housekeeping(nullptr);
            close_tracer(nullptr);
        },
        out);
    ASSERT_EQ(rc, 0);
    std::string text = slurp(out);
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    // rfind with position 0 matches only at the start, so nothing may come before the request, not
    // even a client header.
    EXPECT_EQ(text.rfind("Cookie: VASASESSIONID=***\r\n\n\n***Server*** client_port: [9]\n", 0), 0u) << text;
    EXPECT_NE(text.find("[9]\n"), std::string::npos);
    EXPECT_NE(text.find("\nok"), std::string::npos);
    vp_set_path_root("");
}

TEST(InitTracerTest, BadFolderNameEndsTheProcess) {
    Root root;
    vp_set_path_root(root.dir);
    // In this style the test program is started anew for each death test and does not go on from a
    // bare fork, which is the sounder way if other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any error text; only the exit code 1 counts.
    EXPECT_EXIT(init_tracer(nullptr, 1, 1, 1, 1, 1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(init_tracer("/", 1, 1, 1, 1, 1), ::testing::ExitedWithCode(1), "");
    vp_set_path_root("");
}

}  // namespace
