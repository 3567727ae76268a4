// Response bodies that the generated binding cannot express, and typed values (anyType) both ways.
//
// A response-node writer makes the element "n:<operation>Response" (n: the VASA 2.0 message
// namespace) with one data-source node under it, and writes the element's whole content into the
// data source's stream as XML text; the engine copies that text verbatim when it serialises the
// envelope. Every prefix the text uses is declared on the response element: "n", "xsi" and "s0"
// (both the XML Schema instance namespace), "xs" (XML Schema), and "n0", "n1", ... for the data
// namespaces in the order the writers of one response first ask for them. For one task:
//
//   <n:createVirtualVolumeResponse xmlns:n=... xmlns:n0=... xmlns:xsi=... xmlns:s0=... xmlns:xs=...>
//     <n:return xsi:type="n0:TaskInfo"><n0:cancelable>false</n0:cancelable>...
//       <n0:result s0:type="xs:string">(the new VVol id)</n0:result>...</n:return>
//   </n:createVirtualVolumeResponse>                        (no white space in the real text)
//
// Calling contract of a record or typed-value writer: the caller has written the holding
// element's start tag without its ">"; the writer appends the type attribute, the ">" and the
// content, and the caller writes the end tag when the writer returned true. A typed value that
// carries nothing (no data, ANY_TYPE_NONE, ANY_TYPE_TIME_SPAN) appends ">" alone, so the element
// is empty; callers with an optional slot test ws2cpp_anyType_has_value and leave it out.
//
// Writers return true, or false with the handler's fault set to a "CE0009" conversion fault; a
// response-node writer that fails frees everything it built and leaves its out node alone. Out of
// memory, they fail the same way ("Unable to allocate memory"); record writers called on their
// own let std::bad_alloc through to their response-node writer.
#ifndef WS2VASA_ANYTYPE_H
#define WS2VASA_ANYTYPE_H

#include <functional>
#include <string>
#include <vector>

#include "axiom.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// Typed values nest (sets of ranges of sets...); deeper ones are refused both ways, so that a
// request cannot run the reader, or an echoed value the writer, out of stack.
constexpr int WS2VASA_ANYTYPE_MAX_DEPTH = 32;

// ---- writer core ----------------------------------------------------------------------------

// The prefix of resp_ns in the response's table (owned by the table). A namespace not yet in it
// gets "n" followed by *next_ns_index (then incremented), and is declared on parent_element.
void ws2cpp_set_prefix(const axutil_env_t *env, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                       const axis2_char_t *resp_ns, axis2_char_t **p_prefix, int *next_ns_index);
// "<p:element>" (or "<p:element" when the start tag is left open) and "</p:element>"; a null or
// empty prefix gives the bare name.
void ws2cpp_set_start_end_tags(const axis2_char_t *prefix, const axis2_char_t *element, bool close_start_tag,
                               std::string &start_tag, std::string &end_tag);
// Frees the prefixes and the table; null is accepted.
void ws2cpp_free_namespaces(const axutil_env_t *env, axutil_hash_t *namespaces);

// Element text: &, <, >, " as character references, CR as "&#13;", and what XML cannot carry
// (control characters, invalid UTF-8, surrogates, U+FFFE and U+FFFF) as U+FFFD.
std::string ws2cpp_xml_escape(const std::string &text);

// The stream of the response's data-source node; without one a conversion fault naming `writer`.
bool ws2cpp_get_stream(const axutil_env_t *env, axiom_node_t *parent_node, const char *writer,
                       axutil_stream_t **stream, Vasa_VASAFault &vFault);
void ws2cpp_write(const axutil_env_t *env, axutil_stream_t *stream, const std::string &text);
// "<p:name>" + escaped text + "</p:name>".
void ws2cpp_write_text_element(const axutil_env_t *env, axutil_stream_t *stream, const axis2_char_t *prefix,
                               const char *name, const std::string &text);
// The table's prefix of the XML Schema instance namespace ("xsi", entered and declared on first use).
const axis2_char_t *ws2cpp_get_xsi_prefix(const axutil_env_t *env, axiom_element_t *parent_element,
                                          axutil_hash_t *namespaces);
