// One request through the engine in-process, with the test service library loaded by path.
#include "axis2_engine.h"
#include "soap_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace enginetest;

namespace {

// Holds copies of everything taken from the engine's raw reply, so a test can look at it after
// that reply and its thread environment are gone, and one thread can fill it for another to read.
struct Reply {
    int status = 0;
    std::string content_type, body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool fault = false;
};

// Fixture that starts a fresh engine with the test service for each test. The send helpers turn a
// request into the engine's raw header array, run it in a thread environment and copy the reply
// out. The library finds the marker path in ENGINE_TEST_MARKER, so the variable has to be set
// before the engine is created.
class Process : public ::testing::Test {
protected:
    void SetUp() override {
        marker = ::testing::TempDir() + "engine_process_marker_" + std::to_string(getpid());
        // Tests in one process share this path, since it is built from the process id. A leftover
        // file would spoil the exact comparison of its contents in RemoveInstanceRunsOnceAtFree.
        std::remove(marker.c_str());
        setenv("ENGINE_TEST_MARKER", marker.c_str(), 1);
        env = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
        engine = axis2_engine_create(env, ENGINE_TEST_SERVICE);
        // A fatal failure here skips the test body but not TearDown, which is one reason TearDown
        // checks engine for null. The other is the test that frees the engine itself.
        ASSERT_NE(engine, nullptr) << axutil_error_get_message(env->error);
    }
    void TearDown() override {
        if (engine) axis2_engine_free(engine, env);
        axutil_env_free(env);
        std::remove(marker.c_str());
    }

    Reply send(const std::string &body, std::vector<std::pair<std::string, std::string>> headers) {
        std::vector<axis2_engine_header_t> h;
        // The array holds bare pointers into the strings of headers. They stay valid because
        // headers is this function's own parameter and is not changed before the call ends.
        for (auto &p : headers) h.push_back({p.first.c_str(), p.second.c_str()});
        axutil_env_t *renv = axutil_init_thread_env(env);
        axis2_engine_reply_t r;
        axis2_engine_process(engine, renv, body.data(), body.size(), h.data(), static_cast<int>(h.size()), &r);
        Reply out;
        out.status = r.http_status;
        out.content_type = r.content_type ? r.content_type : "";
        // The length comes from body_len and not from a terminator. A null body is replaced by an
        // empty literal, since a std::string must not be built from null.
        out.body = std::string(r.body ? r.body : "", r.body_len);
        out.fault = r.is_fault;
        for (int i = 0; i < r.header_count; ++i) out.headers.emplace_back(r.headers[i].name, r.headers[i].value);
        // Body and headers have been copied by now. The reply is cleared with renv, so it has to
        // go before renv does.
        axis2_engine_reply_clear(&r, renv);
        axutil_free_thread_env(renv);
        return out;
    }
    // The action travels differently in the two versions: SOAP 1.2 carries it as a parameter of
    // Content-Type, SOAP 1.1 in a quoted SOAPAction header. With an empty action a 1.1 request has
    // no SOAPAction header at all.
    Reply send(int version, const std::string &body, const std::string &soap_action = "") {
        std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", content_type(version, version == 12 ? soap_action : "")}};
        if (version == 11 && !soap_action.empty()) headers.push_back({"SOAPAction", "\"" + soap_action + "\""});
        return send(body, headers);
    }

    std::string marker;
    axutil_env_t *env = nullptr;
    axis2_engine_t *engine = nullptr;
};

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

TEST_F(Process, NodeIsSentInTheRequestsVersion) {
    for (int version : {11, 12}) {
        // The &amp; is decoded on reading and escaped once on writing, so the same text is
        // expected back. Escaping twice would give &amp;amp;.
        Reply r = send(version, envelope(version, "echo", "hello &amp; bye"));
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.fault);
        EXPECT_EQ(r.content_type, version == 11 ? "text/xml; charset=UTF-8" : "application/soap+xml; charset=UTF-8");
        EXPECT_TRUE(has(r.body, std::string("xmlns:soapenv=\"") + (version == 11 ? kSoap11 : kSoap12) + "\"")) << r.body;
        EXPECT_TRUE(has(r.body, "<soapenv:Body><t:echoResponse xmlns:t=\"urn:engine-test\"><t:text>hello &amp; bye</t:text>"
                                "</t:echoResponse></soapenv:Body>")) << r.body;
    }
}

