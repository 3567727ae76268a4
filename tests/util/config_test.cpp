// The configuration file: line rules, defaults, and what its loading writes to the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.h"
#include "util_fixture.h"
#include "vasa_config.h"
#include "vasa_paths.h"

using namespace vptest;

namespace {

// Gives each test an empty scratch root and a configuration not yet loaded. VasaConfig keeps one
// shared instance that holds what it read, so a change of root or file takes effect only after
// destroyInstance; a test changes the file through write(), which sees to that.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<Root>(/*with_log_dir=*/false);
        vp_set_path_root(root_->dir);
        // Drops an instance left from an earlier load, so that the next lookup reads under the new
        // root.
        VasaConfig::destroyInstance();
    }
    // Undone in this order so that neither the shared instance nor the path root still refers to
    // the scratch root when it goes.
    void TearDown() override {
        VasaConfig::destroyInstance();
        vp_set_path_root("");
        root_.reset();
    }
    // Replaces the whole file and forgets the loaded one; the next lookup reads the new text.
    // Pointers from earlier lookups belong to the old instance, so fetch them again after this
    // call.
    void write(const std::string &text) {
        spit(vp_path(VP_PATH_CONF_FILE), text);
        VasaConfig::destroyInstance();
    }
    std::unique_ptr<Root> root_;
};

TEST_F(ConfigTest, MissingFileGivesEveryDefault) {
    EXPECT_STREQ(get_config(VP_PORT), "9997");
    EXPECT_STREQ(get_config(VASA_VENDOR_ID), "Kelmdata");
    EXPECT_STREQ(get_config(VP_MAX_NOT_QUERIED_TASK), "1500");
    EXPECT_STREQ(get_config(SSLGW_HTTP_MAX_TRACE_FILE_SIZE_BYTES), "3000000");
    EXPECT_STREQ(get_config(SSL_READ_TIMEOUT_SECS), "90");
    // Keys without a default give null, not an empty string; callers have to tell the two apart.
    EXPECT_EQ(get_config(VP_CONFIGURED_USER), nullptr);
    EXPECT_EQ(get_config(VP_CONFIGURED_PASSWORD), nullptr);
    EXPECT_EQ(get_config(VP_ON_HOST_IP), nullptr);
    // Path defaults sit under the path seam's root.
    EXPECT_EQ(std::string(get_config(SSLGW_HTTP_TRACE_DIR)), root_->dir + "/var/log/qor/vasa_net_traces");
    EXPECT_EQ(std::string(get_config(SSLGW_CA_CRL_FILENAME)), root_->dir + "/etc/zizuru/ssl/CA.crl");
    EXPECT_EQ(get_config(VASA_CONFIG_KEY_COUNT), nullptr);
    // As an unsigned number -1 is the largest value, so this tries the far end of the range, and
    // the line before it the first key past the table.
    EXPECT_EQ(get_config(static_cast<unsigned int>(-1)), nullptr);
}