// ` xsi:type="P:type_name">` with P the prefix of type_ns: the record type, qualified so that it
// names the schema's type wherever the record stands.
void ws2cpp_write_type_attribute(const axutil_env_t *env, axutil_stream_t *stream, axiom_element_t *parent_element,
                                 axutil_hash_t *namespaces, int *next_ns_index, const char *type_ns,
                                 const char *type_name);

// Writes one response element holding `count` items "n:return", item i written by
// item_writer(i, data-source node, response element, table, counter, fault) under the contract
// above. `writer` and `item_writer_name` name the two in log lines.
using Ws2cppItemWriter = std::function<bool(size_t index, axiom_node_t *parent_node, axiom_element_t *parent_element,
                                            axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault)>;
bool ws2cpp_create_response_node(const axutil_env_t *env, const char *writer, const char *response_name,
                                 size_t count, const char *item_writer_name, const Ws2cppItemWriter &item_writer,
                                 axiom_node_t **node, Vasa_VASAFault &vFault);

// NameValuePair: parameterName (left out when empty), parameterValue (always; empty when empty).
bool ws2cpp_serialize_nameValuePair(const axutil_env_t *env, const std::string &name, const std::string &value,
                                    axiom_node_t *parent_node, axiom_element_t *parent_element,
                                    axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// The "Exception" child of a fault value, in p_prefix, typed `type_prefix:type="xs_prefix:string"`;
// an empty text writes nothing.
bool ws2cpp_serialize_exception(const axutil_env_t *env, const std::string &data, axiom_node_t *parent_node,
                                const axis2_char_t *type_prefix, const axis2_char_t *xs_prefix,
                                const axis2_char_t *p_prefix, Vasa_VASAFault &vFault);

// ---- typed values ---------------------------------------------------------------------------

// Whether the value has a type to write: false for null, no data, ANY_TYPE_NONE, ANY_TYPE_TIME_SPAN.
bool ws2cpp_anyType_has_value(const Vasa_AnyType *value);
// Appends ` s0:type="...">` and the content (see the contract above); the value is only read.
bool ws2cpp_serialize_anyType(const axutil_env_t *env, const Vasa_AnyType *value, axiom_node_t *node,
                              axiom_element_t *element, axutil_hash_t *namespaces, int *next_ns_index,
                              Vasa_VASAFault &vFault);
// ` type_prefix:type="xs_prefix:string">` and the escaped text (an empty text is the empty string).
bool ws2cpp_serialize_anytype_string(const axutil_env_t *env, const std::string &text, axiom_node_t *node,
                                     const axis2_char_t *type_prefix, const axis2_char_t *xs_prefix,
                                     Vasa_VASAFault &vFault);

// Reads the typed value whose element is the parent of anyNode (the first child of the request's
// value element, as the binding keeps it) into `value`, which must be new (ANY_TYPE_NONE, no
// data). No node: true, value unchanged. On false the value holds no payload.
bool ws2cpp_set_vasa_anyType(const axutil_env_t *env, axiom_node_t *anyNode, Vasa_AnyType &value,
                             Vasa_VASAFault &vFault);
// Reads one typed element (its "type" attribute names the kind; any prefix, or none, is accepted).
bool ws2cpp_deserialize_anyType(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value,
                                Vasa_VASAFault &vFault);

// ---- task records ---------------------------------------------------------------------------

// One task as the only "return" of the element named responseStr.
bool ws2cpp_create_responseNode_with_taskInfo(const axutil_env_t *env, const char *responseStr,
                                              const Vasa_TaskInfo &taskInfo, axiom_node_t **adbResNode,
                                              Vasa_VASAFault &vFault);
bool ws2cpp_create_adbCreateVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, axiom_node_t **node,
                                      Vasa_VASAFault &vFault);
bool ws2cpp_create_adbCloneVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, axiom_node_t **node,
                                     Vasa_VASAFault &vFault);
bool ws2cpp_create_adbFastCloneVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                         axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbPrepareSnapshotVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                               axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbGetTaskUpdateResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                           axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbPrepareForBindingChangeResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                                     axiom_node_t **node, Vasa_VASAFault &vFault);
// "getCurrentTaskResponse" with one "return" per task; no task gives the empty element.
bool ws2cpp_create_adbGetCurrentTaskResNode(const axutil_env_t *env, const std::vector<Vasa_TaskInfo> &taskInfoList,
                                            axiom_node_t **adbResNode, Vasa_VASAFault &vFault);

