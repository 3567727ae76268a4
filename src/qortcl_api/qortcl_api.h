// The command client's public face, the one header the provider includes: the array records and
// the command functions of every family, with the raw command and the layout fetch and the
// building blocks they stand on (qortcl_blocks.h, with the reply Parser), and the session class
// for Qortcl::authenticate.
#ifndef QORTCL_API_H
#define QORTCL_API_H

#include "qortcl/qortcl.h"
#include "qortcl_blocks.h"

// Each command family adds its header here: its records beside its command declarations.
#include "qortcl_vvmap.h"    // volume maps, CPG placement, volume sets, SCSI reservations
#include "qortcl_vlun.h"     // VLUNs
#include "qortcl_storage.h"  // block bitmaps
#include "qortcl_ld.h"       // logical disks
#include "qortcl_space.h"    // space estimate, physical disks

#include "qortcl_alert.h"  // alerts, event-log entries
#include "qortcl_event.h"  // event-log pages, the event-log wait
#include "qortcl_rcopy.h"   // remote-copy configuration
#include "qortcl_system.h"  // system record, versions, dates, type translations, network
#include "qortcl_user.h"    // users, user connections
#include "qortcl_aocfg.h"  // adaptive optimisation configurations
#include "qortcl_domain.h" // domains, domain sets (and the set record)
#include "qortcl_host.h"   // hosts, host sets
#include "qortcl_port.h"   // FC, iSCSI and remote-copy ports
// Key-values, CPGs, volumes, tasks and templates.
#include "qortcl_keyvalue.h"
#include "qortcl_cpg.h"
#include "qortcl_vv.h"
#include "qortcl_task.h"
#include "qortcl_template.h"

#endif
