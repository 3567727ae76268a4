// Event log and alerts.
// Seed:
//   eventlog [capacity=<n>] [batch=<n>] [alertpage=<n>]   log size, most events per wait, alerts per page
//   event [node=<n>] class=<c> type=<t> [severity=<text>] [sev=<n>] data=<text> [time=<secs>]
//         [comp={<type>[:<number>] [<id> [<name> [<ctype>[:<number>] <cid> <cname>]]]}]... [raw={<text>}]
//         (raw: the text the wait hands over in place of the event's <Event> element, malformed or not)
//   alert [node=<n>] keycode=<n> [sev=<text>] [inf=<text>] [edata=<text>] [catkey=<text>]
//         [state=New|Acknowledged|Fixed|{Resolved by System}] [fixdata=<text>]
//         and the raising event's class=, type=, severity=, data=, comp= as for "event"
// Commands: "getlog_wait" (waits for events after a position), "geteventlog" (event pages),
// "getalert" (alert pages with tokens).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sim_event.h"
#include "sim_family.h"

namespace {

// The array's component types by number (0 to 89, then 256 and 257); a seed names a type by its
// text, and a text not among them goes out as "0" unless the seed gives the number.
const char *const kCompTypes[] = {
    "comp_undefined", "comp_sw_cm", "comp_sw_vlun", "comp_sw_port", "comp_sw_vv", "comp_sw_ld", "comp_sw_pd",
    "comp_sw_ch", "comp_sw_scsi", "comp_sw_host", "comp_sw_snap", "comp_sw_crashdump", "comp_sw_pm", "comp_sw_pr",
    "comp_sw_sysmgr", "comp_sw_user", "comp_sw_os", "comp_sw_qor_krn", "comp_sw_netc", "comp_sw_alert",
    "comp_sw_misc", "comp_sw_cli", "comp_sw_snmp", "comp_sw_toc", "comp_sw_nodesvr", "comp_hw_morvik",
    "comp_hw_node", "comp_hw_ps", "comp_hw_lm87", "comp_hw_bios", "comp_hw_cage", "comp_hw_disk",
    "comp_sw_gui_svr", "comp_sw_conx_client", "comp_hw_battery", "comp_hw_fcloop", "comp_hw_int_uart",
    "comp_sw_rmm", "comp_hw_eth", "comp_sw_cp", "comp_sw_pdata", "comp_hw_sfp", "comp_hw_nodefan",
    "comp_hw_cage_ps", "comp_hw_cage_esi", "comp_hw_cage_ifc", "comp_hw_cage_ps_fan", "comp_hw_cage_other_temp",
    "comp_hw_cage_other_audalrm", "comp_hw_cage_other_display", "comp_hw_cage_other_fwlevela",
    "comp_hw_cage_other_fwlevelb", "comp_hw_cage_ifc_esh", "comp_hw_cage_sled", "comp_sw_system",
    "comp_sw_rmm_volume", "comp_sw_rmm_group", "comp_sw_rmm_target", "comp_sw_rmm_link", "comp_hw_node_ide",
    "comp_sw_domain", "comp_sw_user_conn", "comp_sw_ldch", "comp_sw_process", "comp_sw_eventlog", "comp_sw_trans",
    "comp_sw_cimserver", "comp_sw_task", "comp_sw_spare", "comp_hw_cm_dimm", "comp_hw_dimmslot",
    "comp_hw_dimmsocket", "comp_sw_template", "comp_hw_fcport", "comp_hw_pcislot", "comp_sw_license",
    "comp_hw_cage_ps_ac", "comp_hw_cage_other_fwlevel", "comp_sw_auth_helper", "comp_sw_objset",
    "comp_sw_scheduler", "comp_sw_host_db_recovery", "comp_sw_host_mail_recovery", "comp_sw_host_vm_recovery",
    "comp_sw_host_shadow_copy", "comp_sw_host_agent", "comp_sw_host_replication", "comp_sw_host_replication_mgr",
    "comp_sw_host_reporter", "comp_sw_host_web_service",
};
// A name's position in the table is its number on the wire, so a name dropped or added in the
// middle would shift those after it. The check catches a changed count, not a changed order.
static_assert(sizeof kCompTypes / sizeof kCompTypes[0] == 90, "component types 0 to 89");

// Turns a component type's text into its number, such as "comp_sw_cm" into "1". Unknown text gives
// "0", the same number as "comp_undefined".
std::string comp_type_number(const std::string &type) {
    // The lookup map is built once, on the first call. The last two types are added by hand
    // because their numbers don't follow on from the table.
    static const std::map<std::string, std::string> known = [] {
        std::map<std::string, std::string> m;
        for (size_t n = 0; n < sizeof kCompTypes / sizeof kCompTypes[0]; ++n) m[kCompTypes[n]] = std::to_string(n);
        m["comp_vasa_cpg_update"] = "256";
        m["comp_vasa_host_update"] = "257";
        return m;
    }();
    auto it = known.find(type);
    return it == known.end() ? "0" : it->second;
}

// The index is the severity's number, 1 to 7. The empty text at 0 is there to keep the others in
// step.
const char *const kSeverities[] = {"", "Fatal", "Critical", "Major", "Minor", "Degraded", "Informational", "Debug"};

// Fills whichever of severity text and number is missing from the other. "Major" alone gives "3",
// and number "4" alone gives "Minor". With neither, the event becomes "6" and "Informational". If
// both are given they stay as they are, even when they disagree.
void fill_severity(SimEvent &e) {
    if (e.severityInt.empty()) {
        e.severityInt = "6";
        // The search starts at 1 because the table's entry 0 would match an empty severity and
        // give "0" in place of the default "6".
        for (int i = 1; i <= 7; ++i)
            if (e.severity == kSeverities[i]) e.severityInt = std::to_string(i);
    }
    if (e.severity.empty()) {
        int n = std::atoi(e.severityInt.c_str());
        e.severity = n >= 1 && n <= 7 ? kSeverities[n] : "Informational";
    }
}

// The time with its microseconds: "2026-12-16 15:40:00.123456 UTC".
std::string hires_text(long secs, long usecs) {
    std::string t = sim_time_text(secs);
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06ld", usecs % 1000000);
    // The fraction goes in front of the last four characters, the " UTC" at the end of the time
    // text, so this depends on sim_time_text keeping that ending.
    return t.insert(t.size() - 4, frac);
}

// Escapes the characters that would break element text. Quotes stay as they are, which suits text
// between tags but not attribute values.
std::string xml_text(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// ---- logging ----

SimEvent &log_event(SimModel &model, SimEvent e) {
    SimEventState &ev = model.events;
    if (e.node.empty()) e.node = "0";
    // Two counters run side by side: seq counts within one node and is what clients see, while ord
    // counts over all nodes and gives the order of the log. If node 0 logs twice and then node 1
    // once, the seqs are 1, 2 and 1, but the ords keep rising.
    e.seq = ++ev.last_seq[e.node];
    e.ord = ++ev.last_ord;
    // A time of 0 stands for now. An event that brings its own time keeps it along with its
    // microseconds, and its place in the log still follows ord, not time.
    if (e.timesecs == 0) {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        e.timesecs = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
        e.usecs = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000);
    }
    if (e.cls.empty()) e.cls = "evt_class_notify";
    if (e.type.empty()) e.type = "evt_notify";
    fill_severity(e);
    for (SimEventComp &c : e.comps) {
        // A number the caller supplied wins over the table, which lets a seed use types the table
        // doesn't know.
        if (c.typeInt.empty()) c.typeInt = comp_type_number(c.type);
        if (!c.ctype.empty() && c.ctypeInt.empty()) c.ctypeInt = comp_type_number(c.ctype);
    }
    // The oldest events go once the log exceeds its capacity. A capacity of 0 is treated as 1, so
    // the event just added survives and back() has something to return.
    ev.log.push_back(std::move(e));
    while (ev.log.size() > std::max<size_t>(ev.capacity, 1)) ev.log.pop_front();
    return ev.log.back();
}

// Decides whether a raising event belongs to an alert already listed: same keycode, same node, and
// the same type and id of the first component. The component's name and its other components don't
// count. Here a is the listed alert and b the new one.
bool same_subject(const SimAlert &a, const SimAlert &b, const SimEvent &raising) {
    if (a.keycode != b.keycode || a.node != b.node) return false;
    // A closed alert takes no further events, so the same trouble coming back opens a new alert
    // with its own id.
    if (a.state == "Fixed" || a.state == "Resolved by System") return false;
    // The listed alert is judged by the event that first raised it. With no components on either
    // side both texts are empty and match.
    const SimEvent *first = a.evt.empty() ? nullptr : &a.evt.front();
    std::string mine = raising.comps.empty() ? "" : raising.comps.front().type + ":" + raising.comps.front().id;
    std::string theirs = !first || first->comps.empty() ? "" : first->comps.front().type + ":" + first->comps.front().id;
    return mine == theirs;
}

// Logs the raising event in either case, then adds it to a matching open alert or opens a new one.
// The id returned is that of the alert that took the event, so a caller may get an id it has seen
// before.
long raise_alert(SimModel &model, SimAlert alert, SimEvent raising) {
    // Event and alert lend each other a missing node, falling back to "0". This has to happen
    // before the search, because same_subject compares the nodes.
    if (raising.node.empty()) raising.node = alert.node.empty() ? "0" : alert.node;
    if (alert.node.empty()) alert.node = raising.node;
    const SimEvent &logged = log_event(model, raising);
    for (SimAlert &a : model.events.alerts) {
        if (!same_subject(a, alert, logged)) continue;
        // A repeat raises the count and the last time only. The alert keeps its first time, state
        // and severity, and the new alert's fields are dropped.
        ++a.num;
        a.last_secs = logged.timesecs;
        a.evt.push_back(logged);
        return a.id;
    }
    alert.id = model.events.next_alert++;
    alert.first_secs = alert.last_secs = logged.timesecs;
    // Taken from the logged event, not the one passed in, because logging has filled in the
    // severity text by then.
    if (alert.sev.empty()) alert.sev = logged.severity;
    if (alert.inf.empty()) alert.inf = "-";
    if (alert.edata.empty()) alert.edata = "-";
    if (alert.catkey.empty()) alert.catkey = alert.keycode;
    alert.evt.assign(1, logged);
    model.events.alerts.push_back(std::move(alert));
    return model.events.alerts.back().id;
}

// Closes the alert by logging a fixing event and keeping a copy of it with the alert. An unknown
// id returns false and logs nothing.
bool fix_alert(SimModel &model, long id, SimEvent fixing, bool by_system) {
    for (SimAlert &a : model.events.alerts) {
        if (a.id != id) continue;
        if (fixing.node.empty()) fixing.node = a.node;
        // What the fixing event leaves open is borrowed from the first raising event, so both name
        // the same component. Severity is not borrowed: left empty, it becomes "Informational" in
        // log_event.
        if (fixing.comps.empty() && !a.evt.empty()) fixing.comps = a.evt.front().comps;
        if (fixing.data.empty() && !a.evt.empty()) fixing.data = a.evt.front().data + " (fixed)";
        if (fixing.cls.empty() && !a.evt.empty()) fixing.cls = a.evt.front().cls;
        if (fixing.type.empty() && !a.evt.empty()) fixing.type = a.evt.front().type;
        const SimEvent &logged = log_event(model, fixing);
        a.state = by_system ? "Resolved by System" : "Fixed";
        // The clear time comes from the logged event, whose time has been set by now if it was 0.
        a.clear_secs = logged.timesecs;
        a.fixevt.push_back(logged);
        return true;
    }
    return false;
}

// ---- replies ----

SimRow event_row(const SimEvent &e) {
    SimRow row;
    std::string shortText, longText;
    for (const SimEventComp &c : e.comps) {
        // The short form drops the prefix: type "comp_sw_vv" with id 12 and name vol1 reads
        // "sw_vv:12:vol1", and the long form "comp_sw_vv:12:vol1". Types without the prefix pass
        // unchanged.
        std::string kind = c.type.compare(0, 5, "comp_") == 0 ? c.type.substr(5) : c.type;
        shortText += (shortText.empty() ? "" : " ") + kind + ":" + c.id + ":" + c.name;
        longText += (longText.empty() ? "" : " ") + c.type + ":" + c.id + ":" + c.name;
        std::map<std::string, std::string> el = {{"typeInt", c.typeInt},
                                                 {"idSpecified", c.id.empty() && c.name.empty() ? "0" : "1"},
                                                 {"id", c.id},
                                                 {"name", c.name}};
        // The container's fields appear only when a container type is set, so a row without them
        // means there is no container.
        if (!c.ctype.empty()) {
            el["containers.typeInt"] = c.ctypeInt;
            el["containers.idSpecified"] = c.cid.empty() && c.cname.empty() ? "0" : "1";
            el["containers.id"] = c.cid;
            el["containers.name"] = c.cname;
        }
        row.add("comps", el);
    }
    row.set("timesecs", std::to_string(e.timesecs))
        .set("time", sim_time_text(e.timesecs))
        .set("hires_time", hires_text(e.timesecs, e.usecs))
        .set("nodeid", e.node)
        .set("seq", std::to_string(e.seq))
        .set("class", e.cls)
        .set("severity", e.severity)
        .set("type", e.type)
        .set("data", e.data)
        .set("components", shortText)
        .set("severityInt", e.severityInt)
        .set("isdatachange", e.isdatachange)
        .set("componentsLong", longText);
    return row;
}

std::string event_rows(const std::vector<SimEvent> &events) {
    std::vector<SimRow> rows;
    for (const SimEvent &e : events) rows.push_back(event_row(e));
    return sim_rows("geteventlog", rows);
}

// The element used by the waiting command. It carries only the first component, while event_row
// lists them all.
std::string event_xml(const SimEvent &e) {
    std::string x = "<Event><Node>" + xml_text(e.node) + "</Node><Seq>" + std::to_string(e.seq) + "</Seq><Time>" +
                    std::to_string(e.timesecs) + "</Time><Sev>" + xml_text(e.severityInt) + "</Sev><Class>" +
                    xml_text(e.cls) + "</Class><Type>" + xml_text(e.type) + "</Type>";
    if (!e.comps.empty()) {
        const SimEventComp &c = e.comps.front();
        x += "<PrimaryComp><CompType>" + xml_text(c.type) + "</CompType><CompId>" + xml_text(c.id) +
             "</CompId><CompName>" + xml_text(c.name) + "</CompName></PrimaryComp>";
    }
    return x + "<EventString>" + xml_text(e.data) + "</EventString></Event>";
}

// Options of the form "-name value" (and flags among `flags`); false with the reply to send.
bool read_options(const SimCommand &cmd, const std::vector<std::string> &valued, const std::vector<std::string> &flags,
                  std::map<std::string, std::string> &out, std::string &reply) {
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string &a = cmd.args[i];
        // Flags are stored as "1". An option given twice keeps its last value, and a valued option
        // with nothing after it falls through to the error.
        if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
            out[a] = "1";
        } else if (std::find(valued.begin(), valued.end(), a) != valued.end() && i + 1 < cmd.args.size()) {
            // The next word is taken as the value whatever it looks like, even when it starts with
            // '-'.
            out[a] = cmd.args[++i];
        } else {
            reply = sim_error("Error: invalid option " + a + " for " + cmd.verb);
            return false;
        }
    }
    return true;
}

