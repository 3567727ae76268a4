/*
 * Parses text rules that act on chosen requests and works out which of them fire for a given one.
 * A rule is a command name, then conditions written key=value, then one effect with its arguments.
 * add checks and stores it; match merges the effects of the rules that fire into one Fired, which
 * it returns to the caller. Rules keep the order they were added in, and mu_ guards them.
 */
#include "script.h"

#include <cerrno>
#include <cstdlib>

#include "qor/types.h"

namespace aosd {

bool number(const std::string &s, long long &v)
{
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 takes decimal, 0x hex and leading-zero octal, so 010 is 8.
    v = std::strtoll(s.c_str(), &end, 0);
    // Values above the signed range are read again as unsigned and keep their bits:
    // 0xffffffffffffffff comes out as -1, which add then refuses as negative.
    if (errno == ERANGE && s[0] != '-') {
        errno = 0;
        v = static_cast<long long>(std::strtoull(s.c_str(), &end, 0));
    }
    return errno == 0 && *end == '\0';
}

namespace {

std::string join(const std::vector<std::string> &w, size_t from)
{
    std::string s;
    for (size_t i = from; i < w.size(); ++i)
        s += (i > from ? " " : "") + w[i];
    return s;
}

} // namespace

bool Scripts::add(const std::vector<std::string> &w, std::string &error)
{
    if (w.empty()) {
        error = "script: a command name is missing";
        return false;
    }
    Rule r;
    r.command = w[0];
    r.source = join(w, 0);
    size_t i = 1;
    // The first word without '=' ends the conditions and is taken as the effect, so the words
    // after it may contain '='.
    for (; i < w.size(); ++i) {
        const std::string &a = w[i];
        size_t eq = a.find('=');
        if (eq == std::string::npos)
            break;
        std::string key = a.substr(0, eq), val = a.substr(eq + 1);
        long long v = 0;
        // Zero stands for no limit and can be set only by this word, since times=0 is refused
        // below.
        if (key == "times" && val == "always") {
            r.times = 0;
            continue;
        }
        if (!number(val, v) || v < 0) {
            error = "script: bad value in " + a;
            return false;
        }
        if (key == "node" && v < MAX_NODES)
            r.node = static_cast<int>(v);
        else if (key == "vv")
            r.vv = v;
        else if (key == "nth" && v > 0)
            r.nth = static_cast<uint64_t>(v);
        else if (key == "times" && v > 0)
            r.times = static_cast<uint64_t>(v);
        else {
            error = "script: bad condition " + a;
            return false;
        }
    }
    if (i >= w.size()) {
        error = "script: an effect is missing (answer, qfull, nodedown, refuse, delay, cut, do)";
        return false;
    }
    const std::string &e = w[i];
    long long v = 0;
    if (e == "answer" && i + 1 < w.size() && number(w[i + 1], v) && v > 0) {
        r.status = static_cast<int>(v);
        r.text = join(w, i + 2);
    } else if (e == "qfull" && i + 1 == w.size()) {
        r.status = TE_QFULL;
        r.text = "the node's request queue is full";
    } else if (e == "nodedown" && i + 1 == w.size()) {
        r.status = MO_NODE_DOWN;
        r.text = "the node is not in the cluster";
    } else if (e == "refuse") {
        r.status = TE_IOERR;
        r.text = i + 1 < w.size() ? join(w, i + 1) : "refused";
    } else if (e == "delay" && i + 2 == w.size() && number(w[i + 1], v) && v >= 0 && v <= 600000) {
        r.kind = Rule::kDelay;
        r.delay_ms = static_cast<int>(v);
    } else if (e == "cut" && i + 2 == w.size() && number(w[i + 1], v) && v > 0) {
        r.kind = Rule::kCut;
        r.cut = static_cast<size_t>(v);
    } else if (e == "do" && i + 1 < w.size()) {
        r.kind = Rule::kAction;
        r.action.assign(w.begin() + static_cast<long>(i) + 1, w.end());
    } else {
        error = "script: bad effect: " + join(w, i);
        return false;
    }
    std::lock_guard<std::mutex> g(mu_);
    // Numbered only once parsing has succeeded, so a refused rule uses up no id. clear leaves the
    // counter alone, so later rules do not reuse old ids.
    r.id = next_id_++;
    rules_.push_back(r);
    count_ = rules_.size();
    return true;
}

void Scripts::clear()
{
    std::lock_guard<std::mutex> g(mu_);
    rules_.clear();
    count_ = 0;
}

std::vector<std::string> Scripts::list() const
{
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    for (const Rule &r : rules_)
        out.push_back("rule " + std::to_string(r.id) + " seen " + std::to_string(r.seen) + ": " + r.source);
    return out;
}

Fired Scripts::match(const std::string &command, int node, int64_t vv)
{
    Fired f;
    if (count_ == 0)
        return f;
    std::lock_guard<std::mutex> g(mu_);
    for (Rule &r : rules_) {
        if (r.command != "*" && r.command != command)
            continue;
        if ((r.node >= 0 && r.node != node) || (r.vv >= 0 && r.vv != vv))
            continue;
        // Counts each request that meets the conditions, even before the rule starts to fire or
        // after it has run out. With nth=3 and times=2 it fires when n is 3 or 4 and stops at 5.
        uint64_t n = ++r.seen;
        if (n < r.nth || (r.times != 0 && n >= r.nth + r.times))
            continue;
        // The first rule that answers wins, delays add up (100 and 50 give 150), actions queue in
        // rule order, and a later cut replaces an earlier one.
        switch (r.kind) {
        case Rule::kAnswer:
            if (!f.answer) {
                f.answer = true;
                f.status = r.status;
                f.text = r.text;
            }
            break;
        case Rule::kDelay:
            f.delay_ms += r.delay_ms;
            break;
        case Rule::kAction:
            f.actions.push_back(r.action);
            break;
        case Rule::kCut:
            f.cut = r.cut;
            break;
        }
    }
    return f;
}

} // namespace aosd
