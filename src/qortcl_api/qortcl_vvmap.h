// Volume maps, volume CPG placement, volume sets and SCSI reservations: records and queries.
#ifndef QORTCL_VVMAP_H
#define QORTCL_VVMAP_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"
#include "qortcl_set.h"

// One mapped region of a volume: where it lies in the volume and on which logical disk.
struct QorVVMap_MapType {
    std::string vvoff;
    std::string length;
    std::string ldid;
    std::string ldoff;
};

// One volume's map, per kind of space.
struct QorVVMapType {
    std::vector<QorVVMap_MapType> sa;
    std::vector<QorVVMap_MapType> sd;
    std::vector<QorVVMap_MapType> usr;
    std::vector<QorVVMap_MapType> new_sa;
    std::vector<QorVVMap_MapType> new_sd;
    std::vector<QorVVMap_MapType> new_usr;
};

// One CPG's share of a volume's space.
struct QorVVCpg_InfoType {
    std::string cpgname;
    std::string cpgid;
    std::string adm;
    std::string snp;
    std::string usr;
    std::string new_adm;
    std::string new_snp;
    std::string new_usr;
};

struct QorVVCpgType {
    std::string vvname;
    std::vector<QorVVCpg_InfoType> vvcpglist;
};

struct QorSCSI2RSVType {
    std::string scsi_level;
    std::string vvname;
    std::string hostname;
    std::string lpid;
    std::string hostwwn;
    std::string third_wwn;
    std::string third_party;
    std::string rsv_time;
};

struct QorSCSI3RSV_RegType {
    std::string wwn;
    std::string key;
    std::string lpid;
    std::string hostname;
};

struct QorSCSI3RSVType {
    std::string scsi_level;
    std::string vvname;
    std::string hostwwn;
    std::string rsvkey;
    std::string hostname;
    std::string lpid;
    std::string regcount;
    std::vector<QorSCSI3RSV_RegType> reginfo;
    std::string rsvtype;
    std::string rsvvalid;
    std::string rsvaptpl;
    std::string rsvgen;
    std::string rsvtypeInt;
};

// The queries append one record per reply row; a reply without rows empties the list.
QortclStatus qortcl_getvvmap(const Credential &credential, const std::string &name,
                             std::vector<QorVVMapType> &vvmaps, std::string &error);
QortclStatus qortcl_getvvcpg(const Credential &credential, std::vector<QorVVCpgType> &cpgs,
                             std::string &error);
QortclStatus qortcl_getvvset(const Credential &credential, const std::string &name,
                             std::vector<QorSetType> &sets, std::string &error);
QortclStatus qortcl_getscsi2rsv(const Credential &credential, const std::string &options,
                                std::vector<QorSCSI2RSVType> &rsv, std::string &error);
QortclStatus qortcl_getscsi3rsv(const Credential &credential, const std::string &options,
                                std::vector<QorSCSI3RSVType> &rsv, std::string &error);

#endif
