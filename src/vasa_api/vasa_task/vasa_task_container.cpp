/*
 * Keeps task records in lists by client uuid, together with two counts that decide whether another
 * task fits. An operation on the store takes the mutex through TaskLock, finds the list and walks
 * it to its end, so a repeated task id is handled at every place it occurs. Creation adds to a
 * count, a state change moves a record between the counts, and removal, cancelling and pruning
 * take from them. The mutex is not recursive, so code already holding it works on the map directly
 * or through prune_locked, not through another locking operation.
 */
#include "vasa_task/vasa_task_container.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "config.h"
#include "log.h"
#include "vasa_timing.h"

namespace {

// A key without a value gives 0. A total limit of 0 refuses every creation, since the empty
// store's 0 + 0 already equals it.
int32_t config_number(unsigned int key) {
    const char *value = get_config(key);
    return value ? std::atoi(value) : 0;
}

bool finished(Vasa_TaskStateEnum state) { return state == TASK_ERROR || state == TASK_SUCCESS; }

// The count a task of `state` is held in: finished tasks in the not-queried count, every other
// task in the active one. Every change of the store moves a task by its own count, so the counts
// always match what the store holds.
int32_t &count_of(Vasa_TaskStateEnum state, int32_t &active, int32_t &notQueried) {
    return finished(state) ? notQueried : active;
}

// Holds the container's mutex for one operation.
class TaskLock {
public:
    explicit TaskLock(VasaTaskContainer &container) : container_(container) { container_.lock(); }
    ~TaskLock() { container_.unlock(); }
    TaskLock(const TaskLock &) = delete;
    TaskLock &operator=(const TaskLock &) = delete;

private:
    VasaTaskContainer &container_;
};

}  // namespace

VasaTaskContainer::VasaTaskContainer() {
    // The mutex has to exist first, because reloadLimits locks it.
    pthread_mutex_init(&m_taskMutex, nullptr);
    reloadLimits();
}

void VasaTaskContainer::reloadLimits() {
    TaskLock held(*this);
    maxActiveTask = config_number(VP_MAX_ACTIVE_TASK);
    maxNotQueriedTask = config_number(VP_MAX_NOT_QUERIED_TASK);
}

VasaTaskContainer *VasaTaskContainer::getInstance() {
    static VasaTaskContainer *instance = nullptr;
    if (!instance) instance = new VasaTaskContainer();
    return instance;
}

int VasaTaskContainer::lock() {
    int rc = pthread_mutex_lock(&m_taskMutex);
    if (rc != 0)
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaTaskContainer lock failed : %s\n", std::strerror(rc));
    return rc;
}

int VasaTaskContainer::unlock() {
    int rc = pthread_mutex_unlock(&m_taskMutex);
    if (rc != 0)
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaTaskContainer unlock failed : %s\n", std::strerror(rc));
    return rc;
}

// Reaching either limit starts a prune, but only the total can refuse the task. With a total limit
// of 10, 7 active and 3 finished tasks cause a prune; if one finished task is old enough, 9 remain
// and the new one is stored, otherwise the call returns false.
bool VasaTaskContainer::createTaskInfo(std::string uuid, VasaTaskInfo info) {
    TaskLock held(*this);
    // The counts move by one task at a time, so reaching a limit is equality.
    if (m_activeTask + m_notqueriedTask == maxActiveTask || m_notqueriedTask == maxNotQueriedTask)
        prune_locked();
    if (m_activeTask + m_notqueriedTask == maxActiveTask) return false;
    // The state has to be read here, before the next line moves the record away.
    ++count_of(info.getState(), m_activeTask, m_notqueriedTask);
    m_taskMap[uuid].push_back(std::move(info));
    return true;
}

void VasaTaskContainer::removeOldContainerTasks() {
    TaskLock held(*this);
    prune_locked();
}

// The caller must hold the lock. The age test is strict: a finished task started at 1000 stays at
// 8200, when it is exactly 7200 seconds old, and goes at 8201.
void VasaTaskContainer::prune_locked() {
    const time_t now = vp_now();
    for (auto &entry : m_taskMap) {
        TaskVector &tasks = entry.second;
        for (auto it = tasks.begin(); it != tasks.end();) {
            Vasa_TaskStateEnum state = it->getState();
            // The age counts from the task's start, not from its end.
            if (state != TASK_RUNNING && state != TASK_QUEUED && now - it->getStartTime() > kTaskPruneAgeSecs) {
                // erase returns the record after the removed one, so the iterator is advanced only
                // in the other branch.
                it = tasks.erase(it);
                --m_notqueriedTask;
            } else {
                ++it;
            }
        }
    }
}