TEST_F(Process, FailureGoesThroughOnFaultIntoTheFaultDetail) {
    Reply r = send(11, envelope(11, "fail", "slot-7"));
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(r.fault);
    // The fault layouts differ: in SOAP 1.1 faultcode, faultstring and detail are in no namespace,
    // while in 1.2 Code, Reason and Detail are in the envelope's. The service's own failDetail
    // element is the same in both.
    EXPECT_TRUE(has(r.body, "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>failed: slot-7</faultstring>"
                            "<detail><t:failDetail xmlns:t=\"urn:engine-test\">slot-7</t:failDetail></detail></soapenv:Fault>"))
        << r.body;
    r = send(12, envelope(12, "fail", "slot-8"));
    EXPECT_EQ(r.status, 500);
    EXPECT_TRUE(has(r.body, "<soapenv:Fault><soapenv:Code><soapenv:Value>soapenv:Receiver</soapenv:Value></soapenv:Code>"
                            "<soapenv:Reason><soapenv:Text xml:lang=\"en\">failed: slot-8</soapenv:Text></soapenv:Reason>"
                            "<soapenv:Detail><t:failDetail xmlns:t=\"urn:engine-test\">slot-8</t:failDetail></soapenv:Detail>"))
        << r.body;
    // Nothing built by on_fault: a fault without detail.
    r = send(12, envelope(12, "failbare", "x"));
    EXPECT_TRUE(r.fault);
    EXPECT_TRUE(has(r.body, "failed: x")) << r.body;
    // The capital D matches soapenv:Detail as well as failDetail, so an empty Detail element would
    // also fail this check.
    EXPECT_FALSE(has(r.body, "Detail")) << r.body;
}

TEST_F(Process, AServiceThatThrowsGetsItsOnFaultAndLeavesNothingForTheNextRequest) {
    for (int version : {11, 12}) {
        Reply r = send(version, envelope(version, "throw", "left-" + std::to_string(version)));
        EXPECT_EQ(r.status, 500);
        EXPECT_TRUE(r.fault);
        EXPECT_TRUE(has(r.body, "The service failed while processing the request")) << r.body;
        // The detail carries this request's own text, for example left-11, which shows that
        // on_fault ran for it after the throw.
        EXPECT_TRUE(has(r.body, ">left-" + std::to_string(version) + "</t:failDetail>")) << r.body;
        // The next request on this thread builds no detail, and none is left over for it.
        r = send(version, envelope(version, "failbare", "next"));
        EXPECT_TRUE(has(r.body, "failed: next")) << r.body;
        EXPECT_FALSE(has(r.body, "failDetail")) << r.body;
    }
}

TEST_F(Process, InstalledEnvelopeIsSentAndConvertedToTheRequestsVersion) {
    Reply r12 = send(12, envelope(12, "envelope", "raw"));
    EXPECT_EQ(r12.status, 200);
    // The expected text starts at the Envelope and includes the empty Header, so the service's
    // envelope goes out whole and its content is not wrapped in a second one.
    EXPECT_TRUE(has(r12.body, std::string("<soapenv:Envelope xmlns:soapenv=\"") + kSoap12 + "\"><soapenv:Header></soapenv:Header>"
                              "<soapenv:Body><n:envelopeResponse xmlns:n=\"urn:engine-test\"><n:return>raw</n:return>"
                              "</n:envelopeResponse></soapenv:Body></soapenv:Envelope>")) << r12.body;
    Reply r11 = send(11, envelope(11, "envelope", "raw"));
    EXPECT_EQ(r11.content_type, "text/xml; charset=UTF-8");
    EXPECT_TRUE(has(r11.body, std::string("xmlns:soapenv=\"") + kSoap11 + "\"")) << r11.body;
    EXPECT_TRUE(has(r11.body, "<n:return>raw</n:return>")) << r11.body;
}

TEST_F(Process, NoResponseAndUnknownOperationsAreClientFaultsNotEmptySuccess) {
    for (int version : {11, 12}) {
        // No node, no failure, no envelope.
        Reply r = send(version, envelope(version, "nothing"));
        EXPECT_TRUE(r.fault);
        // SOAP 1.1 over HTTP answers faults with 500 even when the client is to blame; SOAP 1.2
        // maps a Sender fault to 400.
        EXPECT_EQ(r.status, version == 11 ? 500 : 400);
        EXPECT_TRUE(has(r.body, version == 11 ? "<faultcode>soapenv:Client</faultcode>" : "soapenv:Sender")) << r.body;
        EXPECT_TRUE(has(r.body, "no response from the service for operation nothing")) << r.body;
        // Not in the service's services.xml, also when named by the action: the service is not called.
        for (const Reply &u : {send(version, envelope(version, "Echo", "x")), send(version, envelope(version, ""), "urn:bogus")}) {
            EXPECT_TRUE(u.fault);
            EXPECT_EQ(u.status, version == 11 ? 500 : 400);
            EXPECT_TRUE(has(u.body, version == 11 ? "<faultcode>soapenv:Client</faultcode>" : "soapenv:Sender")) << u.body;
            EXPECT_TRUE(has(u.body, "unknown operation ")) << u.body;
        }
    }
}

