// vasa_engine_host: serves a SOAP service library over plain HTTP.
//   vasa_engine_host --service LIB [--listen ADDR:PORT] [--max-requests N]   (default localhost:9090)
// Each connection is served by a thread of a bounded pool; a request is processed on that
// thread. At most N requests (default 64) are in the service at once; one beyond them is not
// queued but answered at once, as busy, by the service (axis2_engine_set_max_requests).
#include "axis2_engine.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The packaged cpp-httplib library is not built with the thread sanitizer: its own copies and
// compares look like races to it. Code of ours it calls stays checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace {

void usage() {
    std::fprintf(stderr, "usage: vasa_engine_host --service LIB [--listen ADDR:PORT] [--max-requests N]\n");
}

bool split_listen(const std::string &text, std::string &host, int &port) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    char *end = nullptr;
    long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || p < 0 || p > 65535 || host.empty()) return false;
    port = static_cast<int>(p);
    return true;
}

// True when every address `host` stands for is a loopback one. The plain endpoint takes the
// gateway's trust cookies on faith, so anything else must be said out loud.
bool loopback_only(const std::string &host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    bool all = found != nullptr;
    for (addrinfo *a = found; a && all; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            all = (ntohl(reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr) >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            all = IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
        } else {
            all = false;
        }
    }
    freeaddrinfo(found);
    return all;
}

// Text/fault for a request refused before it reaches the engine (body too large).
std::string too_large_fault(bool soap12, size_t limit) {
    std::string reason = "XML document larger than " + std::to_string(limit) + " bytes";
    if (soap12)
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"" +
               std::string(AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI) +
               "\"><soapenv:Header></soapenv:Header><soapenv:Body><soapenv:Fault><soapenv:Code><soapenv:Value>"
               "soapenv:Sender</soapenv:Value></soapenv:Code><soapenv:Reason><soapenv:Text xml:lang=\"en\">" +
               reason + "</soapenv:Text></soapenv:Reason></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"" +
           std::string(AXIOM_SOAP11_SOAP_ENVELOPE_NAMESPACE_URI) +
           "\"><soapenv:Header></soapenv:Header><soapenv:Body><soapenv:Fault><faultcode>soapenv:Client</faultcode>"
           "<faultstring>" + reason + "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
}

}  // namespace

