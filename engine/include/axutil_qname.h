/* Qualified name: local part, namespace URI, prefix (all copied on create). */
#ifndef AXUTIL_QNAME_H
#define AXUTIL_QNAME_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

typedef struct axutil_qname axutil_qname_t;

/* localpart is required; uri and prefix may be NULL. */
AXIS2_EXTERN axutil_qname_t *axutil_qname_create(const axutil_env_t *env, const axis2_char_t *localpart,
                                                 const axis2_char_t *namespace_uri, const axis2_char_t *prefix);
AXIS2_EXTERN void axutil_qname_free(axutil_qname_t *qname, const axutil_env_t *env);
AXIS2_EXTERN axutil_qname_t *axutil_qname_clone(axutil_qname_t *qname, const axutil_env_t *env);
/* Borrowed texts, valid while the qname lives. URI/prefix may be NULL. */
AXIS2_EXTERN axis2_char_t *axutil_qname_get_localpart(const axutil_qname_t *qname, const axutil_env_t *env);
AXIS2_EXTERN axis2_char_t *axutil_qname_get_uri(const axutil_qname_t *qname, const axutil_env_t *env);
AXIS2_EXTERN axis2_char_t *axutil_qname_get_prefix(const axutil_qname_t *qname, const axutil_env_t *env);
/* Same local part and same URI (NULL and "" are the same); prefixes are ignored. */
AXIS2_EXTERN axis2_bool_t axutil_qname_equals(const axutil_qname_t *qname, const axutil_env_t *env,
                                              const axutil_qname_t *other);
/* "localpart|uri|prefix" (empty parts stay empty); borrowed, kept by the qname. */
AXIS2_EXTERN axis2_char_t *axutil_qname_to_string(axutil_qname_t *qname, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
