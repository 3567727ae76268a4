/* All of the AXIOM tree. */
#ifndef AXIOM_H
#define AXIOM_H

#include "axis2_util.h"
#include "axiom_node.h"
#include "axiom_namespace.h"
#include "axiom_attribute.h"
#include "axiom_element.h"
#include "axiom_text.h"
#include "axiom_data_source.h"
#include "axiom_xml.h"
#include "axiom_soap.h"

#endif
