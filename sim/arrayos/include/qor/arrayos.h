/* All of the in-house libraries' headers. */
#ifndef QOR_ARRAYOS_H
#define QOR_ARRAYOS_H

#include "qor/types.h"
#include "qor/cluster.h"
#include "qor/console.h"
#include "qor/dlist.h"
#include "qor/evtlog.h"
#include "qor/hash.h"
#include "qor/inj.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"
#include "qor/mkvar.h"
#include "qor/thdpool.h"
#include "qor/vvol.h"

#endif