// Cancelling erases the record instead of marking it, so later calls such as setTaskState or
// getVasaTaskInfo no longer find it.
bool VasaTaskContainer::cancelVasaTask(std::string uuid, std::string taskId, bool /*cancel*/) {
    TaskLock held(*this);
    auto entry = m_taskMap.find(uuid);
    if (entry == m_taskMap.end()) return false;
    bool erased = false;
    TaskVector &tasks = entry->second;
    for (auto it = tasks.begin(); it != tasks.end();) {
        if (it->getTaskId() == taskId && it->getState() != TASK_SUCCESS && it->getCancelable()) {
            // A task in TASK_ERROR can pass the test above too and sits in the not-queried count,
            // so the count is chosen by state, read before the erase.
            --count_of(it->getState(), m_activeTask, m_notqueriedTask);
            it = tasks.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased;
}

// `change` runs with the mutex held, so it must not call a locking method of the container. It
// must not add or remove records either, as the loop is walking the list.
template <class Change>
bool VasaTaskContainer::changeTasks(const std::string &uuid, const std::string &taskId, Change &&change) {
    TaskLock held(*this);
    auto entry = m_taskMap.find(uuid);
    if (entry == m_taskMap.end()) return false;
    bool found = false;
    for (VasaTaskInfo &task : entry->second) {
        if (task.getTaskId() != taskId) continue;
        change(task);
        found = true;
    }
    return found;
}

bool VasaTaskContainer::setTaskState(std::string uuid, std::string taskId, Vasa_TaskStateEnum value) {
    if (uuid.empty() || taskId.empty()) return false;
    return changeTasks(uuid, taskId, [&](VasaTaskInfo &task) {
        // The task leaves its old count before setState and enters the new one after it. With 3
        // active and 1 not queried, a running task set to TASK_SUCCESS gives 2 and 2; going from
        // TASK_SUCCESS to TASK_ERROR leaves both as they were.
        --count_of(task.getState(), m_activeTask, m_notqueriedTask);
        task.setState(value);
        ++count_of(value, m_activeTask, m_notqueriedTask);
    });
}

bool VasaTaskContainer::setTaskError(std::string uuid, std::string taskId, Vasa_AnyType *error) {
    if (uuid.empty() || taskId.empty() || !error) return false;
    return changeTasks(uuid, taskId, [&](VasaTaskInfo &task) { task.setError(error); });
}

bool VasaTaskContainer::setTaskResult(std::string uuid, std::string taskId, Tasks_ResultDataTypeEnum type,
                                      void *result) {
    if (uuid.empty() || taskId.empty() || !result) return false;
    return changeTasks(uuid, taskId, [&](VasaTaskInfo &task) { task.setResult(type, result); });
}

bool VasaTaskContainer::removeTask(std::string uuid, std::string taskId) {
    if (taskId.empty() || uuid.empty()) return false;
    TaskLock held(*this);
    auto entry = m_taskMap.find(uuid);
    if (entry == m_taskMap.end()) return false;
    bool erased = false;
    TaskVector &tasks = entry->second;
    for (auto it = tasks.begin(); it != tasks.end();) {
        if (it->getTaskId() != taskId) {
            ++it;
            continue;
        }
        --count_of(it->getState(), m_activeTask, m_notqueriedTask);
        it = tasks.erase(it);
        erased = true;
    }
    return erased;
}

// The uuid does not narrow the result; vasa_task_current does that by asking getVasaTaskInfo for
// each id under the caller's uuid. When nothing is running the answer is still true, with nothing
// appended.
bool VasaTaskContainer::getCurrentVasaTask(std::string uuid, TaskVector &vTask) {
    if (uuid.empty()) return false;
    TaskLock held(*this);
    for (const auto &entry : m_taskMap)
        for (const VasaTaskInfo &task : entry.second)
            if (task.getState() == TASK_RUNNING) vTask.push_back(task);
    return true;
}

bool VasaTaskContainer::getVasaTaskInfo(std::string uuid, std::string taskId, VasaTaskInfo &vInfo) {
    TaskLock held(*this);
    auto entry = m_taskMap.find(uuid);
    if (entry == m_taskMap.end()) return false;
    bool found = false;
    for (const VasaTaskInfo &task : entry->second) {
        if (task.getTaskId() != taskId) continue;
        // With repeated ids the last record wins; without a match vInfo keeps what it held.
        vInfo = task;
        found = true;
    }
    return found;
}

void VasaTaskContainer::cleanTasks() {
    // The map and both counts are reset under one lock, or createTaskInfo would go on counting
    // tasks that are gone.
    TaskLock held(*this);
    m_taskMap.clear();
    m_activeTask = 0;
    m_notqueriedTask = 0;
}