// First event of the log after `ord`.
std::deque<SimEvent>::const_iterator after(const std::deque<SimEvent> &log, long ord) {
    // A binary search, which works because log_event appends with a rising ord and events leave
    // from the front. It finds the next event even when the one with this ord is gone.
    return std::upper_bound(log.begin(), log.end(), ord, [](long o, const SimEvent &e) { return o < e.ord; });
}

// Settles on an anchor in the log, waits until something newer than it is logged or the time runs
// out, then sends up to one batch of events and the position to continue from.
std::string cmd_getlog_wait(SimContext &ctx, const SimCommand &cmd) {
    std::map<std::string, std::string> opt;
    std::string reply;
    if (!read_options(cmd, {"-max_wait", "-filter_type", "-format", "-last_event"}, {}, opt, reply)) return reply;
    for (const char *required : {"-max_wait", "-filter_type", "-format"})
        if (opt[required].empty()) return sim_error(std::string("Error: ") + required + " is required");
    if (!sim_digits(opt["-max_wait"], 15) || std::atol(opt["-max_wait"].c_str()) > 3600)
        return sim_error("Error: invalid -max_wait " + opt["-max_wait"]);
    if (opt["-filter_type"] != "gui" && opt["-filter_type"] != "all")
        return sim_error("Error: invalid -filter_type " + opt["-filter_type"]);
    if (opt["-format"] != "xml") return sim_error("Error: invalid -format " + opt["-format"]);

    SimEventState &ev = ctx.model.events;
    const std::string &last = opt["-last_event"];
    // Without -last_event the wait starts at the newest event logged so far, so only events logged
    // from now on are sent.
    long anchor = ev.last_ord;
    std::map<std::string, std::string> position;
    if (!last.empty()) {
        // A position reads "<seq>.<node>.<time>": "7.1.1700000000" is seq 7 on node 1. Splitting
        // at the first and the last dot leaves the rest to the node, and the two must be different
        // dots.
        size_t a = last.find('.'), b = last.rfind('.');
        bool ok = a != std::string::npos && b != a && sim_digits(last.substr(0, a), 15) && sim_digits(last.substr(b + 1), 15);
        if (!ok) return sim_error("Error: invalid -last_event " + last);
        long seq = std::atol(last.substr(0, a).c_str());
        std::string node = last.substr(a + 1, b - a - 1);
        long secs = std::atol(last.substr(b + 1).c_str());
        auto it = std::find_if(ev.log.begin(), ev.log.end(),
                               [&](const SimEvent &e) { return e.node == node && e.seq == seq; });
        // The time is checked as well as seq and node, so a position whose numbers match some
        // other event by chance is refused. One whose event has been dropped from the log is stale
        // too.
        if (it == ev.log.end() || it->timesecs != secs) return sim_error("Error: stale event id " + last);
        anchor = it->ord;
        // The caller's own position is the starting value, so a wait that ends without events
        // hands it back and the next call can go on from it.
        position = {{"seq", std::to_string(seq)}, {"nodeid", node}, {"time", std::to_string(secs)}};
    } else if (!ev.log.empty()) {
        // The newest event serves as the position when the caller gave none. If the log is empty
        // too, the reply has no "lastid" at all.
        const SimEvent &e = ev.log.back();
        position = {{"seq", std::to_string(e.seq)}, {"nodeid", e.node}, {"time", std::to_string(e.timesecs)}};
    }

    // The option is in seconds and the wait in milliseconds, so the largest accepted value, 3600,
    // becomes 3600000. The anchor is captured by value and the event state by reference, so the
    // test sees events logged during the wait.
    sim_wait(ctx, std::atol(opt["-max_wait"].c_str()) * 1000, [&ev, anchor] { return ev.last_ord > anchor; });

    // The log wrapped past the position while the command waited.
    if (anchor > 0 && ev.last_ord > anchor && (ev.log.empty() || ev.log.front().ord > anchor + 1))
        return sim_error("Error: stale event id " + (last.empty() ? std::string("(start of wait)") : last));
    std::string evlist;
    size_t count = 0;
    // A batch size of 0 counts as 1, so a call that finds events moves forward by at least one.
    for (auto it = after(ev.log, anchor); it != ev.log.end() && count < std::max<size_t>(ev.wait_batch, 1);
         ++it, ++count) {
        // Raw text goes in unescaped, in place of the generated element.
        evlist += (evlist.empty() ? "" : "\n") + (it->raw.empty() ? event_xml(*it) : it->raw);
        // The position follows the last event sent, not the newest in the log, so events beyond
        // the batch come with the next call.
        position = {{"seq", std::to_string(it->seq)}, {"nodeid", it->node}, {"time", std::to_string(it->timesecs)}};
    }
    SimRow row;
    if (!position.empty()) row.add("lastid", position);
    row.set("format", "xml").set("count", std::to_string(count)).set("evlist", evlist);
    return sim_ok(sim_rows("getlogwait", {row}));
}

