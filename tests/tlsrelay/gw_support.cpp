/*
 * Runs a real gateway process between TLS clients and a recording engine, all on the loopback
 * address. Certificates are made once with the openssl tool and copied into a scratch root, then
 * the gateway is forked with that root and its log is read through a pipe to learn its port. A
 * client's request passes through the gateway to the engine, which stores the bytes per connection
 * and sends back a canned reply. The gateway's log and the engine's records are filled by
 * background threads, so their readers take a mutex and tests wait with a time limit. The engine
 * must be listening before the gateway's configuration is written, as that names its port.
 */
#include "gw_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gw_fixture.h"
#include "installer_stub.h"

namespace gwtest {

namespace fs = std::filesystem;

namespace {
// Clients write to connections the gateway may have refused and closed.
const bool kNoSigpipe = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}  // namespace

// mkdtemp() replaces the X's in place, so it needs a writable, null-terminated copy of the
// template. The result is "" when no directory could be made.
std::string make_temp_dir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char *dir = mkdtemp(buf.data());
    return dir ? dir : "";
}

// A file that cannot be opened gives "", the same as an empty one.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is closed at the end of its statement, before chmod(). Setting the mode
// explicitly makes it independent of the umask and applies it to a file that already existed.
void spit(const std::string &path, const std::string &text, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    chmod(path.c_str(), mode);
}

// Output of a command that exits non-zero is dropped unless `always` is set. For a pipeline the
// shell reports the status of its last command.
std::string shell(const std::string &cmd, bool always) {
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 || always ? out : "";
}

