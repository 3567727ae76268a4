/*
 * Gives the certificate tests their surroundings: openssl run through the shell makes keys,
 * certificates, requests and CRLs in a kit directory, a polling thread answers command files in
 * place of the gateway, and fixtures move the program onto a scratch root. The kit's methods pass
 * work on through file names, so a CA's key and certificate must exist before it signs a request
 * or a CRL. Stores and configuration are process-wide singletons, which is why the fixtures drop
 * them both before and after a test.
 */
#include "cert_fixture.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "vasa_certificate_manager.h"
#include "vasa_config.h"
#include "vasa_db_map.h"
#include "vasa_db_truststore.h"
#include "vasa_gw_command.h"
#include "vasa_paths.h"
#include "vasa_modes.h"
#include "vasa_provider_certificate.h"
#include "vasa_store_file.h"
#include "vasa_timing.h"

namespace vptest {

bool sh(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The added redirection binds to the last command of a pipeline only. A non-zero exit status
// discards whatever was printed and gives an empty string.
std::string sh_out(const std::string &cmd) {
    std::FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return "";
    std::string out;
    std::array<char, 4096> buf;
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    return pclose(p) == 0 ? out : "";
}

OpensslKit::OpensslKit(const std::string &d) : dir(d) {
    std::filesystem::create_directories(dir);
    spit(dir + "/index.txt", "");
    spit(dir + "/serial", "1000\n");
    // One index and one serial file serve every CA of the kit. unique_subject = no lets openssl ca
    // issue a second certificate for a subject already in the index, and -subj on the command line
    // takes the place of CN = unused.
    spit(dir + "/openssl.cnf",
         "[ca]\ndefault_ca = d\n"
         "[d]\ndatabase = " + dir + "/index.txt\nnew_certs_dir = " + dir + "\nserial = " + dir +
             "/serial\ndefault_md = sha256\npolicy = p\nunique_subject = no\n"
         "[p]\ncommonName = supplied\n"
         "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n");
}

// The name fixes both output files, so using it again replaces the key as well as the certificate.
// extra goes unquoted at the end of the command and can hold several options, while subj sits in
// single quotes and cannot contain one.
std::string OpensslKit::selfSigned(const std::string &name, const std::string &subj, const std::string &extra) {
    std::string out = dir + "/" + name + ".pem";
    bool ok = sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -config '" +
                 dir + "/openssl.cnf' -subj '" + subj + "' -keyout '" + dir + "/" + name + ".key' -out '" + out +
                 "' " + extra);
    // A failure is recorded without stopping the test, so the path comes back even when no file
    // was made.
    EXPECT_TRUE(ok) << "openssl req for " << name;
    return out;
}

// Takes two steps, a request and then a self-signing by openssl ca, because that command accepts
// explicit start and end dates. They can lie in the past, which gives an expired certificate.
std::string OpensslKit::dated(const std::string &name, const std::string &subj, const std::string &start,
                              const std::string &end) {
    std::string base = dir + "/" + name;
    bool ok = sh("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -config '" + dir +
                 "/openssl.cnf' -subj '" + subj + "' -keyout '" + base + ".key' -out '" + base + ".csr'") &&
              sh("openssl ca -batch -notext -selfsign -config '" + dir + "/openssl.cnf' -keyfile '" + base +
                 ".key' -in '" + base + ".csr' -startdate " + start + " -enddate " + end + " -out '" + base +
                 ".pem'");
    EXPECT_TRUE(ok) << "openssl ca for " << name;
    return base + ".pem";
}

std::string OpensslKit::crl(const std::string &name, const std::string &ca, int hours) {
    std::string out = dir + "/" + name + ".pem";
    bool ok = sh("openssl ca -gencrl -config '" + dir + "/openssl.cnf' -keyfile '" + dir + "/" + ca +
                 ".key' -cert '" + dir + "/" + ca + ".pem' -crlhours " + std::to_string(hours) + " -out '" + out +
                 "'");
    EXPECT_TRUE(ok) << "openssl ca -gencrl for " << name;
    return out;
}

std::string OpensslKit::request(const std::string &name, const std::string &subj) {
    std::string base = dir + "/" + name;
    bool ok = sh("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -config '" + dir +
                 "/openssl.cnf' -subj '" + subj + "' -keyout '" + base + ".key' -out '" + base + ".csr'");
    EXPECT_TRUE(ok) << "openssl req for " << name;
    return base + ".csr";
}

std::string OpensslKit::signRequest(const std::string &name, const std::string &csr, const std::string &ca,
                                    const std::string &start, const std::string &end) {
    std::string out = dir + "/" + name + ".pem";
    // An empty start means one day from now, and end is then ignored.
    std::string dates = start.empty() ? std::string(" -days 1") : " -startdate " + start + " -enddate " + end;
    bool ok = sh("openssl ca -batch -notext -config '" + dir + "/openssl.cnf' -cert '" + dir + "/" + ca +
                 ".pem' -keyfile '" + dir + "/" + ca + ".key' -in '" + csr + "'" + dates + " -out '" + out + "'");
    EXPECT_TRUE(ok) << "openssl ca for " << name;
    return out;
}

std::string pem(const std::string &path) { return slurp(path); }

// Members are initialised in the order of their declaration, so m_Thread must stay declared after
// everything run() uses.
GatewayStandIn::GatewayStandIn(const std::string &file, int delay_ms, Outcome outcome)
    : m_File(file), m_Delay(delay_ms), m_Outcome(std::move(outcome)), m_Thread([this] { run(); }) {}

GatewayStandIn::~GatewayStandIn() {
    m_Stop = true;
    m_Thread.join();
}

std::vector<std::string> GatewayStandIn::words() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Words;
}

