// The field table of the logical-disk layout record, shared by the CPG and volume queries.
#ifndef QORTCL_LDDATA_H
#define QORTCL_LDDATA_H

#include "qortcl_blocks.h"
#include "qortcl_cpg.h"

extern const QorField<QorLDDataType> LDDATA_FIELDS[9];

#endif
