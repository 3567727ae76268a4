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
#include <sstream>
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
const char kVvolNs[] = "http://vvol.data.vasa.vim.vmware.com/xsd";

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

// The text of the first element named `name` (any prefix) in `xml`, or "".
std::string element_text(const std::string &xml, const std::string &name) {
    for (size_t at = xml.find(name); at != std::string::npos; at = xml.find(name, at + 1)) {
        const bool opens = at > 0 && (xml[at - 1] == '<' || xml[at - 1] == ':') &&
                           xml.rfind('<', at) != std::string::npos && xml[xml.rfind('<', at) + 1] != '/';
        const char after = at + name.size() < xml.size() ? xml[at + name.size()] : '\0';
        if (!opens || (after != '>' && after != ' ')) continue;
        const size_t from = xml.find('>', at);
        const size_t to = xml.find('<', from);
        if (from == std::string::npos || to == std::string::npos) return "";
        return xml.substr(from + 1, to - from - 1);
    }
    return "";
}

// The local name of the first element inside a SOAP 1.1 fault's detail, or "".
std::string fault_kind(const std::string &xml) {
    size_t at = xml.find("<detail>");
    if (at == std::string::npos || (at = xml.find('<', at + 8)) == std::string::npos) return "";
    const size_t end = xml.find_first_of(" >/", at);
    std::string name = xml.substr(at + 1, end - at - 1);
    return name.substr(name.find(':') + 1);
}

struct Reply {
    int status = 0;         // 0: no answer
    std::string body;
    std::string setCookie;  // the Set-Cookie header, "" when none
};

// The client's side of the chain: SOAP 1.1 requests through the gateway, over TLS with the client
// certificate, the gateway's certificate checked against the run's CA.
class DemoClient {
public:
    DemoClient(const DemoRun &run, const ScratchCert &client)
        : cli_("127.0.0.1", run.gateway_port, client.cert, client.key) {
        cli_.set_ca_cert_path(run.launcher->ca().certFile().c_str());
        cli_.enable_server_certificate_verification(true);
        cli_.set_keep_alive(true);
        cli_.set_read_timeout(60, 0);
    }
    // Sends `op` with the request element's content `inner` (prefix "v" the message namespace,
    // "d" the data namespace, "w" the VVol namespace) and `session` as the session cookie when
    // not empty.
    Reply send(const std::string &op, const std::string &inner, const std::string &session = "") {
        const std::string envelope = std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                                 "<s:Body><v:") + op + " xmlns:v=\"" + kMsgNs + "\" xmlns:d=\"" +
                                     kDataNs + "\" xmlns:w=\"" + kVvolNs + "\">" + inner + "</v:" + op + "></s:Body></s:Envelope>";
        httplib::Headers headers{{"SOAPAction", "\"urn:" + op + "\""}};
        if (!session.empty()) headers.emplace("Cookie", "VASASESSIONID=" + session);
        Reply reply;
        if (auto r = cli_.Post("/vasa", headers, envelope, "text/xml")) {
            reply.status = r->status;
            reply.body = r->body;
            reply.setCookie = r->get_header_value("Set-Cookie");
        } else {
            reply.body = httplib::to_string(r.error());
        }
        return reply;
    }
    httplib::SSLClient &http() { return cli_; }

private:
    httplib::SSLClient cli_;
};

// Prints the request line, then its answer or its fault; true when it was answered (either way).
bool show(const std::string &what, const Reply &r) {
    std::printf("-> %s\n", what.c_str());
    if (r.status == 0) {
        std::printf("<- no answer: %s\n", r.body.c_str());
        return false;
    }
    if (r.status != 200) {
        std::printf("<- fault (HTTP %d): %s: %s\n", r.status, fault_kind(r.body).c_str(),
                    element_text(r.body, "faultstring").c_str());
    }
    return true;
}

// A PEM file's text (no character of it needs escaping inside an element).
std::string pem_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every text of the elements named `name` in `xml`, in order.
std::vector<std::string> element_texts(const std::string &xml, const std::string &name) {
    std::vector<std::string> out;
    for (size_t at = 0; (at = xml.find(name + ">", at)) != std::string::npos; at += name.size()) {
        const size_t open = xml.rfind('<', at);
        if (open == std::string::npos || xml[open + 1] == '/' || (at != open + 1 && xml[at - 1] != ':')) continue;
        const size_t to = xml.find('<', at);
        out.push_back(xml.substr(at + name.size() + 1, to - at - name.size() - 1));
    }
    return out;
}