// Polls about every 10 ms on the calling thread. The last call after the deadline means that
// `cond` runs at least once, even with `ms` at 0, and that a change during the final sleep still
// counts.
bool eventually(const std::function<bool()> &cond, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// Hashes the DER form, so the result depends on the certificate and not on its PEM text. sha1sum
// prints the 40 hex digits first and a file name after them, which is cut off.
std::string sha1_of_cert(const std::string &pem) {
    std::string out = shell("openssl x509 -in '" + pem + "' -outform DER | sha1sum");
    return out.size() >= 40 ? out.substr(0, 40) : "";
}

namespace {

bool run(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A revocation list of `ca` revoking the certificates `revoked` (none: an empty list).
bool make_crl(const ScratchCA &ca, const std::string &dir, const std::vector<std::string> &revoked, const std::string &out) {
    // Collects the lines of the database that `openssl ca` reads its revoked certificates from.
    // With nothing revoked it stays empty, and so does the list.
    std::string index;
    char when[32];
    // An hour back, so that the revocation already lies in the past when the list is used.
    time_t t = time(nullptr) - 3600;
    strftime(when, sizeof when, "%y%m%d%H%M%SZ", gmtime(&t));
    for (const auto &pem : revoked) {
        std::string serial = shell("openssl x509 -in '" + pem + "' -noout -serial");
        std::string subject = shell("openssl x509 -in '" + pem + "' -noout -subject -nameopt compat");
        if (serial.compare(0, 7, "serial=") != 0 || subject.compare(0, 8, "subject=") != 0) return false;
        // Keeps what stands between the prefix and the line end: in "serial=0A1B\n" the newline is
        // at 11, so 11 - 7 = 4 characters, "0A1B", remain.
        serial = serial.substr(7, serial.find('\n') - 7);
        subject = subject.substr(8, subject.find('\n') - 8);
        // The fields are separated by tabs, and the leading R marks the entry as revoked.
        index += "R\t991231235959Z\t" + std::string(when) + "\t" + serial + "\tunknown\t" + subject + "\n";
    }
    spit(dir + "/index.txt", index);
    spit(dir + "/crlnumber", "01\n");
    // Database and number file lie in the directory passed in, so each CA needs a directory of its
    // own or the second list would overwrite the first one's input.
    spit(dir + "/ca.cnf", "[ca]\ndefault_ca = c\n[c]\ndatabase = " + dir + "/index.txt\ncrlnumber = " + dir +
                              "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 2\n");
    return run("openssl ca -gencrl -config '" + dir + "/ca.cnf' -keyfile '" + ca.keyFile() + "' -cert '" + ca.certFile() +
               "' -out '" + out + "'");
}

// Makes every certificate into `c.dir` (which exists and is empty); false when openssl failed.
bool make_certs(Certs &c) {
    for (const char *d : {"ca1", "ca2", "ca3"}) fs::create_directories(c.dir + "/" + d);
    ScratchCA ca1(c.dir + "/ca1", "gw-ca1"), ca2(c.dir + "/ca2", "gw-ca2"), ca3(c.dir + "/ca3", "gw-ca3");
    if (!ca1.ok() || !ca2.ok() || !ca3.ok()) return false;
    // The file names must agree with the paths that Certs::get() has already put into `c`, since
    // the steps below read the files through those paths.
    bool ok = !ca1.issueServer("127.0.0.1", "server").cert.empty() &&
              !ca1.issueClient("client-one", "client1").cert.empty() &&
              !ca2.issueClient("client-two", "client2").cert.empty() &&
              !ca3.issueClient("client-three", "client3").cert.empty() &&
              !ca1.issueClient("client-revoked", "revoked").cert.empty();
    // Self-signed with CA1's name, and no key identifiers: only the signature tells them apart.
    spit(c.dir + "/forged.cnf", "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = unused\n"
                                "[x]\nbasicConstraints = CA:FALSE\nsubjectKeyIdentifier = none\n"
                                "authorityKeyIdentifier = none\n");
    // -subj replaces the CN of the configuration, so subject and issuer both read like CA1's while
    // the key is a new one.
    ok = ok &&
              run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -config '" + c.dir +
                  "/forged.cnf' -extensions x -subj /CN=gw-ca1 -keyout '" + c.forged.key + "' -out '" + c.forged.cert + "'");
    // CA3 is left out on purpose: that is what makes client3 an untrusted client.
    spit(c.truststore, slurp(c.ca1) + slurp(c.ca2));
    // CA1's list names the revoked client, and CA2's is made with no entries. Both need the
    // certificates issued above.
    ok = ok && make_crl(ca1, c.dir + "/ca1", {c.revoked.cert}, c.crl_ca1) && make_crl(ca2, c.dir + "/ca2", {}, c.crl_ca2);
    spit(c.crl, slurp(c.crl_ca1) + slurp(c.crl_ca2));
    // Encrypts a copy of the server key with the phrase that the two files below hold, one without
    // and one with a line end.
    ok = ok && run("openssl pkey -in '" + c.server.key + "' -aes256 -passout pass:gw-phrase-1 -out '" + c.encrypted_key + "'");
    spit(c.pass_plain, "gw-phrase-1");
    spit(c.pass_lf, "gw-phrase-1\n");
    return ok;
}

}  // namespace

// The certificates are made at the first test's run and shared by the test processes of the
// next hours (each test runs in a process of its own); they are valid for two days.
const Certs &Certs::get() {
    // The object is returned on failure too, with `ok` left false, so callers have to check it.
    // `made` is set before the work starts, so one process tries only once.
    static Certs c;
    static bool made = false;
    if (made) return c;
    made = true;
    c.dir = GW_CERT_DIR;
    c.ca1 = c.dir + "/ca1/ca.pem";
    c.ca2 = c.dir + "/ca2/ca.pem";
    c.ca3 = c.dir + "/ca3/ca.pem";
    c.server = {c.dir + "/ca1/server.pem", c.dir + "/ca1/server.key"};
    c.client1 = {c.dir + "/ca1/client1.pem", c.dir + "/ca1/client1.key"};
    c.client2 = {c.dir + "/ca2/client2.pem", c.dir + "/ca2/client2.key"};
    c.client3 = {c.dir + "/ca3/client3.pem", c.dir + "/ca3/client3.key"};
    c.revoked = {c.dir + "/ca1/revoked.pem", c.dir + "/ca1/revoked.key"};
    c.forged = {c.dir + "/forged.pem", c.dir + "/forged.key"};
    c.truststore = c.dir + "/truststore.pem";
    c.crl = c.dir + "/crl.pem";
    c.crl_ca1 = c.dir + "/ca1/crl.pem";
    c.crl_ca2 = c.dir + "/ca2/crl.pem";
    c.encrypted_key = c.dir + "/server_enc.key";
    c.pass_plain = c.dir + "/pass_plain.txt";
    c.pass_lf = c.dir + "/pass_lf.txt";
    // The lock file lies beside the directory and not in it, because remove_all() below wipes the
    // directory while the lock is held.
    std::string lock_path = c.dir + ".lock";
    // O_CLOEXEC keeps the openssl child processes from inheriting the lock.
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Blocks while another test process is making the certificates; afterwards this one finds the
    // marker and reuses them.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return c;
    std::string ready = c.dir + "/ready";
    struct stat st;
    // A set made five hours ago is reused, one made seven hours ago is replaced. With two days of
    // validity, a reused set has more than 40 hours left.
    if (stat(ready.c_str(), &st) == 0 && time(nullptr) - st.st_mtime < 6 * 3600) {
        c.ok = true;
    } else {
        std::error_code ec;
        fs::remove_all(c.dir, ec);
        fs::create_directories(c.dir);
        c.ok = make_certs(c);
        // The marker is written last, so a run that broke off halfway leaves none and the next
        // process starts over.
        if (c.ok) spit(ready, "made\n");
    }
    // Closing the descriptor releases the lock.
    close(lock);
    return c;
}

// Builds the directory tree and the installer stubs only. Certificates come with
// install_default_certs(), so a test can also start from a root without them.
GwRoot::GwRoot() {
    dir = make_temp_dir("gw-root");
    for (const char *d : {"/etc/zizuru/ssl", "/var/log/qor", "/opt/zizuru/bin", "/opt/zizuru/http_doc", "/opt/qor/lib"})
        fs::create_directories(dir + d);
    std::string error;
    install_installer_stubs({dir + "/opt/zizuru/bin/vasa_update.sh", dir + "/opt/zizuru/bin/vasa_restart.sh"}, error);
}

// Overwrites what is there, so it can be repeated on the same root. A test that wants other files
// has to put them in place afterwards.
void install_gateway_files(const std::string &root_dir) {
    for (const char *d : {"/etc/zizuru/ssl", "/var/log/qor", "/opt/zizuru/http_doc"}) fs::create_directories(root_dir + d);
    std::string error;
    install_installer_stubs({root_dir + "/opt/zizuru/bin/vasa_update.sh", root_dir + "/opt/zizuru/bin/vasa_restart.sh"},
                            error);
    const Certs &c = Certs::get();
    std::string ssl = root_dir + "/etc/zizuru/ssl/";
    fs::copy_file(c.truststore, ssl + "CA_root_truststore.pem", fs::copy_options::overwrite_existing);
    fs::copy_file(c.crl, ssl + "CA.crl", fs::copy_options::overwrite_existing);
    fs::copy_file(c.server.cert, ssl + "server.pem", fs::copy_options::overwrite_existing);
    fs::copy_file(c.server.key, ssl + "server.key", fs::copy_options::overwrite_existing);
}

// The error_code form is used because a destructor must not throw when something cannot be
// removed.
GwRoot::~GwRoot() {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void GwRoot::install_default_certs() const { install_gateway_files(dir); }

// Writes the configuration, forks the gateway and, if asked, waits until it reports its port.
// Failures are not thrown: port_ is then never set here, which is why tests check port() first.
Gateway::Gateway(const std::string &root_dir, const Options &opts) {
    spit(root_dir + "/etc/zizuru/loglevel", std::to_string(opts.log_level) + "\n");
    // The first occurrence of a key wins: the test's own lines come first.
    if (opts.write_config)
        spit(root_dir + "/etc/zizuru/vasa.conf", opts.config +
                                                 "\nvp.service_status = Enabled\n"
                                                 "vp.port = 0\n"
                                                 "sslgw.server.hostname = 127.0.0.1\n"
                                                 "sslgw.serverside.port = " +
                                                 std::to_string(opts.engine_port) +
                                                 "\n"
                                                 "sslgw.housekeeping.time = 1\n");
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args{TLSRELAY_BIN};
    args.insert(args.end(), opts.args.begin(), opts.args.end());
    pid_ = fork();
    if (pid_ == 0) {
        // Has the kernel kill the gateway when its parent ends, so a crashed test that never
        // reaches the destructor leaves no process behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Both output streams go into one pipe, so output() shows them in the order in which they
        // were written.
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        setenv("VASA_ROOT", root_dir.c_str(), 1);
        setenv("VASA_INTERVALS", opts.intervals.c_str(), 1);
        // putenv() keeps the pointer it is given, hence the copy. It is made in the child and
        // changes nothing in the test's own environment.
        for (const auto &e : opts.env) putenv(const_cast<char *>(strdup(e.c_str())));
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv() failed. _exit() skips the exit handlers and stream buffers
        // inherited from the test process, and wait_exit() then reports 127.
        _exit(127);
    }
    // The parent must give up its write end. Otherwise the pipe would never report its end, and
    // drain() would not return.
    close(out[1]);
    out_ = out[0];
    // Reading starts at once, because a full pipe would block the gateway in its own logging.
    reader_ = std::thread([this] { drain(); });
    if (!opts.wait_ready) return;
    const std::string ready = "Successfully set up BIO accept on port ";
    if (!wait_output(ready, 20000)) return;
    std::string text = output();
    // The configuration asks for port 0, so the real number is taken from the log: "... on port
    // 40123" gives 40123.
    port_ = std::atoi(text.c_str() + text.find(ready) + ready.size());
}

// The process is killed before the join, as the reader ends only when the pipe's write end closes.
// out_ is closed last because the reader uses it until then. A reaped process is not signalled,
// since its id may belong to another by now.
Gateway::~Gateway() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) close(out_);
}

