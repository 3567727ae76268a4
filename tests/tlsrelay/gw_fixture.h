// The fixture of the gateway tests: certificates in place under a scratch root, a recording
// engine, and the gateway, started by the test (start) or by SetUp of a derived fixture.
#ifndef GW_FIXTURE_H
#define GW_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "gw_support.h"

namespace gwtest {

// A sanitizer keeps freed memory in quarantine or shadow, in the gateway built with it too:
// resident memory is a measure of the gateway's own only without one.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
const bool kMemoryMeasurable = false;
#else
const bool kMemoryMeasurable = true;
#endif

class GwTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Certs::get().ok) << "openssl could not make the certificates";
        root.install_default_certs();
        opts.engine_port = engine.port();
    }
    void TearDown() override {
        // What the gateway logged, for a test that failed.
        if (HasFailure() && gw) std::printf("gateway output:\n%s\n", gw->output().c_str());
    }
    // Starts the fixture's gateway with `o`; a test checks gw->port() before using it.
    void start(const Gateway::Options &o) { gw = std::make_unique<Gateway>(root, o); }
    void start() { start(opts); }

    GwRoot root;
    RecordingEngine engine;
    Gateway::Options opts;
    std::unique_ptr<Gateway> gw;
};

// The fixture with the gateway started in SetUp, with the default options.
class GwStartedTest : public GwTest {
protected:
    void SetUp() override {
        GwTest::SetUp();
        if (HasFatalFailure()) return;
        start();
        ASSERT_GT(gw->port(), 0) << gw->output();
    }
};

// A TCP connection to `port` on the loopback address with 20-second read and write limits, from
// the loopback address `source` when given (e.g. "127.0.0.2"); -1.
int raw_connect(int port, const char *source = nullptr);
// One POST through a new TLS client with `cert` (CA1's client when none); true on a 200 answer.
bool served(int port, const ScratchCert *cert = nullptr);

}  // namespace gwtest

#endif
