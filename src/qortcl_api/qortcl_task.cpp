/*
 * Lists, cancels and annotates array tasks by building one braced command per call.
 * `qortcl_gettask` reads rows through `TASK_FIELDS`; the two others change the array and hand back
 * a status and an error text. `qortcl_settask` checks its arguments before anything is sent,
 * because its key-value text is placed inside braces of the command.
 */
#include "qortcl_task.h"

#include "qortcl_blocks.h"
#include "qortcl_keyvalue.h"

using std::string;
using std::vector;

namespace {

const QorField<QorTaskType> TASK_FIELDS[] = {
    {"taskid", &QorTaskType::taskid},
    {"name", &QorTaskType::name},
    {"type", &QorTaskType::type},
    {"typeInt", &QorTaskType::typeInt},
    {"phasenames", &QorTaskType::phasenames},
    {"err", &QorTaskType::err},
    {"done", &QorTaskType::done},
    {"cancelled", &QorTaskType::cancelled},
    {"errid", &QorTaskType::errid},
    {"curr_phase", &QorTaskType::curr_phase},
    {"max_phase", &QorTaskType::max_phase},
    {"curr_step", &QorTaskType::curr_step},
    {"max_step", &QorTaskType::max_step},
    {"start_time", &QorTaskType::start_time},
    {"start_timeSecs", &QorTaskType::start_timeSecs},
    {"finish_time", &QorTaskType::finish_time},
    {"finish_timeSecs", &QorTaskType::finish_timeSecs},
    {"last_update_time", &QorTaskType::last_update_time},
    {"last_update_timeSecs", &QorTaskType::last_update_timeSecs},
    {"system", &QorTaskType::system},
    {"status_offset", &QorTaskType::status_offset},
    {"detail", &QorTaskType::detail},
    {"priority", &QorTaskType::priority},
    {"user", &QorTaskType::user},
};

}  // namespace

QortclStatus qortcl_gettask(const Credential &credential, const string &id, const string &args,
                            vector<QorTaskType> &tasks, string &error) {
    string cmd = "{gettask ";
    // A task id wins over `args`, which is then ignored. Otherwise the three known states get a
    // hyphen, so "done" gives "{gettask -done }", and other text goes in unchanged, so a caller's
    // own options bring their hyphen.
    if (!id.empty())
        cmd += "-d " + id;
    else if (args == "done" || args == "failed" || args == "active")
        cmd += "-" + args + " ";
    else
        cmd += args;
    cmd += "}\n";
    return qortcl_getter(credential, cmd, "gettask", {"gettask"}, tasks, error, TASK_FIELDS,
                         QORTCL_EMPTY_IS_FAILURE);
}

QortclStatus qortcl_canceltask(const Credential &credential, const string &options,
                               const string &id, string &error) {
    return qortcl_setter(credential, "{canceltask " + options + " " + id + "}\n", error);
}

QortclStatus qortcl_settask(const Credential &credential, const string &taskId,
                            const string &option, const string &args, string &error) {
    error.clear();
    // Arguments refused here or below give a status with an empty `error`, and no command is sent.
    if (option.empty() || taskId.empty()) return QORTCL_ARGUMENT_ERROR;
    string cmd;
    // Takes no pairs, so `args` is neither sent nor checked.
    if (option == "clrallkeys") {
        cmd = "{settask -clrallkeys " + taskId + "}\n";
    } else if (option == "clrkv" || option == "clrkey" || option == "setkvifnotset" ||
               option == "setkv" || option == "ifkv") {
        // The pairs travel as one braced word; a text that would close it early is refused.
        if (args.empty() || !qortcl_isBraceable(args)) return QORTCL_ARGUMENT_ERROR;
        // Option "setkv", args "k v" and task "7" give "{settask -setkv {k v} 7}"; the inner
        // braces keep the blank from splitting the pairs.
        cmd = "{settask -" + option + " {" + args + "} " + taskId + "}\n";
    } else {
        return QORTCL_ARGUMENT_ERROR;
    }
    return qortcl_setter(credential, cmd, error);
}
