/*
 * Queries the remote-copy configuration and copies each reply row into a QorRCopyType. A row holds
 * five nested blocks, and each has its own field table that links reply members to the strings of
 * one struct. qortcl_getrcopy checks the argument, builds the command and gives qortcl_getter a
 * callback that fills the five parts one after another. The parts do not depend on each other, so
 * a block that reports nothing leaves its own part empty and the others intact.
 */
#include "qortcl_rcopy.h"

#include "qortcl_blocks.h"

using std::string;
using std::vector;

namespace {

// Members that the records keep but the query never reads are left out of these tables.
const QorField<QorRCopy_SysInfoType> kSysInfoFields[] = {
    QORTCL_FIELD(QorRCopy_SysInfoType, mode), QORTCL_FIELD(QorRCopy_SysInfoType, status),
    QORTCL_FIELD(QorRCopy_SysInfoType, nodes), QORTCL_FIELD(QorRCopy_SysInfoType, errtxt),
    QORTCL_FIELD(QorRCopy_SysInfoType, statusInt), QORTCL_FIELD(QorRCopy_SysInfoType, isbadcfg),
    QORTCL_FIELD(QorRCopy_SysInfoType, modeInt), QORTCL_FIELD(QorRCopy_SysInfoType, oldPorts)};

// An entry gives only the struct member and no separate reply name, so the C++ field must be
// spelled exactly like the reply member, mixed case included, as in tarsysID. Renaming a field
// here is therefore a change of what is read, not just of style.
const QorField<QorRCopy_TargInfoType> kTargInfoFields[] = {
    QORTCL_FIELD(QorRCopy_TargInfoType, tarname), QORTCL_FIELD(QorRCopy_TargInfoType, tarid),
    QORTCL_FIELD(QorRCopy_TargInfoType, tarnodewwn), QORTCL_FIELD(QorRCopy_TargInfoType, tarlinks),
    QORTCL_FIELD(QorRCopy_TargInfoType, tartype), QORTCL_FIELD(QorRCopy_TargInfoType, tarpol),
    QORTCL_FIELD(QorRCopy_TargInfoType, tarstatus), QORTCL_FIELD(QorRCopy_TargInfoType, tarver),
    QORTCL_FIELD(QorRCopy_TargInfoType, tarflags), QORTCL_FIELD(QorRCopy_TargInfoType, tarsockets),
    QORTCL_FIELD(QorRCopy_TargInfoType, tarbuffsize), QORTCL_FIELD(QorRCopy_TargInfoType, tarsysname),
    QORTCL_FIELD(QorRCopy_TargInfoType, tarsysID), QORTCL_FIELD(QorRCopy_TargInfoType, tarremotename),
    QORTCL_FIELD(QorRCopy_TargInfoType, tarremoteID), QORTCL_FIELD(QorRCopy_TargInfoType, tarstatusInt),
    QORTCL_FIELD(QorRCopy_TargInfoType, tartypeInt), QORTCL_FIELD(QorRCopy_TargInfoType, ismirrorcfgpol),
    QORTCL_FIELD(QorRCopy_TargInfoType, tarhealth), QORTCL_FIELD(QorRCopy_TargInfoType, tarcomputedremotenodewwn)};

// Every member of the link struct has an entry here, unlike the target, group and volume structs,
// which each keep some that are not read.
const QorField<QorRCopy_LinkInfoType> kLinkInfoFields[] = {
    QORTCL_FIELD(QorRCopy_LinkInfoType, lnkname), QORTCL_FIELD(QorRCopy_LinkInfoType, lnkid),
    QORTCL_FIELD(QorRCopy_LinkInfoType, lnktarget), QORTCL_FIELD(QorRCopy_LinkInfoType, lnktype),
    QORTCL_FIELD(QorRCopy_LinkInfoType, lnknsp), QORTCL_FIELD(QorRCopy_LinkInfoType, lnkaddr),
    QORTCL_FIELD(QorRCopy_LinkInfoType, lnkport), QORTCL_FIELD(QorRCopy_LinkInfoType, lnkipc),
    QORTCL_FIELD(QorRCopy_LinkInfoType, lnkstatus), QORTCL_FIELD(QorRCopy_LinkInfoType, lnktput),
    QORTCL_FIELD(QorRCopy_LinkInfoType, lnkstatusInt), QORTCL_FIELD(QorRCopy_LinkInfoType, lnkhealth),
    QORTCL_FIELD(QorRCopy_LinkInfoType, lnktypeInt)};

// The "Int" members are read next to their plain counterparts, for example grpstate and
// grpstateInt. Both are copied as the reply gives them; neither is derived from the other, so they
// are not checked for agreement.
const QorField<QorRCopy_GroupInfoType> kGroupInfoFields[] = {
    QORTCL_FIELD(QorRCopy_GroupInfoType, grpname), QORTCL_FIELD(QorRCopy_GroupInfoType, grpid),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grprole), QORTCL_FIELD(QorRCopy_GroupInfoType, grpnatural),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grptarget), QORTCL_FIELD(QorRCopy_GroupInfoType, grpmode),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grpperiod), QORTCL_FIELD(QorRCopy_GroupInfoType, grpsynctime),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grpsynctimeSecs), QORTCL_FIELD(QorRCopy_GroupInfoType, grpmodeInt),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grpstate), QORTCL_FIELD(QorRCopy_GroupInfoType, grpoptions),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grpdomain), QORTCL_FIELD(QorRCopy_GroupInfoType, grpstateInt),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grproleInt), QORTCL_FIELD(QorRCopy_GroupInfoType, grpnaturalInt),
    QORTCL_FIELD(QorRCopy_GroupInfoType, isautorcvrpol), QORTCL_FIELD(QorRCopy_GroupInfoType, isoverperalertpol),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grphealth), QORTCL_FIELD(QorRCopy_GroupInfoType, grprmname),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grpdrstateInt), QORTCL_FIELD(QorRCopy_GroupInfoType, grplocalusrcpg),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grplocalsnpcpg), QORTCL_FIELD(QorRCopy_GroupInfoType, grpremoteusrcpg),
    QORTCL_FIELD(QorRCopy_GroupInfoType, grpremotesnpcpg)};

