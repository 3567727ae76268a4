// arrayctl's commands as the model carries them out (see arrayctl.cpp for the words).
#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "call.h"

namespace aosd {

namespace {

std::string hex(unsigned long long v)
{
    // The longest result is 0x, sixteen digits and the terminator, 19 bytes, so 24 never
    // truncates.
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", v);
    return b;
}

// The record fields arrayctl may set, by the names the seed gives them.
struct Field {
    // Both directions go through long long, the type number() parses into, so one pair of
    // functions serves a field of any width. Plain function pointers are enough because the
    // lambdas in kFields capture nothing.
    const char *name;
    void (*set)(vvol_t &, long long);
    long long (*get)(const vvol_t &);
};

// The name typed by the operator is the macro's first argument turned into a string; the second is
// the member it reaches. Keep expr without parentheses inside decltype: decltype(v.v_id) is the
// member's own type, while decltype((v.v_id)) would be a reference and the cast would no longer
// convert the value.
#define F(n, expr)                                                                                                  \
    {                                                                                                               \
        #n, [](vvol_t &v, long long x) { expr = static_cast<decltype(expr)>(x); },                                 \
            [](const vvol_t &v) -> long long { return static_cast<long long>(expr); }                              \
    }
// set_fields looks words up here and describe prints the entries in this order, so a new entry
// reaches vv create, vv change and vv show together. A name need not equal a member: v_usr and
// v_snp0 reach a size nested inside the record. Entries written out by hand mask the value first,
// so v_mapaudit=9 stores 9 & 7 = 1.
const Field kFields[] = {
    F(v_id, v.v_id),
    F(v_master, v.v_master),
    F(v_state, v.v_state),
    {"v_mapaudit", [](vvol_t &v, long long x) { v.v_mapaudit = static_cast<uint32_t>(x) & 7u; },
     [](const vvol_t &v) -> long long { return v.v_mapaudit; }},
    {"v_visited", [](vvol_t &v, long long x) { v.v_visited = static_cast<uint32_t>(x) & 1u; },
     [](const vvol_t &v) -> long long { return v.v_visited; }},
    F(v_parent, v.v_parent),
    F(v_rochild, v.v_rochild),
    F(v_rwchild, v.v_rwchild),
    F(v_base, v.v_base),
    F(v_create_time, v.v_create_time),
    F(v_readonly, v.v_readonly),
    F(v_started, v.v_started),
    F(v_dd_store, v.v_dd_store),
    F(v_stale_sv, v.v_stale_sv),
    F(v_tptype, v.v_tptype),
    F(v_subdiv, v.v_subdiv),
    F(v_ss_tskid, v.v_ss_tskid),
    F(v_virtsize, v.v_virtsize),
    F(v_usr, v.v_usr.vvsp_sz),
    F(v_snp0, v.v_snp[0].vvsn_space.vvsp_sz),
    F(v_snp1, v.v_snp[1].vvsn_space.vvsp_sz),
    F(v_snp2, v.v_snp[2].vvsn_space.vvsp_sz),
    F(v_shared_vvid, v.v_shared_vvid),
    F(v_shared_cpg, v.v_shared_cpg),
    F(v_kern_id, v.v_kern_id),
    F(v_last_ddscant, v.v_last_ddscant),
    F(v_gc_runs, v.v_gc_runs),
    // Page-table entries as their raw 64-bit value.
    {"v_elroot", [](vvol_t &v, long long x) { std::memcpy(&v.v_elroot, &x, sizeof v.v_elroot); },
     [](const vvol_t &v) -> long long {
         // x can start unset because the copy fills all of its eight bytes. That relies on the
         // entry being eight bytes wide, as the setter does too when it reads sizeof v_elroot
         // bytes out of x.
         long long x;
         std::memcpy(&x, &v.v_elroot, sizeof x);
         return x;
     }},
    {"v_l1ptp", [](vvol_t &v, long long x) { std::memcpy(&v.v_l1ptp, &x, sizeof v.v_l1ptp); },
     [](const vvol_t &v) -> long long {
         // Same rule as for v_elroot: the copy must cover the whole of x, or the printed number
         // would hold stray bytes.
         long long x;
         std::memcpy(&x, &v.v_l1ptp, sizeof x);
         return x;
     }},
};
#undef F

// Applies the words from index `from` on, left to right, so the last of two words for one field
// wins. A bad word stops the loop with the earlier ones already written; callers that must not
// leave a half-changed record therefore pass a copy.
bool set_fields(vvol_t &v, const std::vector<std::string> &w, size_t from, std::string &out)
{
    for (size_t i = from; i < w.size(); ++i) {
        // In v_state=2 the sign is at index 7, so the key is the first seven characters and the
        // value starts at index 8. A word without a sign becomes the key whole and is refused
        // further down.
        size_t eq = w[i].find('=');
        std::string key = eq == std::string::npos ? w[i] : w[i].substr(0, eq);
        // The name is text and has no entry in kFields, whose values are all numbers, so it is
        // handled before the lookup.
        if (key == "v_name" && eq != std::string::npos) {
            std::string name = w[i].substr(eq + 1);
            // The bound keeps at least one byte free for the terminating zero.
            if (name.empty() || name.size() >= sizeof v.v_name) {
                out = "arrayctl: a volume name of 1 to 31 characters";
                return false;
            }
            // Clearing the whole array first supplies the terminator and leaves no tail of a
            // longer old name behind.
            std::memset(v.v_name, 0, sizeof v.v_name);
            std::memcpy(v.v_name, name.data(), name.size());
            continue;
        }
        const Field *f = nullptr;
        for (const Field &x : kFields)
            if (key == x.name)
                f = &x;
        long long val = 0;
        if (f == nullptr || eq == std::string::npos || !number(w[i].substr(eq + 1), val)) {
            out = "arrayctl: bad field " + w[i];
            return false;
        }
        f->set(v, val);
    }
    return true;
}

// Prints the record as the same field=value words that vv change accepts. strnlen bounds the name,
// so even an array without a terminator is not read past its end.
std::string describe(const vvol_t &v)
{
    std::string s = "vvol v_name=" + std::string(v.v_name, strnlen(v.v_name, sizeof v.v_name));
    for (const Field &f : kFields)
        s += std::string(" ") + f.name + "=" + std::to_string(f.get(v));
    return s;
}

// Builds the answer to arrayctl state from live model tables; ctl_call holds m.mu around it, and
// the loops need that because other threads change these tables.
std::string state(Model &m)
{
    std::ostringstream o;
    o << "cluster online=" << hex(m.online) << " master=" << unsigned(m.master) << " incarnations=";
    for (int n = 0; n < MAX_NODES; ++n)
        o << (n ? "," : "") << m.incn[n];
    o << "\n";
    for (const auto &t : m.trackers)
        o << "tracker vid=" << t.first.first << " node=" << t.first.second << " pid=" << t.second.pid << " prog=\""
          << t.second.program << "\" new_refs=" << t.second.ref_count << "\n";
    for (const auto &d : m.deferrals) {
        o << "deferral vid=" << d.first << " set=" << d.second.set << " count=" << d.second.count
          << " pid=" << d.second.pid << " waiting=";
        for (size_t i = 0; i < d.second.waiting.size(); ++i)
            o << (i ? "," : "") << d.second.waiting[i];
        o << "\n";
    }
    // Indexed by the mailbox state, so the order of these words must follow the numbering of the
    // Mailbox states.
    static const char *const kStates[] = {"empty", "posted", "taken"};
    for (int n = 0; n < MAX_NODES; ++n) {
        // A mailbox with neither a request nor replies is left out. One whose request is already
        // empty is still listed while replies remain in it.
        const Mailbox &mb = m.mbox[n];
        if (mb.state == Mailbox::kEmpty && mb.replies.empty())
            continue;
        o << "mailbox node=" << n << " request=" << kStates[mb.state] << " mid=" << static_cast<int32_t>(mb.mid)
          << " dryrun=" << mb.dryrun << " replies=" << mb.replies.size() << "\n";
    }
    for (const auto &l : m.log_len)
        o << "loglen node=" << l.first.first << " vid=" << l.first.second << " len=" << l.second << "\n";
    for (const auto &k : m.kvars)
        o << "kvar " << k.first << "=" << k.second << "\n";
    o << "startup mode=" << m.startup_mode << " pfail=" << m.pfail_on << " err=" << m.startup_err << "\n";
    o << "netnode " << m.net_node << "\n";
    o << "failover " << (m.master_follows_processes ? "on" : "off") << "\n";
    o << "chunk " << m.chunk << "\n";
    return o.str();
}

// Returns one more than the highest id in use, and 1 when there are no volumes. Gaps are not
// refilled: with ids 1, 2 and 5 the answer is 6.
uint32_t free_id(const Model &m)
{
    uint32_t id = 1;
    for (const vvol_t &v : m.vvols)
        id = std::max(id, v.v_id + 1);
    return id;
}

// Runs with m.mu held by ctl_call. Each branch makes its checks before it touches the model, and
// puts either the refusal or the answer to print into out.
bool vv_cmd(Model &m, const std::vector<std::string> &w, std::string &out)
{
    long long id = 0;
    if (w.size() >= 3 && w[1] == "create") {
        vvol_t v{};
        // Zero would read as a link to volume 0, so the four links start at NODSK, the value the
        // code tests for no volume.
        v.v_parent = v.v_rochild = v.v_rwchild = v.v_shared_vvid = NODSK;
        v.v_state = 1;
        v.v_started = 1;
        v.v_subdiv = 65536;
        v.v_shared_cpg = -1;
        v.v_create_time = static_cast<uint32_t>(std::time(nullptr));
        if (!set_fields(v, {"v_name=" + w[2]}, 0, out))
            return false;
        // Only a default: a v_id among the given words replaces it later, which is why the
        // duplicate check waits until all the fields are in.
        v.v_id = free_id(m);
        std::string kind;
        std::vector<std::string> rest;
        // kind= is taken out here because it is not a record field and set_fields would refuse it.
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i].rfind("kind=", 0) == 0)
                kind = w[i].substr(5);
            else
                rest.push_back(w[i]);
        }
        // Fields given first, then what a snapshot takes from its parent where not given.
        vvol_t probe = v;
        // The words go into a scratch record first, since v_parent must be known before anything
        // can be inherited. This pass also proves every word valid.
        if (!set_fields(probe, rest, 0, out))
            return false;
        vvol_t *parent = probe.v_parent != NODSK ? m.vv(probe.v_parent) : nullptr;
        if (probe.v_parent != NODSK && parent == nullptr) {
            out = "arrayctl: no parent volume " + std::to_string(probe.v_parent);
            return false;
        }
        // A snapshot joins its parent's family by taking over v_base, and is read-only unless
        // kind=rw was given, so leaving kind out gives a read-only one.
        if (parent != nullptr) {
            v.v_base = parent->v_base;
            v.v_master = parent->v_master;
            v.v_tptype = parent->v_tptype;
            v.v_virtsize = parent->v_virtsize;
            v.v_usr = parent->v_usr;
            v.v_shared_vvid = parent->v_shared_vvid;
            v.v_dd_store = parent->v_dd_store;
            v.v_readonly = kind != "rw";
        }
        // The second pass puts the given words over the inherited values, so v_virtsize=N beats
        // the parent's size. The result needs no test because the same words already passed on the
        // probe.
        set_fields(v, rest, 0, out);
        // A volume without a parent is the base of its own family, so v_base is its final id,
        // after any v_id word.
        if (parent == nullptr)
            v.v_base = v.v_id;
        if (v.v_kern_id == 0)
            v.v_kern_id = v.v_id;
        // The index finds one volume per id and per name, so both must be free; nothing in the
        // model has changed yet when this refuses.
        if (m.vv(v.v_id) != nullptr || m.vv_named(v.v_name) != nullptr) {
            out = "arrayctl: a volume with that id or name exists";
            return false;
        }
        if (parent != nullptr) {
            // A parent has one link for a read-only child and one for a writable child, so it can
            // have one of each. This is the last refusal, and the parent is written only after it.
            uint32_t &link = kind == "rw" ? parent->v_rwchild : parent->v_rochild;
            if (link != NODSK) {
                out = "arrayctl: volume " + std::to_string(parent->v_id) + " has a " + (kind == "rw" ? "rw" : "ro") +
                      " child already";
                return false;
            }
            link = v.v_id;
        }
        // After the last volume of its family, so that families stay together.
        auto at = m.vvols.end();
        // With families 1, 1, 4 a new volume of family 1 goes to position 2, before the 4. A
        // family not yet present goes at the end.
        for (auto it = m.vvols.begin(); it != m.vvols.end(); ++it)
            if (it->v_base == v.v_base)
                at = it + 1;
        // Inserting can move every record, so parent and link must not be used after this, and the
        // index has to be rebuilt before the next lookup.
        m.vvols.insert(at, v);
        m.reindex();
        m.save_records();
        m.journal.add(Line(-1, 0, "vv-create").num("vid", v.v_id).text("name", v.v_name));
        out = std::to_string(v.v_id);
        return true;
    }
    if (w.size() >= 3 && w[1] == "change" && number(w[2], id)) {
        vvol_t *v = m.vv(static_cast<uint32_t>(id));
        if (v == nullptr) {
            out = "arrayctl: no volume " + w[2];
            return false;
        }
        // The fields go into a copy, so a bad third word does not leave the first two applied to
        // the live volume.
        vvol_t copy = *v;
        if (!set_fields(copy, w, 3, out))
            return false;
        *v = copy;
        // The change may have touched v_id or v_name, by which volumes are looked up, so the index
        // is rebuilt before the records are saved and the waiting requests are woken.
        m.reindex();
        m.save_records();
        m.journal.add(Line(-1, 0, "vv-change").num("vid", id));
        m.changed.notify_all();
        return true;
    }
    if (w.size() == 3 && w[1] == "delete" && number(w[2], id)) {
        // Set by delete_volume and read only after it succeeds. On failure out holds the bare
        // reason, which gets the program's prefix here.
        bool deferred;
        if (!delete_volume(m, static_cast<uint32_t>(id), out, deferred)) {
            out = "arrayctl: " + out;
            return false;
        }
        out = deferred ? "deferred" : "deleted";
        return true;
    }
    if (w.size() == 3 && w[1] == "show" && number(w[2], id)) {
        vvol_t *v = m.vv(static_cast<uint32_t>(id));
        if (v == nullptr) {
            out = "arrayctl: no volume " + w[2];
            return false;
        }
        out = describe(*v);
        return true;
    }
    out = "arrayctl: vv create NAME [field=value...] [kind=ro|rw] | vv change ID field=value... | vv delete ID | "
          "vv show ID";
    return false;
}

