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

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<Root>(/*with_log_dir=*/false);
        vp_set_path_root(root_->dir);
        VasaConfig::destroyInstance();
    }
    void TearDown() override {
        VasaConfig::destroyInstance();
        vp_set_path_root("");
        root_.reset();
    }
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
    EXPECT_EQ(get_config(VP_CONFIGURED_USER), nullptr);
    EXPECT_EQ(get_config(VP_CONFIGURED_PASSWORD), nullptr);
    EXPECT_EQ(get_config(VP_ON_HOST_IP), nullptr);
    // Path defaults sit under the path seam's root.
    EXPECT_EQ(std::string(get_config(SSLGW_HTTP_TRACE_DIR)), root_->dir + "/var/log/qor/vasa_net_traces");
    EXPECT_EQ(std::string(get_config(SSLGW_CA_CRL_FILENAME)), root_->dir + "/etc/zizuru/ssl/CA.crl");
    EXPECT_EQ(get_config(VASA_CONFIG_KEY_COUNT), nullptr);
    EXPECT_EQ(get_config(static_cast<unsigned int>(-1)), nullptr);
}

// One file text, one key, the value it must give (null: no value).
TEST_F(ConfigTest, LineRules) {
    struct Case {
        const char *text;
        unsigned int key;
        const char *value;
    };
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
        write(c.text);
        const char *got = get_config(c.key);
        if (!c.value) {
            EXPECT_EQ(got, nullptr) << c.text;
        } else {
            ASSERT_NE(got, nullptr) << c.text;
            EXPECT_STREQ(got, c.value) << "file: [" << c.text << "]";
        }
    }
}

TEST_F(ConfigTest, LookupsAreExactAndStable) {
    write("vp.port = 1\nvp.unused.name = x\n");
    VasaConfig *config = VasaConfig::getInstance();
    EXPECT_EQ(config, VasaConfig::getInstance());
    EXPECT_STREQ(config->getProperty("vp.unused.name"), "x");
    EXPECT_EQ(config->getProperty("vp.Port"), nullptr);
    const char *first = get_config(VP_PORT);
    EXPECT_EQ(first, get_config(VP_PORT));
}

}  // namespace