void GatewayStandIn::run() {
    // Empty while no file is held back, so a word is recorded once however many passes read the
    // same file. A pass that finds the file gone clears it, and the next file counts as new.
    std::string seen;  // the word of the file being held back
    auto since = std::chrono::steady_clock::now();
    while (!m_Stop) {
        int fd = open(m_File.c_str(), O_RDONLY);
        if (fd < 0) {
            seen.clear();
            std::this_thread::yield();
            continue;
        }
        struct flock lk = {};
        lk.l_type = F_RDLCK;
        lk.l_whence = SEEK_SET;
        struct stat st;
        // F_SETLK does not wait: while another process holds a write lock the call fails and the
        // loop tries again.
        if (fcntl(fd, F_SETLK, &lk) != 0 || fstat(fd, &st) != 0) {
            close(fd);
            continue;
        }
        if (st.st_size <= 0) {
            ++m_Empty;
            close(fd);
            continue;
        }
        std::string word(static_cast<size_t>(st.st_size), '\0');
        ssize_t n = read(fd, &word[0], word.size());
        word.resize(n > 0 ? static_cast<size_t>(n) : 0);
        close(fd);
        if (seen.empty()) {
            seen = word;
            since = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Words.push_back(word);
        }
        // A negative delay leaves the file unanswered for good, though its word is recorded. With
        // a delay of 50, a file first read at 0 ms is answered on the first pass at 50 ms or
        // later.
        if (m_Delay < 0 ||
            std::chrono::steady_clock::now() - since < std::chrono::milliseconds(m_Delay))
            continue;
        const std::string line = m_Outcome ? m_Outcome(seen) : "";
        if (!line.empty()) {
            // The rename makes the outcome appear whole, and it comes before the unlink, so a
            // process waiting for the command file to vanish finds the outcome already in place.
            const std::string out = command_outcome_path(m_File);
            spit(out + ".tmp", line + "\n");
            std::rename((out + ".tmp").c_str(), out.c_str());
        }
        unlink(m_File.c_str());
        seen.clear();
    }
}


namespace {
std::string digest(const std::string &tool, const std::string &path) {
    std::string out = sh_out("openssl " + tool + " -in '" + path + "' -outform DER | sha1sum");
    // sha1sum prints 40 hex digits and then a file name, which is cut off here. Hashing the DER
    // form makes the result independent of the PEM layout.
    return out.substr(0, 40);
}
}  // namespace

std::string cert_sha1(const std::string &path) { return digest("x509", path); }
std::string crl_sha1(const std::string &path) { return digest("crl", path); }

mode_t mode_of(const std::string &path) {
    struct stat st;
    // The mask below keeps permission and special bits only, so this value for a failed stat
    // cannot equal a real mode.
    if (stat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
    return st.st_mode & 07777;
}

Vasa_HttpCookies cookies(bool authenticated, const std::string &caHash, const std::string &clientHash,
                         const std::string &sessionId) {
    Vasa_HttpCookies c;
    c.authenticated = authenticated;
    c.caHash = caHash;
    c.clientHash = clientHash;
    c.sessionId = sessionId;
    return c;
}

void destroy_stores() {
    // The owners first: each destroys the stores it took.
    VasaCertificateManager::destroyInstance();
    VasaCACertificate::destroyInstance();
    VasaClientCertificate::destroyInstance();
    VasaDBCA2User::destroyInstance();
    VasaDBClient2User::destroyInstance();
    VasaDBUser2PW::destroyInstance();
    VasaDBClient2PW::destroyInstance();
    VasaDBCATruststore::destroyInstance();
    VasaDBCACrl::destroyInstance();
    VasaDBClientTruststore::destroyInstance();
    VasaProviderCertificate::destroyInstance();
}

// The path root is set before the configuration is created again, so that it is created under the
// scratch root. Derived fixtures must call this before fetching any store, since instances
// obtained earlier are destroyed here.
void CertTest::SetUp() {
    root = std::make_unique<Root>();
    vp_set_path_root(root->dir);
    VasaConfig::destroyInstance();
    VasaConfig::getInstance();
    destroy_stores();
    kit = std::make_unique<OpensslKit>(root->dir + "/kit");
}

void CertTest::TearDown() {
    destroy_stores();
    // A fatal assertion can leave a test before it removes its own hook, and the hook would then
    // reach into the next test.
    vasa_set_store_write_hook(nullptr);
    VasaConfig::destroyInstance();
    vp_set_path_root("");
    root.reset();
}

void ManagerTest::SetUp() {
    CertTest::SetUp();
    cm = VasaCertificateManager::getInstance();
    file = cm->commandFile();
}

// These settings are global to the process and would otherwise carry over to later tests.
void ManagerTest::TearDown() {
    vp_reset_intervals();
    vp_disable_client_cert = false;
    vp_configured_user.clear();
    vp_configured_password.clear();
    CertTest::TearDown();
}

// Can be called repeatedly in one test: each call makes a new key and certificate and overwrites
// the installed one.
void ManagerTest::install_server(const std::string &cn) {
    std::filesystem::copy_file(kit->selfSigned("installed", "/CN=" + cn), ssl("server.pem"),
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace vptest
