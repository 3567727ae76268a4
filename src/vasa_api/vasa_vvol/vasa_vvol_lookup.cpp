#include "vasa_vvol/vasa_vvol_lookup.h"

#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_vvol_util.h"

QortclStatus vvol_cache_lookup(const Credential &credential, const std::string &vvWwn, std::vector<QorVVType> &vvInfo,
                               std::string &error, int interval) {
    vvInfo.clear();
    // Only a WWN names a volume: other text (the tail of a malformed VVol id) names none and
    // never reaches a command.
    if (!vvol_is_wwn(vvWwn)) {
        error.clear();
        return QORTCL_SUCCESS;
    }
    QortclStatus status = VasaCacheUtil::getInstance()->getVVCache(credential, vvWwn, vvInfo, error, interval);
    // An empty listing is no failure: the caller reports the missing volume itself.
    if (status == QORTCL_SUCCESS && vvInfo.empty()) error.clear();
    return status;
}

void vvol_cache_forget(const Credential &credential, const std::string &vvWwn, int staleOnly) {
    VasaCacheUtil::getInstance()->vvDeleted(credential, vvWwn, staleOnly);
}
