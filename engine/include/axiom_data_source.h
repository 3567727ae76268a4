/* Data-source node: a stream of ready-made XML text, written verbatim by the serializer in
 * place of the node. The writer is responsible for its well-formedness; the prefixes it uses
 * must be declared on an ancestor element. The stream belongs to the data source. */
#ifndef AXIOM_DATA_SOURCE_H
#define AXIOM_DATA_SOURCE_H

#include "axiom_node.h"
#include "axutil_stream.h"

AXIS2_BEGIN_DECLS

typedef struct axiom_data_source axiom_data_source_t;

/* Appended to parent when given; *node receives the node. */
AXIS2_EXTERN axiom_data_source_t *axiom_data_source_create(const axutil_env_t *env, axiom_node_t *parent,
                                                           axiom_node_t **node);
/* Borrowed. */
AXIS2_EXTERN axutil_stream_t *axiom_data_source_get_stream(axiom_data_source_t *data_source,
                                                           const axutil_env_t *env);

AXIS2_END_DECLS

#endif
