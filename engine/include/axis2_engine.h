/* The engine proper: a loaded service and the processing of one SOAP request, independent of
 * the HTTP server, so that the host and in-process tests share it.
 *
 * One request: the body is parsed (size/depth bounds); the operation is the body's first
 * element, else the SOAP action "urn:<op>", else the WS-Addressing Action "urn:<op>"; the
 * service's invoke runs with a message context carrying the request headers; the reply is
 * built in the request's SOAP version (see axis2_svc_skeleton.h for the three outcomes).
 * Malformed requests are answered with a SOAP fault.
 *
 * A services.xml beside the service library declares the service's operations
 * (<service><operation name="op"/>...</service>); a request for any other operation is answered
 * with the client fault "unknown operation <op>" without calling the service. Without the file
 * every operation goes to the service. */
#ifndef AXIS2_ENGINE_H
#define AXIS2_ENGINE_H

#include "axis2_svc_skeleton.h"
#include "axiom_xml.h"

AXIS2_BEGIN_DECLS

typedef struct axis2_engine axis2_engine_t;

typedef struct axis2_engine_header {
    const char *name;
    const char *value;
} axis2_engine_header_t;

/* What goes back to the client. Every string is owned by the reply (axis2_engine_reply_clear). */
typedef struct axis2_engine_reply {
    int http_status;               /* 200, or 500 / 400 for faults */
    axis2_char_t *content_type;
    axis2_char_t *body;
    size_t body_len;
    axis2_engine_header_t *headers;  /* e.g. Set-Cookie, in the order the service set them */
    int header_count;
    axis2_bool_t is_fault;
} axis2_engine_reply_t;

/* Loads the service library at path (dlopen, axis2_get_instance, init) and the services.xml
 * beside it. NULL with env->error (AXIS2_ERROR_SERVICE_FAILED and a message) when it cannot. */
AXIS2_EXTERN axis2_engine_t *axis2_engine_create(const axutil_env_t *env, const char *service_path);
/* The same around a skeleton already made (in-process tests); init is called. The skeleton's
 * free runs at axis2_engine_free. */
AXIS2_EXTERN axis2_engine_t *axis2_engine_create_with_skeleton(const axutil_env_t *env,
                                                               axis2_svc_skeleton_t *skeleton);
/* Calls axis2_remove_instance (or the skeleton's free) once and unloads the library. */
AXIS2_EXTERN void axis2_engine_free(axis2_engine_t *engine, const axutil_env_t *env);
AXIS2_EXTERN void axis2_engine_set_limits(axis2_engine_t *engine, const axiom_xml_limits_t *limits);
/* At most max_requests requests in the service at once (0, the default: no limit). A request
 * beyond them is not queued: it is processed at once with its message context marked busy
 * (axis2_msg_ctx_get_service_busy). Set before the first request. */
AXIS2_EXTERN void axis2_engine_set_max_requests(axis2_engine_t *engine, unsigned max_requests);
/* Processes one request. env is the request's own environment (axutil_init_thread_env);
 * invoke and on_fault run on the calling thread. Always fills reply. */
AXIS2_EXTERN void axis2_engine_process(axis2_engine_t *engine, const axutil_env_t *env, const char *body,
                                       size_t body_len, const axis2_engine_header_t *headers,
                                       int header_count, axis2_engine_reply_t *reply);
AXIS2_EXTERN void axis2_engine_reply_clear(axis2_engine_reply_t *reply, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
