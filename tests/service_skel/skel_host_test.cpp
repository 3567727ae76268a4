// The provider's library in the real engine host over real HTTP, with handlers of the test's own
// (skel_test_handlers.cpp): concurrent failing requests, the fault detail each gets, and the busy
// answer past the host's request limit.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_client.h"
#include "host_process.h"
#include "skel_fixture.h"
#include "util_fixture.h"

using namespace skeltest;

namespace {

struct FaultCase {
    const char *op;
    const char *kind;   // the detail element its handler builds
};
// Each operation here needs a handler in skel_test_handlers.cpp that builds the same kind. The
// kinds are all different, so a detail that reached the wrong request shows up; two rows sharing a
// kind could swap details unnoticed.
const FaultCase kFaultCases[] = {
    {"queryStorageLuns", "NotImplemented"},
    {"prepareToSnapshotVirtualVolume", "SnapshotTooMany"},
    {"getEvents", "LostEvent"},
    {"snapshotVirtualVolume", "Timeout"},
    {"allocatedBitmapVirtualVolume", "NotSupported"},
    {"updateVirtualVolumeMetaData", "PermissionDenied"},
    {"unregisterVASACertificate", "InvalidCertificate"},
    {"bindVirtualVolume", "TooMany"},
    {"deleteVirtualVolume", "ResourceInUse"},
    {"createVirtualVolume", "InvalidProfile"},
    {"registerVASACertificate", "InvalidLogin"},
    {"getAlarms", "LostAlarm"},
    {"setContext", "InvalidArgument"},
    {"activateProviderEx", "ActivateProviderFailed"},
    {"setStatisticsContext", "InvalidStatisticsContext"},
    {"cancelTask", "NotCancellable"},
    {"getTaskUpdate", "NotFound"},
    {"requestCSR", "InvalidSession"},
    {"cloneVirtualVolume", "OutOfResource"},
    {"queryCACertificates", "StorageFault"},
    {"copyDiffsToVirtualVolume", "IncompatibleVolume"},
    {"queryVirtualVolume", "InactiveProvider"},
};
// Also the number of requests the handlers wait for, passed on through SKEL_TEST_PARTIES. A row
// whose handler does not join that wait would make the others run into their timeout and fail the
// text check.
const int kParties = sizeof kFaultCases / sizeof kFaultCases[0];

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Gives the start of the opening tag up to its namespace, so it matches whatever the element
// contains. The prefix in front and the space behind pin the whole name: a search for TooMany does
// not hit SnapshotTooMany.
std::string detail_element(const std::string &kind) { return "<n:" + kind + " xmlns:n=\"" ADB_NS_VASA_MSG "\""; }

class SkelHost : public ::testing::Test {
protected:
    // Runs before any host is started, because the handlers read these variables inside the host
    // process. The log directory is made here since the last test reads vasa.log from it, and the
    // overwrite flag replaces the values of the test before.
    void SetUp() override {
        std::filesystem::create_directories(root + "/var/log/qor");
        setenv("VASA_ROOT", root.dir.c_str(), 1);
        setenv("SKEL_TEST_PARTIES", std::to_string(kParties).c_str(), 1);
        setenv("SKEL_TEST_STATE", state.c_str(), 1);
    }
    void start(const std::vector<std::string> &options = {}) {
        // Port 0 lets the system pick a free port; host->port() then tells which one clients must
        // use.
        host.reset(new enginetest::HostProcess(ENGINE_HOST, SKEL_TEST_SERVICE, "127.0.0.1:0", options));
        ASSERT_GT(host->port(), 0) << "host did not start";
    }
    httplib::Client client() { return host_client(host->port()); }
    // One request of `op` with `cookie`.
    httplib::Result post(httplib::Client &c, const std::string &op, int version, const std::string &cookie) {
        // The cookie is the test's channel to the handlers: they search it for "sync" or "hold"
        // and repeat it in their failure text.
        return post_operation(c, op, version, {{"Cookie", cookie}});
    }

