// A provider task as the task container keeps it. Copies share `error` and `result` and never
// carry the record's arrayId (a stored task has none).
#ifndef VASA_TASK_INFO_H
#define VASA_TASK_INFO_H

#include <ctime>
#include <string>

#include "vasa2.h"

class VasaTaskInfo {
public:
    VasaTaskInfo() = default;
    // TASK_QUEUED, TYPE_NONE.
    VasaTaskInfo(std::string taskId, std::string name);
    // TASK_QUEUED, not cancelled, no estimate, error or result, progress 0, TYPE_NONE.
    VasaTaskInfo(std::string taskId, std::string name, time_t startTime, bool cancelable,
                 bool progressUpdateAvailable);
    VasaTaskInfo(const VasaTaskInfo &other);
    VasaTaskInfo &operator=(const VasaTaskInfo &other);
    ~VasaTaskInfo() = default;

    std::string getTaskId() const { return m_taskInfo.taskId; }
    std::string getName() const { return m_taskInfo.name; }
    bool getCancelable() const { return m_taskInfo.cancelable; }
    bool getCancelled() const { return m_taskInfo.cancelled; }
    bool getProgressUpdateAvailable() const { return m_taskInfo.progressUpdateAvailable; }
    time_t getStartTime() const { return m_taskInfo.startTime; }
    Vasa_TaskStateEnum getState() const { return m_taskInfo.taskState; }
    time_t getEstTimeCompletion() const { return m_taskInfo.estimatedTimeToComplete; }
    Vasa_AnyType *getError() const { return m_taskInfo.error; }
    void *getResult() const { return m_taskInfo.result; }
    int32_t getProgress() const { return m_taskInfo.progress; }
    time_t getQueriedTime() const { return m_queriedTime; }
    bool getQueryCompletion() const { return m_queriedCompletion; }

    void setCancelled(bool cancelled) { m_taskInfo.cancelled = cancelled; }
    void setStartTime(time_t startTime) { m_taskInfo.startTime = startTime; }
    void setEstTimeCompletion(time_t estimate) { m_taskInfo.estimatedTimeToComplete = estimate; }
    void setError(Vasa_AnyType *error) { m_taskInfo.error = error; }
    void setProgress(int32_t progress) { m_taskInfo.progress = progress; }
    void setQueriedTime(time_t queriedTime) { m_queriedTime = queriedTime; }
    void setQueryCompletion(bool completion) { m_queriedCompletion = completion; }
    void setResult(Tasks_ResultDataTypeEnum type, void *result);
    // TASK_RUNNING first moves startTime to now.
    void setState(Vasa_TaskStateEnum state);

    // The twelve task members into `out`; its arrayId stays.
    void copyToTaskStruct(Vasa_TaskInfo &out) const;
    // The same twelve from `info`; arrayId and the query members stay.
    void setTaskInfo(Vasa_TaskInfo info);

private:
    Vasa_TaskInfo m_taskInfo;
    time_t m_queriedTime = 0;
    bool m_queriedCompletion = false;
};

#endif
