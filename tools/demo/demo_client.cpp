// The run's client: its requests, and the texts it reads from the answers.
#include "demo_client.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Wraps a request in a SOAP envelope, posts it over TLS and reads texts out of the answer by
// string search, without an XML parser. A call goes through send, whose Reply is printed by show
// and then searched by the element readers, which share next_open to find opening tags under
// whatever prefix. follow ties these together by polling a task until it stops waiting. No text is
// escaped or unescaped on the way, so callers pass ready XML and get raw text back.
const char kMsgNs[] = "http://com.vmware.vim.vasa/2.0/xsd";
const char kDataNs[] = "http://data.vasa.vim.vmware.com/xsd";
const char kVvolNs[] = "http://vvol.data.vasa.vim.vmware.com/xsd";

// Where the name of the next opening tag of an element `name` (any prefix) at or after `from`
// stands, `open` its '<'; npos when there is none.
size_t next_open(const std::string &xml, const std::string &name, size_t from, size_t &open) {
    // The name must directly follow '<' or a prefix's ':' and be followed by '>' or a space. A
    // search for "id" thus passes over "<k:idList>", "</k:id>" and the self-closed "<id/>".
    for (size_t at = from; (at = xml.find(name, at)) != std::string::npos; at += name.size()) {
        open = xml.rfind('<', at);
        const char after = at + name.size() < xml.size() ? xml[at + name.size()] : '\0';
        if (open != std::string::npos && xml[open + 1] != '/' && (at == open + 1 || xml[at - 1] == ':') &&
            (after == '>' || after == ' '))
            return at;
    }
    return std::string::npos;
}

}  // namespace

DemoClient::DemoClient(const DemoRun &run, const ScratchCert &client)
    : cli_("127.0.0.1", run.gateway_port, client.cert, client.key) {
    cli_.set_ca_cert_path(run.launcher->ca().certFile().c_str());
    cli_.enable_server_certificate_verification(true);
    cli_.set_keep_alive(true);
    cli_.set_read_timeout(60, 0);
}

Reply DemoClient::send(const std::string &op, const std::string &inner, const std::string &session) {
    // The three prefixes are declared on the request element, so they are in scope throughout
    // inner. Any other namespace has to be declared by the caller's own elements.
    const std::string envelope = std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                             "<s:Body><v:") + op + " xmlns:v=\"" + kMsgNs + "\" xmlns:d=\"" +
                                 kDataNs + "\" xmlns:w=\"" + kVvolNs + "\">" + inner + "</v:" + op + "></s:Body></s:Envelope>";
    httplib::Headers headers{{"SOAPAction", "\"urn:" + op + "\""}};
    if (!session.empty()) headers.emplace("Cookie", "VASASESSIONID=" + session);
    Reply reply;
    // The result tests false just when no HTTP response came. Status then stays 0 and body carries
    // the transport error, which is what show prints; a SOAP fault sent with HTTP 500 still takes
    // the first branch.
    if (auto r = cli_.Post("/vasa", headers, envelope, "text/xml")) {
        reply.status = r->status;
        reply.body = r->body;
        reply.setCookie = r->get_header_value("Set-Cookie");
    } else {
        reply.body = httplib::to_string(r.error());
    }
    return reply;
}

std::string element_text(const std::string &xml, const std::string &name) {
    // A missing element and an empty one both give "", so callers cannot tell them apart here.
    const std::vector<std::string> texts = element_texts(xml, name);
    return texts.empty() ? "" : texts.front();
}

std::string fault_kind(const std::string &xml) {
    size_t at = xml.find("<detail>");
    if (at == std::string::npos || (at = xml.find('<', at + 8)) == std::string::npos) return "";
    const size_t end = xml.find_first_of(" >/", at);
    std::string name = xml.substr(at + 1, end - at - 1);
    // "n:NotFound" becomes "NotFound". Without a colon find gives npos, and npos + 1 wraps to 0,
    // so the whole name is kept.
    return name.substr(name.find(':') + 1);
}

