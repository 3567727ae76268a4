#include "server.h"

#include "axiom_soap.h"
#include "axiom_xml.h"
#include "request_head.h"

#include <microhttpd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace vphost {

namespace {

using Clock = std::chrono::steady_clock;

// One TCP connection: what the deadline sweeper needs of it.
struct Conn {
    MHD_socket fd = MHD_INVALID_SOCKET;
    Clock::time_point deadline = Clock::time_point::max();
    bool in_service = false;   // its request runs in the service: no deadline then
};

// One request on a connection, from its header to the end of its reply.
struct Req {
    MHD_Connection *connection = nullptr;
    Conn *conn = nullptr;
    std::vector<HeaderField> headers;
    HeadVerdict head;
    std::string body;
    size_t received = 0;
    bool too_large = false;
    axiom_xml_tag_scan_t scan{};     // the body's start tags, measured as it comes
    bool tag_past_bound = false;     // the body holds only the text up to a start tag past its bound
    int refuse = 0;                  // 404/405: the body is read and dropped, then this status
    bool counted = false;            // in the service or answered from it (counted in `active`)
    MHD_Response *response = nullptr;
    unsigned status = 0;
};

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

MHD_Result queue(MHD_Connection *c, unsigned status, const std::string &body, const char *type, bool close) {
    MHD_Response *r = MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    if (type) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

bool served_path(const char *url) {
    static const std::regex kPaths(R"((/vasa|/axis2/services/vasaService)(/.*)?)");
    return url && std::regex_match(url, kPaths);
}

}  // namespace

struct Server::Impl {
    axis2_engine_t *engine;
    axutil_env_t *env;
    ServerOptions opt;
    MHD_Daemon *daemon = nullptr;
    int listen_fd = -1;

    // Connections, for the deadline sweeper. A connection leaves the set (notify CLOSED) before
    // its socket is closed, so the sweeper never touches a socket number reused by another.
    std::mutex conns_mutex;
    std::unordered_set<Conn *> conns;

    // Requests in the service or being answered from it, for the shut-down.
    mutable std::mutex active_mutex;
    std::condition_variable idle_cv;
    unsigned active_count = 0;
    bool stopping = false;

    std::mutex sweep_mutex;
    std::condition_variable sweep_cv;
    bool sweep_quit = false;
    std::thread sweeper;

    void set_deadline(Conn *c, Clock::duration after) {
        if (!c) return;
        std::lock_guard<std::mutex> lock(conns_mutex);
        c->deadline = Clock::now() + after;
    }

