// What loading the configuration writes to the log. Each load runs in a fresh child process
// (the parent never logs), where the log starts afresh at level 6.
#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "util_fixture.h"
#include "vasa_config.h"
#include "vasa_paths.h"

using namespace vptest;

namespace {

// Returns the child's log and standard output as one text, so a single search covers both. The
// caller must have set the path root in this process too: the child's setting does not come back,
// and the log's path is worked out here afterwards.
std::string load_and_log(const Root &root, const char *conf) {
    int rc = run_in_child(
        [&] {
            vp_set_path_root(root.dir);
            // Written before the first lookup, because the log reads its level at first use.
            spit(vp_path(VP_PATH_LOGLEVEL_FILE), "6");
            // Null means no file at all, which is a different case from an empty one.
            if (conf) spit(vp_path(VP_PATH_CONF_FILE), conf);
            // The first lookup loads the file and so writes the lines under test.
            get_config(VP_PORT);
            // One past the last key, to draw the log line about an undefined key.
            get_config(VASA_CONFIG_KEY_COUNT);
        },
        root + "/stdout.txt");
    // A check that does not return, as the function has a value to give back; the text is still
    // useful when the child failed.
    EXPECT_EQ(rc, 0);
    return slurp(vp_path(VP_PATH_LOG_FILE)) + "\n--stdout--\n" + slurp(root + "/stdout.txt");
}

TEST(ConfigLogTest, MissingFileIsLogged) {
    Root root;
    vp_set_path_root(root.dir);
    std::string text = load_and_log(root, nullptr);
    vp_set_path_root("");
    // The search starts at the colon, so whatever stands before it in the log line does not
    // matter.
    EXPECT_NE(text.find(": ERROR No config file found, using default configuration\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": ERROR No key has been defined\n"), std::string::npos);
    EXPECT_EQ(text.find("Loaded VASA config file"), std::string::npos);
}

TEST(ConfigLogTest, OneConfigLinePerAcceptedLine) {
    Root root;
    vp_set_path_root(root.dir);
    // Seven lines, of which three are accepted: the first vp.port, the model id and the password.
    std::string text = load_and_log(root, "vp.port = 1234\n# comment\n  # vp.version = commented-out\nno sign\n"
                                          "vasa.model.id = a = b\nvp.port = 1\nvp.configured.password = pw-value\n");
    vp_set_path_root("");
    EXPECT_NE(text.find(": CONFIG vp.port = 1234\n"), std::string::npos) << text;
    // Only the first equals sign divides name from value; the second belongs to the value.
    EXPECT_NE(text.find(": CONFIG vasa.model.id = a = b\n"), std::string::npos);
    // The password's line is logged, but with nothing after the sign.
    EXPECT_NE(text.find(": CONFIG vp.configured.password = \n"), std::string::npos);
    EXPECT_NE(text.find(": INFO Loaded VASA config file\n"), std::string::npos);
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_EQ(text.find("commented-out"), std::string::npos);  // a comment with a sign is neither loaded nor logged
    EXPECT_EQ(text.find("no sign"), std::string::npos);
    // The line feed is needed in the search: "vp.port = 1" alone would also match the start of
    // "vp.port = 1234".
    EXPECT_EQ(text.find("vp.port = 1\n"), std::string::npos);  // the ignored second setting
}

// Values of every property that holds a secret stay out of the log, however the name is spelt.
TEST(ConfigLogTest, NoSecretInAnyLogLine) {
    Root root;
    vp_set_path_root(root.dir);
    // All the secret values begin with "Secret-", so one search finds a leak from any line. The
    // names vary in case, blanks and spelling, and include some that are not in the key table.
    std::string text = load_and_log(root,
                                    "vp.configured.user = admin\n"
                                    "vp.configured.password = Secret-1\n"
                                    "VP.Configured.PASSWORD = Secret-2\n"
                                    "  vp.configured.password   =   Secret-3  \n"
                                    "vp.configured.pass_word = Secret-4\n"
                                    "sslgw.server.key.passphrase = Secret-5\n"
                                    "client.cookie = Secret-6\n"
                                    "VASASESSIONID = Secret-7\n"
                                    "api.token = Secret-8\n"
                                    "user.passwd = Secret-9\n");
    vp_set_path_root("");
    EXPECT_EQ(text.find("Secret-"), std::string::npos) << text;
    // Proves that lines were logged with their values; without it an empty log would pass the
    // search above.
    EXPECT_NE(text.find(": CONFIG vp.configured.user = admin\n"), std::string::npos) << text;
    // The name is logged in the file's own spelling, while its value is withheld whatever the
    // case.
    EXPECT_NE(text.find(": CONFIG VP.Configured.PASSWORD = \n"), std::string::npos);
    EXPECT_NE(text.find(": CONFIG VASASESSIONID = \n"), std::string::npos);
}

}  // namespace