std::string cmd_geteventlog(SimContext &ctx, const SimCommand &cmd) {
    std::map<std::string, std::string> opt;
    std::string reply;
    if (!read_options(cmd, {"-node", "-cnt", "-tok"}, {}, opt, reply)) return reply;
    size_t cnt = 100;
    if (opt.count("-cnt")) {
        if (!sim_digits(opt["-cnt"], 15) || std::atol(opt["-cnt"].c_str()) < 1)
            return sim_error("Error: invalid -cnt " + opt["-cnt"]);
        cnt = static_cast<size_t>(std::atol(opt["-cnt"].c_str()));
    }
    // The token is the ord of the first event of the page wanted. Without one, 0 starts at the
    // oldest event still held.
    long from = 0;
    if (opt.count("-tok")) {
        if (!sim_digits(opt["-tok"], 15)) return sim_error("Error: invalid token " + opt["-tok"]);
        from = std::atol(opt["-tok"].c_str());
    }
    const bool byNode = opt.count("-node") > 0;
    std::vector<SimEvent> page;
    std::string token = "0";
    // The search looks for events after a given ord, so one is taken off to include the token's
    // own event. If that event has been dropped, the page starts at the next one left.
    for (auto it = after(ctx.model.events.log, from - 1); it != ctx.model.events.log.end(); ++it) {
        if (byNode && it->node != opt["-node"]) continue;
        // Tested after the node filter, so the token names an event that will really be on the
        // next page. With cnt 2 and matching events 1, 2 and 5, the first page holds 1 and 2 and
        // its token is 5.
        if (page.size() == cnt) {
            token = std::to_string(it->ord);
            break;
        }
        page.push_back(*it);
    }
    // With nothing to show, the reply is empty instead of a page with no rows.
    if (page.empty()) return sim_ok("");
    SimRow row;
    row.set("nomoreevents", token == "0" ? "1" : "0")
        .set("fnum", std::to_string(page.size()))
        .set("token", token)
        .set("evlist", event_rows(page))
        .set("prstate", "0")
        .set("prnode", byNode ? opt["-node"] : "-");
    return sim_ok(sim_rows("geteventlogtop", {row}));
}