void Gateway::drain() {
    char buf[4096];
    for (;;) {
        // Reads without holding the mutex, so output() is not held up while the gateway is silent.
        ssize_t n = read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Tells wait_exit() that no further text will come.
    output_ended_ = true;
    cv_.notify_all();
}

std::string Gateway::output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

// Searches everything logged since the start, so text from before the call counts at once. The end
// of the process does not cut the wait short.
bool Gateway::wait_output(const std::string &text, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return output_.find(text) != std::string::npos; });
}

// Gives the exit code after SIGHUP, or -1 if the process was already reaped, did not end within 20
// seconds or was ended by a signal.
int Gateway::hangup() {
    if (pid_ <= 0 || reaped_) return -1;
    kill(pid_, SIGHUP);
    return wait_exit(20000);
}

// May be called again after success: the stored status is then used, since a process can be reaped
// only once. An exit with code 3 gives 3; a timeout or death by a signal gives -1.
int Gateway::wait_exit(int ms) {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
        bool ended = eventually([&] {
            int status = 0;
            // With WNOHANG the call returns 0 while the process still runs, so the polling goes
            // on.
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            status_ = status;
            return true;
        }, ms);
        if (!ended) return -1;
        reaped_ = true;
        // The reader may still be behind the process's last lines.
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits for drain() to reach the end of the pipe, so that output() is complete once this
        // method returns.
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return output_ended_; });
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool Gateway::alive() { return pid_ > 0 && !reaped_ && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Takes the number from a line such as "VmRSS:   5120 kB", here 5120, and gives -1 when there is
// no such line, as for a process that is gone.
long Gateway::rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Counts the requests that have arrived in full, starting from the first byte on each call. `pos`
// moves only past a finished request, so an incomplete one at the end is not counted.
size_t complete_requests(const std::string &bytes) {
    size_t count = 0, pos = 0;
    for (;;) {
        size_t hend = bytes.find("\r\n\r\n", pos);
        if (hend == std::string::npos) return count;
        std::string head = bytes.substr(pos, hend - pos);
        // Header names are case-insensitive, so a lowered copy is searched. The offsets into
        // `bytes` are unaffected.
        for (char &ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t p = hend + 4;
        if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
            for (;;) {
                size_t eol = bytes.find("\r\n", p);
                if (eol == std::string::npos) return count;
                // Chunk sizes are hexadecimal, and parsing stops at the first other character, so
                // a chunk extension is ignored. In "5\r\nhello\r\n0\r\n\r\n" p goes from 0 to 3,
                // then past data and line end to 10, where size 0 ends the loop with p at 13. The
                // trailer loop finds the empty line there and stops at 15.
                unsigned long size = std::strtoul(bytes.c_str() + p, nullptr, 16);
                p = eol + 2;
                if (size == 0) break;
                p += size + 2;
                if (p > bytes.size()) return count;
            }
            for (;;) {  // trailers, up to the empty line
                size_t eol = bytes.find("\r\n", p);
                if (eol == std::string::npos) return count;
                bool empty = eol == p;
                p = eol + 2;
                if (empty) break;
            }
        } else {
            size_t cl = head.find("\r\ncontent-length:");
            // 17 is the length of "\r\ncontent-length:". Without that header the body counts as
            // empty, as for a GET.
            if (cl != std::string::npos) p += std::strtoul(head.c_str() + cl + 17, nullptr, 10);
            if (p > bytes.size()) return count;
        }
        ++count;
        pos = p;
    }
}

// Binds to port 0, so the kernel picks a free port and getsockname() reads it back. If a step
// fails, no thread is started and port_ is not set.
RecordingEngine::RecordingEngine() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listen_fd_, 512) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 100 ms limit lets the loop notice stop_ when nobody connects.
            if (poll(&p, 1, 100) <= 0) continue;
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The three lists grow together under the mutex, so one index fits them all. It
            // follows the order of acceptance, which tests rely on to find their connection.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.emplace_back();
            closed_.push_back(false);
            fds_.push_back(fd);
            size_t index = received_.size() - 1;
            workers_.emplace_back([this, fd, index] { serve(fd, index); });
        }
    });
}

