/* Basic types and markers shared by every engine header. */
#ifndef AXUTIL_UTILS_DEFINES_H
#define AXUTIL_UTILS_DEFINES_H

#include <stddef.h>

#ifdef __cplusplus
#define AXIS2_BEGIN_DECLS extern "C" {
#define AXIS2_END_DECLS }
#else
#define AXIS2_BEGIN_DECLS
#define AXIS2_END_DECLS
#endif

#define AXIS2_EXTERN __attribute__((visibility("default")))
#define AXIS2_CALL

typedef char axis2_char_t;
typedef unsigned char axis2_byte_t;
typedef int axis2_bool_t;
typedef int axis2_status_t;
typedef long axis2_ssize_t;

#define AXIS2_TRUE 1
#define AXIS2_FALSE 0
/* Success is 1 and failure 0, so a status works directly as a truth value, while the usual C test
   for zero on success would read it backwards. */
#define AXIS2_SUCCESS 1
#define AXIS2_FAILURE 0

#endif
