/* The environment's error: number, status and message of the last failure. */
#ifndef AXUTIL_ERROR_H
#define AXUTIL_ERROR_H

#include "axutil_allocator.h"

AXIS2_BEGIN_DECLS

/* Numbers the engine itself sets. Service libraries use their own numbers above these. */
enum axutil_error_codes {
    AXIS2_ERROR_NONE = 0,
    AXIS2_ERROR_NO_MEMORY = 1,
    AXIS2_ERROR_INVALID_NULL_PARAM = 2,
    AXIS2_ERROR_INVALID_PARAMETER = 3,
    AXIS2_ERROR_XML_PARSE_FAILED = 4,      /* not well-formed, DTD refused, truncated */
    AXIS2_ERROR_XML_TOO_DEEP = 5,          /* nesting beyond the depth bound */
    AXIS2_ERROR_XML_TOO_LARGE = 6,         /* document, or one start tag, beyond its bound */
    AXIS2_ERROR_SOAP_MALFORMED = 7,        /* no Envelope/Body, unknown envelope namespace */
    AXIS2_ERROR_OPERATION_NOT_FOUND = 8,   /* neither body element nor action names one */
    AXIS2_ERROR_SERVICE_FAILED = 9,        /* service library missing or failed to start */
    AXIS2_ERROR_LAST = 10
};

typedef struct axutil_error {
    axutil_allocator_t *allocator;
    int error_number;
    /* AXIS2_SUCCESS or AXIS2_FAILURE */
    int status_code;
    /* Owned by the error object (allocated with its allocator): set_error_message takes the
     * pointer over and frees any previous message. */
    axis2_char_t *message;
} axutil_error_t;

AXIS2_EXTERN axutil_error_t *axutil_error_create(axutil_allocator_t *allocator);
AXIS2_EXTERN void axutil_error_free(axutil_error_t *error);
/* Takes ownership of `message` (NULL clears). */
AXIS2_EXTERN axis2_status_t axutil_error_set_error_message(axutil_error_t *error, axis2_char_t *message);
/* The message, else a fixed text for the number; never NULL. Borrowed. */
AXIS2_EXTERN const axis2_char_t *axutil_error_get_message(const axutil_error_t *error);
AXIS2_EXTERN axis2_status_t axutil_error_set_error_number(axutil_error_t *error, int error_number);
AXIS2_EXTERN axis2_status_t axutil_error_set_status_code(axutil_error_t *error, int status_code);
AXIS2_EXTERN int axutil_error_get_status_code(const axutil_error_t *error);
/* Back to number AXIS2_ERROR_NONE, status AXIS2_SUCCESS, no message. */
AXIS2_EXTERN void axutil_error_reset(axutil_error_t *error);

#define AXIS2_ERROR_SET(error, error_num, status) \
    do { (error)->error_number = (error_num); (error)->status_code = (status); } while (0)
#define AXIS2_ERROR_GET_MESSAGE(error) axutil_error_get_message(error)

AXIS2_END_DECLS

#endif
