// Array tasks as VASA task records: task-id helpers, the array task types and VASA operation names,
// the array's time stamps, and the conversion of one gettask row.
#ifndef VASA_TASK_MAP_H
#define VASA_TASK_MAP_H

#include <ctime>
#include <string>

#include "qortcl_task.h"
#include "vasa2.h"

// The text after the last ":" of `taskId` (all of it without a ":").
void getOSTaskId(std::string taskId, std::string &osTaskId);
// True when ":vp:", ":ph:" or ":os:" occurs anywhere in `taskId`.
bool isVasaTask(std::string taskId);
bool isPhantomTask(std::string taskId);
bool isOSTask(std::string taskId);

// The array task number of a client's task id, written back from the parsed number: 1 to 10
// decimal digits and nothing else, since it goes into array commands. False for anything else.
bool vasa_task_number(const std::string &value, std::string &number);

void setResultDataType(std::string vpname, Tasks_ResultDataTypeEnum &type);
// Array task type to VASA operation name; an unknown type leaves `vpname`.
void mapOSTaskTypeToVPName(std::string OSTaskType, std::string &vpname);
void mapOSNameToVPName(std::string osname, std::string &vpname);
// VASA operation name to array task type; an unknown name leaves the output.
void mapVPNameToOSTaskType(std::string vpname, std::string &OSTaskType);
void mapVPNameToOSName(std::string vpname, std::string &osname);

// "%Y-%m-%d %H:%M:%S" local time at the start of `str` (what follows, such as a zone name, is
// ignored); anything else leaves `startTime`.
void convertStringToTime_t(std::string str, time_t &startTime);
// "active", "done", "failed"; anything else leaves `state`.
void convertOSTaskState(std::string osTaskState, Vasa_TaskStateEnum &state);
// Empty leaves `value`; else true exactly when the first character is "1".
void convertTaskStringToBool(std::string str, bool &value);

// Fills `taskInfo` from one gettask row: id, name, start time, state, progress, cancellability,
// and for a failed or cancelled task a storage-fault error value holding the array's detail (the
// record's holder frees it). A cancelled task is TASK_ERROR with `cancelled` true, so it never
// reads as done. arrayId, and the estimate of a running task, are not written; members the row
// does not decide keep what the caller prepared.
void copyQorTaskInfoToVasaTaskInfo(const QorTaskType &qorTask, Vasa_TaskInfo &taskInfo);

#endif