// Each setting is matched by its word, its word count and the range of its numbers together;
// whatever matches none of them ends at the usage text. m.mu is held by ctl_call.
bool set_cmd(Model &m, const std::vector<std::string> &w, std::string &out)
{
    long long a = 0, b = 0, c = 0;
    const std::string what = w.size() > 1 ? w[1] : "";
    // Bit n stands for node n, so a mask of 5 puts nodes 0 and 2 online. Zero is refused because
    // it would leave the cluster without a node.
    if (what == "online" && w.size() == 3 && number(w[2], a) && a > 0 && a < 256) {
        m.set_online(static_cast<uint16_t>(a), "arrayctl");
        return true;
    }
    if (what == "master" && w.size() == 3 && number(w[2], a)) {
        if (!m.set_master(static_cast<int>(a))) {
            out = "arrayctl: node " + w[2] + " is not online";
            return false;
        }
        return true;
    }
    if (what == "incn" && w.size() >= 3 && number(w[2], a) && a >= 0 && a < MAX_NODES) {
        // An explicit number is stored as given, and the cluster generation is advanced and the
        // waiters woken here by hand; without one, bump_incarnation does the work.
        if (w.size() == 4 && number(w[3], b)) {
            m.incn[a] = static_cast<uint32_t>(b);
            ++m.cluster_gen;
            m.changed.notify_all();
        } else {
            m.bump_incarnation(static_cast<int>(a));
        }
        return true;
    }
    if (what == "loglen" && w.size() == 5 && number(w[2], a) && a >= 0 && a < MAX_NODES && number(w[3], b) &&
        number(w[4], c)) {
        m.log_len[{static_cast<int>(a), static_cast<uint32_t>(b)}] = static_cast<int32_t>(c);
        return true;
    }
    if (what == "kvar" && w.size() == 4 && number(w[3], a)) {
        m.kvars[w[2]] = static_cast<int32_t>(a);
        return true;
    }
    if (what == "startup" && w.size() >= 3) {
        for (size_t i = 2; i < w.size(); ++i) {
            size_t eq = w[i].find('=');
            long long v = 0;
            // Without a sign eq is npos and key is the whole word; the test below looks at eq
            // before it parses the value, so such a word is refused.
            std::string key = w[i].substr(0, eq);
            if (eq == std::string::npos || !number(w[i].substr(eq + 1), v) ||
                (key != "mode" && key != "pfail" && key != "err")) {
                out = "arrayctl: set startup [mode=N] [pfail=N] [err=N]";
                return false;
            }
            (key == "mode" ? m.startup_mode : key == "pfail" ? m.pfail_on : m.startup_err) = static_cast<uint32_t>(v);
        }
        return true;
    }
    if (what == "netnode" && w.size() == 3 && (w[2] == "none" || (number(w[2], a) && a >= 0 && a < MAX_NODES))) {
        // -1 stands for no node, which keeps node 0 usable as a real choice.
        m.net_node = w[2] == "none" ? -1 : static_cast<int>(a);
        return true;
    }
    if (what == "failover" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
        m.master_follows_processes = w[2] == "on";
        return true;
    }
    if (what == "chunk" && w.size() == 3 && number(w[2], a) && a > 0) {
        m.chunk = static_cast<uint32_t>(a);
        return true;
    }
    out = "arrayctl: set online MASK | master NODE | incn NODE [N] | loglen NODE STORE LEN | kvar NAME VALUE | "
          "startup [mode=N] [pfail=N] [err=N] | netnode NODE|none | failover on|off | chunk N";
    return false;
}

} // namespace

