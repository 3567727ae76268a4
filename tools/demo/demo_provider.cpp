// The main job's provider step: the engine host loads the provider's library under the scratch
// root, is sent two VASA requests over HTTP, and is stopped; what it printed and answered is shown.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Fills the %s in a request body, binding the v: prefix to the namespace of the message elements.
const char kMsgNs[] = "http://com.vmware.vim.vasa/2.0/xsd";

// The fault text of a SOAP 1.1 reply, or the whole reply.
std::string fault_text(const std::string &body) {
    // The 13 added below is the length of the opening tag, so the text starts right after it; a
    // body lacking either tag comes back whole.
    size_t a = body.find("<faultstring>");
    size_t b = body.find("</faultstring>");
    return a != std::string::npos && b != std::string::npos ? body.substr(a + 13, b - a - 13) : body;
}

}  // namespace

// Returns 0 once the host has named its port and both requests got an HTTP reply of whatever
// status, so a SOAP fault still counts as an answer.
int demo_provider(const std::string &root, const std::string &host_binary, const std::string &service) {
    int out[2];
    if (pipe(out) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("VASA_ROOT", root.c_str(), 1);
        // Port 0 lets the system pick a free port, which is why the parent has to read it from the
        // host's output.
        execl(host_binary.c_str(), host_binary.c_str(), "--service", service.c_str(), "--listen", "127.0.0.1:0",
              static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit leaves alone the stdio buffers copied from the
        // parent, which would otherwise be printed twice.
        _exit(127);
    }
    // While the parent held this write end, the reads below would never see end of file after the
    // host exits.
    close(out[1]);
    FILE *from_host = fdopen(out[0], "r");
    int port = 0;
    char line[512];
    while (from_host && std::fgets(line, sizeof line, from_host)) {
        std::printf("== provider: host: %s", line);
        std::string l = line;
        size_t at = l.find("listening on ");
        if (at == std::string::npos) continue;
        std::string address = l.substr(at + 13, l.find(' ', at + 13) - at - 13);
        port = std::atoi(address.c_str() + address.rfind(':') + 1);
        break;
    }
    int rc = port ? 0 : 1;
    if (port) {
        httplib::Client client("127.0.0.1", port);
        const struct {
            const char *op, *body;
        } requests[] = {
            {"queryCatalog", ""},
            {"queryArrays", "<v:queryArrays xmlns:v=\"%s\"><v:arrayUniqueId>demo</v:arrayUniqueId></v:queryArrays>"},
        };
        for (const auto &rq : requests) {
            char body[512];
            std::snprintf(body, sizeof body, rq.body, kMsgNs);
            std::string envelope = std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>") +
                                   body + "</s:Body></s:Envelope>";
            auto r = client.Post("/vasa", {{"SOAPAction", std::string("\"urn:") + rq.op + "\""}}, envelope, "text/xml");
            std::printf("== provider: %s: %s\n", rq.op,
                        r ? ("HTTP " + std::to_string(r->status) + ", " + fault_text(r->body)).c_str() : "no answer");
            if (!r) rc = 1;
        }
    }
    // The signal comes before the draining loop, which ends only when the host's end of the pipe
    // closes.
    kill(pid, SIGTERM);
    while (from_host && std::fgets(line, sizeof line, from_host)) std::printf("== provider: host: %s", line);
    if (from_host) std::fclose(from_host);
    int status = 0;
    waitpid(pid, &status, 0);
    return rc;
}
