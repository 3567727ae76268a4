// The thumbprint and password maps: file bytes, loading rules, sealed passwords, crash safety, modes.
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "cert_fixture.h"
#include "vasa_db_map.h"
#include "vasa_db_truststore.h"
#include "vasa_pem.h"
#include "vasa_paths.h"
#include "vasa_store_file.h"
#include "vasa_store_secret.h"

using namespace vptest;

namespace {

// Tests the files behind the user and password maps by planting bytes on disk, loading them
// through a fresh singleton, changing the map and comparing the file again. The typed suites run
// the same body for the CA and the client variant, with Names giving the file for each. This hook,
// returning false, makes a store write fail, so tests can check that neither memory nor disk
// changed. Other tests check the sealing against a published vector and the modes of the files.
// Each test starts from the fixture's new root.
bool crash(const std::string &) { return false; }

std::string hex_bytes(const std::string &hex) {
    std::string out;
    // Takes two digits at a time, so "ff" becomes the one byte 0xff; an odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// RFC 5297, A.1 (deterministic authenticated encryption).
const std::string kRfcKey = hex_bytes("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
// Used as a user name in the map test. Its bytes run from 0x10 to 0x27, so it holds neither a line
// feed (0x0a) nor "=" (0x3d), which the password maps refuse in a user.
const std::string kRfcAd = hex_bytes("101112131415161718191a1b1c1d1e1f2021222324252627");
const std::string kRfcPlain = hex_bytes("112233445566778899aabbccddee");
// Base64 of V || C = 85632d07c6e8f37f950acd320a2ecc93 40c02b9690c4dc04daef7f6afe5c
const char kRfcSealed[] = "hWMtB8bo83+VCs0yCi7Mk0DAK5aQxNwE2u9/av5c";

// Declared without a body, so a map class that has no file name below fails to compile.
template <class Map>
struct Names;
template <>
struct Names<VasaDBCA2User> {
    static constexpr const char *file = "CA2USER.txt";
};
template <>
struct Names<VasaDBClient2User> {
    static constexpr const char *file = "CLIENT2USER.txt";
};
template <>
struct Names<VasaDBUser2PW> {
    static constexpr const char *file = "CA2PW.txt";
};
template <>
struct Names<VasaDBClient2PW> {
    static constexpr const char *file = "CLIENT2PW.txt";
};

template <class Map>
class UserMapTest : public CertTest {
protected:
    // Destroying the singleton forces the next getInstance to read the file again. Pointers from
    // before the call are dead, which is why the tests assign the result to `map` again.
    Map *fresh() {
        Map::destroyInstance();
        return Map::getInstance();
    }
    std::string file() const { return ssl(Names<Map>::file); }
};
typedef ::testing::Types<VasaDBCA2User, VasaDBClient2User> UserMaps;
TYPED_TEST_SUITE(UserMapTest, UserMaps);

// Takes over fresh() and file() but is a suite of its own, so the user map tests do not run on the
// password maps. The base depends on the template parameter, so tests reach its members through
// `this->`.
template <class Map>
class PasswordMapTest : public UserMapTest<Map> {};
typedef ::testing::Types<VasaDBUser2PW, VasaDBClient2PW> PasswordMaps;
TYPED_TEST_SUITE(PasswordMapTest, PasswordMaps);

// Three thumbprints of 40 hex digits in ascending order; tests add them in another order to show
// that the file is sorted.
const std::string kT1 = "0a5f9d7c1e2b3a4c5d6e7f8091a2b3c4d5e6f708";
const std::string kT2 = "7e1c4b2a99d0e3f4a5b6c7d8e9f0a1b2c3d4e5f6";
const std::string kT3 = "ffe0d1c2b3a4958677685940312a1b0c9d8e7f60";

TYPED_TEST(UserMapTest, FileBytesInKeyOrderWithCarriageReturnKept) {
    auto *map = this->fresh();
    EXPECT_TRUE(map->setUser(kT3.c_str(), "vpadmin"));
    EXPECT_TRUE(map->setUser(kT1.c_str(), "ops\r"));
    EXPECT_TRUE(map->setUser(kT2.c_str(), "first"));
    EXPECT_TRUE(map->setUser(kT2.c_str(), "a=b"));  // replaces; "=" is fine in a user of this map
    // The line is split at its first "=", so the user "a=b" reads back whole. The carriage return
    // belongs to the user and stays before the line feed.
    const std::string expected = kT1 + "=ops\r\n" + kT2 + "=a=b\n" + kT3 + "=vpadmin\n";
    EXPECT_EQ(slurp(this->file()), expected);

    map = this->fresh();
    EXPECT_EQ(map->getUser(kT1), "ops\r");
    EXPECT_EQ(map->getUser(kT2), "a=b");
    EXPECT_EQ(map->getUser("unknown"), "");
    EXPECT_EQ(map->getUser(""), "");

    // A record the old writer left with CRLF line ends keeps its carriage return through a rewrite.
    spit(this->file(), kT1 + "=crlf-user\r\n" + kT3 + "=\r\n");
    map = this->fresh();
    EXPECT_EQ(map->getUser(kT1), "crlf-user\r");
    // A lone carriage return counts as a user, so this record is not an empty one.
    EXPECT_EQ(map->getUser(kT3), "\r");
    EXPECT_TRUE(map->deleteUser(kT3));
    EXPECT_EQ(slurp(this->file()), kT1 + "=crlf-user\r\n");
}

TYPED_TEST(UserMapTest, FirstDuplicateWinsAndTheRewriteIsSorted) {
    // The blank line in the middle is skipped and does not count as unreadable, or the delete
    // below would be refused.
    spit(this->file(), kT2 + "=first\n" + kT1 + "=one\n" + kT2 + "=second\n\n" + kT3 + "=three");
    auto *map = this->fresh();
    EXPECT_EQ(map->getUser(kT2), "first");
    EXPECT_EQ(map->getUser(kT3), "three");  // the last line needs no line feed
    // Deleting an absent entry still rewrites (and answers true).
    EXPECT_TRUE(map->deleteUser("absent"));
    EXPECT_EQ(slurp(this->file()), kT1 + "=one\n" + kT2 + "=first\n" + kT3 + "=three\n");
}

TYPED_TEST(UserMapTest, RefusedInputChangesNothing) {
    auto *map = this->fresh();
    EXPECT_FALSE(map->setUser(nullptr, "u"));
    EXPECT_FALSE(map->setUser("", "u"));
    EXPECT_FALSE(map->setUser(kT1.c_str(), ""));
    // A line feed would read back as a record of the sender's choosing.
    EXPECT_FALSE(map->setUser(kT1.c_str(), ("u\n" + kT2 + "=vpadmin").c_str()));
    // A "=" in the key would shift the split: "a=b=u" would read back as key "a" with user "b=u".
    EXPECT_FALSE(map->setUser("a=b", "u"));
    EXPECT_FALSE(map->setUser("a\nb", "u"));
    EXPECT_FALSE(map->deleteUser(""));
    EXPECT_FALSE(exists(this->file()));
    EXPECT_EQ(map->getUser(kT1), "");
}

TYPED_TEST(UserMapTest, FailedWriteIsNotKept) {
    auto *map = this->fresh();
    ASSERT_TRUE(map->setUser(kT1.c_str(), "before"));
    const std::string bytes = slurp(this->file());
    vasa_set_store_write_hook(crash);
    EXPECT_FALSE(map->setUser(kT1.c_str(), "after"));
    EXPECT_FALSE(map->setUser(kT2.c_str(), "added"));
    EXPECT_FALSE(map->deleteUser(kT1));
    // The map in memory has to go back to its old state too; otherwise it would answer with a user
    // that is lost at the next load.
    EXPECT_EQ(map->getUser(kT1), "before");
    EXPECT_EQ(map->getUser(kT2), "");
    EXPECT_EQ(slurp(this->file()), bytes);
    vasa_set_store_write_hook(nullptr);
    EXPECT_TRUE(map->setUser(kT2.c_str(), "added"));
    // Read through a new instance, so the answer comes from the file and shows that the map could
    // still write after the failures.
    EXPECT_EQ(this->fresh()->getUser(kT2), "added");
}

TYPED_TEST(UserMapTest, UnreadableLineRefusesEveryChangeAndKeepsEveryByte) {
    // The readable records around the bad line still answer. A rewrite would be made from the
    // loaded records and drop the bad line, so set and delete are both refused.
    const std::string bytes = kT1 + "=one\nthis line is no record\n" + kT2 + "=two\n";
    spit(this->file(), bytes);
    auto *map = this->fresh();
    EXPECT_EQ(map->getUser(kT1), "one");
    EXPECT_EQ(map->getUser(kT2), "two");
    std::string log = logged([&] {
        EXPECT_FALSE(map->setUser(kT3.c_str(), "three"));
        EXPECT_FALSE(map->deleteUser(kT1));
    });
    EXPECT_NE(log.find("change refused"), std::string::npos) << log;
    EXPECT_EQ(map->getUser(kT3), "");
    EXPECT_EQ(slurp(this->file()), bytes);
}

TYPED_TEST(PasswordMapTest, FileBytesSealedOnOneLine) {
    // The known key must be in place before the first password is sealed, or a new one would be
    // made and the expected bytes would not match.
    spit(vp_path(VP_PATH_STORE_KEY_FILE), kRfcKey);
    auto *map = this->fresh();
    ASSERT_TRUE(map->setPassword("zed", "secret-of-zed"));
    ASSERT_TRUE(map->setPassword(kRfcAd, kRfcPlain));
    const std::string bytes = slurp(this->file());
    // Added second but written first, because its user starts with byte 0x10 and sorts before
    // "zed". The 16 byte tag and 14 byte ciphertext make 30 bytes, which is 40 Base64 characters
    // without padding.
    const std::string first = kRfcAd + "=siv:" + kRfcSealed + "\n\n";
    ASSERT_EQ(bytes.substr(0, first.size()), first);
    // 16 bytes of tag and 13 of ciphertext: 40 Base64 characters on one line, then the empty line.
    const std::string second = bytes.substr(first.size());
    ASSERT_EQ(second.size(), std::string("zed=siv:").size() + 40 + 2) << second;
    EXPECT_EQ(second.substr(0, 8), "zed=siv:");
    EXPECT_EQ(second.substr(second.size() - 2), "\n\n");
    // The first character outside the Base64 alphabet is the first of the two closing line feeds,
    // at index 8 + 40 = 48, so the value is not wrapped.
    EXPECT_EQ(second.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 8),
              second.size() - 2);
    EXPECT_EQ(bytes.find("secret-of-zed"), std::string::npos);
    EXPECT_EQ(bytes.find(vasa_base64_encode("secret-of-zed")), std::string::npos);
    // The same map written again gives the same bytes.
    ASSERT_TRUE(map->deletePassword("absent"));
    // Deleting an absent user still rewrites the file. Sealing uses no random value, so equal
    // contents give equal bytes.
    EXPECT_EQ(slurp(this->file()), bytes);
    EXPECT_EQ(this->fresh()->getPassword("zed"), "secret-of-zed");
}

TEST_F(CertTest, SealMatchesRfc5297) {
    spit(vp_path(VP_PATH_STORE_KEY_FILE), kRfcKey);
    std::string sealed, back;
    ASSERT_TRUE(vasa_store_seal(kRfcAd, kRfcPlain, sealed));
    EXPECT_EQ(sealed, kRfcSealed);
    ASSERT_TRUE(vasa_store_open(kRfcAd, sealed, back));
    EXPECT_EQ(back, kRfcPlain);
    // The user name is authenticated along with the password, so a sealed value opens only under
    // the name it was sealed for.
    EXPECT_FALSE(vasa_store_open(kRfcAd + "x", sealed, back));  // another user
    std::string flipped = sealed;
    // Picks a letter that differs from the present one. Character 5 falls in bytes 3 and 4, inside
    // the 16 byte tag.
    flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(vasa_store_open(kRfcAd, flipped, back));
    EXPECT_FALSE(vasa_store_open(kRfcAd, "not base64!", back));
}

TEST_F(CertTest, StoreKeyIsMadeOnceAndPrivate) {
    // With the folder gone, sealing has to create both the folder and the key.
    std::filesystem::remove_all(root->dir + "/etc/zizuru/ssl");
    const std::string key = vp_path(VP_PATH_STORE_KEY_FILE);
    // With a umask of 0 the mode comes from the code alone. The umask belongs to the whole
    // process, so it is put back before the first ASSERT can leave the test.
    mode_t old = umask(0);
    std::string sealed;
    bool ok = vasa_store_seal("u", "p", sealed);
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(slurp(key).size(), 32u);
    // The second seal must use the same key; a new one would make the passwords sealed earlier
    // unreadable.
    const std::string made = slurp(key);
    ASSERT_TRUE(vasa_store_seal("u", "p", sealed));
    EXPECT_EQ(slurp(key), made);
}

TYPED_TEST(PasswordMapTest, LongAndOddPasswordsRoundTrip) {
    std::string p200;
    // Gives values from 1 to 255 and no zero byte: i = 0 gives 1, i = 1 gives 38, i = 7 gives 5.
    // As 37 and 255 share no factor, the 200 bytes all differ.
    for (int i = 0; i < 200; ++i) p200 += static_cast<char>(1 + (i * 37) % 255);
    // In openssl's Base64, 48 bytes fill one line of 64 characters and 49 need a second. The last
    // password holds a line feed and "=", which are refused in a user but allowed here because the
    // value is stored encoded.
    const std::string passwords[] = {"x", std::string(48, 'a'), std::string(49, 'b'), p200, "with\nline=feed\r"};
    auto *map = this->fresh();
    int n = 0;
    for (const std::string &p : passwords) ASSERT_TRUE(map->setPassword("user" + std::to_string(n++), p));
    map = this->fresh();
    n = 0;
    for (const std::string &p : passwords) EXPECT_EQ(map->getPassword("user" + std::to_string(n++)), p);
    EXPECT_EQ(map->getPassword("nobody"), "");
    EXPECT_EQ(map->getPassword(""), "");
}

TYPED_TEST(PasswordMapTest, OlderBase64FormLoadsAndIsRewrittenSealed) {
    const std::string longPw = "Leg4cy-" + std::string(93, 'q') + "!";  // 101 bytes: three Base64 lines
    spit(this->root->dir + "/pw", longPw);
    const std::string block = sh_out("openssl base64 -in '" + this->root->dir + "/pw'");
    ASSERT_EQ(std::count(block.begin(), block.end(), '\n'), 3) << block;
    spit(this->root->dir + "/pw", "short");
    const std::string shortBlock = sh_out("openssl base64 -in '" + this->root->dir + "/pw'");
    // An empty line ends each record, so the three Base64 lines of "legacy" are read as one value.
    spit(this->file(), "legacy=" + block + "\nplain=" + shortBlock + "\nempty=\n\n");

    auto *map = this->fresh();
    EXPECT_EQ(map->getPassword("legacy"), longPw);
    EXPECT_EQ(map->getPassword("plain"), "short");
    EXPECT_EQ(map->getPassword("empty"), "");  // a user without password: no credential for the callers

    // Adding one user rewrites the whole file, which turns the older records into sealed ones as
    // well.
    ASSERT_TRUE(map->setPassword("new", "fresh"));
    const std::string bytes = slurp(this->file());
    EXPECT_EQ(bytes.find(block.substr(0, 20)), std::string::npos);
    // The count of 8 includes "empty", so a user without a password survives the rewrite.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 8) << bytes;  // 4 records, each line + empty line
    map = this->fresh();
    EXPECT_EQ(map->getPassword("legacy"), longPw);
    EXPECT_EQ(map->getPassword("plain"), "short");
    EXPECT_EQ(map->getPassword("new"), "fresh");
}

TYPED_TEST(PasswordMapTest, UnreadablePasswordRefusesChangesAndKeepsEveryByte) {
    auto *map = this->fresh();
    ASSERT_TRUE(map->setPassword("alice", "alice-pw"));
    ASSERT_TRUE(map->setPassword("bob", "bob-pw"));
    std::string bytes = slurp(this->file());
    // alice's sealed value moved into bob's record, and a record that is not Base64.
    size_t a = bytes.find("siv:"), b = bytes.find("siv:", a + 1);
    std::string aliceSealed = bytes.substr(a, bytes.find('\n', a) - a);
    // The cut at `b` keeps "bob=" and replaces only the value behind it.
    bytes = bytes.substr(0, b) + aliceSealed + "\n\ncarol=@@@@\n\n";
    spit(this->file(), bytes);

    map = this->fresh();
    EXPECT_EQ(map->getPassword("alice"), "alice-pw");
    // The value is intact but was sealed for alice, so it does not open under bob's name.
    EXPECT_EQ(map->getPassword("bob"), "");
    EXPECT_FALSE(map->setPassword("dave", "dave-pw"));
    EXPECT_FALSE(map->deletePassword("alice"));
    EXPECT_EQ(slurp(this->file()), bytes);

    // Without its key the file is unreadable too, and stays as it is.
    Root other;
    // The second root gets the password file but no key file.
    vp_set_path_root(other.dir);
    std::filesystem::copy_file(this->file(), other.dir + "/etc/zizuru/ssl/" + Names<TypeParam>::file);
    map = this->fresh();
    EXPECT_EQ(map->getPassword("alice"), "");
    EXPECT_FALSE(map->setPassword("alice", "new"));
    // No key is made while sealed values exist that a new key could not open.
    EXPECT_FALSE(exists(vp_path(VP_PATH_STORE_KEY_FILE)));
    // The instance loaded from the second root has to go before the path is set back, or the next
    // getInstance would still return it.
    TypeParam::destroyInstance();
    vp_set_path_root(this->root->dir);
}

TYPED_TEST(PasswordMapTest, RefusalsAndFailedWrites) {
    auto *map = this->fresh();
    EXPECT_FALSE(map->setPassword("", "p"));
    EXPECT_FALSE(map->setPassword("u", ""));
    EXPECT_FALSE(map->setPassword("u=v", "p"));
    EXPECT_FALSE(map->setPassword("u\nv", "p"));
    EXPECT_FALSE(map->deletePassword(""));
    EXPECT_FALSE(exists(this->file()));

    ASSERT_TRUE(map->setPassword("u", "one"));
    const std::string bytes = slurp(this->file());
    vasa_set_store_write_hook(crash);
    EXPECT_FALSE(map->setPassword("u", "two"));
    EXPECT_FALSE(map->deletePassword("u"));
    vasa_set_store_write_hook(nullptr);
    // Both the replacement and the delete failed on disk, so the old password must still answer
    // from memory.
    EXPECT_EQ(map->getPassword("u"), "one");
    EXPECT_EQ(slurp(this->file()), bytes);

    // A key file that is not a key: nothing can be sealed, nothing changes.
    spit(vp_path(VP_PATH_STORE_KEY_FILE), "short");
    Root other;
    vp_set_path_root(other.dir);
    spit(vp_path(VP_PATH_STORE_KEY_FILE), "short");
    // This root has no password file, so the refusal comes from the 5 byte key file alone; a key
    // has 32 bytes.
    map = this->fresh();
    EXPECT_FALSE(map->setPassword("u", "p"));
    EXPECT_EQ(map->getPassword("u"), "");
    TypeParam::destroyInstance();
    vp_set_path_root(this->root->dir);
}

TYPED_TEST(PasswordMapTest, NoPasswordReachesTheLog) {
    const std::string pw = "Zq9-log-probe-Password";
    std::string log = logged([&] {
        auto *map = this->fresh();
        map->setPassword("carol", pw);
        map = this->fresh();
        EXPECT_EQ(map->getPassword("carol"), pw);
        // Loads the older form under the capture too, since plain Base64 in a log would give the
        // password away.
        spit(this->file(), "legacy=" + vasa_base64_encode(pw) + "\n\n");
        map = this->fresh();
        EXPECT_EQ(map->getPassword("legacy"), pw);
    });
    // Loaded, and the array user's name stays out of the log like the password.
    EXPECT_NE(log.find("Password on line 1 of "), std::string::npos) << log;
    EXPECT_EQ(log.find("carol"), std::string::npos) << log;
    EXPECT_EQ(log.find(pw), std::string::npos) << log;
    EXPECT_EQ(log.find(vasa_base64_encode(pw)), std::string::npos) << log;
    EXPECT_EQ(log.find("siv:"), std::string::npos) << log;
}

TEST_F(CertTest, EveryStoreFileIsPrivateUnderAnOpenUmask) {
    kit->selfSigned("ca", "/CN=mode-ca");
    // The objects are parsed into memory first, as the stores take them from there once the folder
    // is removed.
    X509 *ca = vasa_pem_to_x509(pem(kit->dir + "/ca.pem"));
    X509_CRL *crl = vasa_pem_to_crl(pem(kit->crl("crl", "ca", 5)));
    X509 *client = vasa_pem_to_x509(pem(kit->selfSigned("client", "/CN=mode-client")));
    ASSERT_TRUE(ca && crl && client);
    std::filesystem::remove_all(root->dir + "/etc/zizuru/ssl");
    mode_t old = umask(0);
    // The first failing call ends the chain, and the result is asserted only after the umask is
    // back.
    bool ok = VasaDBCA2User::getInstance()->setUser(kT1.c_str(), "u") &&
              VasaDBClient2User::getInstance()->setUser(kT1.c_str(), "u") &&
              VasaDBUser2PW::getInstance()->setPassword("u", "p") &&
              VasaDBClient2PW::getInstance()->setPassword("u", "p") &&
              VasaDBCATruststore::getInstance()->setCA(kT1.c_str(), ca) &&
              VasaDBCACrl::getInstance()->setCRL(kT1.c_str(), crl) &&
              VasaDBClientTruststore::getInstance()->setClient(kT1.c_str(), client);
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_of(ssl("")), 0700u);
    // Seven calls leave eight files: the key file is made when the first password is sealed.
    for (const char *f : {"CA2USER.txt", "CLIENT2USER.txt", "CA2PW.txt", "CLIENT2PW.txt", "vp_store.key",
                          "CA_root_truststore.pem", "CA.crl", "client_truststore.pem"})
        EXPECT_EQ(mode_of(ssl(f)), 0600u) << f;
}

}  // namespace
