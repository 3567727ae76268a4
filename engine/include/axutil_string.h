/* String helpers. Every returned string is new, allocated with env->allocator; the caller
 * frees it with AXIS2_FREE(env->allocator, s). NULL inputs are tolerated where noted. */
#ifndef AXUTIL_STRING_H
#define AXUTIL_STRING_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

/* Copy; NULL for NULL input or no memory. */
AXIS2_EXTERN axis2_char_t *axutil_strdup(const axutil_env_t *env, const axis2_char_t *ptr);
/* Copy of at most n bytes, always terminated. */
AXIS2_EXTERN axis2_char_t *axutil_strndup(const axutil_env_t *env, const axis2_char_t *ptr, int n);
/* Concatenation of the arguments up to the first NULL: axutil_strcat(env, a, b, c, NULL). */
AXIS2_EXTERN axis2_char_t *axutil_strcat(const axutil_env_t *env, ...);
/* Concatenation of two strings (either may be NULL, taken as empty). */
AXIS2_EXTERN axis2_char_t *axutil_stracat(const axutil_env_t *env, const axis2_char_t *s1, const axis2_char_t *s2);
/* strcmp/strcasecmp; a NULL argument compares unequal (non-zero) to everything. */
AXIS2_EXTERN int axutil_strcmp(const axis2_char_t *s1, const axis2_char_t *s2);
AXIS2_EXTERN int axutil_strcasecmp(const axis2_char_t *s1, const axis2_char_t *s2);
AXIS2_EXTERN int axutil_strncmp(const axis2_char_t *s1, const axis2_char_t *s2, int n);
/* strtol of the C library (base 0: "0x" hex, leading "0" octal). */
AXIS2_EXTERN long axutil_strtol(const axis2_char_t *s, axis2_char_t **endptr, int base);
/* Escapes & < > (and " when `quotes`) as character references; every other byte unchanged.
 * Returns NULL when nothing needed escaping (the caller then uses the original). */
AXIS2_EXTERN axis2_char_t *axutil_xml_quote_string(const axutil_env_t *env, const axis2_char_t *s,
                                                   axis2_bool_t quotes);

AXIS2_END_DECLS

#endif
