// The fixture of the command client's integration tests: a simulated array (SimHarness) started
// for each test on `seed`, with an empty pool and an empty layout cache, and what tests ask of
// it: the commands it received, scripted answers, a pool settled on it.
#ifndef SIM_ARRAY_TEST_H
#define SIM_ARRAY_TEST_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "sim_harness.h"
#include "vasa_timing.h"

// A user of the simulated array.
inline Credential cred(const std::string &user = "u1", const std::string &password = "pw1") {
    Credential c;
    c.username = user;
    c.password = password;
    return c;
}

class SimArrayTest : public ::testing::Test {
protected:
    // `read_timeout_secs`: the client's "ssl.read.timeout.secs"; `log_level`, when not -1, the
    // level the test runs at.
    explicit SimArrayTest(std::string seed, int read_timeout_secs = 5, int log_level = -1)
        : seed_(std::move(seed)), read_timeout_secs_(read_timeout_secs), log_level_(log_level) {}

    void SetUp() override {
        if (log_level_ >= 0) vp_log_level = log_level_;
        Qortcl::restartPool();
        Parser::clearQorInterface();
        std::string error;
        ASSERT_TRUE(h.start(seed_, error, read_timeout_secs_)) << error;
    }
    void TearDown() override {
        Qortcl::releaseAll();
        Parser::clearQorInterface();
        vp_reset_intervals();
    }

    // Runs `cmd` (and fetches the layout of `iface`, when given) so that the pool stands on this
    // array, then empties the layout cache (unless `keep_layouts`) and the array's log.
    void settle(const Credential &c, const std::string &cmd, const std::string &iface = "",
                bool keep_layouts = false) {
        std::string reply, error;
        ASSERT_EQ(qortcl_execute(c, cmd, reply), QORTCL_SUCCESS) << cmd;
        if (!iface.empty()) {
            ASSERT_EQ(qortcl_getInterface(c, iface, error), QORTCL_SUCCESS) << error;
        }
        if (!keep_layouts) Parser::resetQorInterface();
        h.sim.clearLog();
    }

    // Commands the array received, logins left out.
    std::vector<std::string> commands() const { return h.commands(); }
    // The last command (not a login) the array received; "" when none since clearLog.
    std::string lastCommand() const {
        std::vector<SimLogEntry> log = h.sim.log();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (!it->login) return it->text;
        return std::string();
    }
    // The next `count` commands containing `match` are answered with `reply`, whatever the model says.
    void answer(const std::string &match, const std::string &reply, int count = 1) {
        h.answer(match, reply, count);
    }

    // Waits, with no time bound of its own, until `cond` holds: ordering and wake-ups are
    // checked on state, never on how long they took.
    template <class Cond>
    static void waitFor(Cond cond) {
        while (!cond()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    SimHarness h;

private:
    std::string seed_;
    int read_timeout_secs_;
    int log_level_;
};

#endif