    void sweep() {
        std::unique_lock<std::mutex> lock(sweep_mutex);
        while (!sweep_cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return sweep_quit; })) {
            Clock::time_point now = Clock::now();
            std::lock_guard<std::mutex> held(conns_mutex);
            for (Conn *c : conns) {
                if (c->in_service || now < c->deadline) continue;
                // The connection's thread sees the socket end and closes the connection itself.
                ::shutdown(c->fd, SHUT_RDWR);
                c->deadline = Clock::time_point::max();
            }
        }
    }

    void process(Req *r) {
        std::vector<axis2_engine_header_t> headers;
        headers.reserve(r->headers.size());
        for (const HeaderField &h : r->headers) headers.push_back({h.name.c_str(), h.value.c_str()});
        axutil_env_t *renv = axutil_init_thread_env(env);
        if (!renv) {
            r->status = MHD_HTTP_SERVICE_UNAVAILABLE;
            r->response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
            return;
        }
        axis2_engine_reply_t reply;
        axis2_engine_process(engine, renv, r->body.data(), r->body.size(), headers.data(),
                             static_cast<int>(headers.size()), &reply);
        std::string().swap(r->body);
        r->status = reply.http_status ? static_cast<unsigned>(reply.http_status) : 500;
        r->response = MHD_create_response_from_buffer(reply.body_len, reply.body ? reply.body : const_cast<char *>(""),
                                                      MHD_RESPMEM_MUST_COPY);
        if (r->response) {
            if (reply.content_type) MHD_add_response_header(r->response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type);
            for (int i = 0; i < reply.header_count; ++i)
                MHD_add_response_header(r->response, reply.headers[i].name, reply.headers[i].value);
        }
        axis2_engine_reply_clear(&reply, renv);
        axutil_free_thread_env(renv);
    }

    MHD_Result on_request(MHD_Connection *c, const char *url, const char *method, const char *upload,
                          size_t *upload_size, void **req_cls) {
        Req *r = static_cast<Req *>(*req_cls);
        if (!r) {
            // The whole header is in.
            r = new Req;
            *req_cls = r;
            r->connection = c;
            const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
            r->conn = info ? static_cast<Conn *>(info->socket_context) : nullptr;
            MHD_get_connection_values_n(
                c, MHD_HEADER_KIND,
                [](void *cls, MHD_ValueKind, const char *k, size_t kl, const char *v, size_t vl) {
                    auto *fields = static_cast<std::vector<HeaderField> *>(cls);
                    if (fields->size() > kMaxHeaderFields) return MHD_NO;
                    fields->push_back({std::string(k, kl), v ? std::string(v, vl) : std::string()});
                    return MHD_YES;
                },
                &r->headers);
            r->head = check_request_head(r->headers.data(), r->headers.size());
            if (r->head.status) return queue(c, static_cast<unsigned>(r->head.status), r->head.why, "text/plain", true);
            if (!served_path(url)) r->refuse = MHD_HTTP_NOT_FOUND;
            else if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0) r->refuse = MHD_HTTP_METHOD_NOT_ALLOWED;
            if (r->head.has_length && r->head.length > 4 * opt.max_body) {
                // Too much to read and drop: the fault at once, and the connection closes.
                return queue(c, r->head.soap12 ? 400 : 500, too_large_fault(r->head.soap12, opt.max_body),
                             r->head.soap12 ? "application/soap+xml; charset=UTF-8" : "text/xml; charset=UTF-8", true);
            }
            if (r->head.has_length && r->head.length <= opt.max_body && !r->refuse)
                r->body.reserve(static_cast<size_t>(r->head.length));
            set_deadline(r->conn, opt.body_timeout);
            return MHD_YES;
        }
        if (*upload_size) {
            // A body over the limit is read and dropped (up to a bound) so that the client, still
            // sending, gets to read the fault; beyond the bound the connection is cut.
            size_t n = *upload_size;
            *upload_size = 0;
            r->received += n;
            if (r->received > 4 * opt.max_body) return MHD_NO;
            if (r->refuse || r->too_large || r->tag_past_bound) return MHD_YES;
            if (r->body.size() + n > opt.max_body) {
                r->too_large = true;
                std::string().swap(r->body);
                return MHD_YES;
            }
            r->body.append(upload, n);
            if (axiom_xml_scan_start_tags(&r->scan, r->body.data(), r->body.size(), nullptr) != AXIS2_SUCCESS) {
                // The text so far already shows the start tag past its bound: the rest is read and
                // dropped, never kept, and the engine answers the fault from what came.
                r->body.resize(r->scan.failed_at);
                r->body.shrink_to_fit();
                r->tag_past_bound = true;
            }
            return MHD_YES;
        }
        // The whole body is in.
        if (r->refuse) {
            MHD_Result ok = queue(c, static_cast<unsigned>(r->refuse), "", "text/plain", false);
            return ok;
        }
        if (r->too_large)
            return queue(c, r->head.soap12 ? 400 : 500, too_large_fault(r->head.soap12, opt.max_body),
                         r->head.soap12 ? "application/soap+xml; charset=UTF-8" : "text/xml; charset=UTF-8", false);
        {
            std::lock_guard<std::mutex> lock(active_mutex);
            if (stopping) return queue(c, MHD_HTTP_SERVICE_UNAVAILABLE, "shutting down", "text/plain", true);
            r->counted = true;
            ++active_count;
        }
        // On the connection's own thread: the service's time is no deadline's business.
        {
            std::lock_guard<std::mutex> lock(conns_mutex);
            if (r->conn) r->conn->in_service = true;
        }
        process(r);
        {
            std::lock_guard<std::mutex> lock(conns_mutex);
            if (r->conn) {
                r->conn->in_service = false;
                r->conn->deadline = Clock::now() + opt.body_timeout;
            }
        }
        if (!r->response) return MHD_NO;
        return MHD_queue_response(c, r->status, r->response);
    }

    void on_completed(void **req_cls) {
        Req *r = static_cast<Req *>(*req_cls);
        if (!r) return;
        *req_cls = nullptr;
        // The next request's header has the idle time plus its own deadline to come in.
        set_deadline(r->conn, opt.idle_timeout + opt.header_timeout);
        if (r->response) MHD_destroy_response(r->response);
        if (r->counted) {
            std::lock_guard<std::mutex> lock(active_mutex);
            if (--active_count == 0) idle_cv.notify_all();
        }
        delete r;
    }

    void on_connection(MHD_Connection *c, void **socket_context, MHD_ConnectionNotificationCode what) {
        if (what == MHD_CONNECTION_NOTIFY_STARTED) {
            Conn *conn = new Conn;
            const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn->fd = info ? info->connect_fd : MHD_INVALID_SOCKET;
            conn->deadline = Clock::now() + opt.header_timeout;
            *socket_context = conn;
            std::lock_guard<std::mutex> lock(conns_mutex);
            conns.insert(conn);
        } else if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
            Conn *conn = static_cast<Conn *>(*socket_context);
            if (!conn) return;
            {
                std::lock_guard<std::mutex> lock(conns_mutex);
                conns.erase(conn);
            }
            delete conn;
            *socket_context = nullptr;
        }
    }
};

