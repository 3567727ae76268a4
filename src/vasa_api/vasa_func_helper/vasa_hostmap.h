// Host bindings kept on volumes, as key-values of the array volume (object type "vv"), so that
// they survive restarts and every session sees them:
//
//   VP-IN-numofhostbound = n            (present while n >= 1)
//   VP-IN-hostuuid<i>    = host uuid    for i = 1..n
//   VP-IN-hostwwn<i>     = initiator    (an FC port WWN or an iSCSI name of that host)
//
// Values go through the command client's key-value codec (encodeKeyValue on write,
// decodeKeyValue on read), so a uuid holding "," or "}" cannot change a command; values written
// before without escaping read back unchanged unless they hold a backslash escape.
//
// Every operation of one volume runs under that volume's lock, from the read of its key-values to
// the last write, so two bindings of one volume never take the same number. Lock order: the
// session's mutex, then this lock, then the command client's locks.
#ifndef VASA_HOSTMAP_H
#define VASA_HOSTMAP_H

#include <string>

#include "common/common.h"

// The `error` of getHostName for a volume without any key-value (one the provider never tagged).
extern const char kHostMapNoKeyValues[];

class VasaHostMap {
public:
    // Records that `hostUuid`, reached through `hostWwn`, is bound to the volume (id `vvId`, name
    // `vvName`) under the next number. Any argument empty: true, nothing written.
    static bool save(const Credential &credential, const std::string &vvId, const std::string &vvName,
                     const std::string &hostUuid, const std::string &hostWwn, std::string &error);
    // Drops one binding of `hostUuid` (compared ignoring ASCII case); the highest-numbered binding
    // moves into the freed number. Not recorded: true, nothing written.
    static bool remove(const Credential &credential, const std::string &vvId, const std::string &vvName,
                       const std::string &hostUuid, std::string &error);
    // Drops every binding key of the volume; its other keys stay.
    static bool removeAll(const Credential &credential, const std::string &vvId, const std::string &vvName,
                          std::string &error);
    // The name of the array host one of whose paths is the initiator recorded for `hostUuid` on
    // the virtual volume `vvId`; empty (and true) when the volume is none or the host is not recorded.
    static bool getHostName(const Credential &credential, const std::string &vvId, const std::string &hostUuid,
                            std::string &hostName, std::string &error);

private:
    VasaHostMap() = delete;
};

#endif