// The array's unique id and its protocol endpoint, as the seed of the run makes them.
const char kArrayUid[] = "7001:array:7001";
const char kPeId[] = "naa.2ff70002ac001b59";
const char kHostWwn[] = "10000000C9D0E501";

std::string pair_xml(const std::string &name, const std::string &value) {
    return "<v:metadata><d:parameterName>" + name + "</d:parameterName><d:parameterValue>" + value +
           "</d:parameterValue></v:metadata>";
}

// A task record's state in one line: "Success", "Running 40%", "Error ..." with its result.
std::string task_line(const std::string &body) {
    std::string line = element_text(body, "taskState");
    if (line == "Running") line += " " + element_text(body, "progress") + "%";
    if (element_text(body, "cancelled") == "true") line += ", cancelled";
    const std::string result = element_text(body, "result");
    if (!result.empty()) line += ", result " + result;
    return line + " (task " + element_text(body, "taskId") + ")";
}

// Follows a task with getTaskUpdate until it leaves the running state (the array of the run
// finishes its tasks within a few seconds); false when it did not end well.
bool follow(DemoClient &c, const std::string &session, const std::string &taskId, std::string *result) {
    for (int poll = 0; poll < 30; ++poll) {
        Reply r = c.send("getTaskUpdate", "<v:taskId>" + taskId + "</v:taskId>", session);
        if (!show("getTaskUpdate " + taskId, r) || r.status != 200) return false;
        std::printf("<- %s\n", task_line(r.body).c_str());
        const std::string state = element_text(r.body, "taskState");
        if (state != "Running" && state != "Queued") {
            if (result) *result = element_text(r.body, "result");
            return state == "Success";
        }
        sleep(1);
    }
    std::printf("<- still running after 30 s\n");
    return false;
}

