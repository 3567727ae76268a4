// The field tables of the volume records, shared by the volume queries and their tests.
#ifndef QORTCL_VV_FIELDS_H
#define QORTCL_VV_FIELDS_H

#include "qortcl_blocks.h"
#include "qortcl_vv.h"

extern const QorField<QorVVType> VV_FIELDS[114];
extern const QorField<QorVVStatType> VVSTAT_FIELDS[4];

#endif
