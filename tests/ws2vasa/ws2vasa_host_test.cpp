// The fault path of the base-profile operations over real HTTP: the provider's library in the
// engine host, with the handlers of ws2vasa_test_service.cpp reading the cookies and failing
// through the real fault dispatchers, many requests at once, in SOAP 1.1 and 1.2.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_client.h"
#include "host_process.h"
#include "util_fixture.h"

using namespace skeltest;

namespace {

struct Case {
    const char *op;
    const char *element;  // the detail it must get
    const char *reason;   // null: "<op> failed for <tag>"
    std::vector<std::string> cookies;  // one entry per Cookie header; "<tag>" is replaced
};

const char kDuplicateTrust[] = "Invalid session : Details: the trust cookie vpClientAuthenticated came more than once";
const char kNoCookie[] = "ADB conversion error. Details: Http cookie header is NULL";
const std::string kGateway = "VASASESSIONID=5b1c; vpClientAuthenticated=True; vpClientCAHash=AB:CD; tag=<tag>";

const Case kCases[] = {
    {"setContext", "InvalidArgument", nullptr, {kGateway}},
    {"registerVASACertificate", "InvalidLogin", nullptr, {kGateway}},
    {"unregisterVASACertificate", "InvalidCertificate", nullptr, {kGateway}},
    {"getAlarms", "LostAlarm", nullptr, {kGateway}},
    {"getEvents", "LostEvent", nullptr, {kGateway}},
    {"queryDRSMigrationCapabilityForPerformance", "NotFound", nullptr, {kGateway}},
    {"queryStorageLuns", "NotImplemented", nullptr, {kGateway}},
    {"queryCatalog", "StorageFault", nullptr, {kGateway}},
    {"activateProviderEx", "ActivateProviderFailed", nullptr, {kGateway}},
    {"queryBackingStoragePools", "InactiveProvider", nullptr, {kGateway}},
    {"setStatisticsContext", "InvalidStatisticsContext", nullptr, {kGateway}},
    {"requestCSR", "PermissionDenied", nullptr, {kGateway}},
    {"queryAssociatedStatisticsForEntity", "TooMany", nullptr, {kGateway}},
    // A kind the operation does not declare: its StorageFault with the message.
    {"prepareForBindingChange", "StorageFault", nullptr, {kGateway}},
    // The cookie reader refuses before the operation: a trust cookie again in a second header,
    // and no Cookie header at all.
    {"queryArrays", "InvalidSession", kDuplicateTrust, {"tag=<tag>; vpClientAuthenticated=False", kGateway}},
    {"cancelBindingChange", "StorageFault", kNoCookie, {}},
};
const int kParties = sizeof kCases / sizeof kCases[0];

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }
std::string detail_element(const std::string &kind) { return "<n:" + kind + " xmlns:n=\"" ADB_NS_VASA_MSG "\""; }
const char *const kElements[] = {"InvalidArgument", "InvalidLogin", "InvalidCertificate", "LostAlarm",
                                 "LostEvent", "NotFound", "NotImplemented", "StorageFault",
                                 "ActivateProviderFailed", "InactiveProvider", "InvalidStatisticsContext",
                                 "PermissionDenied", "TooMany", "InvalidSession"};

std::string replaced(std::string text, const std::string &tag) {
    size_t at = text.find("<tag>");
    return at == std::string::npos ? text : text.replace(at, 5, tag);
}

class Ws2vasaHost : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root + "/var/log/qor");
        vptest::spit(root + "/etc/zizuru/loglevel", "6\n");
        setenv("VASA_ROOT", root.dir.c_str(), 1);
        setenv("WS2VASA_TEST_PARTIES", std::to_string(kParties).c_str(), 1);
        host.reset(new enginetest::HostProcess(ENGINE_HOST, WS2VASA_TEST_SERVICE, "127.0.0.1:0"));
        ASSERT_GT(host->port(), 0) << "host did not start";
    }
    httplib::Result post(httplib::Client &c, const Case &fc, int version, const std::string &tag, bool sync) {
        httplib::Headers h;
        for (const std::string &cookie : fc.cookies) h.emplace("Cookie", replaced(cookie, tag));
        if (sync) h.emplace("X-Test-Sync", "1");
        return post_operation(c, fc.op, version, h);
    }
    // What is wrong with a reply to fc carrying `tag` ("" when nothing).
    std::string check(const httplib::Result &r, const Case &fc, int version, const std::string &tag) {
        if (!r) return "no reply";
        std::string p;
        if (r->status != 500) p += " status " + std::to_string(r->status);
        const std::string reason = fc.reason ? fc.reason : std::string(fc.op) + " failed for " + tag;
        const bool reason_found = version == 11 ? has(r->body, "<faultstring>" + reason + "</faultstring>")
                                                : has(r->body, ">" + reason + "</soapenv:Text>");
        if (!reason_found) p += " wrong reason";
        if (!has(r->body, detail_element(fc.element))) p += " wrong detail";
        for (const char *other : kElements)
            if (std::string(other) != fc.element && has(r->body, detail_element(other))) p += " extra detail";
        if (std::string(fc.element) == "StorageFault" && !has(r->body, "<n1:parameterValue>" + reason + "<"))
            p += " no param0";
        if (!has(r->body, version == 11 ? "<detail>" : "<soapenv:Detail>")) p += " not SOAP " + std::to_string(version);
        return p.empty() ? "" : r->body + " ->" + p;
    }

    vptest::Root root;
    std::unique_ptr<enginetest::HostProcess> host;
};

TEST_F(Ws2vasaHost, ConcurrentFailuresEachGetTheirOwnDeclaredFaultInBothVersions) {
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> problems(kParties);
        std::vector<std::thread> threads;
        for (int i = 0; i < kParties; ++i) {
            threads.emplace_back([&, i] {
                const Case &fc = kCases[i];
                const int version = (i + round) % 2 ? 12 : 11;
                httplib::Client c = host_client(host->port());
                const std::string tag = std::string(fc.op) + "-" + std::to_string(round);
                // Every request builds its fault, then waits until all have built theirs.
                problems[i] = check(post(c, fc, version, tag, true), fc, version, tag);
                // The next request on the connection gets its own fault, nothing left over.
                const std::string next = "next-" + tag;
                std::string p = check(post(c, fc, version, next, false), fc, version, next);
                if (!p.empty()) problems[i] += " next request: " + p;
            });
        }
        for (auto &t : threads) t.join();
        for (int i = 0; i < kParties; ++i) EXPECT_EQ(problems[i], "") << kCases[i].op << " round " << round;
    }
    EXPECT_EQ(host->stop(), 0);
    // No cookie value reached the provider's log.
    const std::string log = vptest::slurp(root + "/var/log/qor/vasa.log");
    EXPECT_FALSE(has(log, "5b1c")) << "session id in the log";
    EXPECT_FALSE(has(log, "AB:CD")) << "CA hash in the log";
}

}  // namespace