// A task the operations produced is always written: an absent progress (-1) goes out as 0, an
// absent time as the epoch, TASK_UNKNOWN (the array did not say) as "Running" so the client asks
// again; error and result are left out when they carry nothing. Fails only on a state or result
// kind that no operation produces, or on a malformed error or result value.
bool ws2cpp_serialize_taskInfo(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, axiom_node_t *parent_node,
                               axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                               Vasa_VASAFault &vFault);
// The content of a "result" element by dataType.
bool ws2cpp_serialize_taskResult(const axutil_env_t *env, Tasks_ResultDataTypeEnum dataType, const void *result,
                                 axiom_node_t *parent_node, axiom_element_t *parent_element,
                                 axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);

// ---- batch results --------------------------------------------------------------------------

// One "return" per status; an empty list is a fault.
bool ws2cpp_create_adbUnbindVVResponseNode(const axutil_env_t *env, const std::vector<Vasa_BatchReturnStatus> &list,
                                           axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbUnbindVVFromAllHostResponseNode(const axutil_env_t *env,
                                                      const std::vector<Vasa_BatchReturnStatus> &list,
                                                      axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbBindingChangeCompleteResponseNode(const axutil_env_t *env,
                                                        const std::vector<Vasa_BatchReturnStatus> &list,
                                                        axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbCancelBindingChangeResponseNode(const axutil_env_t *env,
                                                      const std::vector<Vasa_BatchReturnStatus> &list,
                                                      axiom_node_t **node, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbSnapshotVVResponseNode(const axutil_env_t *env, const std::vector<Vasa_BatchReturnStatus> &list,
                                             axiom_node_t **node, Vasa_VASAFault &vFault);

bool ws2cpp_serialize_batchReturnStatus(const axutil_env_t *env, const Vasa_BatchReturnStatus &brs,
                                        axiom_node_t *parent_node, axiom_element_t *parent_element,
                                        axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_batchErrorResult(const axutil_env_t *env, const Vasa_BatchErrorResult &bErrRes,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_batchReturnStatusArray(const axutil_env_t *env, const Vasa_BatchReturnStatusArray &bRetStatArr,
                                             axiom_node_t *parent_node, axiom_element_t *parent_element,
                                             axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_prepareSsResult(const axutil_env_t *env, const Vasa_PrepareSnapshotResult &psResult,
                                      axiom_node_t *parent_node, axiom_element_t *parent_element,
                                      axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_vvolInfo(const axutil_env_t *env, const Vasa_VirtualVolumeInfo &vvolInfo,
                               axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                               int *next_ns_index, Vasa_VASAFault &vFault);
bool ws2cpp_serialize_spaceStats(const axutil_env_t *env, const Vasa_SpaceStats &spaceStats, axiom_node_t *parent_node,
                                 axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                 Vasa_VASAFault &vFault);

// ---- bind results ----

// "bindVirtualVolumeResponse" with one "return" per result; an empty list is a fault.
bool ws2cpp_create_adbBindVVolResponseNode(const axutil_env_t *env,
                                           const std::vector<Vasa_BatchVVolHandleResult> &resultLst,
                                           axiom_node_t **adbResNode, Vasa_VASAFault &vFault);
// fault (when it carries a value), vvolHandle, vvolId, vvolInfo, vvolLogicalSize (unless -1).
bool ws2cpp_serialize_batchVvolHandleResult(const axutil_env_t *env, const Vasa_BatchVVolHandleResult &br,
                                            axiom_node_t *parent_node, axiom_element_t *parent_element,
                                            axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);
// A handle without an in-band id is a fault.
bool ws2cpp_serialize_vvolHandle(const axutil_env_t *env, const Vasa_VirtualVolumeHandle *vvolHandle,
                                 axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                                 int *next_ns_index, Vasa_VASAFault &vFault);
// Empty texts are left out, but protocolEndpointType is always written (empty for a type without text).
bool ws2cpp_serialize_protocolEndpointInbandId(const axutil_env_t *env, const Vasa_ProtocolEndpointInbandId *peInbandId,
                                               axiom_node_t *parent_node, axiom_element_t *parent_element,
                                               axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault);

#endif
