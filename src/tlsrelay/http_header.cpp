// The trust cookies: removed from what clients send, added from the gateway's verdict.
#include <cctype>
#include <cstring>

#include "log.h"
#include "tlsrelay.h"
#include "vasa_gateway_key.h"

namespace {

const char *const kTrustCookies[] = {"vpClientAuthenticated", "vpClientCAHash", "vpClientClientHash"};

std::string lower(const std::string &s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The cookie's name, trimmed: its text up to the first "=", or all of it.
std::string cookie_name(const std::string &cookie) {
    std::string name = cookie.substr(0, cookie.find('='));
    size_t b = name.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return "";
    size_t e = name.find_last_not_of(" \t\r\n\f\v");
    return name.substr(b, e - b + 1);
}

// A look-alike ("XvpClientAuthenticated", "VPCLIENTCAHASH ") could still be matched loosely by
// some reader, so any name holding a trust-cookie name goes.
bool is_trust_cookie(const std::string &cookie) {
    std::string name = lower(cookie_name(cookie));
    for (const char *t : kTrustCookies)
        if (name.find(lower(t)) != std::string::npos) return true;
    return false;
}

}  // namespace

int check_and_remove_vasa_cookie(http_request_head &head, const std::string &client) {
    // The gateway's key goes to the engine from the gateway alone: a field of that name (or one
    // holding it) from a client goes, as a trust cookie does.
    const std::string key_name = lower(kVpGatewayKeyHeader);
    std::vector<header_line_s> fields;
    for (auto &line : head.lines) {
        if (lower(line.name).find(key_name) != std::string::npos) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "Security Breach !! Vasa gateway key already present in the client header from %s",
                      client.empty() ? "an unknown client" : client.c_str());
            continue;
        }
        fields.push_back(std::move(line));
    }
    head.lines.swap(fields);
    for (auto &line : head.lines) {
        if (!line.is_cookie) continue;
        std::vector<std::string> kept;
        for (auto &c : line.cookies) {
            if (is_trust_cookie(c)) {
                // Who tried it, so that the line is worth keeping.
                log_debug(LOG_SEVERE, __FILE__, __LINE__,
                          "Security Breach !! Vasa cookie already present in the client header from %s",
                          client.empty() ? "an unknown client" : client.c_str());
                continue;
            }
            kept.push_back(c);
        }
        line.cookies.swap(kept);
    }
    return 1;
}

std::vector<std::string> gateway_cookies(const client_verdict &verdict) {
    std::vector<std::string> out;
    out.push_back(verdict.trusted ? "vpClientAuthenticated=True" : "vpClientAuthenticated=False");
    if (!verdict.client_ca_hash.empty()) out.push_back("vpClientCAHash=" + verdict.client_ca_hash);
    if (!verdict.client_client_hash.empty()) out.push_back("vpClientClientHash=" + verdict.client_client_hash);
    return out;
}

std::string print_http_header(const http_request_head &head, const std::vector<std::string> &cookies,
                              const std::string &gateway_key) {
    std::string cookie_line = "Cookie: ";
    for (size_t i = 0; i < cookies.size(); ++i) cookie_line += (i ? ";" : "") + cookies[i];
    for (const auto &line : head.lines)
        if (line.is_cookie)
            for (const auto &c : line.cookies) cookie_line += ";" + c;
    cookie_line += "\r\n";
    if (!gateway_key.empty()) cookie_line += std::string(kVpGatewayKeyHeader) + ": " + gateway_key + "\r\n";

    std::string out = head.request_line + "\r\n";
    bool placed = false;
    for (const auto &line : head.lines) {
        if (!line.is_cookie) {
            out += line.line + "\r\n";
        } else if (!placed) {
            out += cookie_line;
            placed = true;
        }
    }
    if (!placed) out += cookie_line;
    out += "\r\n";
    return out;
}

std::string header_as_received(const http_request_head &head) {
    std::string out = head.request_line + "\r\n";
    for (const auto &line : head.lines) out += line.line + "\r\n";
    return out + "\r\n";
}