// These numbers go out as "stateInt". The 0 for unknown text also lets seed_alert reject a bad
// state.
int state_number(const std::string &state) {
    if (state == "New") return 1;
    if (state == "Acknowledged") return 2;
    if (state == "Fixed") return 3;
    if (state == "Resolved by System") return 4;
    return 0;
}

SimRow alert_row(const SimAlert &a) {
    SimRow row;
    row.set("id", std::to_string(a.id))
        .set("type", a.state)
        .set("stime", sim_time_text(a.first_secs))
        .set("num", std::to_string(a.num))
        .set("ltime", sim_time_text(a.last_secs))
        .set("ltime_secs", std::to_string(a.last_secs))
        .set("ctime", a.clear_secs ? sim_time_text(a.clear_secs) : "-")
        .set("ctime_secs", std::to_string(a.clear_secs))
        .set("nid", a.node)
        .set("Sev", a.sev)
        .set("Inf", a.inf)
        .set("keycode", a.keycode)
        .set("edata", a.edata)
        .set("stateInt", std::to_string(state_number(a.state)))
        .set("evt", event_rows(a.evt))
        .set("fixevt", event_rows(a.fixevt))
        .set("catkey", a.catkey)
        .set("els", "");
    return row;
}

std::string cmd_getalert(SimContext &ctx, const SimCommand &cmd) {
    std::map<std::string, std::string> opt;
    std::string reply;
    if (!read_options(cmd, {"-tok", "-cnt"}, {"-n"}, opt, reply)) return reply;
    const SimEventState &ev = ctx.model.events;
    size_t cnt = std::max<size_t>(ev.alert_page, 1);
    if (opt.count("-cnt")) {
        if (!sim_digits(opt["-cnt"], 15) || std::atol(opt["-cnt"].c_str()) < 1)
            return sim_error("Error: invalid -cnt " + opt["-cnt"]);
        cnt = static_cast<size_t>(std::atol(opt["-cnt"].c_str()));
    }
    long from = 0;
    if (opt.count("-tok")) {
        // "0" is refused because replies use it to say that no page follows, so it can't name a
        // page.
        if (!sim_digits(opt["-tok"], 15) || opt["-tok"] == "0") return sim_error("Error: invalid token " + opt["-tok"]);
        from = std::atol(opt["-tok"].c_str());
    }
    if (ev.alerts.empty()) return sim_ok("");
    // A token names the first alert of its page, which starts where that alert now stands (or,
    // once it is gone, at the first alert of a later id): alerts raised or removed between the
    // pages neither repeat nor hide the others.
    auto at = std::find_if(ev.alerts.begin(), ev.alerts.end(), [from](const SimAlert &a) { return a.id == from; });
    const bool found = at != ev.alerts.end();
    if (!found) at = ev.alerts.begin();
    std::vector<SimRow> rows;
    std::string token = "0";
    for (; at != ev.alerts.end(); ++at) {
        const SimAlert &a = *at;
        // Ids are skipped only when the token's alert is gone. When it is found, position alone
        // decides: with ids 5, 3, 8, 1 and two per page, token 8 gives 8 and then 1, although 1 is
        // the lower id.
        if (!found && a.id < from) continue;
        if (rows.size() == cnt) {
            token = std::to_string(a.id);
            break;
        }
        rows.push_back(alert_row(a));
    }
    SimRow top;
    top.set("token", token).set("alerts", sim_rows("getalert", rows));
    return sim_ok(sim_rows("getalerttop", {top}));
}

