// libFuzzer target of the engine host's header handling: header fields from the input, checked
// as the host checks them (counts, sizes, Content-Length, transfer codings, the SOAP version),
// joined into a message context as the engine joins them, and read for the operation's action.
#include "axis2_engine.h"
#include "axis2_http_header.h"
#include "axis2_msg_ctx.h"
#include "axutil_hash.h"
#include "request_head.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace {

axutil_env_t *g_env = nullptr;
axis2_engine_t *g_engine = nullptr;

std::string canonical(std::string name) {
    bool word_start = true;
    for (char &c : name) {
        c = static_cast<char>(word_start ? toupper(static_cast<unsigned char>(c)) : tolower(static_cast<unsigned char>(c)));
        word_start = c == '-';
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_env = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
    g_engine = axis2_engine_create(g_env, ENGINE_TEST_SERVICE);
    if (!g_engine) std::abort();
    // A SOAPAction of "hold" reaches the test service's waiting operation: let it answer at once.
    void *service = dlopen(ENGINE_TEST_SERVICE, RTLD_NOW | RTLD_NOLOAD);
    auto release = service ? reinterpret_cast<void (*)()>(dlsym(service, "engine_test_release_holds")) : nullptr;
    if (!release) std::abort();
    release();
    return 0;
}

// Input: header lines "name: value" split at line feeds (a selector byte first picks a body).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const unsigned sel = data[0];
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::vector<vphost::HeaderField> fields;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        fields.push_back({line.substr(0, colon), line.substr(colon + 1)});
    }
    vphost::HeadVerdict v = vphost::check_request_head(fields.data(), fields.size());
    if (v.status != 0 && v.status != 400 && v.status != 431 && v.status != 501) std::abort();
    if (v.status == 0 && (fields.size() > vphost::kMaxHeaderFields || (v.chunked && v.has_length))) std::abort();
    if (v.status == 0 && v.has_length) {
        for (const auto &f : fields)
            if (strcasecmp(f.name.c_str(), "Content-Length") == 0 &&
                std::strtoull(f.value.c_str(), nullptr, 10) != v.length)
                std::abort();
    }
    if (v.status != 0) return 0;

    axutil_env_t *env = axutil_init_thread_env(g_env);
    // Joined as the engine joins them: in order, "; " between cookies, ", " otherwise.
    axis2_msg_ctx_t *ctx = axis2_msg_ctx_create(env);
    std::map<std::string, std::string> expect;
    for (const auto &f : fields) {
        if (axis2_msg_ctx_add_transport_header(ctx, env, f.name.c_str(), f.value.c_str()) != AXIS2_SUCCESS) continue;
        // The engine reads names and values as C strings.
        std::string key = canonical(f.name.c_str());
        auto it = expect.find(key);
        if (it == expect.end()) expect[key] = f.value.c_str();
        else it->second += (key == "Cookie" ? "; " : ", ") + std::string(f.value.c_str());
    }
    axutil_hash_t *got = axis2_msg_ctx_get_transport_headers(ctx, env);
    for (const auto &e : expect) {
        auto *h = got ? static_cast<axis2_http_header_t *>(axutil_hash_get(got, e.first.c_str(), AXIS2_HASH_KEY_STRING))
                      : nullptr;
        if (!h || e.second != axis2_http_header_get_value(h, env)) std::abort();
    }
    axis2_msg_ctx_free(ctx, env);

    std::vector<axis2_engine_header_t> headers;
    for (const auto &f : fields) headers.push_back({f.name.c_str(), f.value.c_str()});
    static const char kEcho[] = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><t:echo "
                                "xmlns:t=\"urn:engine-test\"><t:text>x</t:text></t:echo></s:Body></s:Envelope>";
    static const char *const kBodies[] = {
        "",
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body/></s:Envelope>",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>",
        kEcho,
    };
    const char *body = kBodies[sel % 4];
    axis2_engine_reply_t reply;
    axis2_engine_process(g_engine, env, body, std::string(body).size(), headers.data(),
                         static_cast<int>(headers.size()), &reply);
    if (!reply.body || reply.http_status == 0) std::abort();
    axis2_engine_reply_clear(&reply, env);
    axutil_free_thread_env(env);
    return 0;
}
