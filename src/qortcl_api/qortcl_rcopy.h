// Records and query of the array's remote-copy (replication) configuration. Every field is a
// text named after the reply member that fills it; empty when not reported.
#ifndef QORTCL_RCOPY_H
#define QORTCL_RCOPY_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// State of the remote-copy service as a whole. The members ending in "Int" are strings like the
// rest, so a caller that wants a number must convert them and be ready for an empty text, which
// means not reported and not zero.
struct QorRCopy_SysInfoType {
    std::string mode;
    std::string status;
    std::string nodes;
    std::string errtxt;
    std::string statusInt;
    std::string isbadcfg;
    std::string modeInt;
    std::string oldPorts;
};

// One replication target. The members from tarname to tarcomputedremotenodewwn are filled by the
// query; the remaining ones are empty in every record it returns, so an empty qstatus says nothing
// about the array.
struct QorRCopy_TargInfoType {
    std::string tarname;
    std::string tarid;
    std::string tarnodewwn;
    std::string tarlinks;
    std::string tartype;
    std::string tarpol;
    std::string tarstatus;
    std::string tarver;
    std::string tarflags;
    std::string tarsockets;
    std::string tarbuffsize;
    std::string tarsysname;
    std::string tarsysID;
    std::string tarremotename;
    std::string tarremoteID;
    std::string tarstatusInt;
    std::string tartypeInt;
    std::string ismirrorcfgpol;
    std::string tarhealth;
    std::string tarcomputedremotenodewwn;
    // Not read from the reply.
    std::string qwip;
    std::string qanum;
    std::string qstatusqual;
    std::string qstatus;
    std::string qstatusInt;
    std::string rm_tgt_status;
};

// One replication link; all its members have an entry in the query's field table.
struct QorRCopy_LinkInfoType {
    std::string lnkname;
    std::string lnkid;
    std::string lnktarget;
    std::string lnktype;
    std::string lnknsp;
    std::string lnkaddr;
    std::string lnkport;
    std::string lnkipc;
    std::string lnkstatus;
    std::string lnktput;
    std::string lnkstatusInt;
    std::string lnkhealth;
    std::string lnktypeInt;
};

// Settings and state of one group. The field names are also the names looked up in the reply, so
// they cannot be renamed on their own.
struct QorRCopy_GroupInfoType {
    std::string grpname;
    std::string grpid;
    std::string grprole;
    std::string grpnatural;
    std::string grptarget;
    std::string grpmode;
    std::string grpperiod;
    std::string grpsynctime;
    std::string grpsynctimeSecs;
    std::string grpmodeInt;
    std::string grpstate;
    std::string grpoptions;
    std::string grpdomain;
    std::string grpstateInt;
    std::string grproleInt;
    std::string grpnaturalInt;
    std::string isautorcvrpol;
    std::string isoverperalertpol;
    std::string grphealth;
    std::string grprmname;
    std::string grpdrstateInt;
    std::string grplocalusrcpg;
    std::string grplocalsnpcpg;
    std::string grpremoteusrcpg;
    std::string grpremotesnpcpg;
    // Not read from the reply.
    std::string isautofailovr;
    std::string grpsnapfreq;
};

// One volume of a group, with the local and the remote side in the same record.
struct QorRCopy_GroupVVDataType {
    std::string vvname;
    std::string vvid;
    std::string vvresyncss;
    std::string vvsyncss;
    std::string vvstatus;
    std::string vvsyncoff;
    std::string vvsynclen;
    std::string targetname;
    std::string remvvname;
    std::string remvvid;
    std::string synctime;
    std::string vviteration;
    std::string synciteration;
    std::string resynciteration;
    std::string synctimeSecs;
    std::string vvstatusInt;
    std::string vvhealth;
    std::string vvlocalwwn;
    std::string vvlocalwwnre;
    std::string vvremotewwn;
    std::string vvremotewwnre;
    std::string vvremotewwnstatus;
    // Not read from the reply.
    std::string asyncoutstanding;
};

// Exists only to keep a group with its volume; the two parts are filled from separate blocks of
// the same row.
struct QorRCopy_GroupDataType {
    QorRCopy_GroupInfoType groupinfo;
    QorRCopy_GroupVVDataType groupvvdata;  // the first volume of the group
};

// One reply row. All parts are present whatever was asked for, and those not reported hold empty
// strings, so check an identifying member such as grpname before using a part. The record owns its
// texts and does not depend on the parser afterwards.
struct QorRCopyType {
    QorRCopy_SysInfoType sysinfo;
    QorRCopy_TargInfoType targinfo;
    QorRCopy_LinkInfoType linkinfo;
    QorRCopy_GroupDataType groupdata;
};

// `args`: empty, "groups", "links" or "targets"; any other word gives QORTCL_API_ERROR and
// nothing is sent. Records are appended to `rcopies`.
QortclStatus qortcl_getrcopy(const Credential &credential, const std::string &args,
                             std::vector<QorRCopyType> &rcopies, std::string &error);

#endif
