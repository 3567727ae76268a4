// The GET file server over TLS: files of the document folder only, streamed, never the engine's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gw_fixture.h"

namespace gwtest {
namespace {

namespace fs = std::filesystem;

const char kNotFound[] = "<HTML><BODY>Not Found<P></BODY></HTML>";

std::string head_of(bool found, size_t length) {
    return std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
           "Cache-Control: no-cache\r\nContent-Type: application/octet-stream\r\nServer: Vexa Kelm HTTPS GW\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

class GatewayGet : public GwStartedTest {
protected:
    void SetUp() override {
        GwStartedTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(root.docdir() + "/locale/en");
        catalog = "<?xml version=\"1.0\"?>\n<vmsg>" + std::string("\0\x01\xff binary too", 15) + "</vmsg>\n";
        spit(root.docdir() + "/locale/en/event.vmsg", catalog);
        spit(root.docdir() + "/empty.vmsg", "");
        spit(root.dir + "/outside.txt", "outside the folder\n");
        fs::create_symlink(root.dir + "/outside.txt", root.docdir() + "/escape.vmsg");
        fs::create_directories(root.docdir() + "/adir");
        mkfifo((root.docdir() + "/pipe.vmsg").c_str(), 0600);
    }
    std::string catalog;
};

TEST_F(GatewayGet, RequestTable) {
    const struct {
        const char *name;
        std::string path;
        std::string reply;
    } rows[] = {
        {"catalog file", "/locale/en/event.vmsg", head_of(true, catalog.size()) + catalog},
        {"dot-dot", "/../etc/hosts", head_of(false, sizeof kNotFound - 1) + kNotFound},
        {"root", "/", head_of(false, sizeof kNotFound - 1) + kNotFound},
        {"empty file", "/empty.vmsg", head_of(true, 0)},
        {"symlink out of the folder", "/escape.vmsg", head_of(false, sizeof kNotFound - 1) + kNotFound},
        {"directory", "/adir", head_of(false, sizeof kNotFound - 1) + kNotFound},
        {"FIFO", "/pipe.vmsg", head_of(false, sizeof kNotFound - 1) + kNotFound},
        {"missing file", "/x.vmsg", head_of(false, sizeof kNotFound - 1) + kNotFound},
        {"query part kept in the name", "/locale/en/event.vmsg?x=1", head_of(false, sizeof kNotFound - 1) + kNotFound},
    };
    for (const auto &row : rows) {
        Client c(gw->port(), Client::Options());
        ASSERT_TRUE(c.connected()) << c.error();
        ASSERT_TRUE(c.send(get(row.path)));
        EXPECT_EQ(row.reply, c.read_response()) << row.name;
    }
    // No GET went on to the engine, and no answer names a path.
    EXPECT_EQ("", engine.all_received());
    EXPECT_EQ(std::string::npos, gw->output().find("Not Found: "));
}

TEST_F(GatewayGet, TwoGetsOnOneConnectionThenAPost) {
    Client c(gw->port(), Client::Options());
    ASSERT_TRUE(c.connected()) << c.error();
    ASSERT_TRUE(c.send(get("/locale/en/event.vmsg") + get("/empty.vmsg") + post("/vasa", "<x/>")));
    std::string want = head_of(true, catalog.size()) + catalog + head_of(true, 0) +
                       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    EXPECT_EQ(want, c.read_until([&](const std::string &s) { return s.size() >= want.size(); }));
}

TEST_F(GatewayGet, GetWithABodyIsRefused) {
    Client c(gw->port(), Client::Options());
    ASSERT_TRUE(c.connected()) << c.error();
    c.send("GET /locale/en/event.vmsg HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(0u, c.read_response().find("HTTP/1.1 400 Bad Request"));
    EXPECT_TRUE(c.wait_closed());
}

TEST_F(GatewayGet, HundredMegabyteFileStreamsWithFlatMemory) {
    const size_t kSize = 100u << 20;
    std::string path = root.docdir() + "/big.vmsg";
    {
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
        for (size_t n = 0; n < kSize; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    Client c(gw->port(), Client::Options());
    ASSERT_TRUE(c.connected()) << c.error();
    long before = gw->rss_kib(), peak = before;
    ASSERT_TRUE(c.send(get("/big.vmsg")));
    std::string head = head_of(true, kSize);
    size_t total = 0;
    bool same = true;
    // Read without keeping the body, sampling the gateway's memory as it goes.
    for (int i = 0; total < head.size() + kSize && i < 1000000; ++i) {
        std::string got = c.read_until([](const std::string &s) { return s.size() >= (1 << 20); }, 5000);
        if (got.empty()) break;
        if (total == 0) same = got.compare(0, head.size(), head) == 0;
        total += got.size();
        c.clear();
        peak = std::max(peak, gw->rss_kib());
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(head.size() + kSize, total);
    if (kMemoryMeasurable) {
        EXPECT_LT(peak - before, 16 * 1024) << "resident KiB before " << before << ", peak " << peak;
    }
}

}  // namespace
}  // namespace gwtest