Server::Server(axis2_engine_t *engine, axutil_env_t *env, const ServerOptions &options) : impl_(new Impl) {
    impl_->engine = engine;
    impl_->env = env;
    impl_->opt = options;
}

Server::~Server() {
    if (impl_->daemon) stop(std::chrono::milliseconds(0));
}

bool Server::start(int listen_fd) {
    Impl *d = impl_.get();
    d->listen_fd = listen_fd;
    auto request_cb = [](void *cls, MHD_Connection *c, const char *url, const char *method, const char *,
                         const char *upload, size_t *upload_size, void **req_cls) {
        return static_cast<Impl *>(cls)->on_request(c, url, method, upload, upload_size, req_cls);
    };
    auto completed_cb = [](void *cls, MHD_Connection *, void **req_cls, MHD_RequestTerminationCode) {
        static_cast<Impl *>(cls)->on_completed(req_cls);
    };
    // Past the cap a new connection is closed at once instead of waiting unaccepted.
    auto accept_cb = [](void *cls, const sockaddr *, socklen_t) {
        Impl *impl = static_cast<Impl *>(cls);
        std::lock_guard<std::mutex> lock(impl->conns_mutex);
        return impl->conns.size() < impl->opt.max_connections ? MHD_YES : MHD_NO;
    };
    auto connection_cb = [](void *cls, MHD_Connection *c, void **socket_context, MHD_ConnectionNotificationCode what) {
        static_cast<Impl *>(cls)->on_connection(c, socket_context, what);
    };
    const unsigned idle_secs = static_cast<unsigned>(
        std::max<long>(1, std::chrono::duration_cast<std::chrono::seconds>(d->opt.idle_timeout).count()));
    // The header and one read buffer fit in a connection's memory; a header past it is refused (431).
    const size_t memory = kMaxHeaderBytes + kMaxHeaderFields * 64 + 32 * 1024;
    MHD_OptionItem options[] = {
        {MHD_OPTION_LISTEN_SOCKET, listen_fd, nullptr},
        // The daemon's own limit (which leaves connections unaccepted) is never the one met.
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(d->opt.max_connections + 64), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(idle_secs), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(+completed_cb), d},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(+connection_cb), d},
        {MHD_OPTION_END, 0, nullptr},
    };
    d->sweeper = std::thread([d] { d->sweep(); });
    // A thread of its own for each connection, polling only it: a request runs in the service on
    // it, and a slow or idle connection holds nothing but its own thread.
    d->daemon = MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC,
                                 0, +accept_cb, d, +request_cb, d, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (!d->daemon) {
        stop(std::chrono::milliseconds(0));
        return false;
    }
    return true;
}

bool Server::stop(std::chrono::milliseconds grace) {
    Impl *d = impl_.get();
    if (d->daemon) MHD_quiesce_daemon(d->daemon);
    bool all_answered;
    {
        std::unique_lock<std::mutex> lock(d->active_mutex);
        d->stopping = true;
        all_answered = d->idle_cv.wait_for(lock, grace, [d] { return d->active_count == 0; });
    }
    // Stopping the daemon joins every connection's thread: with requests still in the service it
    // is left as it is, for the process to end.
    if (!all_answered) return false;
    if (d->daemon) MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
    if (d->listen_fd >= 0) ::close(d->listen_fd);
    d->listen_fd = -1;
    {
        std::lock_guard<std::mutex> lock(d->sweep_mutex);
        d->sweep_quit = true;
    }
    d->sweep_cv.notify_all();
    if (d->sweeper.joinable()) d->sweeper.join();
    return true;
}

unsigned Server::active() const {
    std::lock_guard<std::mutex> lock(impl_->active_mutex);
    return impl_->active_count;
}

}  // namespace vphost
