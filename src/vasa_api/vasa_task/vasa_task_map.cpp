/*
 * Turns one task row of the array, whose fields are text, into a VASA task record, and holds the
 * name tables and small parsers this needs. In copyQorTaskInfoToVasaTaskInfo the order matters:
 * the type gives the name, the name gives the result type, and the state then decides progress,
 * cancellability and error. Most helpers leave their output untouched on input they don't know, so
 * a caller's prepared value survives.
 */
#include "vasa_task/vasa_task_map.h"

#include <cstdlib>
#include <cstring>

#include "vasa_task/vasa_task_id.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

struct TaskTypeName {
    const char *osType;
    const char *vpName;
    bool toArray;  // also the VASA-to-array direction
};

// Two array types share updateStorageProfileForVirtualVolume. The false on convert_vv keeps the
// way back unambiguous: that name maps to move_region, while both types map to the name.
const TaskTypeName kTaskTypeNames[] = {
    {"vv_copy", "cloneVirtualVolume", true},
    {"move_region", "updateStorageProfileForVirtualVolume", true},
    {"convert_vv", "updateStorageProfileForVirtualVolume", false},
    {"promote_sv", "revertVirtualVolume", true},
};

struct ResultType {
    const char *vpName;
    Tasks_ResultDataTypeEnum type;
};

// An operation without a row here has TYPE_NONE, and the conversion below then clears its result
// pointer.
const ResultType kResultTypes[] = {
    {"cloneVirtualVolume", TYPE_STRING},
    {"createVirtualVolume", TYPE_STRING},
    {"fastCloneVirtualVolume", TYPE_STRING},
    {"prepareToSnapshotVirtualVolume", TYPE_PREPARE_SNAPSHOT_RESULT},
    {"prepareForBindingChange", TYPE_BATCH_RETURN_STATUS_ARRAY},
};

// Ten digits reach at most 9999999999, which fits the unsigned long long that vasa_task_number
// sums into, so the sum can't overflow.
constexpr size_t kMaxTaskNumberDigits = 10;

// Phases split 0..100 evenly; the current phase and step count from zero, and the finished steps
// of the current phase fill its share.
void running_progress(const QorTaskType &qorTask, Vasa_TaskInfo &taskInfo) {
    int cp = std::atoi(qorTask.curr_phase.c_str());
    int mp = std::atoi(qorTask.max_phase.c_str());
    int cs = std::atoi(qorTask.curr_step.c_str());
    int ms = std::atoi(qorTask.max_step.c_str());
    // atoi gives 0 for empty text, so a row without phase or step totals ends here, before the
    // divisions below.
    if (ms < 1 || mp < 1) {
        taskInfo.progress = 0;
        taskInfo.progressUpdateAvailable = false;
    } else {
        // The row's counts become finished counts, and a 0 stays 0 rather than going negative.
        // Phase 2 of 4 at step 3 of 5 gives cp 1 and cs 2: a is 25, b is 0.25 * 40 = 10, and
        // progress is 35.
        if (cp > 0) --cp;
        if (cs > 0) --cs;
        double a = static_cast<double>(cp) * 100 / mp;
        double b = ((100.0 / mp) / 100) * (static_cast<double>(cs) * 100 / ms);
        taskInfo.progress = static_cast<int32_t>(a + b);
        taskInfo.progressUpdateAvailable = true;
    }
    // Decided by the VASA name, so taskInfo.name must be mapped before this runs.
    taskInfo.cancelable = taskInfo.name == "cloneVirtualVolume" || taskInfo.name == "revertVirtualVolume";
}

}  // namespace

// "A:os:42" gives "42", and an id that ends in ":" gives an empty string.
void getOSTaskId(std::string taskId, std::string &osTaskId) {
    const size_t colon = taskId.rfind(':');
    osTaskId = colon == std::string::npos ? taskId : taskId.substr(colon + 1);
}

bool isVasaTask(std::string taskId) { return taskId.find(VasaTaskID::TASK_ID) != std::string::npos; }
bool isPhantomTask(std::string taskId) { return taskId.find(VasaTaskID::PHANTOM_ID) != std::string::npos; }
bool isOSTask(std::string taskId) { return taskId.find(VasaTaskID::OS_ID) != std::string::npos; }

// Leading zeros vanish, so "007" becomes "7". On false, `number` is not touched.
bool vasa_task_number(const std::string &value, std::string &number) {
    if (value.empty() || value.size() > kMaxTaskNumberDigits) return false;
    unsigned long long parsed = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        parsed = parsed * 10 + static_cast<unsigned>(c - '0');
    }
    number = std::to_string(parsed);
    return true;
}

