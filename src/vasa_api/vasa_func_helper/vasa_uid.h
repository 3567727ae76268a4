// Unique ids of the array objects shown to VASA clients: "<array id>:<kind>:<value>".
#ifndef VASA_UID_H
#define VASA_UID_H

#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "vasa_vasafault.h"

// Declared by the command client; an id is built where the caller has the record's definition.
struct QorSys_NodeType;
struct QorCpgType;
struct QorFCPortType;
struct QorISCSIPortType;
struct QorVLunType;
struct QorVVType;
// The cached system information holds the array id that every id starts with.
class QorStorageInfo;

template <class Record>
constexpr bool vasa_uid_record_v =
    std::is_same_v<Record, QorSys_NodeType> || std::is_same_v<Record, QorCpgType> ||
    std::is_same_v<Record, QorFCPortType> || std::is_same_v<Record, QorISCSIPortType> ||
    std::is_same_v<Record, QorVLunType> || std::is_same_v<Record, QorVVType>;

class VasaUid {
public:
    // The array's own id: "<array id>:array:<array id>".
    explicit VasaUid(std::string arrayId);

    // node: "<a>:node:<nodepos_bitmask as hex><hname>"; CPG: its uuid alone; FC port:
    // "<a>:fcp:<portwwn>"; iSCSI port: "<a>:isp:<iscsi_name>"; VLUN: "<a>:vv:<vwwn>" (the
    // exported volume's WWN, so a VLUN and its volume share the id); volume: "<a>:vv:<wwn>".
    template <class Record, std::enable_if_t<vasa_uid_record_v<Record>, int> = 0>
    VasaUid(const Record &record, std::string arrayId) {
        if constexpr (std::is_same_v<Record, QorSys_NodeType>)
            mId = arrayId + ":node:" + nodeNumber(record.nodepos_bitmask) + record.hname;
        else if constexpr (std::is_same_v<Record, QorCpgType>)
            mId = record.uuid;
        else if constexpr (std::is_same_v<Record, QorFCPortType>)
            mId = arrayId + ":fcp:" + record.portwwn;
        else if constexpr (std::is_same_v<Record, QorISCSIPortType>)
            mId = arrayId + ":isp:" + record.iscsi_name;
        else if constexpr (std::is_same_v<Record, QorVLunType>)
            mId = arrayId + ":vv:" + record.vwwn;
        else
            mId = arrayId + ":vv:" + record.wwn;
    }

    std::string get() const { return mId; }

    // Splits `uid` into "Brisen", "Type" and "Value" of `parsedId` when it is an id of the array
    // `arrayId` with one of the kinds vv, fcp, isp, node, cap, array, cpg, vp, ph, os. Only an
    // iSCSI value may hold ":" (iSCSI qualified names do). On failure the fault is set (message id
    // "E0003") and `parsedId` is left untouched.
    static bool parseUid(std::string uid, std::map<std::string, std::string> &parsedId,
                         Vasa_VASAFault &fault, const std::string &arrayId);

    // The same against the cached array id (QorStorageInfo::getBrisenId).
    template <class Info = QorStorageInfo>
    static bool parseUid(std::string uid, std::map<std::string, std::string> &parsedId,
                         Vasa_VASAFault &fault) {
        return parseUid(std::move(uid), parsedId, fault, Info::getBrisenId());
    }

    // A node's position mask, read the way atoi reads a decimal number (leading blanks, a sign,
    // then digits; none gives 0), keeping the low 32 bits, printed with "%x".
    static std::string nodeNumber(const std::string &nodeposBitmask);

private:
    std::string mId;
};

#endif
