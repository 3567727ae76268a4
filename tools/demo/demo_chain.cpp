// The main job's provider step: the engine host loads the provider's library, tlsrelay stands in
// front of it with certificates made for the run, and a client with its own certificate talks
// TLS to the gateway on vp.port (or, with --serve, a client of the user's own).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "demo_client.h"
#include "installer_stub.h"
#include "vasa_paths.h"

namespace {

// A program of the chain, with its standard output gathered line by line.
class Child {
public:
    // Forks the program and hands its output to a reader thread, so wait_line and stop work on
    // gathered lines instead of the pipe. A failed pipe or fork gives false, but true only means
    // the fork worked: a program that cannot be executed shows up later, as an output that ends
    // without the awaited line.
    bool start(const std::string &root, const std::vector<std::string> &args) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            // Ties the child to this process: if the run dies without reaching stop, the kernel
            // sends the child SIGTERM, so no stray host or gateway keeps its port.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            // Set after the fork, so only the child's environment changes.
            setenv("VASA_ROOT", root.c_str(), 1);
            // The pointers borrow the strings of args, which stay alive in the child's own copy of
            // memory until execv replaces it. execv wants a null pointer at the end and does no
            // PATH search, so args[0] has to be a path.
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit leaves without flushing the stdio buffers
            // copied from the parent, which would otherwise print the parent's pending output
            // twice.
            _exit(127);
        }
        // The parent must give up its write end, or the reader would never see end of file and the
        // join in stop would hang.
        close(out[1]);
        // The descriptor is captured by value because the array goes out of scope when start
        // returns. fgets keeps each newline, which is why the printing code adds none, and a line
        // over 4095 bytes arrives as several entries.
        reader_ = std::thread([this, fd = out[0]] {
            FILE *in = fdopen(fd, "r");
            char line[4096];
            while (in && std::fgets(line, sizeof line, in)) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
                cv_.notify_all();
            }
            if (in) std::fclose(in);
            // ended_ changes under the same mutex the waiter holds while testing it, so the last
            // notification cannot slip in between its test and its sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            cv_.notify_all();
        });
        return pid_ > 0;
    }
    // The first line holding `text`, or "" when the program ended or 20 s passed first.
    std::string wait_line(const std::string &text) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string found;
        // Rescans everything gathered so far, since the line may have arrived before the call. The
        // scan comes before the look at ended_, so a line printed just before the program exits is
        // still found.
        cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (auto &l : lines_)
                if (l.find(text) != std::string::npos) found = l;
            return !found.empty() || ended_;
        });
        return found;
    }
    // Ends the program with `sig`; the lines it wrote.
    std::vector<std::string> stop(int sig) {
        // Order matters: signal, reap, then join. The reader finishes once the child's end of the
        // pipe is closed, and after the join nobody else touches lines_, so it is read without the
        // lock. A second call finds pid_ at -1 and the thread joined, and just returns the lines.
        if (pid_ > 0) {
            kill(pid_, sig);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        return lines_;
    }
    // Covers early returns. A std::thread destroyed while still joinable would terminate the whole
    // program, so the child is killed and the reader joined here; after an ordinary stop this does
    // nothing.
    ~Child() { stop(SIGKILL); }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// The client's session, each request printed with what came back.
int drive(const DemoRun &run, const ScratchCert &client, const Credential &cred) {
    DemoClient c(run, client);
    // A failed step sets rc to 1 and the later steps still run, so one run shows the outcome of as
    // many calls as possible.
    int rc = 0;
    const std::string login = "<v:userName>" + cred.username + "</v:userName><v:password>" + cred.password +
                              "</v:password>";
    Reply r = c.send("registerVASACertificate", login + "<v:newCertificate>" + pem_text(client.cert) +
                                                    "</v:newCertificate>");
    if (!show("registerVASACertificate: the client's certificate, for the array user " + cred.username, r))
        rc = 1;
    else if (r.status == 200)
        std::printf("<- registered; provider %s %s\n", element_text(r.body, "name").c_str(),
                    element_text(r.body, "vasaProviderVersion").c_str());

    const std::string vc = "d5b3a1e0-6a2f-4c47-9b1e-2c0d9e7f4a11";
    r = c.send("setContext", "<v:usageContext><d:subscribeEvent>System</d:subscribeEvent><d:subscribeEvent>Config"
                             "</d:subscribeEvent><d:subscribeEvent>Policy</d:subscribeEvent><d:vcGuid>" +
                                 vc + "</d:vcGuid></v:usageContext>");
    // Stays empty unless setContext answers 200; the session-bound steps below depend on that.
    std::string session;
    if (!show("setContext: a vCenter client (vcGuid " + vc + ") subscribed to System, Config and Policy events", r))
        rc = 1;
    else if (r.status == 200) {
        session = element_text(r.body, "sessionId");
        std::printf("<- session %s; Set-Cookie %s (%s the returned sessionId); provider %s, VASA %s, uid %s, "
                    "timeout %s s\n",
                    session.c_str(), r.setCookie.c_str(),
                    r.setCookie == "VASASESSIONID=" + session ? "the same as" : "NOT the same as",
                    element_text(r.body, "name").c_str(), element_text(r.body, "vasaApiVersion").c_str(),
                    element_text(r.body, "uid").c_str(), element_text(r.body, "defaultSessionTimeoutInSeconds").c_str());
    }

    r = c.send("registerCACertificatesAndCRLs", "<v:providerUserName>" + cred.username +
                                                    "</v:providerUserName><v:providerPassword>" + cred.password +
                                                    "</v:providerPassword><v:caRootCert>" +
                                                    pem_text(run.launcher->ca().certFile()) + "</v:caRootCert>");
    if (!show("registerCACertificatesAndCRLs: the CA of the client's certificate, for " + cred.username, r))
        rc = 1;
    else if (r.status == 200)
        std::printf("<- registered\n");

    r = c.send("requestCSR", "", session);
    if (!show("requestCSR: a new key and signing request for the provider", r)) rc = 1;
    else if (r.status == 200) {
        // Prints just the first line of the request; with no newline in it, find gives npos and
        // substr takes the whole text.
        const std::string csr = element_text(r.body, "return");
        std::printf("<- %s (%zu bytes)\n", csr.substr(0, csr.find('\n')).c_str(), csr.size());
    }

    r = c.send("queryCACertificates", "", session);
    if (!show("queryCACertificates", r)) rc = 1;
    else if (r.status == 200) {
        int count = 0;
        // Counts the PEM headers in the reply; a body with three certificates has the marker three
        // times. Moving on by one character is enough to leave the match just found.
        for (size_t at = r.body.find("BEGIN CERTIFICATE"); at != std::string::npos;
             at = r.body.find("BEGIN CERTIFICATE", at + 1))
            ++count;
        std::printf("<- %d certificates (the trusted CAs, then the provider's own)\n", count);
    }

    // Without a session these steps are skipped; the failed setContext has its own result in rc.
    if (!session.empty()) {
        if (open_events(c, session) != 0) rc = 1;
        if (drive_discovery(c, session) != 0) rc = 1;
        // Carries what drive_vvols made to the policy step and then to delete_vvols, so the three
        // stay in this order. The deletion is tried even when a step before it failed.
        DemoVvols made;
        if (drive_vvols(c, session, made) != 0) rc = 1;
        if (drive_policy(c, session, made) != 0) rc = 1;
        if (delete_vvols(c, session, made) != 0) rc = 1;
        if (drive_events(c, session) != 0) rc = 1;
        if (drive_alarms(c, session) != 0) rc = 1;
    }

    r = c.send("unregisterVASACertificate", "<v:existingCertificate>" + pem_text(client.cert) +
                                                "</v:existingCertificate>",
               "not-a-session-id");
    if (!show("unregisterVASACertificate with a session id the provider never gave", r)) rc = 1;
    else if (r.status == 200)
        std::printf("<- accepted (it should not have been)\n");

    // Fetches the catalog run_chain wrote under the document directory, over the same client. The
    // result tests false when no answer came, so it is checked before its status is read.
    auto g = c.http().Get("/locale/en/event.vmsg");
    std::printf("-> GET /locale/en/event.vmsg\n<- %s\n",
                g ? ("HTTP " + std::to_string(g->status) + ", " + std::to_string(g->body.size()) + " bytes").c_str()
                  : "no answer");
    if (!g || g->status != 200) rc = 1;
    return rc;
}

// The number that follows `after` in a line. For "accept on port 8443" and "on port" the search
// for a digit starts behind "port", and atoi reads 8443 and stops at the newline; a line without
// `after` gives 0.
int port_of(const std::string &line, const std::string &after) {
    size_t at = line.find(after);
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + line.find_first_of("0123456789", at + after.size()));
}

