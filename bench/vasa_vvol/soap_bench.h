// A SOAP 1.1 client of the engine host for the benchmarks: one keep-alive connection and the
// session it opened, and the element texts of an answer.
#ifndef VP_BENCH_SOAP_BENCH_H
#define VP_BENCH_SOAP_BENCH_H

#include <httplib.h>

#include <string>
#include <vector>

namespace benchsoap {

const char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kMsgNs[] = "http://com.vmware.vim.vasa/2.0/xsd";
const char kDataNs[] = "http://data.vasa.vim.vmware.com/xsd";
const char kVvolNs[] = "http://vvol.data.vasa.vim.vmware.com/xsd";

// The texts of the elements whose local name is `name` (attributes allowed), in order; at most `most`.
inline std::vector<std::string> texts_of(const std::string &xml, const std::string &name, size_t most = ~size_t(0)) {
    std::vector<std::string> out;
    for (size_t at = xml.find(name); at != std::string::npos && out.size() < most; at = xml.find(name, at + 1)) {
        const size_t open = xml.rfind('<', at);
        const size_t end = at + name.size();
        if (open == std::string::npos || xml[open + 1] == '/' || (at != open + 1 && xml[at - 1] != ':') ||
            end >= xml.size() || (xml[end] != '>' && xml[end] != ' '))
            continue;
        const size_t from = xml.find('>', end) + 1;
        out.push_back(xml.substr(from, xml.find('<', from) - from));
    }
    return out;
}

// The text of the first such element, or "".
inline std::string text_of(const std::string &xml, const std::string &name) {
    std::vector<std::string> t = texts_of(xml, name, 1);
    return t.empty() ? std::string() : t[0];
}

// One client: its own connection and session.
class Client {
public:
    explicit Client(int port) : cli_("127.0.0.1", port) {
        cli_.set_keep_alive(true);
        cli_.set_tcp_nodelay(true);
        cli_.set_read_timeout(60, 0);
    }
    // The response body of `op` with the request element's content `inner`; "" when the answer was
    // not 200 (the body then in `fault`).
    std::string send(const std::string &op, const std::string &inner, std::string *fault = nullptr) {
        const std::string body = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"") +
                                 kSoap11 + "\"><s:Body><v:" + op + " xmlns:v=\"" + kMsgNs + "\" xmlns:d=\"" + kDataNs +
                                 "\" xmlns:w=\"" + kVvolNs + "\">" + inner + "</v:" + op + "></s:Body></s:Envelope>";
        httplib::Headers headers{{"SOAPAction", "\"urn:" + op + "\""}};
        std::string cookie = "vpClientAuthenticated=False";
        if (!session_.empty()) cookie = "VASASESSIONID=" + session_ + "; " + cookie;
        headers.emplace("Cookie", cookie);
        auto r = cli_.Post("/vasa", headers, body, "text/xml; charset=UTF-8");
        if (r && r->status == 200) {
            if (op == "setContext") session_ = text_of(r->body, "sessionId");
            return r->body;
        }
        if (fault) *fault = r ? r->body : "no answer";
        return "";
    }

private:
    httplib::Client cli_;
    std::string session_;
};

}  // namespace benchsoap

#endif
