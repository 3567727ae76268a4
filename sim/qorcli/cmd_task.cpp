// Array tasks.
// Started by the volume commands (vv_copy, promote_sv, copy_diffs, update_snapspace); tests
// drive them with sim_task_advance, sim_task_finish and sim_task_fail, or the seed record
// "taskpace seconds=<n>" lets every task run for n seconds and finish on its own.
// Commands: "gettask [-d <id> | -done | -failed | -active | -all]", "canceltask [-f] <id>",
// "settask -setkv|-setkvifnotset|-clrkv|-clrkey|-ifkv {pairs} <id>", "settask -clrallkeys <id>".
#include <cstdlib>
#include <ctime>

#include "sim_family.h"
#include "sim_keyvalues.h"
#include "sim_volumes.h"

namespace {

// Formats in the local time zone of the process and appends the zone's name. localtime_r fills the
// struct given here instead of a shared static one.
std::string time_text(time_t secs) {
    struct tm tm;
    localtime_r(&secs, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
    return buf;
}

// Writes a pair of fields from one clock reading, so text and number agree: "start_time" gets the
// readable form and "start_timeSecs" the seconds, which sim_task_pace later reads back.
void stamp(SimTask &t, const char *what) {
    time_t now = std::time(nullptr);
    t.fields[std::string(what)] = time_text(now);
    t.fields[std::string(what) + "Secs"] = std::to_string(static_cast<long>(now));
}

// Null means either that the id is unknown or that the task has ended; a caller that must tell the
// two apart looks the id up itself, as cmd_canceltask does. The pointer leads into the model, so
// changes through it take effect directly.
SimTask *running_task(SimModel &model, long taskid) {
    auto it = model.volumes.tasks.find(taskid);
    if (it == model.volumes.tasks.end() || it->second.get("done") != "0") return nullptr;
    return &it->second;
}

// The common last step of finishing, failing and cancelling. Once done is "1", running_task no
// longer returns the task, so it cannot end twice. The outcome lies in errid, which the callers
// set beforehand.
void end_task(SimTask &t) {
    t.fields["done"] = "1";
    stamp(t, "finish_time");
    stamp(t, "last_update_time");
}

// What a finished task leaves behind on its volumes.
void complete_effects(SimModel &model, SimTask &t) {
    const std::string type = t.get("type");
    if (type == "vv_copy") {
        // The destination is looked up again at completion; if it is not found, the copy leaves
        // nothing behind.
        if (SimVolume *dst = sim_find_volume(model, t.get("_dst"))) {
            dst->fields["phcopyTaskId"] = "";
            dst->fields["physcomplete"] = "1";
            sim_volume_snapshot(model, t.get("_src"), t.get("_dst"), "");  // the source's data, copied
        }
    } else if (type == "promote_sv") {
        // Here the source of the data is the task's own name, not a "_src" field as in the other
        // copies.
        sim_volume_snapshot(model, t.get("name"), t.get("_dst"), "");  // the snapshot's data, taken
    } else if (type == "copy_diffs") {
        sim_volume_copy_diffs(model, t.get("_src"), t.get("_base"), t.get("_dst"));
    } else if (type == "update_snapspace") {
        const std::string now = std::to_string(static_cast<long>(std::time(nullptr)));
        // The loop goes on after a match, so a task may carry this key several times, once for
        // each volume to refresh.
        for (const auto &kv : t.keyvalues) {
            if (kv.first != "updatesnapspace-vvname") continue;
            if (SimVolume *vv = sim_find_volume(model, kv.second)) {
                vv->fields["actualusedupdated"] = now;
                vv->fields["spacecalctimeSecs"] = now;
            }
        }
    }
}

std::string task_rows(const std::vector<const SimTask *> &tasks) {
    std::vector<SimRow> rows;
    for (const SimTask *t : tasks) {
        SimRow row;
        row.values = t->fields;
        rows.push_back(row);
    }
    return sim_rows("gettask", rows);
}

// The options share one mode, and the last one given decides: "-done -d 7" looks up task 7
// whatever its state, while "-d 7 -all" lists everything.
std::string cmd_gettask(SimContext &ctx, const SimCommand &cmd) {
    std::string mode = "-all";
    long id = -1;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string &a = cmd.args[i];
        // An id must follow -d and consist of digits; otherwise the argument drops through to the
        // error below.
        if (a == "-d" && i + 1 < cmd.args.size() && sim_digits(cmd.args[i + 1], 18)) {
            mode = a;
            id = std::atol(cmd.args[++i].c_str());
        } else if (a == "-done" || a == "-failed" || a == "-active" || a == "-all") {
            mode = a;
        } else {
            return sim_error("Invalid option " + a);
        }
    }
    std::vector<const SimTask *> out;
    for (const auto &e : ctx.model.volumes.tasks) {
        const SimTask &t = e.second;
        // Cancelled tasks also carry errid "1", so they appear under -failed and not under -done,
        // which lists just the tasks that ended without error.
        bool done = t.get("done") != "0", failed = t.get("errid") == "1";
        if ((mode == "-d" && e.first != id) || (mode == "-done" && !(done && !failed)) ||
            (mode == "-failed" && !failed) || (mode == "-active" && done))
            continue;
        out.push_back(&t);
    }
    // An unmatched id is an error, whereas the other modes answer with an empty list when nothing
    // fits.
    if (mode == "-d" && out.empty()) return sim_error("Task " + std::to_string(id) + " not found");
    return sim_ok(task_rows(out));
}

std::string cmd_canceltask(SimContext &ctx, const SimCommand &cmd) {
    std::string ident;
    for (const std::string &a : cmd.args) {
        // The flag is accepted and has no effect on what follows.
        if (a == "-f") continue;
        if (!ident.empty() || !sim_digits(a, 18)) return sim_error("Usage: canceltask [-f] <taskid>");
        ident = a;
    }
    if (ident.empty()) return sim_error("Usage: canceltask [-f] <taskid>");
    long id = std::atol(ident.c_str());
    // Existence is tested apart from running_task, whose null covers both cases, so an unknown
    // task and an ended one get different messages.
    if (!ctx.model.volumes.tasks.count(id)) return sim_error("Task " + ident + " not found");
    SimTask *t = running_task(ctx.model, id);
    if (!t) return sim_error("Task " + ident + " is not active");
    t->fields["err"] = "cancelled";
    t->fields["errid"] = "1";
    t->fields["cancelled"] = "1";
    t->fields["detail"] = "cancelled by " + ctx.user.name;
    // complete_effects is not called, so a cancelled task leaves its volumes as they are.
    end_task(*t);
    return sim_ok("");
}

// The task id is the last argument in both forms: two arguments for -clrallkeys, three for the
// options that take pairs.
std::string cmd_settask(SimContext &ctx, const SimCommand &cmd) {
    const std::vector<std::string> &a = cmd.args;
    bool clrall = a.size() == 2 && a[0] == "-clrallkeys";
    if (!clrall && a.size() != 3) return sim_error("Usage: settask -<option> [{pairs}] <taskid>");
    const std::string &ident = a.back();
    if (!sim_digits(ident, 18)) return sim_error("Invalid task id " + ident);
    // The lookup is direct rather than through running_task, so key-value pairs can also be
    // changed on tasks that have ended.
    auto it = ctx.model.volumes.tasks.find(std::atol(ident.c_str()));
    if (it == ctx.model.volumes.tasks.end()) return sim_error("Task " + ident + " not found");
    SimKeyValues &kv = it->second.keyvalues;
    if (clrall) {
        kv.clear();
        return sim_ok("");
    }
    SimKeyValues pairs = sim_kv_parse(a[1]);
    // This comes before the option is examined, so an unknown option with no usable pairs is
    // answered with this message.
    if (pairs.empty()) return sim_error("No key-value pairs given");
    if (a[0] == "-setkv") sim_kv_set(kv, pairs);
    else if (a[0] == "-setkvifnotset") sim_kv_set(kv, pairs, true);
    else if (a[0] == "-clrkv") sim_kv_clear(kv, pairs, true);
    else if (a[0] == "-clrkey") sim_kv_clear(kv, pairs, false);
    else if (a[0] == "-ifkv") {
        // This option changes nothing: success or error is itself the answer to whether the task
        // carries the pairs.
        if (!sim_kv_matches(kv, pairs)) return sim_error("Task " + ident + " does not carry " + a[1]);
    } else {
        return sim_error("Invalid option " + a[0]);
    }
    return sim_ok("");
}

bool seed_taskpace(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimFields fields;
    if (!sim_seed_fields(record, {"seconds"}, {}, fields, error)) return false;
    const std::string seconds = record.get("seconds");
    if (!sim_digits(seconds, 6)) {
        error = "taskpace: seconds must be a number";
        return false;
    }
    // A value of 0 turns pacing off, because sim_task_pace returns at once unless the pace is
    // positive.
    model.volumes.task_seconds = std::atol(seconds.c_str());
    return true;
}

const bool registered = [] {
    sim_register_seed("taskpace", seed_taskpace);
    sim_register_command("gettask", cmd_gettask);
    sim_register_command("canceltask", cmd_canceltask);
    sim_register_command("settask", cmd_settask);
    return true;
}();

}  // namespace