int main(int argc, char **argv) {
    // The engine's own default; whoever starts the host passes the provider's configured address.
    std::string service, listen = "localhost:9090";
    unsigned long max_requests = 64;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--service" && i + 1 < argc) service = argv[++i];
        else if (a == "--listen" && i + 1 < argc) listen = argv[++i];
        else if (a == "--max-requests" && i + 1 < argc) {
            char *end = nullptr;
            max_requests = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || max_requests == 0 || max_requests > 100000) {
                usage();
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    if (service.empty()) {
        usage();
        return 2;
    }
    std::string host;
    int port = 0;
    if (!split_listen(listen, host, port)) {
        std::fprintf(stderr, "vasa_engine_host: bad listen address '%s'\n", listen.c_str());
        return 2;
    }

    // Signals are taken by one thread with sigwait; every other thread has them blocked.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_INFO);
    if (!env) return 1;
    axis2_engine_t *engine = axis2_engine_create(env, service.c_str());
    if (!engine) {
        std::fprintf(stderr, "vasa_engine_host: %s\n", axutil_error_get_message(env->error));
        axutil_env_free(env);
        return 1;
    }
    const size_t max_bytes = AXIOM_XML_DEFAULT_MAX_BYTES;
    axis2_engine_set_max_requests(engine, static_cast<unsigned>(max_requests));
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(128); };
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_tcp_nodelay(true);

    auto handler = [&](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        bool soap12 = req.get_header_value("Content-Type").find("application/soap+xml") != std::string::npos;
        // A body over the limit is read and dropped (up to a bound) so that the client, still
        // sending, gets to read the fault; beyond the bound the connection is cut.
        const size_t drain_limit = 4 * max_bytes;
        std::string body;
        bool too_large = false, cut = false;
        size_t total = 0;
        if (req.has_header("Content-Length") &&
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > drain_limit) {
            too_large = cut = true;
        } else {
            cut = !reader([&](const char *data, size_t len) {
                total += len;
                if (total > drain_limit) return false;
                if (too_large) return true;
                if (body.size() + len > max_bytes) {
                    too_large = true;
                    std::string().swap(body);
                    return true;
                }
                body.append(data, len);
                return true;
            });
            if (cut && !too_large && total <= drain_limit) {
                // The client stopped sending (or timed out) mid-body: nothing to answer.
                res.status = 400;
                res.set_header("Connection", "close");
                return;
            }
            too_large = too_large || cut;
        }
        if (too_large) {
            res.status = soap12 ? 400 : 500;
            if (cut) res.set_header("Connection", "close");   // the rest of the body is unread
            res.set_content(too_large_fault(soap12, max_bytes),
                            soap12 ? "application/soap+xml; charset=UTF-8" : "text/xml; charset=UTF-8");
            return;
        }
        std::vector<axis2_engine_header_t> headers;
        headers.reserve(req.headers.size());
        for (const auto &h : req.headers) headers.push_back({h.first.c_str(), h.second.c_str()});
        axutil_env_t *renv = axutil_init_thread_env(env);
        if (renv) {
            axis2_engine_reply_t reply;
            axis2_engine_process(engine, renv, body.data(), body.size(), headers.data(),
                                 static_cast<int>(headers.size()), &reply);
            res.status = reply.http_status ? reply.http_status : 500;
            for (int i = 0; i < reply.header_count; ++i) res.headers.emplace(reply.headers[i].name, reply.headers[i].value);
            if (reply.body) res.set_content(reply.body, reply.body_len, reply.content_type);
            axis2_engine_reply_clear(&reply, renv);
            axutil_free_thread_env(renv);
        } else {
            res.status = 503;
        }
    };
    server.Post(R"(/vasa(/.*)?)", handler);
    server.Post(R"(/axis2/services/vasaService(/.*)?)", handler);

    // The library listens with a backlog of 5: bursts of new connections would be dropped and
    // retried a second later. Take the listening socket and widen its backlog after binding.
    int listen_fd = -1;
    server.set_socket_options([&listen_fd](int sock) {
        httplib::default_socket_options(sock);
        listen_fd = sock;
    });
    int bound = port == 0 ? server.bind_to_any_port(host.c_str()) : (server.bind_to_port(host.c_str(), port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "vasa_engine_host: cannot listen on %s\n", listen.c_str());
        axis2_engine_free(engine, env);
        axutil_env_free(env);
        return 1;
    }
    if (listen_fd >= 0) ::listen(listen_fd, SOMAXCONN);
    bool v6 = host.find(':') != std::string::npos;
    std::printf("vasa_engine_host: listening on %s%s%s:%d (%s)\n", v6 ? "[" : "", host.c_str(), v6 ? "]" : "", bound,
                loopback_only(host) ? "loopback only"
                                    : "not loopback: clients other than the gateway can reach it and send trust cookies");
    std::fflush(stdout);

    std::atomic<bool> listen_done{false};
    std::thread signals([&] {
        int sig = 0;
        sigset_t wait_for;
        sigemptyset(&wait_for);
        sigaddset(&wait_for, SIGINT);
        sigaddset(&wait_for, SIGTERM);
        sigwait(&wait_for, &sig);
        // stop() does nothing until the server runs: a signal right after start must wait.
        while (!server.is_running() && !listen_done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server.stop();
    });
    server.listen_after_bind();
    listen_done = true;
    // listen returns after stop(): in-flight requests have been answered.
    if (signals.joinable()) {
        // The server may also stop by itself (listen failure); wake the signal thread then.
        pthread_kill(signals.native_handle(), SIGTERM);
        signals.join();
    }
    axis2_engine_free(engine, env);
    axutil_env_free(env);
    std::printf("vasa_engine_host: stopped\n");
    return 0;
}