bool show(const std::string &what, const Reply &r) {
    std::printf("-> %s\n", what.c_str());
    if (r.status == 0) {
        std::printf("<- no answer: %s\n", r.body.c_str());
        return false;
    }
    // A fault still returns true, so callers that need the answer's content must test the status
    // as well.
    if (r.status != 200) {
        std::printf("<- fault (HTTP %d): %s: %s\n", r.status, fault_kind(r.body).c_str(),
                    element_text(r.body, "faultstring").c_str());
    }
    return true;
}

std::string pem_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> element_texts(const std::string &xml, const std::string &name) {
    std::vector<std::string> out;
    size_t open = 0;
    for (size_t at = 0; (at = next_open(xml, name, at, open)) != std::string::npos; at += name.size()) {
        // Past the element's attributes (a typed value's xsi:type).
        const size_t from = xml.find('>', at);
        // The text ends at the next '<' of any kind, so an element holding children yields just
        // what stands before the first child.
        const size_t to = xml.find('<', from);
        if (from == std::string::npos || to == std::string::npos) break;
        out.push_back(xml.substr(from + 1, to - from - 1));
    }
    return out;
}

std::string parameters_text(const std::string &xml) {
    const std::vector<std::string> names = element_texts(xml, "parameterName");
    const std::vector<std::string> values = element_texts(xml, "parameterValue");
    std::string out;
    // Names and values are paired by position, and the loop stops at the shorter list.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
        out += ", " + names[i] + " \"";
        for (char ch : values[i]) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        out += "\"";
    }
    return out;
}

std::vector<std::string> elements(const std::string &xml, const std::string &name) {
    std::vector<std::string> out;
    size_t open = 0;
    for (size_t at = 0; (at = next_open(xml, name, at, open)) != std::string::npos; at += name.size()) {
        // The prefix keeps its colon, "d:" for "<d:return>", so the closing tag searched for is
        // "</d:return>".
        const std::string prefix = xml.substr(open + 1, at - open - 1);
        const size_t from = xml.find('>', at);
        const size_t to = xml.find("</" + prefix + name + ">", from);
        if (from == std::string::npos || to == std::string::npos) break;
        out.push_back(xml.substr(from + 1, to - from - 1));
        // Going on from the closing tag keeps the search out of content already taken.
        at = to;
    }
    return out;
}

std::string pair_xml(const std::string &name, const std::string &value) {
    return "<v:metadata><d:parameterName>" + name + "</d:parameterName><d:parameterValue>" + value +
           "</d:parameterValue></v:metadata>";
}

std::string task_line(const std::string &body) {
    std::string line = element_text(body, "taskState");
    if (line == "Running") line += " " + element_text(body, "progress") + "%";
    if (element_text(body, "cancelled") == "true") line += ", cancelled";
    const std::string result = element_text(body, "result");
    if (!result.empty()) line += ", result " + result;
    return line + " (task " + element_text(body, "taskId") + ")";
}

bool follow(DemoClient &c, const std::string &session, const std::string &taskId, std::string *result) {
    for (int poll = 0; poll < 30; ++poll) {
        Reply r = c.send("getTaskUpdate", "<v:taskId>" + taskId + "</v:taskId>", session);
        if (!show("getTaskUpdate " + taskId, r) || r.status != 200) return false;
        std::printf("<- %s\n", task_line(r.body).c_str());
        const std::string state = element_text(r.body, "taskState");
        // Any other state ends the polling, an absent one included, and just "Success" counts as a
        // good end. The result is handed over for failed tasks too, but left untouched on a fault
        // or a timeout.
        if (state != "Running" && state != "Queued") {
            if (result) *result = element_text(r.body, "result");
            return state == "Success";
        }
        sleep(1);
    }
    std::printf("<- still running after 30 s\n");
    return false;
}
