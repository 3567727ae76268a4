#include "qortcl_api.h"

using std::string;
using std::vector;

#define QF(Rec, field) \
    { #field, &Rec::field }

namespace {

// Members that the records keep but the query never reads are left out of these tables.
const QorField<QorRCopy_SysInfoType> kSysInfoFields[] = {
    QF(QorRCopy_SysInfoType, mode), QF(QorRCopy_SysInfoType, status),
    QF(QorRCopy_SysInfoType, nodes), QF(QorRCopy_SysInfoType, errtxt),
    QF(QorRCopy_SysInfoType, statusInt), QF(QorRCopy_SysInfoType, isbadcfg),
    QF(QorRCopy_SysInfoType, modeInt), QF(QorRCopy_SysInfoType, oldPorts)};

const QorField<QorRCopy_TargInfoType> kTargInfoFields[] = {
    QF(QorRCopy_TargInfoType, tarname), QF(QorRCopy_TargInfoType, tarid),
    QF(QorRCopy_TargInfoType, tarnodewwn), QF(QorRCopy_TargInfoType, tarlinks),
    QF(QorRCopy_TargInfoType, tartype), QF(QorRCopy_TargInfoType, tarpol),
    QF(QorRCopy_TargInfoType, tarstatus), QF(QorRCopy_TargInfoType, tarver),
    QF(QorRCopy_TargInfoType, tarflags), QF(QorRCopy_TargInfoType, tarsockets),
    QF(QorRCopy_TargInfoType, tarbuffsize), QF(QorRCopy_TargInfoType, tarsysname),
    QF(QorRCopy_TargInfoType, tarsysID), QF(QorRCopy_TargInfoType, tarremotename),
    QF(QorRCopy_TargInfoType, tarremoteID), QF(QorRCopy_TargInfoType, tarstatusInt),
    QF(QorRCopy_TargInfoType, tartypeInt), QF(QorRCopy_TargInfoType, ismirrorcfgpol),
    QF(QorRCopy_TargInfoType, tarhealth), QF(QorRCopy_TargInfoType, tarcomputedremotenodewwn)};

const QorField<QorRCopy_LinkInfoType> kLinkInfoFields[] = {
    QF(QorRCopy_LinkInfoType, lnkname), QF(QorRCopy_LinkInfoType, lnkid),
    QF(QorRCopy_LinkInfoType, lnktarget), QF(QorRCopy_LinkInfoType, lnktype),
    QF(QorRCopy_LinkInfoType, lnknsp), QF(QorRCopy_LinkInfoType, lnkaddr),
    QF(QorRCopy_LinkInfoType, lnkport), QF(QorRCopy_LinkInfoType, lnkipc),
    QF(QorRCopy_LinkInfoType, lnkstatus), QF(QorRCopy_LinkInfoType, lnktput),
    QF(QorRCopy_LinkInfoType, lnkstatusInt), QF(QorRCopy_LinkInfoType, lnkhealth),
    QF(QorRCopy_LinkInfoType, lnktypeInt)};

const QorField<QorRCopy_GroupInfoType> kGroupInfoFields[] = {
    QF(QorRCopy_GroupInfoType, grpname), QF(QorRCopy_GroupInfoType, grpid),
    QF(QorRCopy_GroupInfoType, grprole), QF(QorRCopy_GroupInfoType, grpnatural),
    QF(QorRCopy_GroupInfoType, grptarget), QF(QorRCopy_GroupInfoType, grpmode),
    QF(QorRCopy_GroupInfoType, grpperiod), QF(QorRCopy_GroupInfoType, grpsynctime),
    QF(QorRCopy_GroupInfoType, grpsynctimeSecs), QF(QorRCopy_GroupInfoType, grpmodeInt),
    QF(QorRCopy_GroupInfoType, grpstate), QF(QorRCopy_GroupInfoType, grpoptions),
    QF(QorRCopy_GroupInfoType, grpdomain), QF(QorRCopy_GroupInfoType, grpstateInt),
    QF(QorRCopy_GroupInfoType, grproleInt), QF(QorRCopy_GroupInfoType, grpnaturalInt),
    QF(QorRCopy_GroupInfoType, isautorcvrpol), QF(QorRCopy_GroupInfoType, isoverperalertpol),
    QF(QorRCopy_GroupInfoType, grphealth), QF(QorRCopy_GroupInfoType, grprmname),
    QF(QorRCopy_GroupInfoType, grpdrstateInt), QF(QorRCopy_GroupInfoType, grplocalusrcpg),
    QF(QorRCopy_GroupInfoType, grplocalsnpcpg), QF(QorRCopy_GroupInfoType, grpremoteusrcpg),
    QF(QorRCopy_GroupInfoType, grpremotesnpcpg)};

const QorField<QorRCopy_GroupVVDataType> kGroupVVDataFields[] = {
    QF(QorRCopy_GroupVVDataType, vvname), QF(QorRCopy_GroupVVDataType, vvid),
    QF(QorRCopy_GroupVVDataType, vvresyncss), QF(QorRCopy_GroupVVDataType, vvsyncss),
    QF(QorRCopy_GroupVVDataType, vvstatus), QF(QorRCopy_GroupVVDataType, vvsyncoff),
    QF(QorRCopy_GroupVVDataType, vvsynclen), QF(QorRCopy_GroupVVDataType, targetname),
    QF(QorRCopy_GroupVVDataType, remvvname), QF(QorRCopy_GroupVVDataType, remvvid),
    QF(QorRCopy_GroupVVDataType, synctime), QF(QorRCopy_GroupVVDataType, vviteration),
    QF(QorRCopy_GroupVVDataType, synciteration), QF(QorRCopy_GroupVVDataType, resynciteration),
    QF(QorRCopy_GroupVVDataType, synctimeSecs), QF(QorRCopy_GroupVVDataType, vvstatusInt),
    QF(QorRCopy_GroupVVDataType, vvhealth), QF(QorRCopy_GroupVVDataType, vvlocalwwn),
    QF(QorRCopy_GroupVVDataType, vvlocalwwnre), QF(QorRCopy_GroupVVDataType, vvremotewwn),
    QF(QorRCopy_GroupVVDataType, vvremotewwnre), QF(QorRCopy_GroupVVDataType, vvremotewwnstatus)};

}  // namespace

QortclStatus qortcl_getrcopy(const Credential &credential, const string &args,
                             vector<QorRCopyType> &rcopies, string &error) {
    if (!args.empty() && args != "groups" && args != "links" && args != "targets")
        return QORTCL_API_ERROR;
    return qortcl_getter(credential, "{getrcopy " + args + "}\n", "getrcopy", {"getrcopy"},
                         rcopies, error,
                         [](const Parser &parser, int row, QorRCopyType &rec, string &) {
                             qortcl_fill_first(parser, row, "sysinfo", rec.sysinfo, kSysInfoFields);
                             qortcl_fill_first(parser, row, "targinfo", rec.targinfo,
                                               kTargInfoFields);
                             qortcl_fill_first(parser, row, "linkinfo", rec.linkinfo,
                                               kLinkInfoFields);
                             qortcl_fill_first(parser, row, "groupinfo", rec.groupdata.groupinfo,
                                               kGroupInfoFields);
                             qortcl_fill_first(parser, row, "groupvvdata",
                                               rec.groupdata.groupvvdata, kGroupVVDataFields);
                             return QORTCL_SUCCESS;
                         });
}
