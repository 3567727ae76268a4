// libFuzzer target of the request path: any bytes as a request body, under either SOAP
// version and with or without a SOAP action, must come back as a reply (never a crash); and
// whatever the reader accepts, the writer writes out as XML that reads back to the same text.
#include "axis2_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

axutil_env_t *g_env = nullptr;
axis2_engine_t *g_engine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_env = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
    g_engine = axis2_engine_create(g_env, ENGINE_TEST_SERVICE);
    if (!g_engine) std::abort();
    return 0;
}

// Input: one selector byte, then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const unsigned sel = data[0];
    const char *body = reinterpret_cast<const char *>(data + 1);
    const size_t len = size - 1;
    axutil_env_t *env = axutil_init_thread_env(g_env);

    static const char *const kTypes[] = {"text/xml", "application/soap+xml; action=\"urn:queryCatalog\"",
                                         "application/soap+xml", "application/soap+xml; action=urn:echo; x=\"y"};
    axis2_engine_header_t headers[3] = {{"Content-Type", kTypes[sel & 3]},
                                        {"SOAPAction", (sel & 4) ? "\"urn:queryCatalog\"" : "urn:"},
                                        {"Cookie", "VASASESSIONID=f"}};
    axis2_engine_reply_t reply;
    axis2_engine_process(g_engine, env, body, len, headers, (sel & 8) ? 3 : 1, &reply);
    if (!reply.body || reply.http_status == 0) std::abort();
    axis2_engine_reply_clear(&reply, env);

    axiom_xml_limits_t limits = {1 << 20, 64, 0, 0, 0};
    axiom_node_t *tree = axiom_xml_parse(env, body, len, &limits);
    if (tree) {
        char *once = axiom_node_to_string(tree, env);
        axiom_node_t *again = axiom_xml_parse(env, once, std::string(once).size(), &limits);
        if (!again) std::abort();
        char *twice = axiom_node_to_string(again, env);
        if (std::string(once) != twice) std::abort();
        AXIS2_FREE(env->allocator, twice);
        AXIS2_FREE(env->allocator, once);
        axiom_node_free_tree(again, env);
        axiom_node_free_tree(tree, env);
    }
    axutil_free_thread_env(env);
    return 0;
}
