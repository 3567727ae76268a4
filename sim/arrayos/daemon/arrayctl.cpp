// arrayctl: the operator's and the tests' hand on a simulated array (QOR_ROOT).
//
//   arrayctl journal [from=SEQ] [last=N] [grep=TEXT]   the model's journal lines
//   arrayctl events [last=N] [grep=TEXT]               the array's event log
//   arrayctl state                                     cluster, tracking, deferrals, mailboxes, settings
//   arrayctl set online MASK | master NODE | incn NODE [N] | loglen NODE STORE LEN | kvar NAME VALUE |
//                startup [mode=N] [pfail=N] [err=N] | netnode NODE|none | failover on|off | chunk N
//       failover on: once no process acts for the master node any more (its processes ended),
//       the lowest online node a process acts for becomes master.
//   arrayctl node offline|online NODE
//   arrayctl vv create NAME [field=value...] [kind=ro|rw] | vv change ID field=value... | vv delete ID | vv show ID
//   arrayctl ref VV VBLOCK PAGE [node=N]               a reference from VV's block to a store page
//   arrayctl device cut BASE BLOCKS                    cuts a family's admin device short
//   arrayctl script COMMAND [node=N] [vv=ID] [nth=N] [times=N|always] EFFECT | script list | script clear
//   arrayctl mcall SERVER OPCODE [size=N] [OFFSET:TYPE=VALUE...]
//       SERVER a named server ("SWEEPR0") or "sysmgr"; OPCODE a number or a name (MC_DVA0_LIST);
//       TYPE u8, u16, u32, u64, i32 or str; prints "status=S size=N ertxt=TEXT" and the bytes
//       after the header, 16 a line.
//
// Exit status: 0 done, 1 refused (the reason on standard error), 2 the array cannot be reached.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client.h"
#include "env.h"
#include "names.h"
#include "qor/mcall.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: arrayctl journal|events|state|set|node|vv|ref|device|script|mcall ...\n");
    return 1;
}

bool parse_u64(const std::string &s, unsigned long long &v)
{
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    if (s[0] == '-') {
        long long x = std::strtoll(s.c_str(), &end, 0);
        v = static_cast<unsigned long long>(x);
    } else {
        v = std::strtoull(s.c_str(), &end, 0);
    }
    return errno == 0 && *end == '\0';
}

