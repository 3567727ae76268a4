// Test support for the gateway: certificates made with the openssl program at run time, the
// tlsrelay program under a scratch root, a stand-in engine that records the exact bytes it
// receives, and raw TLS (or plain) clients.
#ifndef GW_SUPPORT_H
#define GW_SUPPORT_H

#include <openssl/ssl.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scratch_ca.h"

namespace gwtest {

std::string make_temp_dir(const char *prefix);
std::string slurp(const std::string &path);
void spit(const std::string &path, const std::string &text, mode_t mode = 0644);
// Runs a shell command; its standard output, or "" when it failed (`always`: whatever it wrote).
std::string shell(const std::string &cmd, bool always = false);
// Polls `cond` every 10 ms for up to `ms`.
bool eventually(const std::function<bool()> &cond, int ms = 10000);

// Thumbprint as the openssl command line gives it: `openssl x509 -outform DER | sha1sum`.
std::string sha1_of_cert(const std::string &pem);

// Every certificate the gateway tests need, made once per test program.
struct Certs {
    std::string dir;
    std::string ca1, ca2, ca3;                 // CA certificates: CA1 and CA2 are trusted, CA3 not
    ScratchCert server;                        // issued by CA1 for 127.0.0.1 and localhost
    ScratchCert client1, client2, client3;     // issued by CA1, CA2, CA3
    ScratchCert revoked;                       // issued by CA1, revoked in CA1's list
    ScratchCert forged;                        // self-signed, CA1's subject as subject and issuer
    std::string truststore;                    // CA1 then CA2
    std::string crl;                           // CA1's list (revoked) and CA2's (empty)
    std::string crl_ca1, crl_ca2;              // each of them alone
    std::string encrypted_key;                 // the server key under a pass phrase
    std::string pass_plain, pass_lf;           // the pass phrase, without and with a line end
    bool ok = false;

    static const Certs &get();
};

// The fixed folders under a scratch root, with the certificates in their default places.
struct GwRoot {
    std::string dir;
    GwRoot();
    ~GwRoot();
    std::string path(const std::string &fixed) const { return dir + fixed; }
    std::string ssl(const std::string &name) const { return dir + "/etc/zizuru/ssl/" + name; }
    std::string docdir() const { return dir + "/opt/zizuru/http_doc"; }
    std::string installer_log() const { return dir + "/opt/zizuru/bin/installer_calls.log"; }
    // The trust store, revocation list, server certificate and key (unencrypted) installed.
    void install_default_certs() const;
};

// The same certificates and the installer stand-ins under any scratch root.
void install_gateway_files(const std::string &root_dir);

// tlsrelay run as a child process under `root`; its standard output (the log's copy) is kept.
class Gateway {
public:
    struct Options {
        std::vector<std::string> args;
        std::string config;      // further configuration lines
        std::string intervals;   // VASA_INTERVALS
        int engine_port = 1;
        int log_level = 4;
        std::vector<std::string> env;  // further NAME=value
        bool wait_ready = true;
        bool write_config = true;      // false: the root's configuration file is used as it is
    };
    Gateway(const GwRoot &root, const Options &opts) : Gateway(root.dir, opts) {}
    Gateway(const std::string &root_dir, const Options &opts);
    ~Gateway();
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string output();
    // Waits until the output holds `text`.
    bool wait_output(const std::string &text, int ms = 10000);
    // SIGHUP, then the exit status (-1 when it did not exit normally).
    int hangup();
    // Waits for the process to end on its own, and for the last of its output; its exit status,
    // -1 on time-out.
    int wait_exit(int ms = 10000);
    bool alive();
    // The resident set of the process, in KiB.
    long rss_kib() const;

private:
    void drain();
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    bool reaped_ = false;
    int status_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string output_;
    bool output_ended_ = false;   // the pipe reached its end: output_ is whole
};

// A stand-in engine on 127.0.0.1: records every byte of every connection and answers each
// complete request with "HTTP/1.1 200 OK" and the body "ok".
class RecordingEngine {
public:
    RecordingEngine();
    ~RecordingEngine();
    int port() const { return port_; }
    // The bytes each connection brought, in the order the connections came.
    std::vector<std::string> received();
    std::string all_received();
    int requests_answered() const { return answered_.load(); }
    bool wait_received(const std::function<bool(const std::string &)> &pred, int ms = 10000);
    // Waits until `count` connections came and connection `index` was closed by the gateway.
    bool wait_closed(size_t index, int ms = 10000);
    std::string connection(size_t index);
    void set_auto_reply(bool on) { auto_reply_ = on; }
    // The answer to every complete request from now on.
    void set_reply(const std::string &reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        reply_ = reply;
    }

private:
    void serve(int fd, size_t index);
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> auto_reply_{true};
    std::atomic<int> answered_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::vector<int> fds_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::vector<bool> closed_;
    std::string reply_ = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
};

// The number of complete requests at the start of `bytes` (Content-Length or chunked framing).
size_t complete_requests(const std::string &bytes);

// A client connection to the gateway: TLS with an optional certificate, or plain.
class Client {
public:
    struct Options {
        bool tls = true;
        std::string cert, key;          // the client certificate, or none
        SSL_SESSION *resume = nullptr;  // a session to offer for resumption
        int max_version = 0;            // e.g. TLS1_2_VERSION; 0: the library's highest
        int min_version = 0;
    };
    Client(int port, const Options &opts);
    ~Client();
    bool connected() const { return connected_; }
    const std::string &error() const { return error_; }
    bool send(const std::string &bytes);
    // Reads until `pred` holds, the peer closes or `ms` passes; everything read so far.
    std::string read_until(const std::function<bool(const std::string &)> &pred, int ms = 10000);
    // One whole response (head and Content-Length body), or what came before close/time-out.
    std::string read_response(int ms = 10000);
    // Reads until the peer closes; true when it did within `ms`.
    bool wait_closed(int ms = 10000);
    const std::string &received() const { return in_; }
    // Drops what was read so far.
    void clear() { in_.clear(); }
    // The session for a later resumption (the caller frees it), after a first read.
    SSL_SESSION *session() const;
    bool reused() const;
    int fd() const { return fd_; }

private:
    long read_some(int ms);
    int fd_ = -1;
    SSL_CTX *ctx_ = nullptr;
    SSL *ssl_ = nullptr;
    bool connected_ = false;
    bool closed_ = false;
    std::string error_;
    std::string in_;
};

// One GET or POST as raw bytes.
std::string post(const std::string &path, const std::string &body, const std::string &extra_headers = "");
std::string get(const std::string &path, const std::string &extra_headers = "");

// The Cookie line of the first request the engine received on `bytes`, without "Cookie: ".
std::string engine_cookie_line(const std::string &bytes);

}  // namespace gwtest

#endif