// Creates the task as running, at step 0 of 100, and returns its id. The fields "_src", "_dst" and
// "_base" that complete_effects reads are not set here; they have to be added before the task
// finishes.
long sim_start_task(SimModel &model, const std::string &type, const std::string &name, const std::string &user) {
    // The counter moves on with each start, so an id is not handed out again after its task has
    // ended.
    long id = model.volumes.next_task_id++;
    SimTask t;
    auto &f = t.fields;
    f["taskid"] = std::to_string(id);
    f["name"] = name;
    f["type"] = type;
    f["typeInt"] = "0";
    f["phasenames"] = type;
    f["err"] = "";
    f["done"] = "0";
    f["cancelled"] = "0";
    f["errid"] = "0";
    f["curr_phase"] = "1";
    f["max_phase"] = "1";
    f["curr_step"] = "0";
    f["max_step"] = "100";
    stamp(t, "start_time");
    stamp(t, "last_update_time");
    f["system"] = "0";
    f["status_offset"] = "0";
    f["detail"] = type + " " + name + " started";
    f["priority"] = "n/a";
    f["user"] = user;
    model.volumes.tasks[id] = t;
    return id;
}

bool sim_task_advance(SimModel &model, long taskid, int steps) {
    SimTask *t = running_task(model, taskid);
    if (!t) return false;
    long max = std::atol(t->get("max_step").c_str());
    long now = std::atol(t->get("curr_step").c_str()) + steps;
    // The step is held between 0 and max_step: 90 plus 20 gives 100. Reaching the maximum does not
    // end the task; that takes sim_task_finish.
    t->fields["curr_step"] = std::to_string(now < 0 ? 0 : (now > max ? max : now));
    stamp(*t, "last_update_time");
    return true;
}

