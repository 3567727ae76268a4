// The host's HTTP side, on libmicrohttpd: each connection has a thread of its own that reads its
// requests, runs them in the service and writes the replies, so slow or idle clients hold nothing
// a new request needs; the connection cap bounds the threads.
//
// Bounds: a connection cap (one past it is closed at once), a deadline for each request's header
// and one for its body and reply, the idle keep-alive time-out, at most kMaxHeaderFields fields
// and about kMaxHeaderBytes of header (431), bodies as the engine's XML bound with a drain bound
// past which the connection is cut. Pipelined requests are answered in order. A body's start tags
// are measured as it comes (axiom_xml_scan_start_tags): past a bound, the rest is dropped unkept.
#ifndef VPHOST_SERVER_H
#define VPHOST_SERVER_H

#include "axis2_engine.h"

#include <chrono>
#include <memory>

namespace vphost {

struct ServerOptions {
    unsigned max_connections = 1000;
    size_t max_body = 0;                // the engine's XML bound
    std::chrono::milliseconds header_timeout{10000};  // from connecting (or the last reply) to a whole header
    std::chrono::milliseconds body_timeout{30000};    // for a body, and again for its reply
    std::chrono::milliseconds idle_timeout{5000};     // a kept-alive connection without a request
};

class Server {
public:
    Server(axis2_engine_t *engine, axutil_env_t *env, const ServerOptions &options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Serves on a bound, listening socket (the server takes it). False when the daemon cannot start.
    bool start(int listen_fd);
    // Stops taking connections and new requests; waits up to `grace` for the requests in the
    // service to be answered. True when all were: the server is stopped and the engine can go.
    // False when some still run in the service: the caller ends the process instead.
    bool stop(std::chrono::milliseconds grace);
    // Requests in the service or being answered now.
    unsigned active() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vphost

#endif
