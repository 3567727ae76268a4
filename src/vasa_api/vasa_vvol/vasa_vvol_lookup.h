// The one place where the VVol helpers look a volume up by WWN and tell the volume cache that a
// volume changed: the volume cache's getVVCache and vvDeleted (vasa_cache_util.h).
#ifndef VASA_VVOL_LOOKUP_H
#define VASA_VVOL_LOOKUP_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"
#include "qortcl_vv.h"

// As getVVCache: an empty `vvInfo` after success means no such volume; `interval` below 0 is
// the cache's default window. A text that is no WWN (vvol_is_wwn) names no volume: success, empty,
// nothing sent.
QortclStatus vvol_cache_lookup(const Credential &credential, const std::string &vvWwn, std::vector<QorVVType> &vvInfo,
                               std::string &error, int interval = -1);
// As vvDeleted: drops the WWN's record; with `staleOnly` other than 1 also remembers it as gone.
void vvol_cache_forget(const Credential &credential, const std::string &vvWwn, int staleOnly);

#endif