// Completion and its effects on the volumes happen once, since a task that has ended is turned
// away by running_task.
bool sim_task_finish(SimModel &model, long taskid) {
    SimTask *t = running_task(model, taskid);
    if (!t) return false;
    t->fields["curr_step"] = t->get("max_step");
    t->fields["detail"] = t->get("type") + " " + t->get("name") + " completed";
    end_task(*t);
    complete_effects(model, *t);
    return true;
}

// Records the error and ends the task without complete_effects; curr_step stays where the work
// stopped, unlike after a finish.
bool sim_task_fail(SimModel &model, long taskid, const std::string &detail) {
    SimTask *t = running_task(model, taskid);
    if (!t) return false;
    t->fields["errid"] = "1";
    t->fields["detail"] = detail;
    end_task(*t);
    return true;
}

// Brings running tasks up to the present from their start times. Nothing moves between calls, so
// it has to run before task state is read for the pace to show.
void sim_task_pace(SimModel &model) {
    const long pace = model.volumes.task_seconds;
    if (pace <= 0) return;
    const long now = static_cast<long>(std::time(nullptr));
    for (auto &e : model.volumes.tasks) {
        SimTask &t = e.second;
        if (t.get("done") != "0") continue;
        const long elapsed = now - std::atol(t.get("start_timeSecs").c_str());
        if (elapsed >= pace) {
            // The revision goes up just when a task really changes, here and below, so a call that
            // finds nothing to do leaves it alone.
            ++model.revision;
            sim_task_finish(model, e.first);
            continue;
        }
        // Multiplying before dividing keeps the integer result useful: 15 of 60 seconds gives 100
        // * 15 / 60 = 25, where 15 / 60 alone would be 0.
        const long step = std::atol(t.get("max_step").c_str()) * elapsed / pace;
        const long curr = std::atol(t.get("curr_step").c_str());
        // Progress is not taken back: a task already advanced by hand to 80 stays there until the
        // clock passes it. From step 10 with a target of 25, the advance is 15.
        if (step > curr) {
            ++model.revision;
            sim_task_advance(model, e.first, static_cast<int>(step - curr));
        }
    }
}
