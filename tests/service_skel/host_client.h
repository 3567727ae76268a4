// Requests to the engine host running the provider's library: a client and one operation's sample
// request as SOAP 1.1 or 1.2.
#ifndef VP_TESTS_HOST_CLIENT_H
#define VP_TESTS_HOST_CLIENT_H

#include <httplib.h>

#include <string>

#include "skel_fixture.h"
#include "soap_fixture.h"

namespace skeltest {

inline httplib::Client host_client(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_read_timeout(120, 0);  // sanitizer builds under load are slow
    return c;
}

// One request of `op` (its sample request, or an empty body named by the action) in SOAP
// `version` (11 or 12), with `headers` besides the action.
inline httplib::Result post_operation(httplib::Client &c, const std::string &op, int version,
                                      httplib::Headers headers) {
    TestEnv t;
    std::string body;
    if (axiom_node_t *request = request_for(t.env, op)) {
        body = to_xml(t.env, request);
        axiom_node_free_tree(request, t.env);
    }
    const std::string ns = version == 11 ? enginetest::kSoap11 : enginetest::kSoap12;
    const std::string envelope = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"" + ns +
                                 "\"><s:Body>" + body + "</s:Body></s:Envelope>";
    if (version == 11) headers.emplace("SOAPAction", "\"urn:" + op + "\"");
    return c.Post("/vasa", headers, envelope,
                  enginetest::content_type(version, version == 12 ? "urn:" + op : "").c_str());
}

}  // namespace skeltest

#endif
