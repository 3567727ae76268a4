// The handlers of the discovery queries that take a list of ids and answer a list:
//
//   return ws2vasa_id_query(frame, request, reader, "vasa_op", vasa_op, "builder", builder,
//                           adb_opResponse_create_with_values, free_list);
//   return ws2vasa_associations(frame, request, reader, "vasa_op", vasa_op, adb_opResponse_create_with_values);
#ifndef WS2VASA_DISCOVERY_FRAME_H
#define WS2VASA_DISCOVERY_FRAME_H

#include <string>
#include <vector>

#include "adb_vasa.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

inline void ws2vasa_free_associations(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_VasaAssociationObject_free);
}

// An id list read (the readers never fail), the cookies, the operation `run` on the ids, its
// records built into the response's list by `build`; a failed step logged by its name.
template <class Request, class Record, class Response, class Slot>
Response *ws2vasa_id_query(
    Ws2vasaFrame<Slot> &frame, Request *request,
    bool (*read)(const axutil_env_t *, Request *, std::vector<std::string> &, Vasa_VASAFault &), const char *operation,
    bool (*run)(const Vasa_HttpCookies &, const std::vector<std::string> &, std::vector<Record> &, Vasa_VASAFault &),
    const char *builder,
    bool (*build)(const axutil_env_t *, const std::vector<Record> &, axutil_array_list_t **, Vasa_VASAFault &),
    Response *(*create)(const axutil_env_t *, axutil_array_list_t *),
    void (*free_list)(const axutil_env_t *, axutil_array_list_t *)) {
    std::vector<std::string> ids;
    read(frame.env, request, ids, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Record> records;
    if (!run(frame.cookies, ids, records, frame.fault)) return frame.fail(operation), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!build(frame.env, records, &list, frame.fault)) return frame.fail(builder), nullptr;
    return frame.reply_object(create, list, free_list);
}

// The same for an association query.
template <class Request, class Response, class Slot>
Response *ws2vasa_associations(Ws2vasaFrame<Slot> &frame, Request *request,
                               bool (*read)(const axutil_env_t *, Request *, std::vector<std::string> &,
                                            Vasa_VASAFault &),
                               const char *operation,
                               bool (*run)(const Vasa_HttpCookies &, const std::vector<std::string> &,
                                           std::vector<Vasa_VasaAssociationObject> &, Vasa_VASAFault &),
                               Response *(*create)(const axutil_env_t *, axutil_array_list_t *)) {
    return ws2vasa_id_query(frame, request, read, operation, run, "ws2cpp_create_adbVasaAssociationObjList",
                            ws2cpp_create_adbVasaAssociationObjList, create, ws2vasa_free_associations);
}

// The readers' level-6 traces of an id list.
constexpr ws2vasa_list::TextTraces kWs2vasaIdTraces = {"%s: the id list is empty", "%s: id count: %d", "%s: id: %s",
                                                       "%s: id %d is NULL"};

#endif