    // The order of these members matters: state is built from root, and host, declared last, is
    // destroyed first, while the scratch root still exists.
    vptest::Root root;
    std::string state = root + "/state";
    std::unique_ptr<enginetest::HostProcess> host;
};

TEST_F(SkelHost, ConcurrentFailuresEachGetTheirOwnDeclaredFaultInBothVersions) {
    start();
    for (int round = 0; round < 2; ++round) {
        // One slot per thread, so the threads write without a lock. They only record problems, and
        // the expectations are checked after the join.
        std::vector<std::string> problems(kParties);
        std::vector<std::thread> threads;
        for (int i = 0; i < kParties; ++i) {
            threads.emplace_back([&, i] {
                const FaultCase &fc = kFaultCases[i];
                // The round flips the version: queryStorageLuns, at index 0, goes out as SOAP 1.1
                // in round 0 and as 1.2 in round 1, and its neighbour the other way round.
                const int version = (i + round) % 2 ? 12 : 11;
                const std::string tag = "tag=" + std::string(fc.op) + "-" + std::to_string(round);
                httplib::Client c = client();
                // Every request builds its fault, then waits until all have built theirs.
                auto r = post(c, fc.op, version, tag + "; sync");
                std::string &p = problems[i];
                if (!r) {
                    p = "no reply";
                    return;
                }
                if (r->status != 500) p += " status " + std::to_string(r->status);
                // The tag names operation and round, so text from another request cannot match.
                // The bracket after "sync" matters too: a handler whose wait timed out adds a note
                // there, and the match fails.
                if (!has(r->body, std::string(fc.op) + " failed for " + tag + "; sync<")) p += " wrong text";
                if (!has(r->body, detail_element(fc.kind))) p += " wrong detail";
                for (const FaultCase &other : kFaultCases)
                    if (std::string(other.kind) != fc.kind && has(r->body, detail_element(other.kind))) p += " extra detail";
                if (!has(r->body, version == 11 ? "<detail>" : "<soapenv:Detail>")) p += " not SOAP " + std::to_string(version);
                // The next request on the connection fails without a fault of its own: no detail at all.
                auto next = post(c, "queryCatalog", version, "tag=next-" + std::to_string(i));
                // The search for "etail>" covers both spellings, the lower-case detail of SOAP 1.1
                // and the prefixed Detail of 1.2. A hit would mean that a fault from the earlier
                // request had leaked into this one.
                if (!next || !has(next->body, "queryCatalog failed for tag=next-" + std::to_string(i) + "<") ||
                    has(next->body, "etail>"))
                    p += " next request: " + (next ? next->body : std::string("no reply"));
                if (!p.empty()) p = r->body + " ->" + p;
            });
        }
        for (auto &t : threads) t.join();
        for (int i = 0; i < kParties; ++i) EXPECT_EQ(problems[i], "") << kFaultCases[i].op;
    }
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(SkelHost, PastTheRequestLimitClientsAreToldTheProviderIsBusy) {
    start({"--max-requests", "2"});
    std::vector<std::thread> held;
    std::vector<int> held_status(2, 0);
    for (int i = 0; i < 2; ++i) {
        held.emplace_back([&, i] {
            httplib::Client c = client();
            auto r = post(c, "queryArrays", 11, "hold");
            held_status[i] = r && has(r->body, "queryArraysResponse") ? r->status : -1;
        });
    }
    // Each held handler appends one line before it waits, so exactly two lines prove that both
    // requests are inside and the limit of 2 is used up. Sending the next requests earlier could
    // find a free place.
    const bool both_inside = vptest::eventually([&] { return vptest::slurp(state) == "hold\nhold\n"; }, 60000);
    std::vector<std::string> busy_replies;
    if (both_inside) {
        httplib::Client c = client();
        for (int version : {11, 12}) {
            for (const char *op : {"deleteVirtualVolume", "setContext"}) {
                auto r = post(c, op, version, "tag=busy");
                busy_replies.push_back(r ? std::to_string(r->status) + " " + r->body : "no reply");
            }
        }
    }
    // Release and join come before any assertion and also when the wait failed. An ASSERT that
    // returned earlier would destroy joinable threads, which ends the whole test program.
    vptest::spit(state + ".release", "");
    for (auto &t : held) t.join();
    ASSERT_TRUE(both_inside);
    ASSERT_EQ(busy_replies.size(), 4u);
    for (size_t i = 0; i < busy_replies.size(); ++i) {
        const std::string &r = busy_replies[i];
        EXPECT_TRUE(has(r, "500 ")) << r;
        EXPECT_TRUE(has(r, "vasaService is busy: too many requests at once, try again later<")) << r;
        // The versions are the outer loop and the operations the inner one, so replies 0 and 2 are
        // deleteVirtualVolume in SOAP 1.1 and 1.2, and replies 1 and 3 are setContext.
        if (i % 2 == 0) {
            // deleteVirtualVolume declares VasaProviderBusy: that fault.
            EXPECT_TRUE(has(r, detail_element("VasaProviderBusy"))) << r;
        } else {
            // setContext declares none: its StorageFault, with the busy text.
            EXPECT_TRUE(has(r, detail_element("StorageFault"))) << r;
            EXPECT_TRUE(has(r, "<n1:parameterValue>vasaService is busy")) << r;
        }
    }
    // A slot holds 200 only if the reply also contained queryArraysResponse; otherwise it is -1 or
    // another status. The held requests must thus finish normally despite the refusals beside
    // them.
    EXPECT_EQ(held_status, std::vector<int>({200, 200}));
    // Room again: the operation runs and answers its own fault.
    std::string after;
    {
        httplib::Client c = client();
        auto r = post(c, "deleteVirtualVolume", 12, "tag=after");
        after = r ? r->body : "no reply";
    }
    // ResourceInUse is built only by the test's own handler, so seeing it shows that the call got
    // through to the handler and was not answered as busy.
    EXPECT_TRUE(has(after, detail_element("ResourceInUse"))) << after;
    EXPECT_EQ(host->stop(), 0);
}

// Loads PROVSVC_LIB itself, without the test handlers in front, so the replies come from the
// library's own code. The unknown name differs from a real operation only in its first letter,
// which shows that names are matched by case.
TEST_F(SkelHost, TheUnchangedLibraryAnswersThroughItsHandlersAndRefusesUnknownNames) {
    host.reset(new enginetest::HostProcess(ENGINE_HOST, PROVSVC_LIB, "127.0.0.1:0"));
    ASSERT_GT(host->port(), 0);
    std::string reply, unknown;
    {
        httplib::Client c = client();
        auto r = post(c, "getAlarms", 12, "");
        reply = r ? r->body : "no reply";
        // A name outside the service's operations never reaches it.
        auto u = c.Post("/vasa",
                        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                        "<v:QueryArrays xmlns:v=\"" ADB_NS_VASA_MSG "\"/></s:Body></s:Envelope>",
                        "text/xml");
        unknown = u ? u->body : "no reply";
    }
    // Every operation has its handler: a request without a session is the handler's own fault.
    EXPECT_TRUE(has(reply, detail_element("InvalidSession"))) << reply;
    EXPECT_FALSE(has(reply, "not available in this build")) << reply;
    EXPECT_TRUE(has(unknown, "<faultcode>soapenv:Client</faultcode><faultstring>unknown operation QueryArrays<"))
        << unknown;
    EXPECT_EQ(host->stop(), 0);
    // Start-up ran in the host, under the scratch root.
    EXPECT_TRUE(has(vptest::slurp(root + "/var/log/qor/vasa.log"), "Cannot open QOR DIR"));
}

}  // namespace
