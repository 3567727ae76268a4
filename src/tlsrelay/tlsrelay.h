// tlsrelay: the HTTPS gateway in front of the SOAP engine's plain endpoint.
//
// It ends TLS on `vp.port`, judges each client certificate against the CA trust store (and the
// revocation list), and relays every request but GET to `sslgw.server.hostname`:`sslgw.serverside.port`
// after replacing the client's trust cookies with its own:
//
//   Cookie: vpClientAuthenticated=True;vpClientCAHash=<40 hex>;vpClientClientHash=<40 hex>; lang=en
//
// GET requests are answered from `sslgw.http.get.doc.dir`. A housekeeping thread carries out the
// provider's commands ("REFRESH_CA", "REFRESH_PROVIDER_CERT") left in the command file, and
// writes each outcome beside it (command_outcome_path) before deleting the file.
//
// Files: tlsrelay.cpp (start-up, signals, shut-down), tls_setup.cpp (TLS context, verdicts),
// relay.cpp (accept loop and connections), http_reader.cpp (request framing), http_header.cpp
// (cookie rewriting), get_server.cpp (GET files), housekeeping.cpp (commands, clean-up).
#ifndef TLSRELAY_H
#define TLSRELAY_H

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_reader.h"
#include "vasa_gw_command.h"
#include "streamtracer.h"

// The files the gateway works with, from the configuration (borrowed texts).
struct ssl_ca_setup_input {
    const char *ca_truststore_file_name = nullptr;
    const char *cert_file_name = nullptr;
    const char *ca_crl_file_name = nullptr;
    const char *key_file_name = nullptr;
    const char *key_password_file_name = nullptr;
    const char *vp_command_file_name = nullptr;
    const char *http_get_doc_dir = nullptr;
};

// One TLS server context with the CA list read from the same trust store. Handshakes take the
// current one (tls_current); a refresh builds a whole new one and swaps it in (tls_install).
struct ssl_ca_setup_output {
    SSL_CTX *sslctx = nullptr;
    STACK_OF(X509) *CA_certs_stack = nullptr;
    ssl_ca_setup_output() = default;
    ssl_ca_setup_output(const ssl_ca_setup_output &) = delete;
    ssl_ca_setup_output &operator=(const ssl_ca_setup_output &) = delete;
    ~ssl_ca_setup_output();
};

struct gateway_host_port_info {
    std::string gateway_server_name;        // sslgw.server.hostname
    std::string gateway_server_side_port;   // sslgw.serverside.port
    std::string gateway_client_side_port;   // vp.port (minus 1 without TLS)
};

// What a client's certificate says, fixed at the handshake.
struct client_verdict {
    int trusted = 0;               // a certificate that verified against the trust store
    std::string client_ca_hash;    // thumbprint of the trust-store CA in its verified chain, or ""
    std::string client_client_hash;  // thumbprint of the certificate, or "" without one
};

// One relayed client connection in the connection list. Its thread owns the sockets and the
// TLS object; the list keeps the record until the clean-up frees it after the thread ended.
struct bio_pair {
    int client_fd = -1;
    std::string hostid;            // the client's numeric address, or "Unknown"
    std::string portid;            // the client's numeric port
    int64_t accepted_ms = 0;       // monotonic time of the accept: the handshake's time runs from it
    bool gated = false;            // holds a handshake slot of the HandshakeGate until its handshake ends
    std::string gate_source;       // the source address the slot is counted for
    std::atomic<int64_t> last_activity_ms{0};  // monotonic time of the last byte either way
    std::atomic<int> done{0};      // the thread has ended and released the connection
    pthread_t client_tid{};
    bool thread_started = false;   // joined by the clean-up once `done`
    void *stack = nullptr;         // the thread's own stack (with its guard page), unmapped after the join
    size_t stack_size = 0;
    bio_pair *next = nullptr;
};

// Process-wide state, written by main before the service threads start.
extern int net_trace;                   // "-t": trace every connection
extern int disable_ssl;                 // "-X" or client-certificate checking disabled
extern tracer_handle_t *https_tracer;
extern std::atomic<int> GW_SHUTDOWN;
extern ssl_ca_setup_input g_setup_input;
extern int g_max_connections;           // "sslgw.max.connections" (default kDefaultMaxConnections)
extern std::string g_gateway_key;       // this start's key of the hop to the engine (set before any connection)

const int kDefaultMaxConnections = 256;

