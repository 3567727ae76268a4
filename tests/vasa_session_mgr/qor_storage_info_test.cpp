// The array's identity read once per process, and a user's domains, against the simulated array.
#include <atomic>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "qor_storage_info.h"
#include "sim_array_test.h"

namespace {

const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242\n"
    "domain name=dom1 id=3\n"
    "domain name=dom2 id=4\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=dom1 priv=edit domain=dom2 priv=browse\n"
    "user name=u3 password=pw3 domain=dom1 priv=edit\n";

class StorageInfoTest : public SimArrayTest {
protected:
    StorageInfoTest() : SimArrayTest(kSeed) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        QorStorageInfo::resetForTest();
    }
    void TearDown() override {
        QorStorageInfo::resetForTest();
        SimArrayTest::TearDown();
    }
    int getsys_count() {
        int n = 0;
        for (const std::string &c : commands())
            if (c.rfind("{getsys", 0) == 0) ++n;
        return n;
    }
};

TEST_F(StorageInfoTest, ReadOnceThenKept) {
    EXPECT_EQ(QorStorageInfo::getBrisenId(), "");
    EXPECT_EQ(QorStorageInfo::getSysInfo(), nullptr);
    std::string error;
    ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
    EXPECT_EQ(QorStorageInfo::getBrisenId(), "4242");
    ASSERT_NE(QorStorageInfo::getSysInfo(), nullptr);
    EXPECT_EQ(QorStorageInfo::getSysInfo()->name, "simarray");
    EXPECT_EQ(QorStorageInfo::getSysInfo()->sernum, "1604242");
    // Neither a second init nor the direct build asks the array again.
    ASSERT_TRUE(QorStorageInfo::init(cred("u2", "pw2"), error));
    ASSERT_TRUE(QorStorageInfo::buildCachedSysInfo(cred(), error));
    EXPECT_EQ(getsys_count(), 1);
}

// A failing query and one without a record both fail and leave nothing; the next init tries again.
TEST_F(StorageInfoTest, FailuresLeaveItEmpty) {
    struct Case {
        const char *what;
        const char *reply;
        const char *error;
    } cases[] = {
        {"refused", "1 {Error: system busy}\n", "Error: system busy"},
        {"no record", "0 {}\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answer("{getsys", c.reply);
        std::string error;
        bool ok = true;
        const std::string out = vptest::logged([&] { ok = QorStorageInfo::init(cred(), error); });
        EXPECT_FALSE(ok);
        if (*c.error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_NE(out.find(" ERROR QorStorageInfo::init, qortcl_getsys failed\n"), std::string::npos) << out;
        EXPECT_EQ(QorStorageInfo::getBrisenId(), "");
        EXPECT_EQ(QorStorageInfo::getSysInfo(), nullptr);
    }
    std::string error;
    EXPECT_TRUE(QorStorageInfo::init(cred(), error)) << error;
    EXPECT_EQ(QorStorageInfo::getBrisenId(), "4242");
}

// Sessions set up at once: one of them reads the record, the others find it complete.
TEST_F(StorageInfoTest, FirstFillByOneCaller) {
    std::atomic<int> ok{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            std::string error;
            if (QorStorageInfo::init(cred(), error)) ++ok;
            if (QorStorageInfo::getBrisenId() != "4242" || !QorStorageInfo::getSysInfo()) ++wrong;
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(getsys_count(), 1);
}

// The current connection's domains: the first names the user's domain, all of them are kept.
TEST_F(StorageInfoTest, UserDomains) {
    struct Case {
        Credential c;
        std::vector<std::string> names;
    } cases[] = {
        {cred("u1", "pw1"), {"all"}},
        {cred("u2", "pw2"), {"dom1", "dom2"}},
        {cred("u3", "pw3"), {"dom1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.c.username);
        std::string name = "x", error;
        std::vector<std::string> names = {"x"};
        ASSERT_TRUE(QorStorageInfo::getUserDomainName(c.c, name, error)) << error;
        EXPECT_EQ(name, c.names.front());
        ASSERT_TRUE(QorStorageInfo::getUserDomainNames(c.c, names, error)) << error;
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(StorageInfoTest, UserDomainFailures) {
    // A listing without the current connection: false, and no line.
    answer("{getuserconn}",
           "0 {{20001 u1 127.0.0.1:1 CLI super 4 all {2026-12-17 00:00:00 UTC} 1765843200 {} 0 cli 1 h 1}}\n");
    std::string name = "x", error;
    std::string out = vptest::logged([&] { EXPECT_FALSE(QorStorageInfo::getUserDomainName(cred(), name, error)); });
    EXPECT_EQ(name, "");
    EXPECT_EQ(out.find("QorStorageInfo"), std::string::npos) << out;
    // A failing query and an empty listing.
    for (const char *reply : {"1 {Error: not allowed}\n", "0 {}\n"}) {
        SCOPED_TRACE(reply);
        answer("{getuserconn}", reply);
        out = vptest::logged([&] { EXPECT_FALSE(QorStorageInfo::getUserDomainName(cred(), name, error)); });
        EXPECT_NE(out.find(" ERROR QorStorageInfo::init, qortcl_getuser failed\n"), std::string::npos) << out;
    }
}

}  // namespace