// ---- seed ----

// "<type>[:<number>] [<id> [<name> [<ctype>[:<number>] <cid> <cname>]]]"
bool parse_comp(const std::string &value, SimEventComp &c, std::string &error) {
    std::vector<std::string> w = sim_split(value, true);
    // Only one, two, three or six words are accepted, since a container must come with its type,
    // id and name together.
    if (w.empty() || (w.size() > 3 && w.size() != 6)) {
        error = "comp needs a type, then an id and a name, then a container's type, id and name";
        return false;
    }
    // "comp_x:300" gives the text "comp_x" and the number "300". Without a colon the number stays
    // empty and log_event looks it up later.
    auto type = [](const std::string &word, std::string &text, std::string &number) {
        size_t colon = word.find(':');
        text = word.substr(0, colon);
        if (colon != std::string::npos) number = word.substr(colon + 1);
    };
    type(w[0], c.type, c.typeInt);
    if (w.size() > 1) c.id = w[1];
    if (w.size() > 2) c.name = w[2];
    if (w.size() == 6) {
        type(w[3], c.ctype, c.ctypeInt);
        c.cid = w[4];
        c.cname = w[5];
    }
    return true;
}

// Only reads the record. Missing fields stay empty, and a missing time stays 0, for log_event to
// fill in.
bool event_from(const SimSeedRecord &r, SimEvent &e, std::string &error) {
    e.node = r.get("node", "0");
    e.cls = r.get("class");
    e.type = r.get("type");
    e.severity = r.get("severity");
    e.severityInt = r.get("sev");
    e.data = r.get("data");
    e.timesecs = std::atol(r.get("time", "0").c_str());
    e.raw = r.get("raw");
    for (const std::string &v : r.all("comp")) {
        SimEventComp c;
        if (!parse_comp(v, c, error)) return false;
        e.comps.push_back(c);
    }
    return true;
}

