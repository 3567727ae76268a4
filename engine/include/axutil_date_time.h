/* xs:dateTime value. Fields are kept as set (no zone conversion on set); text in is converted
 * to UTC from any zone offset it carries; text out is "YYYY-MM-DDThh:mm:ss.sssZ". */
#ifndef AXUTIL_DATE_TIME_H
#define AXUTIL_DATE_TIME_H

#include <time.h>
#include "axutil_env.h"

AXIS2_BEGIN_DECLS

typedef struct axutil_date_time axutil_date_time_t;

/* The current time, UTC. */
AXIS2_EXTERN axutil_date_time_t *axutil_date_time_create(const axutil_env_t *env);
/* now + offset seconds, UTC. */
AXIS2_EXTERN axutil_date_time_t *axutil_date_time_create_with_offset(const axutil_env_t *env, int offset);
AXIS2_EXTERN void axutil_date_time_free(axutil_date_time_t *date_time, const axutil_env_t *env);
/* month 1-12, date 1-31, hour 0-23, min 0-59, second 0-60, milliseconds 0-999; out of range: failure. */
AXIS2_EXTERN axis2_status_t axutil_date_time_set_date_time(axutil_date_time_t *date_time,
    const axutil_env_t *env, int year, int month, int date, int hour, int min, int second, int milliseconds);
/* Parses xs:dateTime ("[-]YYYY-MM-DDThh:mm:ss[.fff][Z|(+|-)hh:mm]"); no zone means UTC.
 * Failure leaves the value unchanged. */
AXIS2_EXTERN axis2_status_t axutil_date_time_deserialize_date_time(axutil_date_time_t *date_time,
    const axutil_env_t *env, const axis2_char_t *date_time_str);
/* New text, caller frees with AXIS2_FREE. */
AXIS2_EXTERN axis2_char_t *axutil_date_time_serialize_date_time(axutil_date_time_t *date_time,
    const axutil_env_t *env);
AXIS2_EXTERN int axutil_date_time_get_year(axutil_date_time_t *date_time, const axutil_env_t *env);
AXIS2_EXTERN int axutil_date_time_get_month(axutil_date_time_t *date_time, const axutil_env_t *env);
AXIS2_EXTERN int axutil_date_time_get_date(axutil_date_time_t *date_time, const axutil_env_t *env);
AXIS2_EXTERN int axutil_date_time_get_hour(axutil_date_time_t *date_time, const axutil_env_t *env);
AXIS2_EXTERN int axutil_date_time_get_minute(axutil_date_time_t *date_time, const axutil_env_t *env);
AXIS2_EXTERN int axutil_date_time_get_second(axutil_date_time_t *date_time, const axutil_env_t *env);
AXIS2_EXTERN int axutil_date_time_get_msec(axutil_date_time_t *date_time, const axutil_env_t *env);
/* Seconds since the epoch, reading the fields as UTC. */
AXIS2_EXTERN time_t axutil_date_time_to_time_t(axutil_date_time_t *date_time, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
