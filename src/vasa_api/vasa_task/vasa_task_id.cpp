/*
 * Builds task ids and fills the task records of running, finished and failed operations. An id
 * joins the array id text, a kind marker and a number; provider and phantom tasks draw that number
 * from the counter in the single VasaTaskID object, under its mutex, while array tasks bring their
 * own. The two builders for running tasks share fill_running and then add id, estimate and
 * cancellability. The phantom builder sets its record itself, since its state and progress are
 * those of a finished task.
 */
#include "vasa_task/vasa_task_id.h"

#include <cstdlib>
#include <cstring>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_timing.h"

namespace {

// Read again for each id and without a lock, so a new source changes later ids but not those
// already built.
std::string (*g_arrayIdSource)() = &QorStorageInfo::getBrisenId;

// The record's arrayId is the array id passed through VasaUid, while task ids start with the text
// of vasa_task_array_id() as it stands.
std::string array_uid() { return VasaUid(vasa_task_array_id()).get(); }

// Leaves taskId, estimatedTimeToComplete and cancelable alone: a caller must set these three
// itself, as both builders below do.
void fill_running(std::string name, Vasa_AnyType *error, Tasks_ResultDataTypeEnum dType, void *result,
                  Vasa_TaskInfo &taskInfo) {
    taskInfo.arrayId = array_uid();
    taskInfo.name = std::move(name);
    taskInfo.error = error;
    taskInfo.dataType = dType;
    taskInfo.result = result;
    taskInfo.startTime = vp_now();
    taskInfo.cancelled = false;
    taskInfo.progress = 0;
    taskInfo.progressUpdateAvailable = true;
    taskInfo.taskState = TASK_RUNNING;
}

}  // namespace

void vasa_task_set_array_id_source(std::string (*source)()) { g_arrayIdSource = source; }

std::string vasa_task_array_id() { return g_arrayIdSource ? g_arrayIdSource() : std::string(); }

VasaTaskID::VasaTaskID() { pthread_mutex_init(&m_idMutex, nullptr); }

VasaTaskID *VasaTaskID::getInstance() {
    static VasaTaskID *instance = nullptr;
    if (!instance) instance = new VasaTaskID();
    return instance;
}

int VasaTaskID::lock() {
    int rc = pthread_mutex_lock(&m_idMutex);
    // The pthread calls return their error number rather than setting errno, so rc is what
    // strerror needs.
    if (rc != 0) log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaTaskId lock failed : %s\n", std::strerror(rc));
    return rc;
}

int VasaTaskID::unlock() {
    int rc = pthread_mutex_unlock(&m_idMutex);
    if (rc != 0) log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaTaskId unlock failed : %s\n", std::strerror(rc));
    return rc;
}

// The new value is copied to a local while the mutex is held, so two threads that ask at once get
// different numbers.
uint32_t VasaTaskID::next_number() {
    lock();
    uint32_t number = ++m_taskCounter;
    unlock();
    return number;
}

// The lock is released before the string is built. With array id "A" and the counter at 6, the id
// becomes "A:vp:7"; a phantom id made next is "A:ph:8".
void VasaTaskID::createVasaTaskId(std::string &taskIdStr) {
    uint32_t number = next_number();
    taskIdStr = vasa_task_array_id() + TASK_ID + std::to_string(number);
}

void VasaTaskID::createPhantomTaskId(std::string &taskIdStr) {
    uint32_t number = next_number();
    taskIdStr = vasa_task_array_id() + PHANTOM_ID + std::to_string(number);
}

void VasaTaskID::createArrayTaskId(int arrayTaskNum, std::string &vpArrayTaskNumStr) {
    vpArrayTaskNumStr = vasa_task_array_id() + OS_ID + std::to_string(arrayTaskNum);
}

bool buildVasaTaskInfo(std::string name, Vasa_AnyType *error, time_t estCompletionTime,
                       Tasks_ResultDataTypeEnum dType, void *result, Vasa_TaskInfo &taskInfo) {
    fill_running(std::move(name), error, dType, result, taskInfo);
    VasaTaskID::getInstance()->createVasaTaskId(taskInfo.taskId);
    taskInfo.estimatedTimeToComplete = estCompletionTime;
    taskInfo.cancelable = false;
    return true;
}

bool buildArrayTaskInfo(std::string name, Vasa_AnyType *error, time_t /*estCompletionTime*/,
                        Tasks_ResultDataTypeEnum dType, std::string arrayTaskId, void *result,
                        Vasa_TaskInfo &taskInfo) {
    fill_running(std::move(name), error, dType, result, taskInfo);
    // With array id "A", the text "42" gives "A:os:42"; text without leading digits is read as 0
    // and gives "A:os:0".
    VasaTaskID::getInstance()->createArrayTaskId(std::atoi(arrayTaskId.c_str()), taskInfo.taskId);
    taskInfo.estimatedTimeToComplete = vp_now();
    taskInfo.cancelable = true;
    return true;
}

bool buildPhantomTaskInfo(std::string name, Vasa_AnyType *error, Tasks_ResultDataTypeEnum dType,
                          void *result, Vasa_TaskInfo &taskInfo) {
    taskInfo.arrayId = array_uid();
    VasaTaskID::getInstance()->createPhantomTaskId(taskInfo.taskId);
    taskInfo.name = std::move(name);
    taskInfo.error = error;
    taskInfo.dataType = dType;
    taskInfo.result = result;
    taskInfo.startTime = vp_now();
    taskInfo.estimatedTimeToComplete = vp_now();
    taskInfo.cancelable = false;
    taskInfo.cancelled = false;
    taskInfo.progress = 100;
    taskInfo.progressUpdateAvailable = false;
    taskInfo.taskState = TASK_SUCCESS;
    return true;
}

Vasa_TaskInfo &setTaskErrorDefaults(Vasa_TaskInfo &taskInfo) {
    taskInfo.error = nullptr;
    taskInfo.dataType = TYPE_NONE;
    taskInfo.result = nullptr;
    taskInfo.taskState = TASK_ERROR;
    return taskInfo;
}
