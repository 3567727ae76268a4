// The main job's provider step: the engine host loads the provider's library, tlsrelay stands in
// front of it with certificates made for the run, and a client with its own certificate talks
// TLS to the gateway on vp.port (or, with --serve, a client of the user's own).
#include <httplib.h>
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
#include "demo.h"
#include "installer_stub.h"
#include "vasa_paths.h"

namespace {

const char kMsgNs[] = "http://com.vmware.vim.vasa/2.0/xsd";
const char kDataNs[] = "http://data.vasa.vim.vmware.com/xsd";

// A program of the chain, with its standard output gathered line by line.
class Child {
public:
    bool start(const std::string &root, const std::vector<std::string> &args) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            setenv("VASA_ROOT", root.c_str(), 1);
            std::vector<char *> argv;
            for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        reader_ = std::thread([this, fd = out[0]] {
            FILE *in = fdopen(fd, "r");
            char line[4096];
            while (in && std::fgets(line, sizeof line, in)) {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
                cv_.notify_all();
            }
            if (in) std::fclose(in);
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
        cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (auto &l : lines_)
                if (l.find(text) != std::string::npos) found = l;
            return !found.empty() || ended_;
        });
        return found;
    }
    // Ends the program with `sig`; the lines it wrote.
    std::vector<std::string> stop(int sig) {
        if (pid_ > 0) {
            kill(pid_, sig);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        return lines_;
    }
    ~Child() { stop(SIGKILL); }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool ended_ = false;
};

// The fault text of a SOAP 1.1 reply, or the reply.
std::string fault_text(const std::string &body) {
    size_t a = body.find("<faultstring>");
    size_t b = body.find("</faultstring>");
    return a != std::string::npos && b != std::string::npos ? body.substr(a + 13, b - a - 13) : body;
}

int port_of(const std::string &line, const std::string &after) {
    size_t at = line.find(after);
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + line.find_first_of("0123456789", at + after.size()));
}

bool copy(const std::string &from, const char *to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

// The client's session: SOAP requests and a catalog GET through the gateway, over TLS with the
// client certificate, the gateway's certificate checked against the run's CA.
int drive(const DemoRun &run, const ScratchCert &client) {
    httplib::SSLClient cli("127.0.0.1", run.gateway_port, client.cert, client.key);
    cli.set_ca_cert_path(run.launcher->ca().certFile().c_str());
    cli.enable_server_certificate_verification(true);
    cli.set_keep_alive(true);
    const struct {
        const char *op, *body;
    } requests[] = {
        {"queryCatalog", "<v:queryCatalog xmlns:v=\"%s\"/>"},
        {"setContext", "<v:setContext xmlns:v=\"%s\" xmlns:d=\"%s\"><v:usageContext><d:hostGuid>demo-host-guid"
                       "</d:hostGuid><d:vcGuid>demo-vc-guid</d:vcGuid></v:usageContext></v:setContext>"},
    };
    int rc = 0;
    for (const auto &rq : requests) {
        char body[1024];
        std::snprintf(body, sizeof body, rq.body, kMsgNs, kDataNs);
        std::string envelope = std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>") +
                               body + "</s:Body></s:Envelope>";
        auto r = cli.Post("/vasa", {{"SOAPAction", std::string("\"urn:") + rq.op + "\""}}, envelope, "text/xml");
        std::printf("== client: %s over TLS: %s\n", rq.op,
                    r ? ("HTTP " + std::to_string(r->status) + ", " + fault_text(r->body)).c_str()
                      : ("no answer: " + httplib::to_string(r.error())).c_str());
        if (!r) rc = 1;
    }
    auto g = cli.Get("/locale/en/event.vmsg");
    std::printf("== client: GET /locale/en/event.vmsg: %s\n",
                g ? ("HTTP " + std::to_string(g->status) + ", " + std::to_string(g->body.size()) + " bytes").c_str()
                  : "no answer");
    if (!g || g->status != 200) rc = 1;
    return rc;
}

}  // namespace

int run_chain(DemoRun &run, const Credential &cred, bool serve) {
    ScratchCA &ca = run.launcher->ca();
    ScratchCert server = ca.issueServer("127.0.0.1", "gateway");
    ScratchCert client = ca.issueClient("vp-demo-client", "client");
    std::string error;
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

    Child host, gateway;
    std::string listen = "127.0.0.1:" + std::to_string(run.engine_port);
    host.start(run.root, {run.build + "/engine/vasa_engine_host", "--service", run.build + "/src/vasa_api/libprovsvc.so",
                          "--listen", listen});
    std::string up = host.wait_line("listening on ");
    std::printf("== provider: host: %s", up.empty() ? "did not start\n" : up.c_str());
    if (up.empty()) return 1;
    gateway.start(run.root, {run.build + "/src/tlsrelay/tlsrelay"});
    up = gateway.wait_line("Successfully set up BIO accept on port ");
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
        std::fflush(stdout);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int sig = 0;
        sigwait(&set, &sig);
        std::printf("== stopping\n");
    } else {
        rc = drive(run, client);
    }
    for (auto &l : gateway.stop(SIGHUP))
        if (l.find("certificate") != std::string::npos || l.find("refused") != std::string::npos ||
            l.find("going down") != std::string::npos)
            std::printf("== gateway: log: %s", l.c_str());
    for (auto &l : host.stop(SIGTERM))
        if (l.find("listening on ") == std::string::npos) std::printf("== provider: host: %s", l.c_str());
    return rc;
}
