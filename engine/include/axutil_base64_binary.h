/* Binary data with its standard Base64 form ('=' padded, no line breaks). */
#ifndef AXUTIL_BASE64_BINARY_H
#define AXUTIL_BASE64_BINARY_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

typedef struct axutil_base64_binary axutil_base64_binary_t;

AXIS2_EXTERN axutil_base64_binary_t *axutil_base64_binary_create(const axutil_env_t *env);
/* Copies the bytes. */
AXIS2_EXTERN axutil_base64_binary_t *axutil_base64_binary_create_with_plain_binary(
    const axutil_env_t *env, const unsigned char *plain_binary, int plain_binary_len);
/* Decodes the text (white space ignored); NULL when it is not valid Base64. */
AXIS2_EXTERN axutil_base64_binary_t *axutil_base64_binary_create_with_encoded_binary(
    const axutil_env_t *env, const char *encoded_binary);
AXIS2_EXTERN void axutil_base64_binary_free(axutil_base64_binary_t *b, const axutil_env_t *env);
AXIS2_EXTERN axis2_status_t axutil_base64_binary_set_plain_binary(axutil_base64_binary_t *b,
    const axutil_env_t *env, const unsigned char *plain_binary, int plain_binary_len);
/* Borrowed bytes; *plain_binary_len receives their count. */
AXIS2_EXTERN unsigned char *axutil_base64_binary_get_plain_binary(axutil_base64_binary_t *b,
    const axutil_env_t *env, int *plain_binary_len);
AXIS2_EXTERN axis2_status_t axutil_base64_binary_set_encoded_binary(axutil_base64_binary_t *b,
    const axutil_env_t *env, const char *encoded_binary);
/* New NUL-terminated Base64 text; the caller frees it with AXIS2_FREE. */
AXIS2_EXTERN char *axutil_base64_binary_get_encoded_binary(axutil_base64_binary_t *b, const axutil_env_t *env);
AXIS2_EXTERN int axutil_base64_binary_get_encoded_binary_len(axutil_base64_binary_t *b, const axutil_env_t *env);
AXIS2_EXTERN int axutil_base64_binary_get_decoded_binary_len(axutil_base64_binary_t *b, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