// Takes m.mu through ctl_call, so the caller must not hold it: std::mutex cannot be locked twice
// by one thread. The delay is slept without the lock, so only this call is held up, and the output
// of the actions is dropped.
void run_fired(Model &m, const Fired &f)
{
    for (const auto &words : f.actions) {
        std::string out;
        ctl_call(m, words, out);
    }
    if (f.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(f.delay_ms));
}

bool ctl_call(Model &m, const std::vector<std::string> &w, std::string &out)
{
    out.clear();
    if (w.empty()) {
        out = "arrayctl: no command";
        return false;
    }
    const std::string &cmd = w[0];
    if (cmd == "journal") {
        long long from = 0, last = 0;
        std::string grep;
        for (size_t i = 1; i < w.size(); ++i) {
            if (w[i].rfind("from=", 0) == 0 && number(w[i].substr(5), from))
                continue;
            if (w[i].rfind("last=", 0) == 0 && number(w[i].substr(5), last))
                continue;
            if (w[i].rfind("grep=", 0) == 0) {
                grep = w[i].substr(5);
                continue;
            }
            out = "arrayctl: journal [from=SEQ] [last=N] [grep=TEXT]";
            return false;
        }
        m.journal.flush(); // the file holds what the answer shows
        for (const std::string &l : m.journal.lines(static_cast<uint64_t>(from), grep, static_cast<size_t>(last)))
            out += l + "\n";
        return true;
    }
    // journal and script are answered before m.mu is taken; everything after the lock below reads
    // or changes the model's tables.
    if (cmd == "script") {
        if (w.size() == 2 && w[1] == "clear") {
            m.scripts.clear();
            return true;
        }
        if (w.size() == 2 && w[1] == "list") {
            for (const std::string &l : m.scripts.list())
                out += l + "\n";
            return true;
        }
        std::vector<std::string> rest(w.begin() + 1, w.end());
        if (!m.scripts.add(rest, out)) {
            out = "arrayctl: " + out;
            return false;
        }
        return true;
    }
    // Held to the end of the command, so state, set_cmd, vv_cmd and the changes below run as one
    // step for every other thread that takes m.mu.
    std::lock_guard<std::mutex> g(m.mu);
    if (cmd == "state") {
        m.drop_dead_holders();
        out = state(m);
        return true;
    }
    if (cmd == "set")
        return set_cmd(m, w, out);
    if (cmd == "vv")
        return vv_cmd(m, w, out);
    long long a = 0, b = 0, c = 0;
    if (cmd == "node" && w.size() == 3 && number(w[2], a) && a >= 0 && a < MAX_NODES &&
        (w[1] == "offline" || w[1] == "online")) {
        // With nodes 0 and 1 online (mask 3), taking node 1 offline gives 3 & ~2 = 1. Taking node
        // 0 offline next would give 0, which is refused.
        uint16_t bit = static_cast<uint16_t>(1u << a);
        uint16_t mask = w[1] == "offline" ? static_cast<uint16_t>(m.online & ~bit) : static_cast<uint16_t>(m.online | bit);
        if (mask == 0) {
            out = "arrayctl: the last node cannot leave";
            return false;
        }
        m.set_online(mask, "node " + w[2] + " " + w[1] + " by arrayctl");
        return true;
    }
    if (cmd == "ref" && w.size() >= 4 && number(w[1], a) && number(w[2], b) && number(w[3], c)) {
        // -1 is passed on when no node= word is given.
        long long node = -1;
        if (w.size() == 5 && !(w[4].rfind("node=", 0) == 0 && number(w[4].substr(5), node))) {
            out = "arrayctl: ref VV VBLOCK PAGE [node=N]";
            return false;
        }
        if (!add_reference(m, static_cast<uint32_t>(a), static_cast<uint64_t>(b), static_cast<uint64_t>(c),
                           static_cast<int>(node), out)) {
            out = "arrayctl: " + out;
            return false;
        }
        return true;
    }
    if (cmd == "device" && w.size() == 4 && w[1] == "cut" && number(w[2], a) && number(w[3], b) && b >= 0) {
        if (!m.pages.cut_device(static_cast<uint32_t>(a), static_cast<uint64_t>(b), out)) {
            out = "arrayctl: " + out;
            return false;
        }
        return true;
    }
    out = "arrayctl: unknown command " + cmd;
    return false;
}

} // namespace aosd
