// Thumbprints against the openssl command line, the file test and vasa_spawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <arpa/inet.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util_fixture.h"
#include "vasa_paths.h"
#include "vasa_timing.h"
#include "vasa_util.h"

using namespace vptest;

namespace {

// Runs a shell command, returning its standard output (empty on failure).
std::string sh(const std::string &cmd) {
    std::string out;
    std::FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // A command that exits non-zero loses its output too, even text already read, so a caller
    // never compares a partial result. In a pipeline the shell reports only the last command's
    // status.
    return pclose(p) == 0 ? out : std::string();
}

// "SHA1 Fingerprint=AB:CD:..." as the thumbprint text: lower case, no colons.
std::string fingerprint_of(const std::string &openssl_out) {
    // The search starts after "=" because the label itself holds hex digits: the A and 1 of "SHA1"
    // would otherwise join the result. "SHA1 Fingerprint=AB:CD" gives "abcd"; colons and the line
    // end fail the hex test and drop out.
    size_t eq = openssl_out.find('=');
    std::string hex;
    if (eq == std::string::npos) return hex;
    for (char c : openssl_out.substr(eq + 1))
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    return hex;
}

// A CA certificate and its CRL, made at test time.
class ThumbprintTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the slow RSA key generation is shared by its tests. They
    // only read the files, and each asserts ok_ first.
    static void SetUpTestSuite() {
        dir_ = new std::string(make_temp_dir("vp-thumb"));
        const std::string d = *dir_;
        // The steps are chained with && so the first failure ends the script. "openssl ca -gencrl"
        // needs the index and number files named in ca.cnf, so they are made before it. The
        // doubled backslashes leave \n for the shell's printf to expand.
        std::string script =
            "cd " + d + " && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=ThumbCA -days 2 && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -subj /CN=Other -days 2 && "
            "touch index.txt && echo 01 > crlnumber && "
            "printf '[ca]\\ndefault_ca = tca\\n[tca]\\ndatabase = index.txt\\ncrlnumber = crlnumber\\n"
            "default_md = sha256\\ndefault_crl_days = 2\\n' > ca.cnf && "
            "openssl ca -batch -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out ca.crl";
        // The parentheses make the redirection cover every command of the chain, not just the
        // last.
        ok_ = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }
    // T is deduced from the reader passed in, so one body serves both certificates and CRLs. The
    // caller owns the returned object and frees it with the matching X509 function; a missing file
    // or unreadable PEM gives null.
    template <typename T>
    static T *load_pem(const std::string &name, T *(*read)(std::FILE *, T **, pem_password_cb *, void *)) {
        std::FILE *fp = std::fopen((*dir_ + "/" + name).c_str(), "r");
        if (!fp) return nullptr;
        T *obj = read(fp, nullptr, nullptr, nullptr);
        std::fclose(fp);
        return obj;
    }
    static X509 *load_cert(const std::string &name) { return load_pem(name, PEM_read_X509); }
    static X509_CRL *load_crl(const std::string &name) { return load_pem(name, PEM_read_X509_CRL); }
    static std::string thumb(X509 *cert) {
        char *digest = nullptr;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and so can't be used in
        // a function returning a string. On failure the text is empty and free accepts the null.
        EXPECT_EQ(create_thumbprint(cert, &digest), 1);
        std::string out = digest ? digest : "";
        std::free(digest);
        return out;
    }
    static std::string *dir_;
    static bool ok_;
};
std::string *ThumbprintTest::dir_ = nullptr;
bool ThumbprintTest::ok_ = false;

TEST_F(ThumbprintTest, CertificateMatchesOpensslFingerprint) {
    ASSERT_TRUE(ok_);
    X509 *cert = load_cert("ca.pem");
    X509 *other = load_cert("other.pem");
    ASSERT_TRUE(cert && other);
    std::string expected = fingerprint_of(sh("openssl x509 -in " + *dir_ + "/ca.pem -noout -fingerprint -sha1"));
    // A SHA-1 digest is 20 bytes, so 40 hex digits. This also stops the test when the openssl
    // command failed and gave empty text.
    ASSERT_EQ(expected.size(), 40u);
    std::string got = thumb(cert);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
    EXPECT_EQ(thumb(cert), got);  // stable
    EXPECT_NE(thumb(other), got);
    X509_free(cert);
    X509_free(other);
}

TEST_F(ThumbprintTest, CrlMatchesOpensslFingerprint) {
    ASSERT_TRUE(ok_);
    X509_CRL *crl = load_crl("ca.crl");
    X509 *cert = load_cert("ca.pem");
    ASSERT_TRUE(crl && cert);
    std::string expected = fingerprint_of(sh("openssl crl -in " + *dir_ + "/ca.crl -noout -fingerprint -sha1"));
    ASSERT_EQ(expected.size(), 40u);
    char *digest = nullptr;
    ASSERT_EQ(create_thumbprint_crl(crl, &digest), 1);
    ASSERT_NE(digest, nullptr);
    EXPECT_EQ(std::string(digest), expected);
    EXPECT_NE(std::string(digest), thumb(cert));  // the CA and its CRL differ
    std::free(digest);
    X509_CRL_free(crl);
    X509_free(cert);
}

TEST_F(ThumbprintTest, FailureGivesNullText) {
    // Starts from a non-null marker, so a null afterwards proves the call wrote the output itself.
    // It is set again before the second call for the same reason.
    char *digest = reinterpret_cast<char *>(1);
    EXPECT_EQ(create_thumbprint(nullptr, &digest), 0);
    EXPECT_EQ(digest, nullptr);
    digest = reinterpret_cast<char *>(1);
    EXPECT_EQ(create_thumbprint_crl(nullptr, &digest), 0);
    EXPECT_EQ(digest, nullptr);
}