TEST_F(Process, PastTheRequestLimitARequestIsMarkedBusyInsteadOfQueued) {
    // RTLD_NOLOAD yields a handle to the library the engine has already loaded, and null if it is
    // not loaded. The two functions looked up below therefore act on the same state the running
    // service uses.
    void *lib = dlopen(ENGINE_TEST_SERVICE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto holding = reinterpret_cast<int (*)()>(dlsym(lib, "engine_test_holding"));
    auto release = reinterpret_cast<void (*)()>(dlsym(lib, "engine_test_release_holds"));
    ASSERT_TRUE(holding && release);
    axis2_engine_set_max_requests(engine, 2);
    std::vector<std::thread> held;
    // Sized before the threads start, so each one writes to its own element and the vector does
    // not reallocate under them.
    std::vector<Reply> held_replies(2);
    for (int i = 0; i < 2; ++i)
        held.emplace_back([&, i] { held_replies[i] = send(11, envelope(11, "hold", "h" + std::to_string(i))); });
    // Waits until both requests are inside the service, for at most 6000 rounds of 5 ms, about 30
    // seconds. Sending the third request sooner could find a free place.
    for (int spin = 0; holding() < 2 && spin < 6000; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(holding(), 2);
    // Two in the service: the third is answered at once, by the service, as busy.
    Reply busy = send(12, envelope(12, "echo", "third"));
    EXPECT_TRUE(busy.fault);
    EXPECT_TRUE(has(busy.body, "service busy")) << busy.body;
    // The held requests do not finish until this call, so it has to come before the joins.
    release();
    for (auto &t : held) t.join();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(has(held_replies[i].body, "<t:text>h" + std::to_string(i) + "</t:text>"));
    // Both places are free again after the joins, so a normal answer shows that the busy state
    // does not stick.
    Reply after = send(12, envelope(12, "echo", "later"));
    EXPECT_TRUE(has(after.body, "<t:text>later</t:text>")) << after.body;
    dlclose(lib);
}

TEST_F(Process, AServicesXmlThatCannotBeReadRefusesTheService) {
    std::string dir = ::testing::TempDir() + "engine_bad_services_" + std::to_string(getpid());
    // The library gets a directory of its own so that a broken services.xml can lie beside it
    // without touching the one the other tests use.
    ASSERT_EQ(system(("mkdir -p " + dir + " && cp " + ENGINE_TEST_SERVICE + " " + dir + "/libsvc.so").c_str()), 0);
    // The service element is left open. The stream is a temporary, so the file is flushed and
    // closed at the end of this statement, before the engine reads it.
    std::ofstream(dir + "/services.xml") << "<service><operation name=\"echo\">";
    axutil_env_t *e = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
    EXPECT_EQ(axis2_engine_create(e, (dir + "/libsvc.so").c_str()), nullptr);
    EXPECT_EQ(e->error->error_number, AXIS2_ERROR_SERVICE_FAILED);
    EXPECT_TRUE(has(axutil_error_get_message(e->error), "services.xml")) << axutil_error_get_message(e->error);
    axutil_env_free(e);
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST_F(Process, EmptyBodyIsDispatchedByActionThenAddressing) {
    const std::string catalog = "<t:text>catalog</t:text>";
    EXPECT_TRUE(has(send(11, envelope(11, ""), "urn:queryCatalog").body, catalog));
    EXPECT_TRUE(has(send(12, envelope(12, ""), "urn:queryCatalog").body, catalog));
    // The spaces around the action are part of the test: they must be trimmed before the name is
    // matched.
    std::string wsa = "<a:Action xmlns:a=\"http://www.w3.org/2005/08/addressing\"> urn:queryCatalog </a:Action>";
    EXPECT_TRUE(has(send(12, envelope(12, "", "", "", wsa)).body, catalog));
    // The body element wins over the action.
    EXPECT_TRUE(has(send(11, envelope(11, "echo", "b"), "urn:queryCatalog").body, "echoResponse"));
    // Nothing names an operation: a client fault, the service is not called.
    for (int version : {11, 12}) {
        Reply r = send(version, envelope(version, ""), "http://example/other");
        EXPECT_TRUE(r.fault);
        EXPECT_EQ(r.status, version == 11 ? 500 : 400);
        EXPECT_TRUE(has(r.body, version == 11 ? "soapenv:Client" : "soapenv:Sender")) << r.body;
    }
}

TEST_F(Process, CookieInAndSetCookieOut) {
    // The header name is in lower case here, and the service still sees the cookie and returns it
    // in its answer.
    Reply r = send(envelope(11, "echo", "c"), {{"Content-Type", "text/xml"}, {"cookie", "VASASESSIONID=abc; vpClientAuthenticated=True"}});
    EXPECT_TRUE(has(r.body, "cookie=\"VASASESSIONID=abc; vpClientAuthenticated=True\"")) << r.body;
    r = send(12, envelope(12, "login", "s1"));
    // Repeated Set-Cookie headers stay separate and in order, unlike repeated request headers,
    // which are joined into one value.
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0], std::make_pair(std::string("Set-Cookie"), std::string("SESSION=s1")));
    EXPECT_EQ(r.headers[1], std::make_pair(std::string("Set-Cookie"), std::string("second=1")));
    // A value that would split the HTTP header is not passed on.
    r = send(12, envelope(12, "login", "a&#13;&#10;X-Evil: 1"));
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].second, "second=1");
}

