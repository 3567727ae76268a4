// The provider information and its uid file, each start in a child process under a scratch root
// (the singleton, the log and the path root are process-wide).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "util_fixture.h"
#include "vasa_paths.h"
#include "vasa_provider_info.h"

namespace {

// Restarts the provider information in child processes and compares what each start leaves behind:
// the uid handed back through "seen", the bytes of the uid file, the log and standard output. A
// test first puts the uid file into the state it wants, then calls start(), then reads those
// traces in the parent. The scratch root outlives the child, so calling start() twice on one root
// acts as a restart that keeps its files. Checks that need the live object go into the callback,
// which runs in the child before the instance is destroyed.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

struct Start {
    int status = -1;
    std::string log;
    std::string out;
};

// Creates the provider information under `root` (umask `mask`), runs `check` on it, and writes
// the uid it got to "<root>/seen".
Start start(const vptest::Root &root, mode_t mask = 022,
            const std::function<void(VasaProviderInfo *)> &check = [](VasaProviderInfo *) {}) {
    vptest::spit(root + "/etc/zizuru/loglevel", "6\n");
    Start s;
    s.status = vptest::run_in_child(
        [&] {
            // The root has to be in place before the first getInstance(), which looks for the uid
            // file beneath it.
            vp_set_path_root(root.dir);
            // Changed in the child, so the test process and the tests after it keep their own
            // umask.
            umask(mask);
            VasaProviderInfo *info = VasaProviderInfo::getInstance();
            CK(info == VasaProviderInfo::getInstance());
            // The child's memory is gone once it ends, so the uid travels to the parent in a file.
            // A second start on the same root overwrites it.
            vptest::spit(root + "/seen", info->getUid());
            check(info);
            VasaProviderInfo::destroyInstance();
        },
        root + "/stdout.txt");
    s.log = vptest::slurp(root + "/var/log/qor/vasa.log");
    s.out = vptest::slurp(root + "/stdout.txt");
    return s;
}

std::string uid_file(const vptest::Root &root) { return root + "/etc/zizuru/vp.uid"; }

mode_t mode_of(const std::string &path) {
    struct stat st;
    // Drops the file type bits: a regular file's 0100644 becomes 0644. A path that cannot be
    // examined gives 0, which fails a comparison with a real mode.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(ProviderInfo, WhatTheProviderSaysAboutItself) {
    vptest::Root root;
    Start s = start(root, 022, [](VasaProviderInfo *info) {
        CK(info->getName() == "Vexa Kelm VASA Provider");
        CK(info->getSessionId() == "0");
        CK(info->getVasaApiVersion() == "2.0");
        CK(info->getVasaVendorProviderVersion() == "2.1.8");
        CK(info->getDefaultNamespace() == "com.vexa.kelm");
        CK(info->getSessionTimeoutInSeconds() == 10800);
        CK(!info->getNeedsExplicitActivation());
        CK(info->getMaxBatchSize() == 0);
        CK(!info->getRetainVasaProviderCertificate());
        std::vector<Vasa_VendorModel> models = info->getSupportedVendorModel();
        CK(models.size() == 1 && models[0].vendorId == "Kelmdata" && models[0].modelId == "VV");
        // Vectors compare element by element, so the order of the profiles counts as well as their
        // set.
        CK((info->getSupportedProfile() == std::vector<Vasa_ProfileEnum>{PROFILE_BLOCKDEVICE, PROFILE_CAPABILITY,
                                                                         PROFILE_PROFILE_BASED_MGMT,
                                                                         PROFILE_VIRTUAL_VOLUME}));
        // The whole record carries the same values.
        Vasa_VASAProviderInfo all = info->getProviderInfo();
        CK(all.name == info->getName() && all.sessionId == "0" && all.vasaApiVersion == "2.0" &&
           all.vasaVendorProviderVersion == "2.1.8" && all.defaultNamespace == "com.vexa.kelm");
        CK(all.defaultSessionTimeoutInSeconds == 10800 && all.uid == info->getUid() && all.maxBatchSize == 0);
        CK(!all.needsExplicitActivation && !all.retainVasaProviderCertificate);
        CK(all.supportedProfile == info->getSupportedProfile() && all.supportedVendorModel.size() == 1);
    });
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_NE(s.out.find("Provider version is 2.1.8\n"), std::string::npos) << s.out;
}

TEST(ProviderInfo, FirstStartWritesTheUidAndLaterStartsKeepIt) {
    // The two extremes: a plain create with 0666 would end as 0666 under umask 0 and as 0600 under
    // 077. Finding 0644 both times shows that the mode does not depend on the umask.
    for (mode_t mask : {mode_t(0), mode_t(077)}) {
        SCOPED_TRACE(mask);
        vptest::Root root;
        Start first = start(root, mask);
        ASSERT_EQ(first.status, 0) << first.out;
        const std::string uid = vptest::slurp(root + "/seen");
        // regex_match has to cover the whole string, so a stray blank or line end in the uid fails
        // here too.
        EXPECT_TRUE(std::regex_match(uid, kUuid)) << uid;
        EXPECT_EQ(vptest::slurp(uid_file(root)), uid);  // no line end
        EXPECT_EQ(mode_of(uid_file(root)), 0644u);
        EXPECT_FALSE(vptest::exists(uid_file(root) + ".tmp"));

        Start second = start(root, mask);
        ASSERT_EQ(second.status, 0) << second.out;
        EXPECT_EQ(vptest::slurp(root + "/seen"), uid);
        EXPECT_EQ(vptest::slurp(uid_file(root)), uid);
        // Reading back a good file is silent; the log speaks of the uid when something had to be
        // replaced or could not be read or written.
        EXPECT_EQ(second.log.find("uid"), std::string::npos) << second.log;
    }
}

TEST(ProviderInfo, TheFirstWordOfTheFileIsTheUid) {
    // The uid need not look like a UUID: blanks before the first word are skipped and it ends at
    // the next blank, so "\n  first\tsecond" gives "first".
    struct Case {
        const char *bytes;
        const char *uid;
    } cases[] = {
        {"11111111-2222-4333-8444-555555555555 second-word\n", "11111111-2222-4333-8444-555555555555"},
        {"\n  first\tsecond", "first"},
        {"kept-as-it-is", "kept-as-it-is"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        vptest::Root root;
        vptest::spit(uid_file(root), c.bytes);
        Start s = start(root);
        ASSERT_EQ(s.status, 0) << s.out;
        EXPECT_EQ(vptest::slurp(root + "/seen"), c.uid);
        // The start leaves the file byte for byte, including the words it did not use.
        EXPECT_EQ(vptest::slurp(uid_file(root)), c.bytes);
    }
}

TEST(ProviderInfo, AFileWithoutAUidGetsOne) {
    // An empty file and one with nothing but blanks count alike: no word is found, so the file is
    // replaced, with a warning.
    for (const char *bytes : {"", " \n\t\n"}) {
        vptest::Root root;
        vptest::spit(uid_file(root), bytes);
        Start s = start(root);
        ASSERT_EQ(s.status, 0) << s.out;
        const std::string uid = vptest::slurp(root + "/seen");
        EXPECT_TRUE(std::regex_match(uid, kUuid)) << uid;
        EXPECT_EQ(vptest::slurp(uid_file(root)), uid);
        EXPECT_NE(s.log.find(" WARN The provider uid file " + uid_file(root) + " holds no uid: a new one is written\n"),
                  std::string::npos)
            << s.log;
    }
}

TEST(ProviderInfo, AnUnreadableFileIsReportedAndNeverWrittenOver) {
    struct Case {
        const char *what;
        // Opening a dangling link fails with the same "no such file" error as a first start would
        // meet. The start must still tell the two apart, since one calls for a new file and the
        // other for leaving things alone.
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"a folder", [](const std::string &path) { std::filesystem::create_directory(path); }},
        {"a link to nothing", [](const std::string &path) { std::filesystem::create_symlink(path + ".gone", path); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vptest::Root root;
        c.make(uid_file(root));
        Start first = start(root);
        ASSERT_EQ(first.status, 0) << first.out;
        const std::string uid = vptest::slurp(root + "/seen");
        EXPECT_TRUE(std::regex_match(uid, kUuid)) << uid;
        EXPECT_NE(first.log.find(" ERROR Unable to read the provider uid file " + uid_file(root) +
                                 ": this run uses the new uid " + uid + ", the file is left as it is\n"),
                  std::string::npos)
            << first.log;
        // Nothing was put in its place, and the next start makes yet another uid rather than keep one.
        EXPECT_FALSE(vptest::exists(uid_file(root) + ".tmp"));
        // A write that followed the link would have created its target.
        EXPECT_FALSE(vptest::exists(uid_file(root) + ".gone"));
        Start second = start(root);
        ASSERT_EQ(second.status, 0) << second.out;
        EXPECT_NE(vptest::slurp(root + "/seen"), uid);
    }
}

TEST(ProviderInfo, AUidThatCannotBeWrittenIsReported) {
    vptest::Root root;
    std::filesystem::remove_all(root + "/etc/zizuru");
    // With a plain file as the parent, nothing can be created below it, even by a superuser whom
    // permission bits would not stop.
    vptest::spit(root + "/etc/zizuru", "a file where the folder should be");
    Start s = start(root);
    ASSERT_EQ(s.status, 0) << s.out;
    const std::string uid = vptest::slurp(root + "/seen");
    EXPECT_TRUE(std::regex_match(uid, kUuid)) << uid;
    // The logged uid must be the one the object hands out, so the run goes on with it although it
    // was not stored.
    EXPECT_NE(s.log.find(" ERROR Unable to write the provider uid file " + uid_file(root) + ": the uid " + uid +
                         " lasts until the provider restarts\n"),
              std::string::npos)
        << s.log;
}

}  // namespace
