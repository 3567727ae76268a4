// Common provisioning groups (CPGs): the CPG record with its growth, alert and logical-disk
// layout sub-records, the CPG query and compaction.
#ifndef QORTCL_CPG_H
#define QORTCL_CPG_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// Growth settings of one space of a CPG (layout "getcpgrow").
struct QorCpgGrowType {
    std::string gwarn;
    std::string glimit;
    std::string gsize;
    std::string gpoint;
    std::string gargs;
};

// Alert posts of one space of a CPG (layout "getcpgalert").
struct QorCpgAlertType {
    std::string warnpost;
    std::string limitpost;
    std::string failpost;
    std::string wpercpost;
    std::string warnpostSecs;
    std::string limitpostSecs;
    std::string failpostSecs;
    std::string wpercpostSecs;
};

// Logical-disk layout of one space (layout "lddata"); also an entry of a volume's layouts.
struct QorLDDataType {
    std::string raid;
    std::string avail;
    std::string cfgavail;
    std::string setsize;
    std::string rowsize;
    std::string stepsize;
    std::string devtypeInt;
    std::string devspeed;
    std::string setdata;
};

// One CPG, one row of the "getcpg" reply.
struct QorCpgType {
    std::string id;
    std::string name;
    std::string warnp;
    std::string satotal;
    std::string satotalr;
    std::string saused;
    std::string sausedr;
    std::string sdtotal;
    std::string sdtotalr;
    std::string sdused;
    std::string sdusedr;
    std::string usrtotal;
    std::string usrtotalr;
    std::string usrused;
    std::string usrusedr;
    std::string svtotal;
    std::string svtotalr;
    std::string sgtotal;
    std::string sgtotalr;
    std::string sacnt;
    std::string sdcnt;
    std::string usrcnt;
    std::string svcnt;
    std::string sgcnt;
    std::string uvcnt;
    QorCpgGrowType sagrow;
    QorCpgGrowType sdgrow;
    QorCpgAlertType saalert;
    QorCpgAlertType sdalert;
    std::string domain;
    std::string overallStateInt;
    std::string failedStatesInt;
    std::string degradedStatesInt;
    std::string additionalStatesInt;
    QorLDDataType lddata_sa;
    QorLDDataType lddata_sd;
    std::string comment;
    std::string uuid;
    std::string aocfgid;
    std::string rmusrcpgcnt;
    std::string rmsnapcpgcnt;
    std::string shared;
    std::string shdvcnt;
    std::string virtualsz;
    std::string totusedsz;
    std::string tdvvddcsz;
    std::string tdvvddssz;
    std::string tdvvwrtsz;
};

// The CPG `cpgname`, or every CPG when it is empty; `cpgs` is emptied first.
QortclStatus qortcl_getcpg(const Credential &credential, const std::string &cpgname,
                           std::vector<QorCpgType> &cpgs, std::string &error);
// Compacts one CPG; `options` (e.g. "-trimonly") stand before the name.
QortclStatus qortcl_compactcpg(const Credential &credential, const std::string &cpgname,
                               const std::string &options, std::string &error);
// The compaction threshold on a queried CPG: `usrused` at least 95 % of `usrtotal`, both read
// as 64-bit counts; false when either is not a number.
bool qortcl_cpgCompactionDue(const QorCpgType &cpg);

#endif
