// Space estimates and physical disks.
#ifndef QORTCL_SPACE_H
#define QORTCL_SPACE_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One row of the space estimate, in MB.
struct QorSpaceType {
    std::string rawmb;
    std::string usemb;
    std::string cleanmb;
    std::string cpginfo;
};

struct QorPD_PosType {
    std::string cageid;
    std::string cageside;
    std::string mag;
    std::string disk;
    std::string isLeft;
    std::string isRight;
};

struct QorPD_PortType {
    std::string node;
    std::string slot;
    std::string port;
    std::string flag;
};

struct QorPD_InqType {
    std::string devid;
    std::string vendorid;
    std::string revlevel;
    std::string serial;
    std::string fwstatus;
    std::string devspeed;
    std::string fwstate;
};

struct QorPD_EnvType {
    std::string glist;
    std::string plist;
    std::string rderrcount;
    std::string rducerrcount;
    std::string wterrcount;
    std::string wtucerrcount;
    std::string tempdegc;
    std::string mintempdegc;
    std::string maxtempdegc;
};

struct QorPD_ChinfoType {
    std::string usedok;
    std::string usedfail;
    std::string availclean;
    std::string availdirty;
    std::string availfail;
    std::string unavailable;
};

struct QorPD_CapacityType {
    std::string total;
    std::string volumes;
    std::string spare;
    std::string free;
    std::string failed;
    std::string unavailable;
};

struct QorPD_FmtType {
    std::string active;
    std::string progress;
    std::string blksize;
};

// One physical disk. Only the identity, the chunk counts, the state and the total and free
// capacity are filled; every other member stays empty.
struct QorPDType {
    std::string id;
    QorPD_PosType pos;
    QorPD_PosType lastpos;
    std::string devtype;
    std::string size;
    std::string totalchunks;
    std::string freechunks;
    std::string sparechunks;
    std::string wwn;
    std::string state;
    QorPD_PortType a0port;
    QorPD_PortType b0port;
    QorPD_PortType a1port;
    QorPD_PortType b1port;
    std::string nold;
    std::string overallst;
    std::string detailedst;
    QorPD_InqType inq;
    QorPD_EnvType env;
    QorPD_ChinfoType chinfo_nrm;
    QorPD_ChinfoType chinfo_spr;
    QorPD_CapacityType capacity;
    std::string rawsize;
    std::string devtypeInt;
    std::string chunkSize;
    std::string failedFlags;
    std::string degradedFlags;
    std::string additionalFlags;
    std::string longUpgradePath;
    QorPD_PortType toca0port;
    QorPD_PortType tocb0port;
    QorPD_PortType toca1port;
    QorPD_PortType tocb1port;
    std::string validport;
    std::string node0;
    std::string node1;
    std::string node2;
    std::string node3;
    std::string tnode0;
    std::string tnode1;
    std::string tnode2;
    std::string tnode3;
    std::string a0flag;
    std::string b0flag;
    std::string a1flag;
    std::string b1flag;
    QorPD_PortType aport;
    QorPD_PortType bport;
    QorPD_FmtType format;
    std::string ad_capacity;
    std::string blocks;
    std::string LifeLeft_PCT;
    std::string Protocol;
    std::string admitTime;
    std::string scrubberStart;
    std::string scrubberEnd;
    std::string MediaType;
    std::string SedState;
    std::string RTPG;
};

// `gargs`, when not empty, is the whole option text; otherwise the RAID type ("-t") and device
// type ("-p -devtype") options are sent, each when not empty. Rows are appended to `spaces`.
QortclStatus qortcl_getspace(const Credential &credential, const std::string &raidType,
                             const std::string &devType, const std::string &gargs,
                             std::vector<QorSpaceType> &spaces, std::string &error);
// Lists the physical disks; rows are appended to `pds`.
QortclStatus qortcl_getpd(const Credential &credential, std::vector<QorPDType> &pds,
                          std::string &error);

#endif