bool seed_eventlog(SimModel &model, const SimSeedRecord &r, std::string &) {
    SimEventState &ev = model.events;
    // Each setting falls back to its present value, so a record may change just one of them. A
    // smaller capacity takes effect when the next event is logged.
    ev.capacity = static_cast<size_t>(std::atol(r.get("capacity", std::to_string(ev.capacity)).c_str()));
    ev.wait_batch = static_cast<size_t>(std::atol(r.get("batch", std::to_string(ev.wait_batch)).c_str()));
    ev.alert_page = static_cast<size_t>(std::atol(r.get("alertpage", std::to_string(ev.alert_page)).c_str()));
    return true;
}

bool seed_event(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimEvent e;
    if (!event_from(r, e, error)) return false;
    log_event(model, e);
    return true;
}

bool seed_alert(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimAlert a;
    a.node = r.get("node", "0");
    a.keycode = r.get("keycode");
    if (a.keycode.empty()) {
        error = "alert needs keycode";
        return false;
    }
    a.sev = r.get("sev");
    a.inf = r.get("inf");
    a.edata = r.get("edata");
    a.catkey = r.get("catkey");
    std::string state = r.get("state", "New");
    // The state is checked before anything is raised, so a record with an unknown state leaves
    // neither an event nor an alert behind.
    if (state_number(state) == 0) {
        error = "unknown alert state \"" + state + "\"";
        return false;
    }
    SimEvent raising;
    SimSeedRecord eventPart = r;
    // In an alert record "sev" is the alert's severity text, but event_from would read it as the
    // event's number. It is removed from a copy, so the event's number comes from "severity"
    // instead.
    eventPart.attrs.erase(std::remove_if(eventPart.attrs.begin(), eventPart.attrs.end(),
                                         [](const std::pair<std::string, std::string> &kv) { return kv.first == "sev"; }),
                          eventPart.attrs.end());
    if (!event_from(eventPart, raising, error)) return false;
    // Only "Acknowledged" is set directly. The closed states go through fix_alert below, which
    // also sets the clear time and the fixing event. If the record joins an alert already open,
    // that alert's state stays.
    if (state == "Acknowledged") a.state = state;
    long id = raise_alert(model, a, raising);
    if (state == "Fixed" || state == "Resolved by System") {
        SimEvent fixing;
        fixing.data = r.get("fixdata");
        fix_alert(model, id, fixing, state != "Fixed");
    }
    return true;
}

