#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "config.h"
#include "vasa_config.h"
#include "vasa_paths.h"

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vp-config-XXXXXX";
        root_ = mkdtemp(tmpl);
        mkdir((root_ + "/etc").c_str(), 0755);
        mkdir((root_ + "/etc/zizuru").c_str(), 0755);
        vp_set_path_root(root_);
        VasaConfig::destroyInstance();
    }
    void TearDown() override {
        VasaConfig::destroyInstance();
        std::system(("rm -rf " + root_).c_str());
        vp_set_path_root("");
    }
    void write(const std::string &text) { std::ofstream(vp_path(VP_PATH_CONF_FILE)) << text; }
    std::string root_;
};

TEST_F(ConfigTest, MissingFileGivesDefaults) {
    EXPECT_STREQ(get_config(VP_PORT), "9997");
    EXPECT_EQ(get_config(VP_CONFIGURED_USER), nullptr);
    EXPECT_EQ(get_config(VASA_CONFIG_KEY_COUNT), nullptr);
}

TEST_F(ConfigTest, LineRules) {
    write("  vp.port  =  1234  \n"
          "vp.port=5678\n"
          "vasa.vendor.id = a = b = c\n"
          "# vasa.model.id = commented\n"
          "vp.module.name = has # hash\n"
          "vp.on.host =\n"
          "no equals sign here\n"
          "qor.server = array\r\n");
    EXPECT_STREQ(get_config(VP_PORT), "1234");
    EXPECT_STREQ(get_config(VASA_VENDOR_ID), "a = b = c");
    EXPECT_STREQ(get_config(VASA_MODEL_ID), "VV");
    EXPECT_STREQ(get_config(VP_MODULE_NAME), "has # hash");
    EXPECT_STREQ(get_config(VP_ON_HOST), "");
    EXPECT_STREQ(get_config(QOR_SERVER), "array\r");
}

}  // namespace