// The acceptor is joined first, so the lists no longer grow. The shutdown wakes workers blocked in
// recv(), and they are joined without the mutex because serve() takes it at its end. Descriptors
// are closed only after that, so no number is reused while a worker still holds it.
RecordingEngine::~RecordingEngine() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto &w : workers_) w.join();
    for (int fd : fds_) close(fd);
    if (listen_fd_ >= 0) close(listen_fd_);
}

// Records what arrives and sends one reply for each request completed since the last round. Two
// requests arriving in one read raise `complete` from 0 to 2 and get two replies. With auto_reply_
// off the bytes are recorded and nothing is sent.
void RecordingEngine::serve(int fd, size_t index) {
    char buf[65536];
    size_t replied = 0;
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t complete = 0;
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_[index].append(buf, static_cast<size_t>(n));
            if (auto_reply_) complete = complete_requests(received_[index]);
            // Copied under the mutex, so that sending, which can block, runs without it.
            reply = reply_;
        }
        for (; replied < complete; ++replied) {
            if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
            answered_.fetch_add(1);
        }
    }
    // Ends the sending side only. The descriptor stays open for the destructor, which still calls
    // shutdown() on it.
    shutdown(fd, SHUT_WR);
    std::lock_guard<std::mutex> lock(mutex_);
    closed_[index] = true;
}

