#include "ws2vasa_common.h"

#include "log.h"

const char *const PE_TYPE_ENUM_STRING[PE_TYPE_ENUM_COUNT] = {"UNDEFINED", "UNKNOWN", "NFS", "SCSI", "NFS4x"};

namespace {

const char *const kTaskStateStrings[] = {"Undefined", "Unknown", "Error", "Queued", "Running", "Success"};

}  // namespace

void ws2cpp_set_conversion_fault(Vasa_VASAFault &fault, const std::string &detail) {
    fault = STORAGE_FAULT;
    fault.setMessageId("CE0009");
    fault.setMessage("ADB conversion error. Details: " + detail);
}

bool ws2cpp_get_taskStateEnumStr(Vasa_TaskStateEnum state, std::string &text, Vasa_VASAFault &fault) {
    if (state >= TASK_ERROR && state <= TASK_SUCCESS) {
        text = kTaskStateStrings[state];
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_taskStateEnumStr: Invalid TaskState Enum: %d",
              static_cast<int>(state));
    ws2cpp_set_conversion_fault(fault, "Invalid TaskState enum");
    return false;
}

bool ws2cpp_create_adbDateTime(const axutil_env_t *env, time_t seconds, axutil_date_time_t **date_time,
                               Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbDateTime: input, time: %ld",
              static_cast<long>(seconds));
    struct tm utc {};
    if (!gmtime_r(&seconds, &utc)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbDateTime: time %ld has no calendar form",
                  static_cast<long>(seconds));
        ws2cpp_set_conversion_fault(fault, "Invalid time value");
        return false;
    }
    axutil_date_time_t *value = axutil_date_time_create(env);
    if (!value) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbDateTime: Unable to allocate memory");
        ws2cpp_set_conversion_fault(fault, "Unable to allocate memory");
        return false;
    }
    if (axutil_date_time_set_date_time(value, env, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                       utc.tm_min, utc.tm_sec, 0) != AXIS2_SUCCESS) {
        axutil_date_time_free(value, env);
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbDateTime: time %ld has no calendar form",
                  static_cast<long>(seconds));
        ws2cpp_set_conversion_fault(fault, "Invalid time value");
        return false;
    }
    *date_time = value;
    return true;
}
