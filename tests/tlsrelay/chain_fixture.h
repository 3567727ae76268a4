// The whole chain for zeep clients: the simulated array (in this process, so that a test can look
// at its model and move its tasks on), the engine host with the provider's library on a free port,
// and tlsrelay in front of it with CA1's certificates.
#ifndef GW_CHAIN_FIXTURE_H
#define GW_CHAIN_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gw_support.h"
#include "host_process.h"
#include "sim_harness.h"

namespace gwtest {

class WholeChain : public ::testing::Test {
protected:
    // The array seeded with `seed`, then the engine host and the gateway (run with `gateway_args`,
    // logging at `log_level`); false with the reason in a test failure.
    bool start(const std::string &seed, const std::vector<std::string> &gateway_args = {}, int log_level = 4);
    // The gateway's HTTPS endpoint for SOAP.
    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(gw->port()) + "/vasa"; }

    SimHarness h;
    std::unique_ptr<enginetest::HostProcess> host;
    std::unique_ptr<Gateway> gw;
};

}  // namespace gwtest

#endif