// An index not accepted yet counts as not closed, so the wait may begin before the connection
// exists.
bool RecordingEngine::wait_closed(size_t index, int ms) {
    return eventually([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return index < closed_.size() && closed_[index];
    }, ms);
}

// Gives "" for an index not accepted yet, the same as for a connection that has sent nothing.
std::string RecordingEngine::connection(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < received_.size() ? received_[index] : "";
}

// Returns a copy, so the caller can go through it while the workers keep recording.
std::vector<std::string> RecordingEngine::received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Joins the connections in the order they were accepted, not in the order their bytes came in.
std::string RecordingEngine::all_received() {
    std::string out;
    for (auto &r : received()) out += r;
    return out;
}

// The predicate runs with the mutex released, so it may itself call received() or connection().
bool RecordingEngine::wait_received(const std::function<bool(const std::string &)> &pred, int ms) {
    return eventually([&] { return pred(all_received()); }, ms);
}

// Failures show in connected() and error(). Each early return leaves the later members unset, and
// the destructor checks for that.
Client::Client(int port, const Options &opts) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each blocking read and write to 10 seconds, so a silent peer fails the handshake and
    // does not hang the test.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        error_ = std::string("connect: ") + std::strerror(errno);
        return;
    }
    if (!opts.tls) {
        connected_ = true;
        return;
    }
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    // A version of 0 leaves the library's own limit in place.
    if (opts.max_version) SSL_CTX_set_max_proto_version(ctx_, opts.max_version);
    if (opts.min_version) SSL_CTX_set_min_proto_version(ctx_, opts.min_version);
    // Old protocol versions need the lowest security level even to be offered.
    if (opts.max_version && opts.max_version < TLS1_2_VERSION) SSL_CTX_set_security_level(ctx_, 0);
    // No cache of its own: freeing the context would mark its sessions not resumable.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);
    if (!opts.cert.empty() && (SSL_CTX_use_certificate_file(ctx_, opts.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
                               SSL_CTX_use_PrivateKey_file(ctx_, opts.key.c_str(), SSL_FILETYPE_PEM) != 1)) {
        error_ = "cannot load the client certificate";
        return;
    }
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    // Has to come before SSL_connect() for the session to be offered. The library takes its own
    // reference, and the caller keeps its one.
    if (opts.resume) SSL_set_session(ssl_, opts.resume);
    if (SSL_connect(ssl_) != 1) {
        char buf[256];
        ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
        error_ = std::string("handshake: ") + buf;
        return;
    }
    connected_ = true;
}