// The VVol steps: a Data VVol made in the array's container, read back, bound to an ESX host
// through the protocol endpoint, cloned with the clone's task followed to its end, snapshotted,
// unbound and deleted with its clone and snapshot.
int drive_vvols(DemoClient &c, const std::string &session) {
    int rc = 0;
    Reply r = c.send("queryStorageContainerForArray", std::string("<v:arrayId>") + kArrayUid + "</v:arrayId>", session);
    if (!show(std::string("queryStorageContainerForArray: the containers of array ") + kArrayUid, r) || r.status != 200)
        return 1;
    const std::string container = element_text(r.body, "return");
    std::printf("<- container %s\n", container.c_str());

    const std::string metadata = pair_xml("VMW_VVolName", "demo vm") + pair_xml("VMW_VVolType", "Data") +
                                 pair_xml("VMW_VmID", "vm-demo-1");
    r = c.send("createVirtualVolume", "<v:containerId>" + container +
                                          "</v:containerId><v:vvolType>Data</v:vvolType><v:sizeInMB>4096</v:sizeInMB>" +
                                          metadata,
               session);
    if (!show("createVirtualVolume: a 4096 MiB Data VVol \"demo vm\" in that container", r) || r.status != 200)
        return 1;
    const std::string vvol = element_text(r.body, "result");
    std::printf("<- VVol %s, %s\n", vvol.c_str(), task_line(r.body).c_str());

    r = c.send("queryVirtualVolumeInfo", "<v:vvolId>" + vvol + "</v:vvolId>", session);
    if (!show("queryVirtualVolumeInfo " + vvol, r)) rc = 1;
    else if (r.status == 200) {
        const std::vector<std::string> names = element_texts(r.body, "parameterName");
        const std::vector<std::string> values = element_texts(r.body, "parameterValue");
        std::printf("<- metadata:");
        for (size_t i = 0; i < names.size() && i < values.size(); ++i)
            std::printf(" %s=\"%s\"", names[i].c_str(), values[i].c_str());
        std::printf("\n");
    }

    // The ESX host of the array binds the VVol through the array's protocol endpoint.
    const std::string host = "9a2c4e61-7b3d-4f5a-8c9e-0d1f2a3b4c5d";
    r = c.send("setContext", "<v:usageContext><d:hostGuid>" + host + "</d:hostGuid><d:hostInitiator><d:nodeWwn>" +
                                 kHostWwn + "</d:nodeWwn><d:portWwn>" + kHostWwn +
                                 "</d:portWwn></d:hostInitiator><d:vcGuid>d5b3a1e0-6a2f-4c47-9b1e-2c0d9e7f4a11"
                                 "</d:vcGuid></v:usageContext>");
    std::string esx;
    if (!show(std::string("setContext: the ESX host demo-esx1 (initiator ") + kHostWwn + ")", r)) rc = 1;
    else if (r.status == 200) {
        esx = element_text(r.body, "sessionId");
        std::printf("<- session %s\n", esx.c_str());
    }
    r = c.send("queryAssociatedCapabilityForLun", "", esx);
    if (!show("queryAssociatedCapabilityForLun: the host's LUNs and their built-in capabilities", r)) rc = 1;
    else if (r.status == 200) {
        // Each association: the capability (associatedId) before the LUN (entityId).
        const std::vector<std::string> ids = element_texts(r.body, "uniqueIdentifier");
        for (size_t i = 0; i + 1 < ids.size(); i += 2) std::printf("<- LUN %s: %s\n", ids[i + 1].c_str(), ids[i].c_str());
    }
    const std::string pe = std::string("<d:uniqueIdentifier>") + kPeId +
                           "</d:uniqueIdentifier><w:inBandBindCapability>None</w:inBandBindCapability><w:inBandId><w:lunId>" +
                           kPeId + "</w:lunId><w:protocolEndpointType>SCSI</w:protocolEndpointType></w:inBandId>";
    r = c.send("setPEContext", "<v:listOfHostPE>" + pe + "</v:listOfHostPE>", esx);
    if (!show(std::string("setPEContext: the host sees the protocol endpoint ") + kPeId, r)) rc = 1;
    else if (r.status == 200) std::printf("<- recorded\n");
    r = c.send("bindVirtualVolume", "<v:vvolId>" + vvol + "</v:vvolId><v:bindContext>Normal</v:bindContext>", esx);
    std::string secondary;
    if (!show("bindVirtualVolume " + vvol + " for the host", r)) rc = 1;
    else if (r.status == 200) {
        secondary = element_text(r.body, "vvolSecondaryId");
        if (secondary.empty())
            std::printf("<- not bound: %s\n", element_text(r.body, "message").c_str());
        else
            std::printf("<- bound behind %s as secondary id %s, logical size %s\n",
                        element_text(r.body, "lunId").c_str(), secondary.c_str(),
                        element_text(r.body, "vvolLogicalSize").c_str());
    }

    r = c.send("cloneVirtualVolume", "<v:vvolId>" + vvol + "</v:vvolId><v:newContainerId>" + container +
                                         "</v:newContainerId>" + metadata,
               session);
    std::string clone;
    if (!show("cloneVirtualVolume " + vvol + " into the same container", r)) rc = 1;
    else if (r.status == 200) {
        std::printf("<- %s\n", task_line(r.body).c_str());
        if (!follow(c, session, element_text(r.body, "taskId"), &clone)) rc = 1;
    }

    r = c.send("prepareToSnapshotVirtualVolume",
               "<v:vvolId>" + vvol + "</v:vvolId><v:snapType>SnapshotReadOnly</v:snapType>", session);
    std::string snapshot;
    if (!show("prepareToSnapshotVirtualVolume " + vvol, r)) rc = 1;
    else if (r.status == 200) {
        snapshot = element_text(r.body, "snapshotId");
        std::printf("<- the snapshot will be %s; %s\n", snapshot.c_str(), task_line(r.body).c_str());
    }
    if (!snapshot.empty()) {
        r = c.send("snapshotVirtualVolume", "<v:snapshotInfo><d:uniqueIdentifier>" + snapshot + "</d:uniqueIdentifier><w:vvolId>" +
                                                snapshot + "</w:vvolId></v:snapshotInfo><v:timeoutMS>30000</v:timeoutMS>",
                   session);
        if (!show("snapshotVirtualVolume " + snapshot, r)) rc = 1;
        else if (r.status == 200)
            std::printf("<- %s %s\n", element_text(r.body, "uniqueId").c_str(),
                        r.body.find("errorResult>") == std::string::npos ? "taken" : "refused");
    }

    if (!secondary.empty()) {
        r = c.send("unbindVirtualVolume", std::string("<v:vvolHandle><d:uniqueIdentifier>") + vvol +
                                              "</d:uniqueIdentifier><w:peInBandId><w:lunId>" + kPeId +
                                              "</w:lunId><w:protocolEndpointType>SCSI</w:protocolEndpointType>"
                                              "</w:peInBandId><w:vvolSecondaryId>" + secondary +
                                              "</w:vvolSecondaryId></v:vvolHandle><v:unbindContext>Normal"
                                              "</v:unbindContext>",
                   esx);
        if (!show("unbindVirtualVolume " + vvol + " from the host", r)) rc = 1;
        else if (r.status == 200)
            std::printf("<- %s %s\n", element_text(r.body, "uniqueId").c_str(),
                        r.body.find("errorResult>") == std::string::npos ? "unbound" : "refused");
    }

    for (const std::string &id : {snapshot, clone, vvol}) {
        if (id.empty()) continue;
        r = c.send("deleteVirtualVolume", "<v:vvolId>" + id + "</v:vvolId>", session);
        if (!show("deleteVirtualVolume " + id, r)) rc = 1;
        else if (r.status == 200) std::printf("<- deleted\n");
    }
    r = c.send("getCurrentTask", std::string("<v:arrayId>") + kArrayUid + "</v:arrayId>", session);
    if (!show("getCurrentTask: the tasks still running", r)) rc = 1;
    else if (r.status == 200) std::printf("<- %zu running\n", element_texts(r.body, "taskId").size());
    return rc;
}

