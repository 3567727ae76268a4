/* In-memory byte stream: writes append, reads consume from the front. */
#ifndef AXUTIL_STREAM_H
#define AXUTIL_STREAM_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

typedef struct axutil_stream axutil_stream_t;

AXIS2_EXTERN axutil_stream_t *axutil_stream_create_basic(const axutil_env_t *env);
AXIS2_EXTERN void axutil_stream_free(axutil_stream_t *stream, const axutil_env_t *env);
/* Appends count bytes; returns the number written (count), or -1 when out of memory. */
AXIS2_EXTERN int axutil_stream_write(axutil_stream_t *stream, const axutil_env_t *env, const void *buffer,
                                     size_t count);
/* Moves up to count unread bytes into buffer; returns how many. */
AXIS2_EXTERN int axutil_stream_read(axutil_stream_t *stream, const axutil_env_t *env, void *buffer,
                                    size_t count);
/* Unread bytes and their count; the buffer is borrowed (valid until the next write). */
AXIS2_EXTERN int axutil_stream_get_len(axutil_stream_t *stream, const axutil_env_t *env);
AXIS2_EXTERN const axis2_char_t *axutil_stream_get_buffer(const axutil_stream_t *stream,
                                                          const axutil_env_t *env);

AXIS2_END_DECLS

#endif
