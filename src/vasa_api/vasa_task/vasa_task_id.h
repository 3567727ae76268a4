// Task ids and the task records that operations return.
//
// A task id is "<array id><kind><number>": ":ph:" for an operation that finished inside its
// request, ":os:" with the array's task number for work left running on the array, ":vp:" for a
// task of the provider's own (kept in VasaTaskContainer). Provider and phantom numbers come from
// one counter that starts at 1 with every start of the provider:
//
//   Vasa_TaskInfo info;
//   buildPhantomTaskInfo("createVirtualVolume", nullptr, TYPE_STRING, new std::string(id), info);
//   // info.taskId "<array id>:ph:1", TASK_SUCCESS, progress 100
#ifndef VASA_TASK_ID_H
#define VASA_TASK_ID_H

#include <pthread.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "vasa2.h"

// Where ids take the array id from: QorStorageInfo::getBrisenId unless a test set another; a null
// source gives "". Set before ids are made.
void vasa_task_set_array_id_source(std::string (*source)());
std::string vasa_task_array_id();

class VasaTaskID {
public:
    static constexpr const char *TASK_ID = ":vp:";
    static constexpr const char *PHANTOM_ID = ":ph:";
    static constexpr const char *OS_ID = ":os:";

    // Made at the first call (start-up makes it before requests run, so no lock); never destroyed.
    static VasaTaskID *getInstance();

    void createVasaTaskId(std::string &taskIdStr);
    void createPhantomTaskId(std::string &taskIdStr);
    // No counter: the array's own number, written back as signed decimal.
    void createArrayTaskId(int arrayTaskNum, std::string &vpArrayTaskNumStr);

    // 0 or the error number (logged; the caller goes on).
    int lock();
    int unlock();

    VasaTaskID &operator=(const VasaTaskID &) { return *this; }

private:
    VasaTaskID();
    VasaTaskID(const VasaTaskID &) = delete;
    uint32_t next_number();

    pthread_mutex_t m_idMutex;
    uint32_t m_taskCounter = 0;
};

// The builders store `error` and `result` as given (the record's holder frees them) and answer
// true. A running provider task.
bool buildVasaTaskInfo(std::string name, Vasa_AnyType *error, time_t estCompletionTime,
                       Tasks_ResultDataTypeEnum dType, void *result, Vasa_TaskInfo &taskInfo);
// A running array task; `arrayTaskId` is the array command's task id, read as atoi reads it. The
// estimate given is not used: a running task reports the current time, which the writers accept.
bool buildArrayTaskInfo(std::string name, Vasa_AnyType *error, time_t estCompletionTime,
                        Tasks_ResultDataTypeEnum dType, std::string arrayTaskId, void *result,
                        Vasa_TaskInfo &taskInfo);
// A finished operation.
bool buildPhantomTaskInfo(std::string name, Vasa_AnyType *error, Tasks_ResultDataTypeEnum dType,
                          void *result, Vasa_TaskInfo &taskInfo);
// A failed operation: TASK_ERROR, no error value, no result (the pointers are dropped, not freed);
// id, name, times and flags stay.
Vasa_TaskInfo &setTaskErrorDefaults(Vasa_TaskInfo &taskInfo);

#endif