// The client's session, each request printed with what came back.
int drive(const DemoRun &run, const ScratchCert &client, const Credential &cred) {
    DemoClient c(run, client);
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
    r = c.send("setContext", "<v:usageContext><d:vcGuid>" + vc + "</d:vcGuid></v:usageContext>");
    std::string session;
    if (!show("setContext: a vCenter client (vcGuid " + vc + ")", r)) rc = 1;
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
        const std::string csr = element_text(r.body, "return");
        std::printf("<- %s (%zu bytes)\n", csr.substr(0, csr.find('\n')).c_str(), csr.size());
    }

    r = c.send("queryCACertificates", "", session);
    if (!show("queryCACertificates", r)) rc = 1;
    else if (r.status == 200) {
        int count = 0;
        for (size_t at = r.body.find("BEGIN CERTIFICATE"); at != std::string::npos;
             at = r.body.find("BEGIN CERTIFICATE", at + 1))
            ++count;
        std::printf("<- %d certificates (the trusted CAs, then the provider's own)\n", count);
    }

    if (!session.empty() && drive_vvols(c, session) != 0) rc = 1;

    r = c.send("unregisterVASACertificate", "<v:existingCertificate>" + pem_text(client.cert) +
                                                "</v:existingCertificate>",
               "not-a-session-id");
    if (!show("unregisterVASACertificate with a session id the provider never gave", r)) rc = 1;
    else if (r.status == 200)
        std::printf("<- accepted (it should not have been)\n");

    auto g = c.http().Get("/locale/en/event.vmsg");
    std::printf("-> GET /locale/en/event.vmsg\n<- %s\n",
                g ? ("HTTP " + std::to_string(g->status) + ", " + std::to_string(g->body.size()) + " bytes").c_str()
                  : "no answer");
    if (!g || g->status != 200) rc = 1;
    return rc;
}

int port_of(const std::string &line, const std::string &after) {
    size_t at = line.find(after);
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + line.find_first_of("0123456789", at + after.size()));
}

// A piece's whole output into `path`; then only its warnings and errors, and where the rest is.
void summarise(const char *piece, const std::vector<std::string> &lines, const std::string &path) {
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
    if (up.empty()) {
        std::printf("== provider: host did not start:\n");
        for (auto &l : host.stop(SIGKILL)) std::printf("  | %s", l.c_str());
        return 1;
    }
    std::printf("== provider: host: %s", up.c_str());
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
        rc = drive(run, client, cred);
    }
    const std::string logs = vp_path(VP_PATH_LOG_DIR);
    summarise("gateway", gateway.stop(SIGHUP), logs + "tlsrelay.out");
    summarise("provider", host.stop(SIGTERM), logs + "engine_host.out");
    return rc;
}