TEST(FileExistTest, ReadableFilesOnly) {
    Root root;
    std::string file = root + "/file";
    EXPECT_FALSE(is_file_exist(nullptr));
    EXPECT_FALSE(is_file_exist(file.c_str()));
    spit(file, "x");
    EXPECT_TRUE(is_file_exist(file.c_str()));
    EXPECT_TRUE(is_file_exist((root + "/etc").c_str()));  // a folder opens for reading too
    chmod(file.c_str(), 0);
    if (geteuid() != 0) {  // root reads anything
        EXPECT_FALSE(is_file_exist(file.c_str()));
    }
}

// vasa_spawn runs the program with `name` as argument zero and the arguments after it.
class SpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        vp_set_path_root(root_.dir);
        vp_set_interval_ms(VP_IV_SPAWN_DELAY, 0);
    }
    // Runs before root_ is destroyed, so the path root stops naming the scratch folder before that
    // folder is removed.
    void TearDown() override {
        vp_reset_intervals();
        vp_set_path_root("");
    }
    static int wait_for(pid_t pid) {
        int status = 0;
        // -1000 lies outside the 0 to 255 range of exit statuses, so a failed wait or a death by
        // signal can't be mistaken for one.
        if (waitpid(pid, &status, 0) != pid) return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    Root root_;
};

TEST_F(SpawnTest, RunsProgramWithItsArguments) {
    std::string out = root_ + "/cmdline";
    // The shell expands $$ to its own process id, so it copies out the argument list it was
    // started with. The count covers only the arguments after the name.
    pid_t pid = vasa_spawn("sh", "spawned-name", 2, "-c", ("cat /proc/$$/cmdline > " + out).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 0);
    // Entries in /proc cmdline each end with a NUL, the last included. The NULs are added as
    // characters because a string literal would be cut at the first one.
    std::string expected = std::string("spawned-name") + '\0' + "-c" + '\0' + "cat /proc/$$/cmdline > " + out + '\0';
    EXPECT_EQ(slurp(out), expected);

    // Six arguments are the most it passes on.
    pid = vasa_spawn("sh", "six", 6, "-c", ("printf '%s ' \"$@\" > " + out).c_str(), "zero", "a", "b", "c");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 0);
    // With -c, the shell takes the argument after the script as $0, so "zero" is absent from "$@".
    // printf repeats its format for each of the other three, which leaves the trailing space.
    EXPECT_EQ(slurp(out), "a b c ");
}

TEST_F(SpawnTest, TooManyArgumentsFailWithoutRunning) {
    std::string out = root_ + "/ran";
    pid_t pid = vasa_spawn("sh", "sh", 7, "-c", ("touch " + out).c_str(), "1", "2", "3", "4", "5");
    EXPECT_EQ(pid, -1);
    // waitpid gives -1 only when there is no child at all; one still running would give 0. This
    // relies on earlier tests having reaped theirs.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child was made
    EXPECT_FALSE(exists(out));
}

TEST_F(SpawnTest, NoArgumentsAndExecFailure) {
    pid_t pid = vasa_spawn("true", "true", 0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 0);
    // A negative count acts as no arguments. Status 1 shows that the program really ran.
    pid = vasa_spawn("false", "false", -3);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 1);
    pid = vasa_spawn("/nonexistent/program", "x", 0);
    // The process exists before the exec is tried, so a missing program still yields a valid pid
    // and shows up only in the exit status.
    ASSERT_GT(pid, 0);
    EXPECT_NE(wait_for(pid), 0);
}

}  // namespace

namespace {

// The address "localhost" resolves to with the family `family`, or "" when it does not resolve.
std::string localhost_as(int family) {
    struct addrinfo hints = {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    // The mixed case checks that the name is matched without regard to case.
    if (vp_getaddrinfo("LocalHost", "443", &hints, &found) != 0 || !found) return "";
    char text[INET6_ADDRSTRLEN] = "";
    // The family comes from the result, not the request, because AF_UNSPEC leaves the choice to
    // the lookup. Only the first entry of the list is read.
    const void *addr = found->ai_family == AF_INET6
                           ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(found->ai_addr)->sin6_addr)
                           : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr);
    inet_ntop(found->ai_family, addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

}  // namespace

// A minimal machine has no hosts file: "localhost" must still be the loopback address there.
TEST(VpGetaddrinfo, LocalhostIsTheLoopbackAddressWithoutAHostsFile) {
    // The mounts are changed in a child so that the test process keeps its own view of the file
    // system.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Order matters: the new namespace comes first, then its mounts are made private so that
        // nothing spreads back to the host, and only then does /dev/null cover the hosts file,
        // which then reads as empty.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/dev/null", "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        // One bit for each failed family, so the status tells which: 6 means IPv4 and IPv6 failed
        // but the open request worked. The highest sum is 7, well clear of the 77 that means skip.
        int bad = 0;
        if (localhost_as(AF_UNSPEC) != "127.0.0.1") bad |= 1;
        if (localhost_as(AF_INET) != "127.0.0.1") bad |= 2;
        if (localhost_as(AF_INET6) != "::1") bad |= 4;
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Skipping returns from the test, so the lookups below don't run either.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed families (1 any, 2 IPv4, 4 IPv6)";
    // Other names are looked up as before.
    struct addrinfo hints = {};
    // Numeric-only lookup keeps the check off the network: an address parses, and a name fails
    // without any DNS query.
    hints.ai_flags = AI_NUMERICHOST;
    struct addrinfo *found = nullptr;
    ASSERT_EQ(vp_getaddrinfo("10.1.2.3", nullptr, &hints, &found), 0);
    freeaddrinfo(found);
    EXPECT_NE(vp_getaddrinfo("not-an-address", nullptr, &hints, &found), 0);
}