// A piece's whole output into `path`; then only its warnings and errors, and where the rest is.
void summarise(const char *piece, const std::vector<std::string> &lines, const std::string &path) {
    // Each line goes to the file before the filter, so the file is complete while the console gets
    // only the lines marked WARN or ERROR.
    std::ofstream out(path);
    size_t shown = 0;
    for (const std::string &l : lines) {
        out << l;
        if (l.find(": WARN ") == std::string::npos && l.find(": ERROR ") == std::string::npos) continue;
        std::printf("== %s: %s", piece, l.c_str());
        ++shown;
    }
    std::printf("== %s: %zu warning and error lines of %zu; the whole log: %s\n", piece, shown, lines.size(),
                path.c_str());
}

// The error_code overload reports failure instead of throwing, and overwriting lets a root that
// already holds these files be used again.
bool copy(const std::string &from, const char *to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace

int run_chain(DemoRun &run, const Credential &cred, bool serve) {
    ScratchCA &ca = run.launcher->ca();
    ScratchCert server = ca.issueServer("127.0.0.1", "gateway");
    ScratchCert client = ca.issueClient("vp-demo-client", "client");
    std::string error;
    // One CA issues both certificates, so its certificate also serves as the gateway's trust
    // store. The chain stops at the first failure; only the installer stubs fill `error`, so after
    // a failed copy the message ends without a reason.
    if (server.cert.empty() || client.cert.empty() || !copy(ca.certFile(), get_config(SSLGW_CA_TRUSTSTORE_FILENAME)) ||
        !copy(server.cert, get_config(SSLGW_SERVER_CERT_FILENAME)) ||
        !copy(server.key, get_config(SSLGW_SERVER_KEY_FILENAME)) ||
        !install_installer_stubs({vp_path(VP_PATH_VASA_UPDATE_SCRIPT), vp_path(VP_PATH_VASA_RESTART_SCRIPT)}, error)) {
        std::printf("== gateway: cannot put its certificates or scripts in place %s\n", error.c_str());
        return 1;
    }
    // A message catalog for clients to fetch, as the provider's installation would place it.
    std::string locale = std::string(get_config(SSLGW_HTTP_GET_DOC_DIR)) + "/locale/en";
    std::filesystem::create_directories(locale);
    std::ofstream(locale + "/event.vmsg") << "# demo event catalog\nBrisenEvent1 = Event {BrisenEventMsg}\n";

    // Locals are destroyed in reverse, so on an early return a child still running is killed by
    // its destructor, the gateway before the host.
    Child host, gateway;
    std::string listen = "127.0.0.1:" + std::to_string(run.engine_port);
    host.start(run.root, {run.build + "/engine/vasa_engine_host", "--service", run.build + "/src/vasa_api/libprovsvc.so",
                          "--listen", listen});
    // Waiting for the host's own line keeps the gateway from starting before the engine accepts
    // connections.
    std::string up = host.wait_line("listening on ");
    if (up.empty()) {
        std::printf("== provider: host did not start:\n");
        for (auto &l : host.stop(SIGKILL)) std::printf("  | %s", l.c_str());
        return 1;
    }
    std::printf("== provider: host: %s", up.c_str());
    gateway.start(run.root, {run.build + "/src/tlsrelay/tlsrelay"});
    up = gateway.wait_line("Successfully set up BIO accept on port ");
    // The port the gateway reports must be the one the client will use; a different number counts
    // as a failed start.
    if (up.empty() || port_of(up, "on port") != run.gateway_port) {
        std::printf("== gateway: did not start\n");
        for (auto &l : gateway.stop(SIGKILL)) std::printf("  | %s", l.c_str());
        return 1;
    }
    std::printf("== gateway: tlsrelay serves TLS on port %d, relaying to the engine on %s\n", run.gateway_port,
                listen.c_str());

    int rc = 0;
    if (serve) {
        std::printf("endpoint https://127.0.0.1:%d/vasa\narray-user %s\narray-password %s\nca %s\nclient-cert %s\n"
                    "client-key %s\n",
                    run.gateway_port, cred.username.c_str(), cred.password.c_str(), ca.certFile().c_str(),
                    client.cert.c_str(), client.key.c_str());
        // Output to a pipe or file is buffered, so without the flush someone waiting for the
        // endpoint lines would not see them while the process sleeps in sigwait.
        std::fflush(stdout);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int sig = 0;
        sigwait(&set, &sig);
        std::printf("== stopping\n");
    } else {
        rc = drive(run, client, cred);
    }
    const std::string logs = vp_path(VP_PATH_LOG_DIR);
    // The gateway goes down first, so it is not left relaying to an engine that has ended. stop
    // returns after the process has exited and its output is drained, so each log includes its
    // shutdown lines.
    summarise("gateway", gateway.stop(SIGHUP), logs + "tlsrelay.out");
    summarise("provider", host.stop(SIGTERM), logs + "engine_host.out");
    return rc;
}
