// The trust cookies the engine receives for each kind of client, over real TLS.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "gw_fixture.h"

namespace gwtest {
namespace {

// Ties each client to its engine record by index, so a test has to run its clients one after
// another.
class GatewayTrust : public GwStartedTest {
protected:
    // The Cookie line of the request the engine received for one client's POST.
    std::string cookies_for(const ScratchCert *cert, int max_version, std::string *reply = nullptr) {
        Client::Options o;
        if (cert) {
            o.cert = cert->cert;
            o.key = cert->key;
        }
        o.max_version = max_version;
        // The record count before connecting is the index that the next engine connection will
        // get. This holds only while nothing else reaches the engine in between.
        size_t index = engine.received().size();
        Client c(gw->port(), o);
        // A failed connection comes back as text in place of cookies, so the caller's EXPECT_EQ
        // fails and prints the cause.
        if (!c.connected()) return "no connection: " + c.error();
        c.send(post("/vasa", "<x/>"));
        std::string r = c.read_response();
        if (reply) *reply = r;
        // The predicate ignores the recorded text and waits for a new record instead. If none
        // appears in time, connection(index) gives "" and the comparison fails.
        engine.wait_received([&](const std::string &) { return engine.received().size() > index; });
        return engine_cookie_line(engine.connection(index));
    }
};

TEST_F(GatewayTrust, EachClientGetsTheCookiesOfItsVerdict) {
    const Certs &c = Certs::get();
    const std::string ca1 = sha1_of_cert(c.ca1), ca2 = sha1_of_cert(c.ca2);
    // sha1_of_cert() gives "" when it gets no digest, and this stops the test before such a value
    // goes into the expected strings.
    ASSERT_EQ(40u, ca1.size());
    // The CA's hash is expected only beside a True verdict, while the client's own hash is
    // expected for every certificate shown, refused or not.
    const struct {
        const char *name;
        const ScratchCert *cert;
        std::string cookies;
    } rows[] = {
        {"no certificate", nullptr, "vpClientAuthenticated=False"},
        {"CA1 client", &c.client1,
         "vpClientAuthenticated=True;vpClientCAHash=" + ca1 + ";vpClientClientHash=" + sha1_of_cert(c.client1.cert)},
        {"CA2 client", &c.client2,
         "vpClientAuthenticated=True;vpClientCAHash=" + ca2 + ";vpClientClientHash=" + sha1_of_cert(c.client2.cert)},
        {"CA3 client (not trusted)", &c.client3,
         "vpClientAuthenticated=False;vpClientClientHash=" + sha1_of_cert(c.client3.cert)},
        {"revoked by CA1", &c.revoked, "vpClientAuthenticated=False;vpClientClientHash=" + sha1_of_cert(c.revoked.cert)},
        {"self-signed with CA1's name", &c.forged,
         "vpClientAuthenticated=False;vpClientClientHash=" + sha1_of_cert(c.forged.cert)},
    };
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        for (const auto &row : rows) {
            std::string reply;
            // std::hex prints the protocol constant as OpenSSL writes it, 303 for TLS 1.2 and 304
            // for TLS 1.3.
            EXPECT_EQ(row.cookies, cookies_for(row.cert, version, &reply)) << row.name << ", TLS " << std::hex << version;
            // A refused certificate still gets its answer: the verdict travels in the cookies and
            // does not end the connection.
            EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK")) << row.name << ": " << reply;
        }
    }
}

// The gateway with one CA's CRL alone in place of both.
class GatewayTrustOneCrl : public GatewayTrust {
protected:
    // Calls GwTest::SetUp() and bypasses GwStartedTest, because the list must be replaced before
    // the gateway starts.
    void SetUp() override {
        GwTest::SetUp();
        if (HasFatalFailure()) return;
    }
    // Overwrites the combined list that SetUp() installed. gw is null until this has run, so call
    // it before cookies_for().
    void start_with_crl(const std::string &crl) {
        spit(root.ssl("CA.crl"), slurp(crl));
        start();
        ASSERT_GT(gw->port(), 0) << gw->output();
    }
};

TEST_F(GatewayTrustOneCrl, ACrlCountsForTheClientsOfItsCaAlone) {
    const Certs &c = Certs::get();
    const std::string ca1 = sha1_of_cert(c.ca1), ca2 = sha1_of_cert(c.ca2);
    const std::string trusted2 =
        "vpClientAuthenticated=True;vpClientCAHash=" + ca2 + ";vpClientClientHash=" + sha1_of_cert(c.client2.cert);
    // CA1's list alone: CA2, without one, keeps its clients trusted; CA1's revoked client is refused.
    start_with_crl(c.crl_ca1);
    // A max_version of 0 sets no ceiling, so client and gateway settle on a version themselves.
    EXPECT_EQ(trusted2, cookies_for(&c.client2, 0));
    EXPECT_EQ("vpClientAuthenticated=True;vpClientCAHash=" + ca1 + ";vpClientClientHash=" + sha1_of_cert(c.client1.cert),
              cookies_for(&c.client1, 0));
    EXPECT_EQ("vpClientAuthenticated=False;vpClientClientHash=" + sha1_of_cert(c.revoked.cert),
              cookies_for(&c.revoked, 0));
}

TEST_F(GatewayTrustOneCrl, ACaWithoutItsCrlRevokesNothing) {
    const Certs &c = Certs::get();
    // CA2's (empty) list alone: CA1 has none, so no client of CA1 is known revoked.
    start_with_crl(c.crl_ca2);
    // The same certificate that CA1's list turns into a False verdict counts here as an ordinary
    // client of CA1.
    EXPECT_EQ("vpClientAuthenticated=True;vpClientCAHash=" + sha1_of_cert(c.ca1) +
                  ";vpClientClientHash=" + sha1_of_cert(c.revoked.cert),
              cookies_for(&c.revoked, 0));
    EXPECT_EQ("vpClientAuthenticated=True;vpClientCAHash=" + sha1_of_cert(c.ca2) +
                  ";vpClientClientHash=" + sha1_of_cert(c.client2.cert),
              cookies_for(&c.client2, 0));
}

TEST_F(GatewayTrust, ProtocolsBelowTls12AreRefused) {
    Client::Options o;
    o.max_version = TLS1_1_VERSION;
    o.min_version = TLS1_VERSION;
    Client c(gw->port(), o);
    EXPECT_FALSE(c.connected());
    // The refusal must end the connection alone, not the gateway process.
    EXPECT_TRUE(gw->alive());
}

TEST_F(GatewayTrust, ResumedSessionKeepsTheVerdictAndThumbprints) {
    const Certs &c = Certs::get();
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        Client::Options o;
        o.cert = c.client1.cert;
        o.key = c.client1.key;
        o.max_version = version;
        std::string first;
        SSL_SESSION *session = nullptr;
        {
            // The scope ends the first client before the second connects. Its session outlives it
            // through the reference taken by session().
            size_t index = engine.received().size();
            Client a(gw->port(), o);
            ASSERT_TRUE(a.connected()) << a.error();
            a.send(post("/vasa", "<x/>"));
            // Under TLS 1.3 the session ticket arrives after the handshake, so the session is
            // fetched only once a response has been read.
            a.read_response();
            session = a.session();
            engine.wait_received([&](const std::string &) { return engine.received().size() > index; });
            first = engine_cookie_line(engine.connection(index));
        }
        ASSERT_NE(nullptr, session);
        o.resume = session;
        size_t index = engine.received().size();
        Client b(gw->port(), o);
        ASSERT_TRUE(b.connected()) << b.error();
        // Without this check a full second handshake would also give equal cookies, and the test
        // would say nothing about resumption.
        EXPECT_TRUE(b.reused()) << "TLS " << std::hex << version;
        b.send(post("/vasa", "<x/>"));
        b.read_response();
        engine.wait_received([&](const std::string &) { return engine.received().size() > index; });
        EXPECT_EQ(first, engine_cookie_line(engine.connection(index)));
        // Two empty lines or two refusals would be equal as well, so the first line is also held
        // to a True verdict.
        EXPECT_EQ(0u, first.find("vpClientAuthenticated=True;vpClientCAHash="));
        // Releases the test's own reference, which session() handed over.
        SSL_SESSION_free(session);
    }
}

}  // namespace
}  // namespace gwtest