// One file text, one key, the value it must give (null: no value).
TEST_F(ConfigTest, LineRules) {
    struct Case {
        const char *text;
        unsigned int key;
        const char *value;
    };
    // A key falls back to its default only when no line sets it. "vp.on.host =" sets an empty
    // value, while "vp.on.host" without a sign sets nothing and leaves "no". Of two settings the
    // first holds. Only spaces are trimmed, so a carriage return stays at the end of the value:
    // "5\r".
    const Case cases[] = {
        {"vp.port=1234\n", VP_PORT, "1234"},
        {"   vp.port   =   1234   \n", VP_PORT, "1234"},
        {"vp.module.name = a b  c \n", VP_MODULE_NAME, "a b  c"},
        {"vasa.vendor.id = b = c\n", VASA_VENDOR_ID, "b = c"},
        {"vp.port = 1\nvp.port = 2\n", VP_PORT, "1"},
        {"# vp.port = 1\nvp.port = 2\n", VP_PORT, "2"},
        {"   # vp.port = 1\n", VP_PORT, "9997"},
        {"vp.module.name = has # hash\n", VP_MODULE_NAME, "has # hash"},
        {"vp.on.host =\n", VP_ON_HOST, ""},
        {"vp.on.host =    \n", VP_ON_HOST, ""},
        {"vp.on.host\n", VP_ON_HOST, "no"},
        {"qor.server = array\r\n", QOR_SERVER, "array\r"},
        {"qor.server = array\r\nvp.port = 5\r\n", VP_PORT, "5\r"},
        {"\tvp.port = 7\n", VP_PORT, "9997"},  // a tab is not a blank: the name differs
        {"VP.PORT = 7\n", VP_PORT, "9997"},    // names are case-sensitive
        {"= orphan\nvp.port = 8\n", VP_PORT, "8"},
        {"vp.max.queried.task = 12\n", VP_MAX_NOT_QUERIED_TASK, "12"},
        {"vp.max.not.queried.task = 12\n", VP_MAX_NOT_QUERIED_TASK, "1500"},
        {"sslgw.http.max.trace.size.bytes = 100\n", SSLGW_HTTP_MAX_TRACE_FILE_SIZE_BYTES, "100"},
        {"vp.configured.user = admin\n", VP_CONFIGURED_USER, "admin"},
        {"vp.port = 9", VP_PORT, "9"},  // last line without a line feed
        {"", VP_PORT, "9997"},
        {"\n\n   \n", VP_PORT, "9997"},
    };
    for (const Case &c : cases) {
        // Each row starts from a file of its own, so no setting carries over from the row before.
        write(c.text);
        const char *got = get_config(c.key);
        if (!c.value) {
            EXPECT_EQ(got, nullptr) << c.text;
        } else {
            // Ends the whole test, so the rows after a missing value are not tried.
            ASSERT_NE(got, nullptr) << c.text;
            EXPECT_STREQ(got, c.value) << "file: [" << c.text << "]";
        }
    }
}

// Every key as the configuration's key table gives it: property name and built-in default
// (null: none). Path defaults are placed under the path seam's root.
struct KeyRow {
    // The key is given as a plain number, so a key that moves in the enumeration shows up as a
    // wrong name or default.
    unsigned int key;
    const char *name;
    const char *fallback;
};
const KeyRow kKeyTable[] = {
    {0, "vasa.vendor.id", "Kelmdata"},
    {1, "vasa.model.id", "VV"},
    {2, "vp.service_status", "Disabled"},
    {3, "vp.port", "9997"},
    {4, "vp.module.name", "Vexa Kelm VASA Provider"},
    {5, "vp.version", "2.0"},
    {6, "vp.max.active.task", "2000"},
    {7, "vp.max.queried.task", "1500"},
    {8, "vp.schema.dir", "/opt/zizuru/schema/"},
    {9, "vp.disable.client.certificate.check", "no"},
    {10, "vp.configured.user", nullptr},
    {11, "vp.configured.password", nullptr},
    {12, "vp.on.host", "no"},
    {13, "vp.on.host.ip", nullptr},
    {14, "msg.locale.sub.dir", "locale"},
    {15, "msg.alarm.msg.filename", "alarm.vmsg"},
    {16, "msg.event.msg.filename", "event.vmsg"},
    {17, "msg.fault.msg.filename", "fault.vmsg"},
    {18, "msg.policy.msg.filename", "policy.vmsg"},
    {19, "qor.server", "localhost"},
    {20, "sslgw.ca.truststore.filename", "/etc/zizuru/ssl/CA_root_truststore.pem"},
    {21, "sslgw.ca.crl.filename", "/etc/zizuru/ssl/CA.crl"},
    {22, "sslgw.client.truststore.filename", "/etc/zizuru/ssl/client_truststore.pem"},
    {23, "sslgw.server.cert.filename", "/etc/zizuru/ssl/server.pem"},
    {24, "sslgw.server.key.filename", "/etc/zizuru/ssl/server.key"},
    {25, "sslgw.server.csr.filename", "/etc/zizuru/ssl/server.csr"},
    {26, "sslgw.server.csr.key.filename", "/etc/zizuru/ssl/server.csr.key"},
    {27, "sslgw.server.hostname", "localhost"},
    {28, "sslgw.serverside.port", "9090"},
    {29, "sslgw.housekeeping.time", "15"},
    {30, "sslgw.server.key.password.filename", "/etc/zizuru/ssl/server_key.password"},
    {31, "sslgw.ca2user.filename", "/etc/zizuru/ssl/CA2USER.txt"},
    {32, "sslgw.user2pw.filename", "/etc/zizuru/ssl/CA2PW.txt"},
    {33, "sslgw.client2user.filename", "/etc/zizuru/ssl/CLIENT2USER.txt"},
    {34, "sslgw.client2pw.filename", "/etc/zizuru/ssl/CLIENT2PW.txt"},
    {35, "sslgw.server.vp.command.filename", "/etc/zizuru/ssl/vp_command.txt"},
    {36, "sslgw.http.get.doc.dir", "/opt/zizuru/http_doc"},
    {37, "sslgw.http.max.trace.size.bytes", "3000000"},
    {38, "sslgw.http.max.trace.rollover", "1"},
    {39, "sslgw.http.trace.dir", "/var/log/qor/vasa_net_traces"},
    {40, "sslgw.http.trace.autoclose.span.secs", "300"},
    {41, "sslgw.http.trace.autoremove.span.secs", "86400"},
    {42, "ssl.read.timeout.secs", "90"},
    {43, "ssl.read.max.reply.bytes", "67108864"},
    {44, "ssl.command.timeout.secs", "300"},
};

