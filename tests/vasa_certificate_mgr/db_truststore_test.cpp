// The PEM stores: replacement by subject and issuer, file bytes, unread blocks, failed writes, and
// listings that stay valid while other threads delete.
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "cert_fixture.h"
#include "vasa_certificate.h"
#include "vasa_db_truststore.h"
#include "vasa_pem.h"
#include "vasa_store_file.h"

using namespace vptest;

namespace {

// Installed through vasa_set_store_write_hook, its false makes the file write fail, so a store's
// change must be undone or never made.
bool crash(const std::string &) { return false; }

// The tests give kit-made certificates to a store, then compare its answers by thumbprint and its
// file, byte for byte, with what file_of builds from the same entries.
class TruststoreTest : public CertTest {
protected:
    // A certificate file's object and thumbprint.
    struct Made {
        std::string file, hash;
        // Parses the file anew at each call, so one Made can go to a store several times without
        // one object getting two owners.
        X509 *take() const { return vasa_pem_to_x509(pem(file)); }
        X509_CRL *takeCrl() const { return vasa_pem_to_crl(pem(file)); }
    };
    Made cert(const std::string &name, const std::string &subj) {
        std::string f = kit->selfSigned(name, subj);
        return {f, cert_sha1(f)};
    }
    // `ca` names a certificate made earlier with selfSigned; different `hours` give two lists of
    // one issuer different bytes and thumbprints.
    Made crl(const std::string &name, const std::string &ca, int hours) {
        std::string f = kit->crl(name, ca, hours);
        return {f, crl_sha1(f)};
    }
    // The file a store must hold for these entries: their PEM blocks in thumbprint order.
    static std::string file_of(std::vector<Made> entries) {
        // Works on a copy, so the caller may name the entries in whatever order: file_of({renewed,
        // other}) equals file_of({other, renewed}).
        std::sort(entries.begin(), entries.end(), [](const Made &a, const Made &b) { return a.hash < b.hash; });
        std::string out;
        for (const Made &m : entries) out += pem(m.file);
        return out;
    }
    // The new instance has nothing but the file to load from, which is how a test checks what was
    // really stored. Pointers from an earlier call must not be used afterwards.
    VasaDBCATruststore *freshCA() {
        VasaDBCATruststore::destroyInstance();
        return VasaDBCATruststore::getInstance();
    }
};

TEST_F(TruststoreTest, RenewedCAReplacesTheOneWithItsSubject) {
    Made old = cert("old", "/O=Acme/CN=Acme Root"), renewed = cert("renewed", "/O=Acme/CN=Acme Root"),
         other = cert("other", "/O=Acme/CN=Acme Issuing");
    // With equal thumbprints the two checks below, old gone and renewed present, would contradict
    // each other.
    ASSERT_NE(old.hash, renewed.hash);
    auto *store = freshCA();
    ASSERT_TRUE(store->setCA(old.hash.c_str(), old.take()));
    ASSERT_TRUE(store->setCA(other.hash.c_str(), other.take()));
    ASSERT_TRUE(store->setCA(renewed.hash.c_str(), renewed.take()));
    EXPECT_FALSE(store->checkCA(old.hash.c_str()));
    EXPECT_TRUE(store->checkCA(renewed.hash.c_str()));
    EXPECT_TRUE(store->checkCA(other.hash.c_str()));
    EXPECT_EQ(slurp(ssl("CA_root_truststore.pem")), file_of({renewed, other}));

    // The same certificate under its thumbprint again: still one entry.
    ASSERT_TRUE(store->setCA(other.hash.c_str(), other.take()));
    std::vector<X509Ptr> all;
    // Reads back through a new instance, so the two entries come from the file and not from
    // memory; they are also listed in thumbprint order.
    ASSERT_TRUE(freshCA()->getCA(all));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(VasaCertificate().x509_to_string(all[0].get()) + VasaCertificate().x509_to_string(all[1].get()),
              file_of({renewed, other}));
}

TEST_F(TruststoreTest, NewCrlReplacesItsIssuersOlderOne) {
    kit->selfSigned("ca1", "/CN=Issuer One");
    kit->selfSigned("ca2", "/CN=Issuer Two");
    Made older = crl("older", "ca1", 5), newer = crl("newer", "ca1", 7), second = crl("second", "ca2", 5);
    ASSERT_NE(older.hash, newer.hash);
    auto *store = VasaDBCACrl::getInstance();
    ASSERT_TRUE(store->setCRL(older.hash.c_str(), older.takeCrl()));
    ASSERT_TRUE(store->setCRL(second.hash.c_str(), second.takeCrl()));
    ASSERT_TRUE(store->setCRL(newer.hash.c_str(), newer.takeCrl()));
    EXPECT_FALSE(store->checkCRL(older.hash.c_str()));
    EXPECT_EQ(slurp(ssl("CA.crl")), file_of({newer, second}));

    // Deletion is in memory only; the file follows at the next setCRL.
    ASSERT_TRUE(store->deleteCRL(newer.hash.c_str()));
    EXPECT_FALSE(store->checkCRL(newer.hash.c_str()));
    EXPECT_EQ(slurp(ssl("CA.crl")), file_of({newer, second}));
    // Memory holds only `second` by now, so this adds `older` and writes both; the deleted `newer`
    // leaves the file only here.
    ASSERT_TRUE(store->setCRL(older.hash.c_str(), older.takeCrl()));
    EXPECT_EQ(slurp(ssl("CA.crl")), file_of({older, second}));
    // Without a thumbprint the call drops every list from memory, and again the file keeps its
    // last written state.
    ASSERT_TRUE(store->deleteCRL());
    std::vector<X509CrlPtr> left;
    store->getCRL(left);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(slurp(ssl("CA.crl")), file_of({older, second}));
}

TEST_F(TruststoreTest, ClientCertificatesWithOneSubjectStaySideBySide) {
    Made a = cert("a", "/CN=vcenter.example"), b = cert("b", "/CN=vcenter.example");
    auto *store = VasaDBClientTruststore::getInstance();
    ASSERT_TRUE(store->setClient(a.hash.c_str(), a.take()));
    ASSERT_TRUE(store->setClient(b.hash.c_str(), b.take()));
    // Unlike the CA store, this one tells entries apart by thumbprint alone: the same subject adds
    // an entry, the same thumbprint does not.
    ASSERT_TRUE(store->setClient(b.hash.c_str(), b.take()));
    EXPECT_TRUE(store->checkCA(a.hash.c_str()));
    EXPECT_TRUE(store->checkCA(b.hash.c_str()));
    EXPECT_EQ(slurp(ssl("client_truststore.pem")), file_of({a, b}));
    // Here a deletion reaches the file at once, unlike deleteCRL.
    ASSERT_TRUE(store->deleteClient(a.hash.c_str()));
    EXPECT_EQ(slurp(ssl("client_truststore.pem")), file_of({b}));
    X509Ptr got = store->getClient(b.hash);
    ASSERT_TRUE(got);
    EXPECT_EQ(VasaCertificate().x509_to_string(got.get()), pem(b.file));
    EXPECT_FALSE(store->getClient(a.hash));
    EXPECT_FALSE(store->getClient(""));
}

TEST_F(TruststoreTest, DuplicateInTheFileLoadsOnceAndEmptyStoreWritesAnEmptyFile) {
    Made a = cert("a", "/CN=Dup A"), b = cert("b", "/CN=Dup B");
    // Three blocks but two thumbprints, and not in the order a store writes.
    spit(ssl("CA_root_truststore.pem"), pem(b.file) + pem(a.file) + pem(b.file));
    auto *store = freshCA();
    std::vector<X509Ptr> all;
    store->getCA(all);
    EXPECT_EQ(all.size(), 2u);
    // No entry has this thumbprint, yet the call succeeds and rewrites the file: b, a, b becomes a
    // and b once each, sorted.
    ASSERT_TRUE(store->deleteCA("0000000000000000000000000000000000000000"));
    EXPECT_EQ(slurp(ssl("CA_root_truststore.pem")), file_of({a, b}));
    ASSERT_TRUE(store->deleteCA(a.hash.c_str()));
    ASSERT_TRUE(store->deleteCA(b.hash.c_str()));
    // Deleting the last entry leaves a file of zero length rather than removing it, so existence
    // is checked apart from the bytes.
    EXPECT_TRUE(exists(ssl("CA_root_truststore.pem")));
    EXPECT_EQ(slurp(ssl("CA_root_truststore.pem")), "");
}

TEST_F(TruststoreTest, UnreadableBlockRefusesEveryChangeAndKeepsEveryByte) {
    Made a = cert("a", "/CN=Kept A"), b = cert("b", "/CN=Kept B"), c = cert("c", "/CN=New C");
    sh("openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out '" + kit->dir + "/k.pem'");
    const std::string broken = "-----BEGIN CERTIFICATE-----\nTm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n";
    std::string cut = pem(b.file);
    // Half the text keeps the BEGIN line but loses the END line.
    cut = cut.substr(0, cut.size() / 2);
    struct Case {
        const char *what;
        std::string bytes;
        // Whether b is found after loading. Loading ends at a certificate block it can't parse, so
        // b behind it is missing; a private key is passed over and b is still read.
        bool bLoaded;
    };
    const Case cases[] = {
        {"a block that does not parse", pem(a.file) + broken + pem(b.file), false},
        {"a cut last block", pem(a.file) + cut, false},
        {"a block of another kind", pem(a.file) + pem(kit->dir + "/k.pem") + pem(b.file), true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        spit(ssl("CA_root_truststore.pem"), k.bytes);
        auto *store = freshCA();
        EXPECT_TRUE(store->checkCA(a.hash.c_str()));
        EXPECT_EQ(store->checkCA(b.hash.c_str()), k.bLoaded);
        // A rewrite holds only what was loaded, so it would drop the unread block for good. That
        // is why even the third case, with both certificates loaded, refuses changes.
        EXPECT_FALSE(store->setCA(c.hash.c_str(), c.take()));
        EXPECT_FALSE(store->deleteCA(a.hash.c_str()));
        EXPECT_TRUE(store->checkCA(a.hash.c_str()));
        EXPECT_FALSE(store->checkCA(c.hash.c_str()));
        EXPECT_EQ(slurp(ssl("CA_root_truststore.pem")), k.bytes);
    }
    // Text outside the blocks is no block: such a file loads whole and may be rewritten.
    spit(ssl("CA_root_truststore.pem"), "subject=CN = Kept A\n" + pem(a.file));
    EXPECT_TRUE(freshCA()->setCA(c.hash.c_str(), c.take()));
    // The text line before the block is not carried over by the rewrite.
    EXPECT_EQ(slurp(ssl("CA_root_truststore.pem")), file_of({a, c}));
}

TEST_F(TruststoreTest, FailedWriteLeavesTheStoreAsItWas) {
    Made old = cert("old", "/CN=Same"), renewed = cert("renewed", "/CN=Same");
    auto *store = freshCA();
    ASSERT_TRUE(store->setCA(old.hash.c_str(), old.take()));
    const std::string bytes = slurp(ssl("CA_root_truststore.pem"));
    // Only EXPECT is used until the hook is cleared: a failing ASSERT would return from the test
    // with the hook still set.
    vasa_set_store_write_hook(crash);
    EXPECT_FALSE(store->setCA(renewed.hash.c_str(), renewed.take()));
    EXPECT_FALSE(store->deleteCA(old.hash.c_str()));
    vasa_set_store_write_hook(nullptr);
    EXPECT_TRUE(store->checkCA(old.hash.c_str()));  // not removed by the replacement that failed
    EXPECT_FALSE(store->checkCA(renewed.hash.c_str()));
    EXPECT_EQ(slurp(ssl("CA_root_truststore.pem")), bytes);

    // A call without thumbprint or object takes nothing.
    X509 *mine = old.take();
    EXPECT_FALSE(store->setCA(nullptr, mine));
    EXPECT_FALSE(store->setCA("", mine));
    EXPECT_FALSE(store->setCA(old.hash.c_str(), nullptr));
    X509_free(mine);
    EXPECT_FALSE(store->deleteCA(nullptr));
    EXPECT_FALSE(store->checkCA(nullptr));
    EXPECT_FALSE(store->getCA(""));
}

TEST_F(TruststoreTest, ListingsStayValidWhileOthersDelete) {
    std::vector<Made> made;
    std::vector<X509Ptr> originals;
    auto *store = freshCA();
    for (int i = 0; i < 16; ++i) {
        made.push_back(cert("c" + std::to_string(i), "/CN=Concurrent " + std::to_string(i)));
        originals.emplace_back(made.back().take());
        // The store gets a copy of its own, because the deleters below need the originals again to
        // put entries back.
        ASSERT_TRUE(store->setCA(made.back().hash.c_str(), X509_dup(originals.back().get())));
    }
    std::atomic<bool> stop{false};
    std::atomic<long> seen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value since the loop changes it; the rest is shared by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            while (!stop.load()) {
                std::vector<X509Ptr> all;
                store->getCA(all);
                for (X509Ptr &x : all) {
                    unsigned char *der = nullptr;
                    // Encoding walks through the whole certificate, so an object freed by a
                    // deleter while still listed would be touched here.
                    int len = i2d_X509(x.get(), &der);
                    OPENSSL_free(der);
                    if (len > 0) seen.fetch_add(1);
                }
                // The result is null when a deleter has just removed the entry and not yet put it
                // back; that is no failure.
                X509Ptr one = store->getCA(made[t].hash);
                if (one) seen.fetch_add(X509_NAME_entry_count(X509_get_subject_name(one.get())) > 0);
            }
        });
    }
    std::vector<std::thread> deleters;
    // Deleter 0 works on the even indexes and deleter 1 on the odd ones, so the two never handle
    // the same entry.
    for (int d = 0; d < 2; ++d) {
        deleters.emplace_back([&, d] {
            for (int round = 0; round < 21; ++round)
                for (size_t i = d; i < made.size(); i += 2) {
                    EXPECT_TRUE(store->deleteCA(made[i].hash.c_str()));
                    // Rounds 0 and 1 put the entry back, round 2 does not, and so on. The last
                    // round is 20, and 20 % 3 is 2, so the store ends empty. Round 3 then deletes
                    // entries already gone, which must succeed too.
                    if (round % 3 != 2) {
                        EXPECT_TRUE(store->setCA(made[i].hash.c_str(), X509_dup(originals[i].get())));
                    }
                }
        });
    }
    // The deleters finish first while the readers still run; only then are the readers told to
    // stop, or they could miss the overlap under test.
    for (auto &t : deleters) t.join();
    stop = true;
    for (auto &t : threads) t.join();
    // Shows that the readers did get certificates and did not just loop over empty listings.
    EXPECT_GT(seen.load(), 0);
    std::vector<X509Ptr> all;
    store->getCA(all);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(slurp(ssl("CA_root_truststore.pem")), "");
}

}  // namespace