// The handlers are registered as a side effect of initialising this constant.
const bool registered = [] {
    sim_register_seed("eventlog", seed_eventlog);
    sim_register_seed("event", seed_event);
    sim_register_seed("alert", seed_alert);
    sim_register_command("getlog_wait", cmd_getlog_wait);
    sim_register_command("geteventlog", cmd_geteventlog);
    sim_register_command("getalert", cmd_getalert);
    return true;
}();

}  // namespace

// Takes no lock and sends no notice, so it is for callers that already have the model to
// themselves. The others below lock it on their own.
SimEvent sim_model_log_event(SimModel &model, SimEvent event) { return log_event(model, std::move(event)); }

SimEvent sim_log_event(QorSim &sim, SimEvent event) {
    // The logged event is copied out while the lock is held, because the reference from log_event
    // may not outlast it. The inner block ends the lock before the notice goes out.
    SimEvent logged;
    {
        auto lock = sim.modelLock();
        logged = log_event(sim.model(), std::move(event));
    }
    sim.notifyModelChanged();
    return logged;
}

// The id may belong to an alert that was already open. Callers need it for fixing, moving or
// removing the alert later.
long sim_raise_alert(QorSim &sim, SimAlert alert, SimEvent raising) {
    long id;
    {
        auto lock = sim.modelLock();
        id = raise_alert(sim.model(), std::move(alert), std::move(raising));
    }
    sim.notifyModelChanged();
    return id;
}