TEST_F(ConfigTest, EveryKeyDefaultAndPropertyName) {
    // Guards against a row lost from the table. A new key needs its row here and a higher count.
    ASSERT_EQ(sizeof kKeyTable / sizeof kKeyTable[0], 45u);
    // No file has been written at this point, so each lookup has to give the built-in default.
    for (const KeyRow &row : kKeyTable) {
        const char *got = get_config(row.key);
        if (!row.fallback) {
            EXPECT_EQ(got, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(got, nullptr) << row.name;
        // A leading slash marks a default that is a path, and only those get the scratch root in
        // front: "/opt/zizuru/schema/" does, "locale" does not.
        std::string want = row.fallback[0] == '/' ? root_->dir + row.fallback : row.fallback;
        EXPECT_EQ(got, want) << row.name;
    }
    // Each key reads its own property.
    std::string text;
    // Gives each property a value that names its key, for example "vp.port = set-3". Two keys
    // reading the same property, or a misspelt name, would then show a wrong number. Keys without
    // a default are covered here as well.
    for (const KeyRow &row : kKeyTable) text += std::string(row.name) + " = set-" + std::to_string(row.key) + "\n";
    // Also drops the instance that the first loop loaded; without that the second loop would see
    // the defaults again.
    write(text);
    for (const KeyRow &row : kKeyTable) EXPECT_STREQ(get_config(row.key), ("set-" + std::to_string(row.key)).c_str()) << row.name;
}

// A comment line is not loaded, whatever it holds: its would-be name is unknown to the map.
TEST_F(ConfigTest, CommentLinesAreNotLoaded) {
    write("# vp.port = 1\n   #vp.version = 3\n#=x\nvp.module.name = m # not a comment\n");
    VasaConfig *config = VasaConfig::getInstance();
    // These are the names the lines would have had if they were cut at the equals sign and trimmed
    // like any other line.
    EXPECT_EQ(config->getProperty("# vp.port"), nullptr);
    EXPECT_EQ(config->getProperty("#vp.version"), nullptr);
    EXPECT_EQ(config->getProperty("#"), nullptr);
    // A hash sign starts a comment only as the first character after blanks; further on it is part
    // of the value.
    EXPECT_STREQ(config->getProperty("vp.module.name"), "m # not a comment");
}

TEST_F(ConfigTest, LookupsAreExactAndStable) {
    write("vp.port = 1\nvp.unused.name = x\n");
    VasaConfig *config = VasaConfig::getInstance();
    EXPECT_EQ(config, VasaConfig::getInstance());
    // The map keeps every property of the file, also one that no key stands for; get_config cannot
    // reach it, getProperty can.
    EXPECT_STREQ(config->getProperty("vp.unused.name"), "x");
    EXPECT_EQ(config->getProperty("vp.Port"), nullptr);
    const char *first = get_config(VP_PORT);
    // Compares the addresses, not the texts: a repeated lookup must return the same stored string,
    // so a caller may keep the pointer while the instance lives.
    EXPECT_EQ(first, get_config(VP_PORT));
}

}  // namespace
