// The frame that the operation handlers share: the fault that each step reports into, the
// request's cookies, the failure step (the log line "<handler>: <step> failed" and the
// operation's fault in the skeleton's slot) and the three answers (a response object, a
// hand-written body in a SOAP 1.2 envelope, an empty body).
//
//   Ws2vasaFrame<axis2_skel_vasaService_createVirtualVolume_fault> frame(
//       env, msg_ctx, "ws2vasa_createVirtualVolume", ws2cpp_create_adbFault_createVvol, slot);
//   frame.enter();                                  // "<handler>: Enter ======" (level 5)
//   if (!frame.read_cookies()) return nullptr;      // logged, fault dispatched
//   if (!reader(env, request, ..., frame.fault)) return frame.fail("reader"), nullptr;
//   if (!vasa_op(frame.cookies, ..., frame.fault)) { free what the handler owns; frame.fail("vasa_op"); ... }
//   return frame.reply_object(adb_opResponse_create_with_values, list, free_list);  // form (a)
//   frame.reply_body(node);                         // form (b): the node passes to the envelope
//   frame.reply_statuses("writer", writer, statuses);  // form (b) of a batch; statuses released
//   frame.reply_task(ran, "vasa_op", task, "writer", writer);  // form (b) of a task answer
//   return frame.reply_empty();                     // form (c): AXIS2_SUCCESS / AXIS2_FAILURE
//
// The handler frees what it owns (typed values of profiles, a task's error and result) itself,
// before it answers, on every path. The frame logs no cookie value and no session id.
#ifndef WS2VASA_VVOL_FRAME_H
#define WS2VASA_VVOL_FRAME_H

#include <string>
#include <vector>

#include "axis2_msg_ctx.h"
#include "axutil_env.h"
#include "log.h"
#include "vasa2.h"
#include "vasa_vasafault.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"

template <class Slot>
class Ws2vasaFrame {
public:
    using Dispatcher = void (*)(const axutil_env_t *, Slot *, Vasa_VASAFault &);

    Ws2vasaFrame(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, const char *handler, Dispatcher dispatch,
                 Slot *slot)
        : env(env), msg_ctx(msg_ctx), handler(handler), dispatch_(dispatch), slot_(slot) {}
    Ws2vasaFrame(const Ws2vasaFrame &) = delete;
    Ws2vasaFrame &operator=(const Ws2vasaFrame &) = delete;

    const axutil_env_t *const env;
    axis2_msg_ctx_t *const msg_ctx;
    const char *const handler;
    Vasa_VASAFault fault;  // SUCCESS until a step fails
    Vasa_HttpCookies cookies;

    // "<handler>: Enter ======" and "<handler>: Exit ======" at level 5.
    void enter() const { log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter ======", handler); }
    void exit() const { log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit ======", handler); }

    // The cookies into `cookies`; false after the failure step "ws2cpp_get_vasa_http_cookies".
    bool read_cookies() {
        if (ws2cpp_get_vasa_http_cookies(env, msg_ctx, cookies, fault)) return true;
        return fail("ws2cpp_get_vasa_http_cookies");
    }

    // The failure step: "<handler>: <step> failed" at `level`, then the operation's declared fault
    // for `fault` in the slot. Always false.
    bool fail(const char *step, int level = LOG_SEVERE) {
        log_failed(step, level);
        return fail_silently();
    }
    // Only the log line, for a handler that still frees before it reports.
    void log_failed(const char *step, int level = LOG_SEVERE) const {
        log_debug(level, __FILE__, __LINE__, "%s: %s failed\n\n", handler, step);
    }
    // Only the fault (the failing step has logged already). Always false.
    bool fail_silently() {
        dispatch_(env, slot_, fault);
        return false;
    }

    // Form (a): the response object made from `object` by `create`; without one, `object` is
    // freed (when `free_object` is given) and the conversion fault is dispatched: null.
    template <class Response, class Object>
    Response *reply_object(Response *(*create)(const axutil_env_t *, Object), Object object,
                           void (*free_object)(const axutil_env_t *, Object)) {
        if (Response *response = create(env, object)) return response;
        if (free_object) free_object(env, object);
        ws2vasa_list::not_created(handler, "create_with_values", fault);
        fail_silently();
        return nullptr;
    }

    // Form (b): `body` (a response element, which passes to the function) in a SOAP 1.2 envelope
    // on the message context; false after the failure step "ws2cpp_create_soap_envelope".
    bool reply_body(axiom_node_t *body) {
        if (ws2cpp_create_soap_envelope(env, msg_ctx, body, fault)) return true;
        return fail("ws2cpp_create_soap_envelope");
    }

    // Form (b) for a batch: the body `write` makes of `statuses` (the step "<writer>" when it
    // cannot), after which the statuses and their error values are released, on every path.
    template <class Writer>
    bool reply_statuses(const char *writer, Writer write, std::vector<Vasa_BatchReturnStatus> &statuses) {
        axiom_node_t *body = nullptr;
        const bool written = write(env, statuses, &body, fault);
        ws2cpp_free_batchReturnStatusList(statuses);
        return written ? reply_body(body) : fail(writer);
    }

    // Form (b) for an operation that answers with its task: when the operation `ran`, the task
    // written by `write` goes into the envelope; the task's error and result are released on
    // every path; the failed step ("<operation>" or "<writer>") is logged and its fault dispatched.
    void reply_task(bool ran, const char *operation, Vasa_TaskInfo &taskInfo, const char *writer,
                    bool (*write)(const axutil_env_t *, const Vasa_TaskInfo &, axiom_node_t **, Vasa_VASAFault &)) {
        axiom_node_t *body = nullptr;
        bool ok = ran;
        if (!ran)
            log_failed(operation);
        else if (!(ok = write(env, taskInfo, &body, fault)))
            log_failed(writer);
        ws2cpp_free_taskInfo(taskInfo);
        if (ok)
            reply_body(body);
        else
            fail_silently();
    }

    // Form (c): an envelope with an empty body.
    axis2_status_t reply_empty() { return reply_body(nullptr) ? AXIS2_SUCCESS : AXIS2_FAILURE; }

private:
    Dispatcher dispatch_;
    Slot *slot_;
};

#endif
