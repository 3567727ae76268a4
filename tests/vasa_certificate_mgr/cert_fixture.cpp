#include "cert_fixture.h"

#include <array>
#include <cstdio>
#include <filesystem>

#include "vasa_config.h"
#include "vasa_db_map.h"
#include "vasa_db_truststore.h"
#include "vasa_paths.h"
#include "vasa_provider_certificate.h"
#include "vasa_store_file.h"

namespace vptest {

bool sh(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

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
    spit(dir + "/openssl.cnf",
         "[ca]\ndefault_ca = d\n"
         "[d]\ndatabase = " + dir + "/index.txt\nnew_certs_dir = " + dir + "\nserial = " + dir +
             "/serial\ndefault_md = sha256\npolicy = p\nunique_subject = no\n"
         "[p]\ncommonName = supplied\n"
         "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n");
}

std::string OpensslKit::selfSigned(const std::string &name, const std::string &subj, const std::string &extra) {
    std::string out = dir + "/" + name + ".pem";
    bool ok = sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -config '" +
                 dir + "/openssl.cnf' -subj '" + subj + "' -keyout '" + dir + "/" + name + ".key' -out '" + out +
                 "' " + extra);
    EXPECT_TRUE(ok) << "openssl req for " << name;
    return out;
}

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

std::string pem(const std::string &path) { return slurp(path); }

namespace {
std::string digest(const std::string &tool, const std::string &path) {
    std::string out = sh_out("openssl " + tool + " -in '" + path + "' -outform DER | sha1sum");
    return out.substr(0, 40);
}
}  // namespace

std::string cert_sha1(const std::string &path) { return digest("x509", path); }
std::string crl_sha1(const std::string &path) { return digest("crl", path); }

mode_t mode_of(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
    return st.st_mode & 07777;
}

void destroy_stores() {
    VasaDBCA2User::destroyInstance();
    VasaDBClient2User::destroyInstance();
    VasaDBUser2PW::destroyInstance();
    VasaDBClient2PW::destroyInstance();
    VasaDBCATruststore::destroyInstance();
    VasaDBCACrl::destroyInstance();
    VasaDBClientTruststore::destroyInstance();
    VasaProviderCertificate::destroyInstance();
}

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
    vasa_set_store_write_hook(nullptr);
    VasaConfig::destroyInstance();
    vp_set_path_root("");
    root.reset();
}

}  // namespace vptest