int events(const std::vector<std::string> &args)
{
    std::string grep;
    unsigned long long last = 0;
    for (const std::string &a : args) {
        if (a.rfind("grep=", 0) == 0)
            grep = a.substr(5);
        else if (!(a.rfind("last=", 0) == 0 && parse_u64(a.substr(5), last)))
            return usage();
    }
    std::ifstream in(arrayos::rooted("/var/log/qor/events"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (grep.empty() || l.find(grep) != std::string::npos)
            lines.push_back(l);
    size_t from = last != 0 && last < lines.size() ? lines.size() - last : 0;
    for (size_t i = from; i < lines.size(); ++i)
        std::printf("%s\n", lines[i].c_str());
    return 0;
}

bool opcode_of(const std::string &s, uint32_t &op)
{
    unsigned long long v = 0;
    if (parse_u64(s, v) && v <= 0xffffffffULL) {
        op = static_cast<uint32_t>(v);
        return true;
    }
    for (uint32_t i = 0; i < 4096; ++i) {
        const char *n = arrayos::mcall_name(i);
        if (n != nullptr && s == n) {
            op = i;
            return true;
        }
    }
    return false;
}

int call_server(const std::vector<std::string> &args)
{
    uint32_t op = 0;
    if (args.size() < 2 || !opcode_of(args[1], op)) {
        std::fprintf(stderr, "arrayctl: mcall SERVER OPCODE [size=N] [OFFSET:TYPE=VALUE...]\n");
        return 1;
    }
    size_t size = sizeof(mcall_t);
    struct Set {
        size_t off, len;
        std::vector<uint8_t> bytes;
    };
    std::vector<Set> sets;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string &a = args[i];
        unsigned long long v = 0;
        if (a.rfind("size=", 0) == 0 && parse_u64(a.substr(5), v) && v >= sizeof(mcall_t) && v <= (1u << 20)) {
            size = static_cast<size_t>(v);
            continue;
        }
        size_t colon = a.find(':'), eq = a.find('=');
        unsigned long long off = 0;
        if (colon == std::string::npos || eq == std::string::npos || eq < colon ||
            !parse_u64(a.substr(0, colon), off) || off > (1u << 20)) {
            std::fprintf(stderr, "arrayctl: bad field %s (OFFSET:TYPE=VALUE)\n", a.c_str());
            return 1;
        }
        std::string type = a.substr(colon + 1, eq - colon - 1), value = a.substr(eq + 1);
        Set s{static_cast<size_t>(off), 0, {}};
        if (type == "str") {
            s.bytes.assign(value.begin(), value.end());
            s.bytes.push_back(0);
        } else {
            size_t n = type == "u8" ? 1 : type == "u16" ? 2 : type == "u32" || type == "i32" ? 4 : type == "u64" ? 8 : 0;
            if (n == 0 || !parse_u64(value, v)) {
                std::fprintf(stderr, "arrayctl: bad field %s (types u8 u16 u32 i32 u64 str)\n", a.c_str());
                return 1;
            }
            s.bytes.resize(n);
            std::memcpy(s.bytes.data(), &v, n); // little-endian, as the records are
        }
        s.len = s.bytes.size();
        sets.push_back(s);
    }
    for (const Set &s : sets)
        if (s.off < sizeof(mcall_t) || s.off + s.len > size) {
            std::fprintf(stderr, "arrayctl: a field at %zu of %zu bytes lies outside the body of a %zu-byte call\n",
                         s.off, s.len, size);
            return 1;
        }
    std::string why;
    if (!arrayos::client::connect(why)) {
        std::fprintf(stderr, "arrayctl: %s\n", why.c_str());
        return 2;
    }
    mcall_t *call = mcall_alloc(op, size);
    if (call == nullptr) {
        std::fprintf(stderr, "arrayctl: no memory for the call\n");
        return 1;
    }
    for (const Set &s : sets)
        std::memcpy(reinterpret_cast<uint8_t *>(call) + s.off, s.bytes.data(), s.len);
    int status = args[0] == "sysmgr" ? qormcall(&call) : mgmtipc_call(args[0].c_str(), &call);
    std::printf("status=%d size=%u ertxt=\"%.*s\"\n", status, call->mc_size,
                static_cast<int>(strnlen(call->mc_ertxt, sizeof call->mc_ertxt)), call->mc_ertxt);
    const auto *p = reinterpret_cast<const uint8_t *>(call);
    for (size_t at = sizeof(mcall_t); at < call->mc_size; at += 16) {
        std::printf("%6zu:", at);
        for (size_t i = at; i < at + 16 && i < call->mc_size; ++i)
            std::printf(" %02x", p[i]);
        std::printf("\n");
    }
    mcall_free(call);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words[0] == "events")
        return events(std::vector<std::string>(words.begin() + 1, words.end()));
    if (words[0] == "mcall")
        return call_server(std::vector<std::string>(words.begin() + 1, words.end()));
    std::string payload, why;
    for (const std::string &w : words) {
        payload += w;
        payload += '\0';
    }
    arrayos::client::Answer ans;
    if (!arrayos::client::exchange(arrayos::wire::kCtl, 0, 0, payload.data(), payload.size(), nullptr, 0, ans, why)) {
        std::fprintf(stderr, "arrayctl: %s\n", why.c_str());
        return 2;
    }
    std::string text(ans.payload.begin(), ans.payload.end());
    if (ans.h.aux != 0) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }
    std::fputs(text.c_str(), stdout);
    if (!text.empty() && text.back() != '\n')
        std::fputc('\n', stdout);
    return 0;
}
