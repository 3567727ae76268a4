// Whole-file replacement: modes set before the first byte, the old file whole until the rename.
#include <filesystem>
#include <sys/stat.h>

#include "cert_fixture.h"
#include "vasa_store_file.h"

using namespace vptest;

namespace {

class StoreFileTest : public CertTest {};

// A crash right after the temporary file is complete.
bool crash(const std::string &) { return false; }

TEST_F(StoreFileTest, ModesUnderAnOpenUmask) {
    std::filesystem::remove_all(root->dir + "/etc/zizuru");
    mode_t old = umask(0);
    bool ok = vasa_store_write(ssl("one.txt"), "one");
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_of(ssl("one.txt")), 0600u);
    EXPECT_EQ(mode_of(root->dir + "/etc/zizuru/ssl"), 0700u);
    EXPECT_EQ(mode_of(root->dir + "/etc/zizuru"), 0700u);
    EXPECT_EQ(slurp(ssl("one.txt")), "one");

    // A file left readable by others is replaced by a private one; a folder that exists keeps its mode.
    spit(ssl("two.txt"), "old");
    chmod(ssl("two.txt").c_str(), 0644);
    chmod(ssl("").c_str(), 0755);
    umask(0);
    ok = vasa_store_write(ssl("two.txt"), "new");
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_of(ssl("two.txt")), 0600u);
    EXPECT_EQ(mode_of(ssl("")), 0755u);
    EXPECT_EQ(slurp(ssl("two.txt")), "new");
}

TEST_F(StoreFileTest, CrashAfterTheTemporaryFileLeavesTheOldFileWhole) {
    spit(ssl("map.txt"), "old bytes\n");
    vasa_set_store_write_hook(crash);
    EXPECT_FALSE(vasa_store_write(ssl("map.txt"), "new bytes\n"));
    EXPECT_EQ(slurp(ssl("map.txt")), "old bytes\n");
    EXPECT_EQ(slurp(ssl("map.txt.tmp")), "new bytes\n");

    // The next write starts afresh over the leftover.
    vasa_set_store_write_hook(nullptr);
    chmod(ssl("map.txt.tmp").c_str(), 0666);
    EXPECT_TRUE(vasa_store_write(ssl("map.txt"), "newer\n"));
    EXPECT_EQ(slurp(ssl("map.txt")), "newer\n");
    EXPECT_FALSE(exists(ssl("map.txt.tmp")));
    EXPECT_EQ(mode_of(ssl("map.txt")), 0600u);
}

TEST_F(StoreFileTest, FailuresLeaveTheOldFile) {
    // The target is a folder: the rename fails and nothing is left behind.
    std::filesystem::create_directories(ssl("dir.pem"));
    EXPECT_FALSE(vasa_store_write(ssl("dir.pem"), "x"));
    EXPECT_FALSE(exists(ssl("dir.pem.tmp")));
    // The folder is a file.
    spit(ssl("plain"), "p");
    EXPECT_FALSE(vasa_store_write(ssl("plain/inner.txt"), "x"));
    EXPECT_EQ(slurp(ssl("plain")), "p");
    // Create never replaces.
    spit(ssl("key"), "first");
    EXPECT_FALSE(vasa_store_create(ssl("key"), "second"));
    EXPECT_EQ(slurp(ssl("key")), "first");
    EXPECT_TRUE(vasa_store_create(ssl("fresh"), "made"));
    EXPECT_EQ(slurp(ssl("fresh")), "made");
    EXPECT_FALSE(exists(ssl("fresh.tmp")));
}

TEST_F(StoreFileTest, ReadGivesEveryByte) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 7);
    spit(ssl("bin"), bytes);
    std::string back;
    ASSERT_TRUE(vasa_store_read(ssl("bin"), back));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(vasa_store_read(ssl("absent"), back));
    EXPECT_FALSE(vasa_store_read(ssl(""), back));  // a folder
}

}  // namespace