Client::~Client() {
    // Without a close_notify the library would drop the session from resumption.
    if (ssl_ && connected_ && !closed_) SSL_shutdown(ssl_);
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    // SSL_set_fd() does not hand over the descriptor, so freeing the SSL object leaves it open
    // until here.
    if (fd_ >= 0) close(fd_);
}

// Loops because a plain send() may take only part of the bytes. After false, some of them may
// already have gone out.
bool Client::send(const std::string &bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        long n = ssl_ ? SSL_write(ssl_, bytes.data() + off, static_cast<int>(bytes.size() - off))
                      : ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Returns the number of bytes added to in_, 0 once the connection has ended, or -1 when nothing is
// there yet. A read error counts as an end too.
long Client::read_some(int ms) {
    if (closed_) return 0;
    // Bytes already decrypted sit in the SSL object, where poll() cannot see them. Waiting on the
    // socket would then cost the full time for data already at hand.
    if (!(ssl_ && SSL_pending(ssl_) > 0)) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r <= 0) return -1;
    }
    char buf[65536];
    long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        if (ssl_) {
            int err = SSL_get_error(ssl_, static_cast<int>(n));
            // A readable socket does not mean application data: the library may need more bytes
            // first, so this is not taken for an end.
            if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return -1;
        }
        closed_ = true;
        return 0;
    }
    in_.append(buf, static_cast<size_t>(n));
    return n;
}

// Returns all that is buffered whether or not the predicate came true, so the caller has to check.
// The text also stays in in_.
std::string Client::read_until(const std::function<bool(const std::string &)> &pred, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred(in_)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || closed_) break;
        read_some(static_cast<int>(std::min<long long>(left, 200)));
    }
    return in_;
}

// Waits for the header and as many body bytes as Content-Length says. With the blank line at 60
// and a length of 5, that is 60 + 4 + 5 = 69 bytes. Without the header the response ends at the
// blank line. After a timeout the part received so far is returned.
std::string Client::read_response(int ms) {
    size_t start = 0;
    read_until([&](const std::string &s) {
        size_t hend = s.find("\r\n\r\n", start);
        if (hend == std::string::npos) return false;
        std::string head = s.substr(start, hend - start);
        for (char &ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t cl = head.find("\r\ncontent-length:");
        size_t len = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 17, nullptr, 10);
        return s.size() >= hend + 4 + len;
    }, ms);
    std::string all = in_;
    // Emptied so that the next call does not find this response again.
    in_.clear();
    return all;
}

// Data that arrives during the wait is kept in in_ for a later read.
bool Client::wait_closed(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        read_some(static_cast<int>(std::min<long long>(left, 200)));
    }
    return true;
}

// SSL_get1_session() adds a reference, so the session outlives this client and the caller must
// free it.
SSL_SESSION *Client::session() const { return ssl_ ? SSL_get1_session(ssl_) : nullptr; }

bool Client::reused() const { return ssl_ && SSL_session_reused(ssl_); }

// Each line in `extra_headers` must bring its own "\r\n", because the blank line follows directly.
std::string post(const std::string &path, const std::string &body, const std::string &extra_headers) {
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

std::string get(const std::string &path, const std::string &extra_headers) {
    return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + extra_headers + "\r\n";
}

// Gives the value of the first Cookie header, or "" without one. A match beyond the header's end
// belongs to the body and is ignored. The 10 is the length of "\r\nCookie: ".
std::string engine_cookie_line(const std::string &bytes) {
    size_t hend = bytes.find("\r\n\r\n");
    size_t at = bytes.find("\r\nCookie: ");
    if (at == std::string::npos || at > hend) return "";
    at += 10;
    return bytes.substr(at, bytes.find("\r\n", at) - at);
}

// The caller owns the returned descriptor and closes it.
int raw_connect(int port, const char *source) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // The port is left at 0, so only the source address is fixed and the kernel picks the
        // port.
        if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool served(int port, const ScratchCert *cert) {
    Client::Options o;
    o.cert = cert ? cert->cert : Certs::get().client1.cert;
    o.key = cert ? cert->key : Certs::get().client1.key;
    Client c(port, o);
    // Stops at the first step that fails. The status line must stand at the very start of the
    // response, not just somewhere in it.
    return c.connected() && c.send(post("/vasa", "<x/>")) && c.read_response().find("HTTP/1.1 200 OK") == 0;
}

}  // namespace gwtest
