/*
 * Keeps one provider task as a Vasa_TaskInfo plus two values about queries, and moves it in and
 * out of plain records. Both copy operations and both struct conversions go through
 * copy_task_members, so they agree on which members travel.
 */
#include "vasa_task/vasa_task_info.h"

#include <utility>

#include "vasa_timing.h"

namespace {

// A member added to Vasa_TaskInfo must be added here too, or it is silently lost in each copy. The
// pointers are copied as pointers: after a copy, two records refer to the same error and result.
void copy_task_members(const Vasa_TaskInfo &from, Vasa_TaskInfo &to) {
    to.taskId = from.taskId;
    to.name = from.name;
    to.result = from.result;
    to.cancelable = from.cancelable;
    to.cancelled = from.cancelled;
    to.taskState = from.taskState;
    to.error = from.error;
    to.startTime = from.startTime;
    to.estimatedTimeToComplete = from.estimatedTimeToComplete;
    to.progress = from.progress;
    to.progressUpdateAvailable = from.progressUpdateAvailable;
    to.dataType = from.dataType;
}

}  // namespace

VasaTaskInfo::VasaTaskInfo(std::string taskId, std::string name) {
    m_taskInfo.taskId = std::move(taskId);
    m_taskInfo.name = std::move(name);
    m_taskInfo.taskState = TASK_QUEUED;
    m_taskInfo.dataType = TYPE_NONE;
}

// The shorter constructor runs first and sets id, name, state and data type; the body only adds
// the rest.
VasaTaskInfo::VasaTaskInfo(std::string taskId, std::string name, time_t startTime, bool cancelable,
                           bool progressUpdateAvailable)
    : VasaTaskInfo(std::move(taskId), std::move(name)) {
    m_taskInfo.startTime = startTime;
    m_taskInfo.cancelable = cancelable;
    m_taskInfo.progressUpdateAvailable = progressUpdateAvailable;
    m_taskInfo.cancelled = false;
    m_taskInfo.estimatedTimeToComplete = 0;
    m_taskInfo.error = nullptr;
    m_taskInfo.progress = 0;
    m_taskInfo.result = nullptr;
}

// m_taskInfo is default-constructed here and then filled, so its arrayId does not come from
// `other`.
VasaTaskInfo::VasaTaskInfo(const VasaTaskInfo &other)
    : m_queriedTime(other.m_queriedTime), m_queriedCompletion(other.m_queriedCompletion) {
    copy_task_members(other.m_taskInfo, m_taskInfo);
}

VasaTaskInfo &VasaTaskInfo::operator=(const VasaTaskInfo &other) {
    if (this == &other) return *this;
    copy_task_members(other.m_taskInfo, m_taskInfo);
    m_queriedTime = other.m_queriedTime;
    m_queriedCompletion = other.m_queriedCompletion;
    return *this;
}

void VasaTaskInfo::setResult(Tasks_ResultDataTypeEnum type, void *result) {
    m_taskInfo.dataType = type;
    m_taskInfo.result = result;
}

// Each call with TASK_RUNNING restarts the clock, even for a task already running; other states
// keep the start time.
void VasaTaskInfo::setState(Vasa_TaskStateEnum state) {
    if (state == TASK_RUNNING) m_taskInfo.startTime = vp_now();
    m_taskInfo.taskState = state;
}

void VasaTaskInfo::copyToTaskStruct(Vasa_TaskInfo &out) const { copy_task_members(m_taskInfo, out); }

void VasaTaskInfo::setTaskInfo(Vasa_TaskInfo info) { copy_task_members(info, m_taskInfo); }