TEST_F(Process, MalformedRequestsGetAClientFault) {
    // The tags are left open on purpose: the depth limit has to stop the reader before the end of
    // the text, or the reason would be "not well-formed" instead.
    std::string deep = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>";
    for (int i = 0; i < 500; ++i) deep += "<x>";
    // The envelope's first 38 characters are cut off so that this text can supply its own XML
    // declaration and DOCTYPE. Expanded, c would hold 8 times 8 copies of a, but the expected
    // reason names the declaration itself, so the request is refused before any expansion.
    const std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
                             envelope(11, "echo", "&c;").substr(38);
    const std::string full = envelope(11, "echo", "x");
    struct Case { std::string body; std::string reason; } cases[] = {
        {"", "empty XML document"},
        {"not xml", "not well-formed"},
        {full.substr(0, full.size() / 2), "not well-formed"},
        {bomb, "document type declaration"},
        {deep, "nesting deeper"},
        {"<r/>", "not a SOAP Envelope"},
        {"<s:Envelope xmlns:s=\"urn:other\"><s:Body/></s:Envelope>", "no SOAP 1.1 or SOAP 1.2 namespace"},
    };
    for (auto &c : cases) {
        for (int version : {11, 12}) {
            Reply r = send(version, c.body);
            EXPECT_TRUE(r.fault) << c.body;
            EXPECT_EQ(r.status, version == 11 ? 500 : 400);
            EXPECT_TRUE(has(r.body, c.reason)) << r.body;
            // Even when the body cannot be read as SOAP, the fault is written in the version given
            // by the request's Content-Type.
            EXPECT_TRUE(has(r.body, version == 11 ? kSoap11 : kSoap12)) << r.body;
        }
    }
}

TEST_F(Process, RemoveInstanceRunsOnceAtFree) {
    axis2_engine_free(engine, env);
    // Keeps TearDown from freeing the engine a second time.
    engine = nullptr;
    std::ifstream in(marker);
    std::stringstream ss;
    ss << in.rdbuf();
    // One init line and one free line, with no request sent in between. The file is read right
    // after axis2_engine_free returns, so the service's cleanup must have finished by then.
    EXPECT_EQ(ss.str(), "init\nfree\n");
}

TEST_F(Process, MissingOrWrongLibraryIsReported) {
    // A separate environment keeps this failure out of the fixture's env, whose engine stays
    // loaded and is freed as usual in TearDown.
    axutil_env_t *e = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
    EXPECT_EQ(axis2_engine_create(e, "/nonexistent/libservice.so"), nullptr);
    EXPECT_EQ(e->error->error_number, AXIS2_ERROR_SERVICE_FAILED);
    EXPECT_NE(std::string(axutil_error_get_message(e->error)).find("cannot load"), std::string::npos);
    axutil_env_free(e);
}

}  // namespace