void setResultDataType(std::string vpname, Tasks_ResultDataTypeEnum &type) {
    type = TYPE_NONE;
    for (const ResultType &row : kResultTypes)
        if (vpname == row.vpName) type = row.type;
}

void mapOSTaskTypeToVPName(std::string OSTaskType, std::string &vpname) {
    for (const TaskTypeName &row : kTaskTypeNames) {
        if (OSTaskType == row.osType) {
            vpname = row.vpName;
            return;
        }
    }
}

void mapOSNameToVPName(std::string osname, std::string &vpname) { mapOSTaskTypeToVPName(std::move(osname), vpname); }

void mapVPNameToOSTaskType(std::string vpname, std::string &OSTaskType) {
    for (const TaskTypeName &row : kTaskTypeNames) {
        if (row.toArray && vpname == row.vpName) {
            OSTaskType = row.osType;
            return;
        }
    }
}

void mapVPNameToOSName(std::string vpname, std::string &osname) { mapVPNameToOSTaskType(std::move(vpname), osname); }

void convertStringToTime_t(std::string str, time_t &startTime) {
    if (str.empty()) return;
    struct tm tm;
    // strptime sets only the fields its format names, so the others need a defined value first.
    std::memset(&tm, 0, sizeof tm);
    if (!strptime(str.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return;
    tm.tm_isdst = -1;  // as the system's time zone has it on that day
    time_t secs = std::mktime(&tm);
    if (secs != static_cast<time_t>(-1)) startTime = secs;
}

void convertOSTaskState(std::string osTaskState, Vasa_TaskStateEnum &state) {
    if (osTaskState == "active") state = TASK_RUNNING;
    else if (osTaskState == "done") state = TASK_SUCCESS;
    else if (osTaskState == "failed") state = TASK_ERROR;
}

void convertTaskStringToBool(std::string str, bool &value) {
    if (!str.empty()) value = str[0] == '1';
}

// `taskInfo` is input as well as output: an array type without a table row keeps the caller's
// name, and an unreadable start time keeps the caller's time.
void copyQorTaskInfoToVasaTaskInfo(const QorTaskType &qorTask, Vasa_TaskInfo &taskInfo) {
    VasaTaskID::getInstance()->createArrayTaskId(std::atoi(qorTask.taskid.c_str()), taskInfo.taskId);
    mapOSTaskTypeToVPName(qorTask.type, taskInfo.name);
    convertStringToTime_t(qorTask.start_time, taskInfo.startTime);
    taskInfo.error = nullptr;

    const bool cancelled = qorTask.err == "cancelled";
    taskInfo.cancelled = cancelled;
    // Not final: the next test still turns a cancelled row with errid "0" and done "0" into
    // TASK_RUNNING, and one lacking errid or done into TASK_UNKNOWN.
    if (cancelled) taskInfo.taskState = TASK_ERROR;
    // Errid "0" with done "0" is running, "0" with another done value is success, and "1" is an
    // error whatever done says. Any other errid on a task not cancelled keeps the state the caller
    // prepared.
    if (!qorTask.errid.empty() && !qorTask.done.empty()) {
        // A finished cancelled task is an error whatever its errid: it never reads as done.
        if (qorTask.errid == "0" && qorTask.done == "0") taskInfo.taskState = TASK_RUNNING;
        else if (qorTask.errid == "1" || cancelled) taskInfo.taskState = TASK_ERROR;
        else if (qorTask.errid == "0") taskInfo.taskState = TASK_SUCCESS;
    } else {
        taskInfo.taskState = TASK_UNKNOWN;
    }

    setResultDataType(taskInfo.name, taskInfo.dataType);
    // For a typed result the pointer stays as the caller set it; the value itself is not in the
    // row.
    if (taskInfo.dataType == TYPE_NONE) taskInfo.result = nullptr;

    // TASK_UNKNOWN matches neither branch, so its progress, estimate and flags stay as prepared.
    if (taskInfo.taskState == TASK_RUNNING) {
        running_progress(qorTask, taskInfo);
    } else if (taskInfo.taskState == TASK_SUCCESS || taskInfo.taskState == TASK_ERROR) {
        taskInfo.progress = taskInfo.taskState == TASK_SUCCESS ? 100 : 0;
        taskInfo.cancelable = false;
        taskInfo.estimatedTimeToComplete = vp_now();
        taskInfo.progressUpdateAvailable = false;
    }
    if (taskInfo.taskState == TASK_ERROR) {
        std::string detail = qorTask.detail;
        // The array's own detail wins; the word "cancelled" only stands in when there is none.
        if (detail.empty() && cancelled) detail = "cancelled";
        Vasa_VASAFault fault;
        // Without memory for the value the record goes out without one; its state still tells.
        createAnyType(ANY_TYPE_STORAGE_FAULT, detail, taskInfo.error, fault);
    }
}
