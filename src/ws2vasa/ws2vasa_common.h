// Helpers that every conversion file shares: the conversion fault, the texts of the base
// enumerations and the date-time values of responses.
#ifndef WS2VASA_COMMON_H
#define WS2VASA_COMMON_H

#include <ctime>
#include <string>

#include "axutil_date_time.h"
#include "axutil_env.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

constexpr int PE_TYPE_ENUM_COUNT = 5;

// Indexed by Vasa_ProtocolEndpointTypeEnum; entries 0 and 1 never go on the wire.
extern const char *const PE_TYPE_ENUM_STRING[PE_TYPE_ENUM_COUNT];

// The conversion fault: STORAGE_FAULT, "CE0009", "ADB conversion error. Details: " + detail.
void ws2cpp_set_conversion_fault(Vasa_VASAFault &fault, const std::string &detail);

// 2..5 give "Error", "Queued", "Running", "Success"; any other state is a conversion fault
// "Invalid TaskState enum" with `text` untouched.
bool ws2cpp_get_taskStateEnumStr(Vasa_TaskStateEnum state, std::string &text, Vasa_VASAFault &fault);

// A new date-time (caller frees with axutil_date_time_free) holding `seconds` broken down in UTC,
// which is what its text ("...Z") says. A time that has no calendar form is a conversion fault.
bool ws2cpp_create_adbDateTime(const axutil_env_t *env, time_t seconds, axutil_date_time_t **date_time,
                               Vasa_VASAFault &fault);

#endif