bool sim_fix_alert(QorSim &sim, long id, SimEvent fixing, bool by_system) {
    bool ok;
    {
        auto lock = sim.modelLock();
        ok = fix_alert(sim.model(), id, std::move(fixing), by_system);
    }
    // The notice goes out even when no alert had this id.
    sim.notifyModelChanged();
    return ok;
}

// Takes the alert off the list without logging an event, unlike fixing it. A page token that names
// it then leads to the first alert listed with a later id.
bool sim_remove_alert(QorSim &sim, long id) {
    auto lock = sim.modelLock();
    std::vector<SimAlert> &alerts = sim.model().events.alerts;
    auto it = std::find_if(alerts.begin(), alerts.end(), [id](const SimAlert &a) { return a.id == id; });
    if (it == alerts.end()) return false;
    alerts.erase(it);
    return true;
}

// The place is counted in the list without the alert: moving id 1 to place 1 in 1, 2, 3 gives 2,
// 1, 3. A place past the end puts it last.
bool sim_move_alert(QorSim &sim, long id, size_t place) {
    auto lock = sim.modelLock();
    std::vector<SimAlert> &alerts = sim.model().events.alerts;
    auto it = std::find_if(alerts.begin(), alerts.end(), [id](const SimAlert &a) { return a.id == id; });
    if (it == alerts.end()) return false;
    // Moved out before the erase, which shifts the later alerts down over its slot.
    SimAlert moved = std::move(*it);
    alerts.erase(it);
    alerts.insert(alerts.begin() + static_cast<long>(std::min(place, alerts.size())), std::move(moved));
    return true;
}

// Drops the oldest events until at most this many are left; 0 empties the log. The counters are
// untouched, so numbering goes on and positions of dropped events become stale.
void sim_trim_events(QorSim &sim, size_t keep) {
    auto lock = sim.modelLock();
    std::deque<SimEvent> &log = sim.model().events.log;
    while (log.size() > keep) log.pop_front();
}

// Writes the form that "getlog_wait" takes as -last_event. It needs an event returned by one of
// the logging functions, since seq and a default time are set only on logging.
std::string sim_event_position(const SimEvent &event) {
    return std::to_string(event.seq) + "." + event.node + "." + std::to_string(event.timesecs);
}
