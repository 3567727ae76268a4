// The one check in front of every command that removes or changes a VVol's volume, its exports or
// its task: the volume is taken from the array just before, never from an older record.
//
//   VvolTarget target;
//   if (!vvol_confirm(session.profile(), vvolId, target, fault)) return false;   // nothing sent
//   qortcl_removevv(cred, target.vv.name, "", error);
//
// A VVol id names a volume the session may touch when
//   - the array lists, read fresh by the id's WWN, a volume of exactly that WWN (a cached record
//     may name a volume that has gone and whose name another volume has taken since);
//   - the volume carries VMware metadata ("VP-MD-" keys): a VVol, not any array volume;
//   - it lies in one of the session's storage containers.
// Anything else is NOT_FOUND ("Not found"); a malformed id INVALID_ARGUMENT; a read the array does
// not answer the storage fault of its message. The check itself changes nothing on the array.
#ifndef VASA_VVOL_CONFIRM_H
#define VASA_VVOL_CONFIRM_H

#include <string>
#include <vector>

#include "qortcl_api.h"
#include "vasa_vasafault.h"
#include "vasa_vvol/qor_storage_container.h"

class VasaSessionProfile;

struct VvolTarget {
    QorVVType vv;                             // as the array listed it just now
    QorStorageContainer container;            // the session's container holding it
    std::vector<QorKeyValuesType> keyValues;  // the volume's key-values, decoded
};

// `arrayError`, when given, receives the array's own message of a read that failed (batch items
// carry it as their text).
bool vvol_confirm(VasaSessionProfile *profile, const std::string &vvolId, VvolTarget &target, Vasa_VASAFault &fault,
                  std::string *arrayError = nullptr);
// The same for a record the caller has just read from the array itself (by name or by WWN).
bool vvol_confirm_record(VasaSessionProfile *profile, const QorVVType &vv, VvolTarget &target, Vasa_VASAFault &fault,
                         std::string *arrayError = nullptr);
// Whether the decoded key-values hold VMware metadata.
bool vvol_has_metadata(const std::vector<QorKeyValuesType> &keyValues);

#endif