// tls_setup.cpp
void init_ssl();
// Builds a TLS server context from the files of `in`; 1 on success, 0 with everything released.
// `strict`: a revocation list that cannot be loaded fails the set-up (a refresh keeps the old
// context then) instead of leaving every certificate failing verification.
int ssl_ca_setup(ssl_ca_setup_output *out, const ssl_ca_setup_input &in, bool strict = false);
int ssl_verify_cb(int preverify_ok, X509_STORE_CTX *ctx);
int ssl_pwd_callback(char *buf, int size, int rwflag, void *userdata);
std::shared_ptr<ssl_ca_setup_output> tls_current();
// Makes `next` the context of every later handshake; the replaced one's sessions are flushed.
void tls_install(std::shared_ptr<ssl_ca_setup_output> next);
// The verdict on the peer of a finished handshake; false when a thumbprint could not be made.
bool judge_client(SSL *ssl, const ssl_ca_setup_output &tls, client_verdict &out);

// http_header.cpp
// Drops every client cookie whose trimmed name contains a trust-cookie name in any letter case,
// and every field whose name contains the gateway key's ("Vp-Gateway-Key"); each one dropped is
// logged as a security breach of `client` ("<address>:<port>").
int check_and_remove_vasa_cookie(http_request_head &head, const std::string &client = std::string());
// The gateway's cookies for a verdict, in the order they are written.
std::vector<std::string> gateway_cookies(const client_verdict &verdict);
// The header as the engine receives it: request line, the fields, and one Cookie line holding
// the gateway's cookies first and then the client's own, at the place of the first Cookie field,
// followed by the field "Vp-Gateway-Key: <gateway_key>" unless the key is empty.
std::string print_http_header(const http_request_head &head, const std::vector<std::string> &cookies,
                              const std::string &gateway_key = std::string());
// The header as it came (fields unchanged), for the trace of a GET request.
std::string header_as_received(const http_request_head &head);

// get_server.cpp
struct get_body {
    int fd = -1;
    uint64_t remaining = 0;
    ~get_body();
};
// The file a GET request's target names under the document folder; 0 when the line has no target.
int extract_http_get_filename(const std::string &request_line, std::string &get_filename);
// Opens the file and appends the response head to `out`; the body comes through get_body_more.
void https_get_handler(const std::string &get_filename, std::string &out, get_body &body);
// Appends up to `max` further body bytes; false when the body is complete (or the file failed).
bool get_body_more(get_body &body, std::string &out, size_t max);

// handshake_gate.cpp: connections before their TLS handshake (TLS only). The accept thread
// admits each new connection and polls the lobby; take_ready hands out those whose first bytes
// came, while a handshake slot is free (overall and for their source address); their connection
// thread gives the slot back with handshake_over. Caps, eviction and time-outs: the file.
class HandshakeGate {
public:
    struct Ready {
        int fd;
        int64_t accepted_ms;
        std::string source;
    };
    static HandshakeGate &instance();

    // Accept thread only.
    void admit(int fd, const std::string &source, const std::string &port);
    // Appends the gate's wake descriptor, then the descriptors of the lobby to watch.
    void poll_set(std::vector<pollfd> &fds) const;
    // How long the accept thread may sleep: at most `longest`, less when a lobby time-out is due.
    int poll_timeout_ms(int longest) const;
    // After the poll over `fds` (the gate's part beginning at `first`): the connections to start
    // now (each holding a slot), the expired ones closed.
    std::vector<Ready> take_ready(const std::vector<pollfd> &fds, size_t first);
    size_t waiting() const;

    // Any thread: the handshake of a connection take_ready handed out is over.
    void handshake_over(const std::string &source);

private:
    struct Waiting;
    HandshakeGate();
    ~HandshakeGate();
    // Closes the oldest lobby connection of `source` that has sent nothing; false when every one
    // has sent something.
    bool evict(const std::string &source);
    bool rate_limited_note();

    int wake_fd_ = -1;
    std::vector<Waiting> waiting_;          // oldest first; the accept thread's own
    int64_t last_note_ms_ = -1000000;
    std::mutex mutex_;                      // guards the slots
    int handshaking_ = 0;
    std::map<std::string, int> by_source_;
};

// relay.cpp
int process_client_server_ios(const gateway_host_port_info &endpoints);
void cleanup_expired_biopairs();
int biopair_count();
// Traces bytes of a connection when tracing is on, for as long as the tracer exists.
void gw_trace(const char *hostid, const char *portid, int from_server, const char *buf, size_t len);
// The tracer's housekeeping and its closing, kept apart from the tracing of connections.
void gw_tracer_housekeeping();
void gw_close_tracer();
int64_t gw_now_ms();

// housekeeping.cpp
void *housekeeping_handler(void *housekeeping_time);
void execute_gateway_cmds();
// false with a reason when the new trust store or revocation list could not be taken up.
bool refresh_ca_certificates(std::string &why);
void refresh_provider_certificate();

#endif