// The entries are matched by member and not by position, so they can be reordered freely. Leaving
// one out gives no compile error; the field simply stays empty in each record.
const QorField<QorRCopy_GroupVVDataType> kGroupVVDataFields[] = {
    QORTCL_FIELD(QorRCopy_GroupVVDataType, vvname), QORTCL_FIELD(QorRCopy_GroupVVDataType, vvid),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, vvresyncss), QORTCL_FIELD(QorRCopy_GroupVVDataType, vvsyncss),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, vvstatus), QORTCL_FIELD(QorRCopy_GroupVVDataType, vvsyncoff),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, vvsynclen), QORTCL_FIELD(QorRCopy_GroupVVDataType, targetname),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, remvvname), QORTCL_FIELD(QorRCopy_GroupVVDataType, remvvid),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, synctime), QORTCL_FIELD(QorRCopy_GroupVVDataType, vviteration),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, synciteration), QORTCL_FIELD(QorRCopy_GroupVVDataType, resynciteration),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, synctimeSecs), QORTCL_FIELD(QorRCopy_GroupVVDataType, vvstatusInt),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, vvhealth), QORTCL_FIELD(QorRCopy_GroupVVDataType, vvlocalwwn),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, vvlocalwwnre), QORTCL_FIELD(QorRCopy_GroupVVDataType, vvremotewwn),
    QORTCL_FIELD(QorRCopy_GroupVVDataType, vvremotewwnre), QORTCL_FIELD(QorRCopy_GroupVVDataType, vvremotewwnstatus)};

}  // namespace

// The argument selects what the array is asked for, not how the reply is read: with any accepted
// word the same five blocks are looked for in each row.
QortclStatus qortcl_getrcopy(const Credential &credential, const string &args,
                             vector<QorRCopyType> &rcopies, string &error) {
    // The comparison is exact, so "Groups" or "groups " is refused. It must come before the
    // command is built, because `args` is pasted in unchanged. A refusal returns at once and
    // leaves both `rcopies` and `error` as they were.
    if (!args.empty() && args != "groups" && args != "links" && args != "targets")
        return QORTCL_API_ERROR;
    // An empty argument gives "{getrcopy }\n" and "groups" gives "{getrcopy groups}\n"; the blank
    // after the command name is there in both cases.
    return qortcl_getter(credential, "{getrcopy " + args + "}\n", "getrcopy", {"getrcopy"},
                         rcopies, error,
                         [](const Parser &parser, int row, QorRCopyType &rec, string &) {
                             // The block name must match the reply, while the target is the part
                             // of the record that the table was written for; block, part and table
                             // have to be changed together.
                             qortcl_fill_first(parser, row, "sysinfo", rec.sysinfo, kSysInfoFields);
                             qortcl_fill_first(parser, row, "targinfo", rec.targinfo,
                                               kTargInfoFields);
                             qortcl_fill_first(parser, row, "linkinfo", rec.linkinfo,
                                               kLinkInfoFields);
                             // In the reply "groupinfo" and "groupvvdata" are two blocks side by
                             // side in the row. Only the record puts them together under
                             // groupdata, so there is no block of that name to look up.
                             qortcl_fill_first(parser, row, "groupinfo", rec.groupdata.groupinfo,
                                               kGroupInfoFields);
                             // Just one volume per row is kept. For a group of three volumes the
                             // record describes the first, and the other two do not appear in it.
                             qortcl_fill_first(parser, row, "groupvvdata",
                                               rec.groupdata.groupvvdata, kGroupVVDataFields);
                             return QORTCL_SUCCESS;
                         });
}
