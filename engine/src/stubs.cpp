// Placeholder bodies while the engine is being written.
#include "axiom.h"
#include "axis2_engine.h"
#include "axis2_msg_ctx.h"
#include "axis2_http_simple_response.h"
#include <stdarg.h>

// Gives a whole API bodies that ignore their arguments: functions returning a pointer yield NULL,
// those returning a status, flag or number yield zero, and void functions do nothing. No memory is
// allocated, no state is kept and no function here calls another, so calls need no order and a
// setter never changes what a getter returns. Output parameters are left unwritten, so callers
// must set them beforehand and test the return value. Linkage is not stated here; it comes from
// the declarations in the included headers.
axiom_attribute_t * axiom_attribute_create(const axutil_env_t *env, const axis2_char_t *localname, const axis2_char_t *value, axiom_namespace_t *ns) { return NULL; }
// Matches axiom_attribute_create, which hands out nothing that would need releasing. An attribute
// obtained in any other way is left as it was.
void axiom_attribute_free(axiom_attribute_t *attribute, const axutil_env_t *env) { }
axis2_char_t * axiom_attribute_get_localname(axiom_attribute_t *attribute, const axutil_env_t *env) { return NULL; }
axis2_char_t * axiom_attribute_get_value(axiom_attribute_t *attribute, const axutil_env_t *env) { return NULL; }
axiom_namespace_t * axiom_attribute_get_namespace(axiom_attribute_t *attribute, const axutil_env_t *env) { return NULL; }
// The value is neither read nor copied, so the caller may change or free it straight after the
// call.
axis2_status_t axiom_attribute_set_value(axiom_attribute_t *attribute, const axutil_env_t *env, const axis2_char_t *value) { return (axis2_status_t)0; }
axutil_qname_t * axiom_attribute_get_qname(axiom_attribute_t *attribute, const axutil_env_t *env) { return NULL; }
// The node pointer is not written, so a caller that skips the NULL check would go on with whatever
// it held before.
axiom_data_source_t * axiom_data_source_create(const axutil_env_t *env, axiom_node_t *parent, axiom_node_t **node) { return NULL; }
axutil_stream_t * axiom_data_source_get_stream(axiom_data_source_t *data_source, const axutil_env_t *env) { return NULL; }
// The envelope, header and body builders in soap.cpp test this result before they use node, and
// they set node to null first. NULL therefore sends them down their failure path.
axiom_element_t * axiom_element_create(const axutil_env_t *env, axiom_node_t *parent, const axis2_char_t *localname, axiom_namespace_t *ns, axiom_node_t **node) { return NULL; }
axiom_element_t * axiom_element_create_with_qname(const axutil_env_t *env, axiom_node_t *parent, const axutil_qname_t *qname, axiom_node_t **node) { return NULL; }
axis2_char_t * axiom_element_get_localname(axiom_element_t *om_element, const axutil_env_t *env) { return NULL; }
axis2_status_t axiom_element_set_localname(axiom_element_t *om_element, const axutil_env_t *env, const axis2_char_t *localname) { return (axis2_status_t)0; }
axiom_namespace_t * axiom_element_get_namespace(axiom_element_t *om_element, const axutil_env_t *env, axiom_node_t *node) { return NULL; }
axis2_status_t axiom_element_set_namespace(axiom_element_t *om_element, const axutil_env_t *env, axiom_namespace_t *ns, axiom_node_t *node) { return (axis2_status_t)0; }
axis2_status_t axiom_element_declare_namespace(axiom_element_t *om_element, const axutil_env_t *env, axiom_node_t *node, axiom_namespace_t *ns) { return (axis2_status_t)0; }
// The namespace is neither stored nor released, so the caller still holds it and remains
// responsible for it, just as with axiom_element_declare_namespace.
axis2_status_t axiom_element_declare_namespace_assume_param_ownership( axiom_element_t *om_element, const axutil_env_t *env, axiom_namespace_t *ns) { return (axis2_status_t)0; }
// Neither the element nor its ancestors are searched. A namespace passed to one of the declare
// functions just before is still reported as not found.
axiom_namespace_t * axiom_element_find_namespace(axiom_element_t *om_element, const axutil_env_t *env, axiom_node_t *node, const axis2_char_t *uri, const axis2_char_t *prefix) { return NULL; }
axiom_namespace_t * axiom_element_find_declared_namespace(axiom_element_t *om_element, const axutil_env_t *env, const axis2_char_t *uri, const axis2_char_t *prefix) { return NULL; }
axiom_namespace_t * axiom_element_find_namespace_uri(axiom_element_t *om_element, const axutil_env_t *env, const axis2_char_t *prefix, axiom_node_t *node) { return NULL; }
// The result is NULL and not an empty table, so callers need a null check before they treat it as
// a hash. The same goes for axiom_element_get_all_attributes.
axutil_hash_t * axiom_element_get_namespaces(axiom_element_t *om_element, const axutil_env_t *env) { return NULL; }
axis2_status_t axiom_element_add_attribute(axiom_element_t *om_element, const axutil_env_t *env, axiom_attribute_t *attribute, axiom_node_t *node) { return (axis2_status_t)0; }
axiom_attribute_t * axiom_element_get_attribute(axiom_element_t *om_element, const axutil_env_t *env, axutil_qname_t *qname) { return NULL; }
axis2_char_t * axiom_element_get_attribute_value(axiom_element_t *om_element, const axutil_env_t *env, axutil_qname_t *qname) { return NULL; }
axis2_char_t * axiom_element_get_attribute_value_by_name(axiom_element_t *om_element, const axutil_env_t *env, const axis2_char_t *name) { return NULL; }
axutil_hash_t * axiom_element_get_all_attributes(axiom_element_t *om_element, const axutil_env_t *env) { return NULL; }
axis2_char_t * axiom_element_get_text(axiom_element_t *om_element, const axutil_env_t *env, axiom_node_t *node) { return NULL; }
// No text node is made, so the number of children under node stays the same and
// axiom_element_get_text still gives NULL.
axis2_status_t axiom_element_set_text(axiom_element_t *om_element, const axutil_env_t *env, const axis2_char_t *text, axiom_node_t *node) { return (axis2_status_t)0; }
// Both results matter here: the element comes back as NULL while child_node keeps its old value.
// Test the returned element and not child_node.
axiom_element_t * axiom_element_get_first_element(axiom_element_t *om_element, const axutil_env_t *env, axiom_node_t *node, axiom_node_t **child_node) { return NULL; }
axiom_element_t * axiom_element_get_first_child_with_qname(axiom_element_t *om_element, const axutil_env_t *env, axutil_qname_t *qname, axiom_node_t *node, axiom_node_t **child_node) { return NULL; }
axutil_qname_t * axiom_element_get_qname(axiom_element_t *om_element, const axutil_env_t *env, axiom_node_t *node) { return NULL; }
// axiom_soap_envelope_create_default_soap_envelope in soap.cpp returns null right after this call
// when it gets NULL, before any element is made.
axiom_namespace_t * axiom_namespace_create(const axutil_env_t *env, const axis2_char_t *uri, const axis2_char_t *prefix) { return NULL; }
void axiom_namespace_free(axiom_namespace_t *om_namespace, const axutil_env_t *env) { }
// No count is kept, and axiom_namespace_free does nothing either, so a pair of the two calls
// leaves the namespace unchanged.
axis2_status_t axiom_namespace_increment_ref(axiom_namespace_t *om_namespace, const axutil_env_t *env) { return (axis2_status_t)0; }
axis2_char_t * axiom_namespace_get_uri(axiom_namespace_t *om_namespace, const axutil_env_t *env) { return NULL; }
axis2_char_t * axiom_namespace_get_prefix(axiom_namespace_t *om_namespace, const axutil_env_t *env) { return NULL; }
// Zero reads as not equal, even when both arguments are the same pointer.
axis2_bool_t axiom_namespace_equals(axiom_namespace_t *om_namespace, const axutil_env_t *env, axiom_namespace_t *other) { return (axis2_bool_t)0; }
axiom_namespace_t * axiom_namespace_clone(axiom_namespace_t *om_namespace, const axutil_env_t *env) { return NULL; }
axiom_node_t * axiom_node_create(const axutil_env_t *env) { return NULL; }
// Neither visits children nor releases anything. axiom_soap_envelope_free in soap.cpp hands its
// whole tree to the function of this name, so this call decides what happens to every node below
// the root.
void axiom_node_free_tree(axiom_node_t *om_node, const axutil_env_t *env) { }
// The child gets no parent and no sibling links, and the caller keeps hold of it.
axis2_status_t axiom_node_add_child(axiom_node_t *om_node, const axutil_env_t *env, axiom_node_t *child) { return (axis2_status_t)0; }
// The parent and sibling links of the node stay as they are. axiom_soap_header_create_with_parent
// ignores the return value and relinks the node by hand, so it depends on the effect of this call
// and not on its result.
axiom_node_t * axiom_node_detach(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
axis2_status_t axiom_node_insert_sibling_after(axiom_node_t *om_node, const axutil_env_t *env, axiom_node_t *node_to_insert) { return (axis2_status_t)0; }
axiom_node_t * axiom_node_get_parent(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
// A walk that starts here and goes on with axiom_node_get_next_sibling ends before its first step,
// because both give NULL.
axiom_node_t * axiom_node_get_first_child(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
axiom_node_t * axiom_node_get_first_element(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
axiom_node_t * axiom_node_get_last_child(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
axiom_node_t * axiom_node_get_next_sibling(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
axiom_node_t * axiom_node_get_previous_sibling(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
// The cast is needed because C++ does not turn an integer into an enum by itself. soap.cpp reads
// the type field directly and is not affected by this result.
axiom_types_t axiom_node_get_node_type(axiom_node_t *om_node, const axutil_env_t *env) { return (axiom_types_t)0; }
void * axiom_node_get_data_element(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
// There is no string to free, and the result must be checked before it is printed or measured.
axis2_char_t * axiom_node_to_string(axiom_node_t *om_node, const axutil_env_t *env) { return NULL; }
axiom_soap_envelope_t * axiom_soap_envelope_create(const axutil_env_t *env, axiom_namespace_t *ns) { return NULL; }
axiom_soap_envelope_t * axiom_soap_envelope_create_default_soap_envelope(const axutil_env_t *env, int soap_version) { return NULL; }
// The buffer is not read, so well-formed and malformed input give the same NULL. No error is
// recorded either, whereas soap.cpp sets one when it rejects an envelope.
axiom_soap_envelope_t * axiom_soap_envelope_parse(const axutil_env_t *env, const char *buffer, size_t len, const axiom_xml_limits_t *limits) { return NULL; }
void axiom_soap_envelope_free(axiom_soap_envelope_t *envelope, const axutil_env_t *env) { }
axiom_node_t * axiom_soap_envelope_get_base_node(axiom_soap_envelope_t *envelope, const axutil_env_t *env) { return NULL; }
// Zero is also what soap.cpp returns for a null envelope, and its version_of uses 0 for an unknown
// namespace.
int axiom_soap_envelope_get_soap_version(axiom_soap_envelope_t *envelope, const axutil_env_t *env) { return (int)0; }
axiom_soap_header_t * axiom_soap_envelope_get_header(axiom_soap_envelope_t *envelope, const axutil_env_t *env) { return NULL; }
axiom_soap_body_t * axiom_soap_envelope_get_body(axiom_soap_envelope_t *envelope, const axutil_env_t *env) { return NULL; }
// Repeated calls give NULL each time, while soap.cpp returns the header made earlier. Code that
// expects the same pointer twice gets two NULLs.
axiom_soap_header_t * axiom_soap_header_create_with_parent(const axutil_env_t *env, axiom_soap_envelope_t *envelope) { return NULL; }
axiom_node_t * axiom_soap_header_get_base_node(axiom_soap_header_t *header, const axutil_env_t *env) { return NULL; }
axiom_soap_body_t * axiom_soap_body_create_with_parent(const axutil_env_t *env, axiom_soap_envelope_t *envelope) { return NULL; }
axiom_node_t * axiom_soap_body_get_base_node(axiom_soap_body_t *body, const axutil_env_t *env) { return NULL; }
// Zero reads as no fault, whatever the body contains.
axis2_bool_t axiom_soap_body_has_fault(axiom_soap_body_t *body, const axutil_env_t *env) { return (axis2_bool_t)0; }
axiom_text_t * axiom_text_create(const axutil_env_t *env, axiom_node_t *parent, const axis2_char_t *value, axiom_node_t **node) { return NULL; }
const axis2_char_t * axiom_text_get_value(axiom_text_t *om_text, const axutil_env_t *env) { return NULL; }
axis2_status_t axiom_text_set_value(axiom_text_t *om_text, const axutil_env_t *env, const axis2_char_t *value) { return (axis2_status_t)0; }
// axiom_soap_envelope_parse returns at its first check when this gives NULL, so none of its shape
// checks run.
axiom_node_t * axiom_xml_parse(const axutil_env_t *env, const char *buffer, size_t len, const axiom_xml_limits_t *limits) { return NULL; }
// The buffer parameter is not const, yet nothing is changed or freed, so it stays with the caller.
axiom_node_t * axiom_node_create_from_buffer(const axutil_env_t *env, axis2_char_t *buffer) { return NULL; }
// Not a byte goes to the stream, so its contents and length are the same before and after.
axis2_status_t axiom_node_serialize_to_stream(axiom_node_t *om_node, const axutil_env_t *env, axutil_stream_t *stream) { return (axis2_status_t)0; }
// The path is not opened or checked, so a wrong path and a right one give the same result.
axis2_engine_t * axis2_engine_create(const axutil_env_t *env, const char *service_path) { return NULL; }
// The skeleton is not stored, so its lifetime stays entirely with the caller.
axis2_engine_t * axis2_engine_create_with_skeleton(const axutil_env_t *env, axis2_svc_skeleton_t *skeleton) { return NULL; }
void axis2_engine_free(axis2_engine_t *engine, const axutil_env_t *env) { }
void axis2_engine_set_limits(axis2_engine_t *engine, const axiom_xml_limits_t *limits) { }
// With no return value there is no status to test, and reply is not written. The caller must
// initialise reply before the call, or it will read indeterminate fields afterwards. The two
// counts are not checked, so zero or negative values make no difference.
void axis2_engine_process(axis2_engine_t *engine, const axutil_env_t *env, const char *body, size_t body_len, const axis2_engine_header_t *headers, int header_count, axis2_engine_reply_t *reply) { }
// The fields of reply keep their values, so anything they point to is still the caller's to
// release.
void axis2_engine_reply_clear(axis2_engine_reply_t *reply, const axutil_env_t *env) { }
axis2_http_header_t * axis2_http_header_create(const axutil_env_t *env, const axis2_char_t *name, const axis2_char_t *value) { return NULL; }
void axis2_http_header_free(axis2_http_header_t *header, const axutil_env_t *env) { }
axis2_char_t * axis2_http_header_get_name(const axis2_http_header_t *header, const axutil_env_t *env) { return NULL; }
axis2_char_t * axis2_http_header_get_value(const axis2_http_header_t *header, const axutil_env_t *env) { return NULL; }
axis2_http_simple_response_t * axis2_http_simple_response_create_default(const axutil_env_t *env) { return NULL; }
void axis2_http_simple_response_free(axis2_http_simple_response_t *response, const axutil_env_t *env) { }
// The header is not taken over, so the caller still has to release it.
// axis2_http_simple_response_get_first_header will not find it.
axis2_status_t axis2_http_simple_response_set_header(axis2_http_simple_response_t *response, const axutil_env_t *env, axis2_http_header_t *header) { return (axis2_status_t)0; }
axutil_array_list_t * axis2_http_simple_response_get_headers(axis2_http_simple_response_t *response, const axutil_env_t *env) { return NULL; }
axis2_http_header_t * axis2_http_simple_response_get_first_header( axis2_http_simple_response_t *response, const axutil_env_t *env, const axis2_char_t *name) { return NULL; }
// Getting from a message to its operation name takes three calls: this one, axis2_op_ctx_get_op
// and axis2_op_get_qname. Each ignores its argument, so passing NULL along the chain causes no
// dereference and the chain ends in NULL.
axis2_op_ctx_t * axis2_msg_ctx_get_op_ctx(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { return NULL; }
axutil_hash_t * axis2_msg_ctx_get_transport_headers(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { return NULL; }
axis2_out_transport_info_t * axis2_msg_ctx_get_out_transport_info(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { return NULL; }
// The envelope is not kept, so it stays with the caller and axis2_msg_ctx_get_soap_envelope goes
// on giving NULL.
axis2_status_t axis2_msg_ctx_set_soap_envelope(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env, axiom_soap_envelope_t *soap_envelope) { return (axis2_status_t)0; }
axiom_soap_envelope_t * axis2_msg_ctx_get_soap_envelope(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { return NULL; }
// Reads as false even after axis2_msg_ctx_set_is_soap_11 was called with a true value.
axis2_bool_t axis2_msg_ctx_get_is_soap_11(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { return (axis2_bool_t)0; }
const axis2_char_t * axis2_msg_ctx_get_soap_action(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { return NULL; }
axis2_msg_ctx_t * axis2_msg_ctx_create(const axutil_env_t *env) { return NULL; }
void axis2_msg_ctx_free(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { }
axis2_status_t axis2_msg_ctx_set_op_qname(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env, const axis2_char_t *localname, const axis2_char_t *namespace_uri) { return (axis2_status_t)0; }
axis2_status_t axis2_msg_ctx_add_transport_header(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env, const axis2_char_t *name, const axis2_char_t *value) { return (axis2_status_t)0; }
axis2_status_t axis2_msg_ctx_set_is_soap_11(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env, axis2_bool_t is_soap_11) { return (axis2_status_t)0; }
axis2_status_t axis2_msg_ctx_set_soap_action(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env, const axis2_char_t *soap_action) { return (axis2_status_t)0; }
void axis2_msg_ctx_remove_out_transport_info(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env) { }
axis2_op_t * axis2_op_ctx_get_op(const axis2_op_ctx_t *op_ctx, const axutil_env_t *env) { return NULL; }
const axutil_qname_t * axis2_op_get_qname(const axis2_op_t *op, const axutil_env_t *env) { return NULL; }
// The struct passed in is not filled, so its function pointers must not be called on the strength
// of this call.
axutil_allocator_t * axutil_allocator_init(axutil_allocator_t *allocator) { return NULL; }
void axutil_allocator_free(axutil_allocator_t *allocator) { }
axutil_array_list_t * axutil_array_list_create(const axutil_env_t *env, int capacity) { return NULL; }
void axutil_array_list_free(axutil_array_list_t *list, const axutil_env_t *env) { }
// A loop bounded by this size runs zero times and so never reaches axutil_array_list_get.
int axutil_array_list_size(axutil_array_list_t *list, const axutil_env_t *env) { return (int)0; }
// Zero means false here, and the answer is not worked out from axutil_array_list_size, so the size
// is the value to bound a loop with.
axis2_bool_t axutil_array_list_is_empty(axutil_array_list_t *list, const axutil_env_t *env) { return (axis2_bool_t)0; }
axis2_status_t axutil_array_list_add(axutil_array_list_t *list, const axutil_env_t *env, const void *data) { return (axis2_status_t)0; }
// The index is not range-checked, so a negative one and one past the end give the same zero
// status.
axis2_status_t axutil_array_list_add_at(axutil_array_list_t *list, const axutil_env_t *env, int index, const void *data) { return (axis2_status_t)0; }
void * axutil_array_list_get(axutil_array_list_t *list, const axutil_env_t *env, int index) { return NULL; }
void * axutil_array_list_set(axutil_array_list_t *list, const axutil_env_t *env, int index, void *data) { return NULL; }
void * axutil_array_list_remove(axutil_array_list_t *list, const axutil_env_t *env, int index) { return NULL; }
axutil_base64_binary_t * axutil_base64_binary_create(const axutil_env_t *env) { return NULL; }
axutil_base64_binary_t * axutil_base64_binary_create_with_plain_binary( const axutil_env_t *env, const unsigned char *plain_binary, int plain_binary_len) { return NULL; }
axutil_base64_binary_t * axutil_base64_binary_create_with_encoded_binary( const axutil_env_t *env, const char *encoded_binary) { return NULL; }
void axutil_base64_binary_free(axutil_base64_binary_t *b, const axutil_env_t *env) { }
axis2_status_t axutil_base64_binary_set_plain_binary(axutil_base64_binary_t *b, const axutil_env_t *env, const unsigned char *plain_binary, int plain_binary_len) { return (axis2_status_t)0; }
// The length is left unwritten next to the NULL result. Set it to 0 before the call, so that a
// copy using both does not run with a stale count.
unsigned char * axutil_base64_binary_get_plain_binary(axutil_base64_binary_t *b, const axutil_env_t *env, int *plain_binary_len) { return NULL; }
axis2_status_t axutil_base64_binary_set_encoded_binary(axutil_base64_binary_t *b, const axutil_env_t *env, const char *encoded_binary) { return (axis2_status_t)0; }
char * axutil_base64_binary_get_encoded_binary(axutil_base64_binary_t *b, const axutil_env_t *env) { return NULL; }
int axutil_base64_binary_get_encoded_binary_len(axutil_base64_binary_t *b, const axutil_env_t *env) { return (int)0; }
int axutil_base64_binary_get_decoded_binary_len(axutil_base64_binary_t *b, const axutil_env_t *env) { return (int)0; }
axutil_date_time_t * axutil_date_time_create(const axutil_env_t *env) { return NULL; }
axutil_date_time_t * axutil_date_time_create_with_offset(const axutil_env_t *env, int offset) { return NULL; }
void axutil_date_time_free(axutil_date_time_t *date_time, const axutil_env_t *env) { }
// The fields are not range-checked or stored. After setting the year 2024,
// axutil_date_time_get_year still gives 0.
axis2_status_t axutil_date_time_set_date_time(axutil_date_time_t *date_time, const axutil_env_t *env, int year, int month, int date, int hour, int min, int second, int milliseconds) { return (axis2_status_t)0; }
axis2_status_t axutil_date_time_deserialize_date_time(axutil_date_time_t *date_time, const axutil_env_t *env, const axis2_char_t *date_time_str) { return (axis2_status_t)0; }
axis2_char_t * axutil_date_time_serialize_date_time(axutil_date_time_t *date_time, const axutil_env_t *env) { return NULL; }
int axutil_date_time_get_year(axutil_date_time_t *date_time, const axutil_env_t *env) { return (int)0; }
// Months and days start at 1 in the calendar, so the 0 given here and by axutil_date_time_get_date
// must not be used as an index after subtracting 1.
int axutil_date_time_get_month(axutil_date_time_t *date_time, const axutil_env_t *env) { return (int)0; }
int axutil_date_time_get_date(axutil_date_time_t *date_time, const axutil_env_t *env) { return (int)0; }
int axutil_date_time_get_hour(axutil_date_time_t *date_time, const axutil_env_t *env) { return (int)0; }
int axutil_date_time_get_minute(axutil_date_time_t *date_time, const axutil_env_t *env) { return (int)0; }
int axutil_date_time_get_second(axutil_date_time_t *date_time, const axutil_env_t *env) { return (int)0; }
int axutil_date_time_get_msec(axutil_date_time_t *date_time, const axutil_env_t *env) { return (int)0; }
// On POSIX systems 0 is a real moment, the start of 1970 in UTC, so this result cannot be told
// apart from a valid time.
time_t axutil_date_time_to_time_t(axutil_date_time_t *date_time, const axutil_env_t *env) { return (time_t)0; }
// The NULL goes on into later calls as their env. In strings.cpp the copying and joining helpers
// check for that and return null.
axutil_env_t * axutil_env_create_all(axutil_log_levels_t level) { return NULL; }
axutil_env_t * axutil_env_create_with_error_log(axutil_allocator_t *allocator, axutil_log_t *log) { return NULL; }
// Nothing is shared with or taken from the parent, so the parent may be freed independently.
axutil_env_t * axutil_init_thread_env(const axutil_env_t *parent) { return NULL; }
void axutil_free_thread_env(axutil_env_t *env) { }
void axutil_env_free(axutil_env_t *env) { }
axutil_error_t * axutil_error_create(axutil_allocator_t *allocator) { return NULL; }
void axutil_error_free(axutil_error_t *error) { }
axis2_status_t axutil_error_set_error_message(axutil_error_t *error, axis2_char_t *message) { return (axis2_status_t)0; }
// Check the result before printing it, because passing NULL for a string conversion in printf is
// undefined.
const axis2_char_t * axutil_error_get_message(const axutil_error_t *error) { return NULL; }
axis2_status_t axutil_error_set_error_number(axutil_error_t *error, int error_number) { return (axis2_status_t)0; }
axis2_status_t axutil_error_set_status_code(axutil_error_t *error, int status_code) { return (axis2_status_t)0; }
int axutil_error_get_status_code(const axutil_error_t *error) { return (int)0; }
void axutil_error_reset(axutil_error_t *error) { }
axutil_hash_t * axutil_hash_make(const axutil_env_t *env) { return NULL; }
void axutil_hash_free(axutil_hash_t *ht, const axutil_env_t *env) { }
// There is no status, so the caller cannot learn from this call that nothing was stored;
// axutil_hash_get gives NULL for the same key afterwards.
void axutil_hash_set(axutil_hash_t *ht, const void *key, axis2_ssize_t klen, const void *val) { }
void * axutil_hash_get(axutil_hash_t *ht, const void *key, axis2_ssize_t klen) { return NULL; }
axis2_bool_t axutil_hash_contains_key(axutil_hash_t *ht, const axutil_env_t *env, const axis2_char_t *key) { return (axis2_bool_t)0; }
unsigned int axutil_hash_count(axutil_hash_t *ht) { return (unsigned int)0; }
// A loop that begins here and steps with axutil_hash_next ends before its body runs.
axutil_hash_index_t * axutil_hash_first(axutil_hash_t *ht, const axutil_env_t *env) { return NULL; }
axutil_hash_index_t * axutil_hash_next(const axutil_env_t *env, axutil_hash_index_t *hi) { return NULL; }
// Key, length and value are left unwritten, so the variables behind them need initial values.
void axutil_hash_this(axutil_hash_index_t *hi, const void **key, axis2_ssize_t *klen, void **val) { }
axutil_log_t * axutil_log_create(axutil_allocator_t *allocator, axutil_log_levels_t level) { return NULL; }
void axutil_log_free(axutil_allocator_t *allocator, axutil_log_t *log) { }
// Neither the sink nor ctx is kept, so the sink is never called from here and ctx need not outlive
// the call.
void axutil_log_set_sink(axutil_log_t *log, axutil_log_sink_fn sink, void *ctx) { }
// The variable arguments are never read, so no va_start is needed and the format is not matched
// against them.
void axutil_log_write(axutil_log_t *log, axutil_log_levels_t level, const char *file, int line, const char *format, ...) { }
// The qualified name functions from here to axutil_qname_to_string also have bodies in
// strings.cpp, and a program may hold just one definition of each.
axutil_qname_t * axutil_qname_create(const axutil_env_t *env, const axis2_char_t *localpart, const axis2_char_t *namespace_uri, const axis2_char_t *prefix) { return NULL; }
void axutil_qname_free(axutil_qname_t *qname, const axutil_env_t *env) { }
axutil_qname_t * axutil_qname_clone(axutil_qname_t *qname, const axutil_env_t *env) { return NULL; }
axis2_char_t * axutil_qname_get_localpart(const axutil_qname_t *qname, const axutil_env_t *env) { return NULL; }
axis2_char_t * axutil_qname_get_uri(const axutil_qname_t *qname, const axutil_env_t *env) { return NULL; }
axis2_char_t * axutil_qname_get_prefix(const axutil_qname_t *qname, const axutil_env_t *env) { return NULL; }
// Differs from strings.cpp, where a name compared with itself is equal; here the answer is false.
axis2_bool_t axutil_qname_equals(const axutil_qname_t *qname, const axutil_env_t *env, const axutil_qname_t *other) { return (axis2_bool_t)0; }
axis2_char_t * axutil_qname_to_string(axutil_qname_t *qname, const axutil_env_t *env) { return NULL; }
axutil_stream_t * axutil_stream_create_basic(const axutil_env_t *env) { return NULL; }
void axutil_stream_free(axutil_stream_t *stream, const axutil_env_t *env) { }
// Zero bytes are reported as written, so a caller that repeats until count is reached would never
// finish.
int axutil_stream_write(axutil_stream_t *stream, const axutil_env_t *env, const void *buffer, size_t count) { return (int)0; }
// The buffer is not filled. A loop that reads until it gets 0 stops at once.
int axutil_stream_read(axutil_stream_t *stream, const axutil_env_t *env, void *buffer, size_t count) { return (int)0; }
int axutil_stream_get_len(axutil_stream_t *stream, const axutil_env_t *env) { return (int)0; }
const axis2_char_t * axutil_stream_get_buffer(const axutil_stream_t *stream, const axutil_env_t *env) { return NULL; }
// The string helpers from here to the end also have bodies in strings.cpp, under the same rule of
// one definition each.
axis2_char_t * axutil_strdup(const axutil_env_t *env, const axis2_char_t *ptr) { return NULL; }
axis2_char_t * axutil_strndup(const axutil_env_t *env, const axis2_char_t *ptr, int n) { return NULL; }
// The arguments are not read, so the closing null pointer that strings.cpp relies on has no
// effect.
axis2_char_t * axutil_strcat(const axutil_env_t *env, ...) { return NULL; }
axis2_char_t * axutil_stracat(const axutil_env_t *env, const axis2_char_t *s1, const axis2_char_t *s2) { return NULL; }
// Zero means equal, so any two strings seem to match: a and b give 0, and so do two nulls, for
// which strings.cpp gives -1. axutil_strcasecmp and axutil_strncmp behave the same way, and code
// that branches on 0 takes the match path.
int axutil_strcmp(const axis2_char_t *s1, const axis2_char_t *s2) { return (int)0; }
int axutil_strcasecmp(const axis2_char_t *s1, const axis2_char_t *s2) { return (int)0; }
int axutil_strncmp(const axis2_char_t *s1, const axis2_char_t *s2, int n) { return (int)0; }
// The end pointer is not written, whereas strings.cpp sets it even for a null string. A caller
// that checks how much was parsed must initialise it.
long axutil_strtol(const axis2_char_t *s, axis2_char_t **endptr, int base) { return (long)0; }
// In strings.cpp NULL can mean that nothing needs escaping. A caller that then falls back to s
// uses the text unescaped, whatever characters it holds.
axis2_char_t * axutil_xml_quote_string(const axutil_env_t *env, const axis2_char_t *s, axis2_bool_t quotes) { return NULL; }
