// The provider's store of its own tasks (":vp:" ids), one list per client uuid, bounded by
// vp.max.active.task (stored tasks in all) and vp.max.queried.task (finished ones); finished
// tasks older than kTaskPruneAgeSecs from their start are pruned when a limit is reached. Phantom
// and array tasks never enter it. Every operation holds the one mutex for its whole look-up and
// change and hands out copies.
#ifndef VASA_TASK_CONTAINER_H
#define VASA_TASK_CONTAINER_H

#include <pthread.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vasa_task/vasa_task_info.h"

typedef std::vector<VasaTaskInfo> TaskVector;
typedef std::map<std::string, TaskVector> VasaTaskMap;

class VasaTaskContainer {
public:
    static constexpr long kTaskPruneAgeSecs = 7200;

    // Made at the first call with the limits read once from the configuration (atoi: a text that
    // does not begin with a number is 0); never destroyed.
    static VasaTaskContainer *getInstance();

    // False when the store is full, after pruning.
    bool createTaskInfo(std::string uuid, VasaTaskInfo info);
    // Removes the client's unfinished, cancelable task; `cancel` is not used.
    bool cancelVasaTask(std::string uuid, std::string taskId, bool cancel);
    bool setTaskState(std::string uuid, std::string taskId, Vasa_TaskStateEnum value);
    bool setTaskError(std::string uuid, std::string taskId, Vasa_AnyType *error);
    bool setTaskResult(std::string uuid, std::string taskId, Tasks_ResultDataTypeEnum type, void *result);
    bool removeTask(std::string uuid, std::string taskId);
    // Appends the running tasks of every client, in client uuid order; false for an empty uuid.
    bool getCurrentVasaTask(std::string uuid, TaskVector &vTask);
    bool getVasaTaskInfo(std::string uuid, std::string taskId, VasaTaskInfo &vInfo);

    int lock();
    int unlock();
    void cleanTasks();
    void removeOldContainerTasks();

    VasaTaskContainer &operator=(const VasaTaskContainer &) { return *this; }

    // Tests only: the limits as if read again from the configuration.
    void reloadLimits();

private:
    VasaTaskContainer();
    VasaTaskContainer(const VasaTaskContainer &) = delete;
    void prune_locked();
    // Under the lock, `change` on every task of `uuid` with `taskId`: whether there was one.
    template <class Change>
    bool changeTasks(const std::string &uuid, const std::string &taskId, Change &&change);

    int32_t m_activeTask = 0;
    int32_t m_notqueriedTask = 0;
    int32_t maxActiveTask = 0;
    int32_t maxNotQueriedTask = 0;
    pthread_mutex_t m_taskMutex;
    VasaTaskMap m_taskMap;
};

#endif
