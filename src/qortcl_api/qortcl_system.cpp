/*
 * Asks the array for its system-level objects and turns the replies into records. Each query
 * builds a braced command ending in a newline and hands it to `qortcl_getter` with the reply name,
 * the layouts it needs, and either a field table or a row function. Flat records need the table
 * alone; records with nested blocks use a row function that fills those blocks through tables of
 * their own. The tables are constants, so the queries share no changing state here.
 */
#include "qortcl_system.h"

#include "qortcl_blocks.h"

using std::string;
using std::vector;

namespace {

// Plain fields of the system record. `capacity`, `fan` and `node0` are not listed because they are
// nested records, not texts; `qortcl_getsys` fills them separately. A text member added to
// QorSysType stays empty until it has an entry here.
const QorField<QorSysType> kSysFields[] = {
    QORTCL_FIELD(QorSysType, name),          QORTCL_FIELD(QorSysType, id),           QORTCL_FIELD(QorSysType, master),
    QORTCL_FIELD(QorSysType, cluster_bitmask), QORTCL_FIELD(QorSysType, online_bitmask), QORTCL_FIELD(QorSysType, sernum),
    QORTCL_FIELD(QorSysType, totalchunks),   QORTCL_FIELD(QorSysType, freechunks),   QORTCL_FIELD(QorSysType, sparechunks),
    QORTCL_FIELD(QorSysType, ldspacemb),     QORTCL_FIELD(QorSysType, usedldspacemb), QORTCL_FIELD(QorSysType, vvadmmb),
    QORTCL_FIELD(QorSysType, vvsnapmb),      QORTCL_FIELD(QorSysType, vvusermb),     QORTCL_FIELD(QorSysType, vvtotmb),
    QORTCL_FIELD(QorSysType, systemmodel),   QORTCL_FIELD(QorSysType, wwn),          QORTCL_FIELD(QorSysType, systype),
    QORTCL_FIELD(QorSysType, location),      QORTCL_FIELD(QorSysType, owner),        QORTCL_FIELD(QorSysType, contact),
    QORTCL_FIELD(QorSysType, comment),       QORTCL_FIELD(QorSysType, timezone),     QORTCL_FIELD(QorSysType, totalnodes),
    QORTCL_FIELD(QorSysType, quadport),      QORTCL_FIELD(QorSysType, syspcfg),      QORTCL_FIELD(QorSysType, sysparms),
    QORTCL_FIELD(QorSysType, chsizemb)};

const QorField<QorSys_CapacityType> kCapacityFields[] = {
    QORTCL_FIELD(QorSys_CapacityType, total),           QORTCL_FIELD(QorSys_CapacityType, allocate),
    QORTCL_FIELD(QorSys_CapacityType, volumes),         QORTCL_FIELD(QorSys_CapacityType, basevvs),
    QORTCL_FIELD(QorSys_CapacityType, basevvs_user),    QORTCL_FIELD(QorSys_CapacityType, basevvs_copy),
    QORTCL_FIELD(QorSys_CapacityType, basevvs_admin),   QORTCL_FIELD(QorSys_CapacityType, cpgs),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_copy),       QORTCL_FIELD(QorSys_CapacityType, cpgs_copy_used),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_copy_unused), QORTCL_FIELD(QorSys_CapacityType, cpgs_admin),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_admin_used), QORTCL_FIELD(QorSys_CapacityType, cpgs_admin_unused),
    QORTCL_FIELD(QorSys_CapacityType, unmapped),        QORTCL_FIELD(QorSys_CapacityType, system),
    QORTCL_FIELD(QorSys_CapacityType, system_internal), QORTCL_FIELD(QorSys_CapacityType, system_spare),
    QORTCL_FIELD(QorSys_CapacityType, system_spare_used), QORTCL_FIELD(QorSys_CapacityType, system_spare_unused),
    QORTCL_FIELD(QorSys_CapacityType, free),            QORTCL_FIELD(QorSys_CapacityType, free_init),
    QORTCL_FIELD(QorSys_CapacityType, free_uninit),     QORTCL_FIELD(QorSys_CapacityType, failed),
    QORTCL_FIELD(QorSys_CapacityType, unavailable),     QORTCL_FIELD(QorSys_CapacityType, cpgs_usr),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_usr_used),   QORTCL_FIELD(QorSys_CapacityType, cpgs_usr_unused),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_svcnt),      QORTCL_FIELD(QorSys_CapacityType, cpgs_shdvcnt),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_virtualsz),  QORTCL_FIELD(QorSys_CapacityType, cpgs_totusedsz),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_tdvvddcsz),  QORTCL_FIELD(QorSys_CapacityType, cpgs_tdvvddssz),
    QORTCL_FIELD(QorSys_CapacityType, cpgs_tdvvwrtsz)};

const QorField<QorSys_FanType> kFanFields[] = {
    QORTCL_FIELD(QorSys_FanType, priNodeID),    QORTCL_FIELD(QorSys_FanType, secNodeID),     QORTCL_FIELD(QorSys_FanType, fanID),
    QORTCL_FIELD(QorSys_FanType, speedInt),     QORTCL_FIELD(QorSys_FanType, statusInt),     QORTCL_FIELD(QorSys_FanType, ledInt),
    QORTCL_FIELD(QorSys_FanType, speedStr),     QORTCL_FIELD(QorSys_FanType, statusStr),     QORTCL_FIELD(QorSys_FanType, ledStr),
    QORTCL_FIELD(QorSys_FanType, stateFlagsInt), QORTCL_FIELD(QorSys_FanType, speed1Int),    QORTCL_FIELD(QorSys_FanType, speed1Str),
    QORTCL_FIELD(QorSys_FanType, hotplugLedInt), QORTCL_FIELD(QorSys_FanType, hotplugLedStr)};

// Applied to every controller node, unlike the capacity and fan tables, whose records exist once
// in each system record.
const QorField<QorSys_NodeType> kNodeFields[] = {
    QORTCL_FIELD(QorSys_NodeType, cbios_version), QORTCL_FIELD(QorSys_NodeType, nodepos_bitmask),
    QORTCL_FIELD(QorSys_NodeType, rev_major),     QORTCL_FIELD(QorSys_NodeType, rev_minor),
    QORTCL_FIELD(QorSys_NodeType, rev_release),   QORTCL_FIELD(QorSys_NodeType, mhz),
    QORTCL_FIELD(QorSys_NodeType, hname),         QORTCL_FIELD(QorSys_NodeType, cpumem),
    QORTCL_FIELD(QorSys_NodeType, momem),         QORTCL_FIELD(QorSys_NodeType, ncpus),
    QORTCL_FIELD(QorSys_NodeType, cpusernumlist), QORTCL_FIELD(QorSys_NodeType, bus_speed),
    QORTCL_FIELD(QorSys_NodeType, cptype),        QORTCL_FIELD(QorSys_NodeType, nstat),
    QORTCL_FIELD(QorSys_NodeType, rcode),         QORTCL_FIELD(QorSys_NodeType, cpuinfo),
    QORTCL_FIELD(QorSys_NodeType, stext),         QORTCL_FIELD(QorSys_NodeType, psnum),
    QORTCL_FIELD(QorSys_NodeType, bat0),          QORTCL_FIELD(QorSys_NodeType, bat1),
    QORTCL_FIELD(QorSys_NodeType, cache_en),      QORTCL_FIELD(QorSys_NodeType, uptime)};

const QorField<QorVersionType> kVersionFields[] = {
    QORTCL_FIELD(QorVersionType, name), QORTCL_FIELD(QorVersionType, version), QORTCL_FIELD(QorVersionType, internal_version),
    QORTCL_FIELD(QorVersionType, showlevel), QORTCL_FIELD(QorVersionType, is_qor_version)};

const QorField<QorDateType> kDateFields[] = {QORTCL_FIELD(QorDateType, node), QORTCL_FIELD(QorDateType, date)};

// Fits any of the translation tables, since they share one record type; `vvstate` is the one block
// read with it.
const QorField<QorTypesxlatMapType> kTypesxlatMapFields[] = {
    QORTCL_FIELD(QorTypesxlatMapType, id), QORTCL_FIELD(QorTypesxlatMapType, shortDescr),
    QORTCL_FIELD(QorTypesxlatMapType, longDescr)};

// Used on the nested reply held in "iplist", not on a "getnet" row itself.
const QorField<QorNetIPType> kNetIPFields[] = {
    QORTCL_FIELD(QorNetIPType, ipaddr), QORTCL_FIELD(QorNetIPType, netmask), QORTCL_FIELD(QorNetIPType, nodes),
    QORTCL_FIELD(QorNetIPType, conn),   QORTCL_FIELD(QorNetIPType, status),  QORTCL_FIELD(QorNetIPType, speed),
    QORTCL_FIELD(QorNetIPType, duplex), QORTCL_FIELD(QorNetIPType, autoneg), QORTCL_FIELD(QorNetIPType, failover_ping)};

const QorField<QorNetType> kNetFields[] = {
    QORTCL_FIELD(QorNetType, default_route), QORTCL_FIELD(QorNetType, new_default_route), QORTCL_FIELD(QorNetType, ntp_server),
    QORTCL_FIELD(QorNetType, ifstats),       QORTCL_FIELD(QorNetType, snmpstats),         QORTCL_FIELD(QorNetType, dns_server)};

}  // namespace

QortclStatus qortcl_getsys(const Credential &credential, const string &args,
                           vector<QorSysType> &system, string &error) {
    string cmd = "{getsys ";
    // The hyphen is added here, so `args` comes without it: "SSD" gives "{getsys -SSD}" and an
    // empty text gives "{getsys }".
    if (!args.empty()) cmd += "-" + args;
    cmd += "}\n";
    // A row function takes the place of a single field table because one row feeds four tables. It
    // reports success whatever the fills find, so a reply without one of the nested blocks is not
    // refused by it.
    return qortcl_getter(credential, cmd, "getsys", {"getsys"}, system, error,
                         [](const Parser &parser, int row, QorSysType &rec, string &) {
                             qortcl_fill(parser, row, rec, kSysFields);
                             // Capacity and fan have room for one record each, so further entries
                             // of these blocks are not kept.
                             qortcl_fill_first(parser, row, "capacity", rec.capacity,
                                               kCapacityFields);
                             qortcl_fill_first(parser, row, "fan", rec.fan, kFanFields);
                             // Nodes go into a vector, one element per node. The reply block is
                             // "node" although the member is `node0`, so the block name has to be
                             // given as a text of its own.
                             qortcl_fill_all(parser, row, "node", rec.node0, kNodeFields);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getversion(const Credential &credential, vector<QorVersionType> &versions,
                               string &error) {
    return qortcl_getter(credential, "{getversion }\n", "getversion", {"getversion"}, versions,
                         error, kVersionFields);
}

QortclStatus qortcl_getdate(const Credential &credential, vector<QorDateType> &dates,
                            string &error) {
    // The parser knows the layout of "getdate" itself: nothing to fetch.
    return qortcl_getter(credential, "{getdate }\n", "getdate", {}, dates, error, kDateFields);
}

QortclStatus qortcl_gettypesxlat(const Credential &credential, vector<QorTypesxlatType> &types,
                                 string &error) {
    return qortcl_getter(credential, "{gettypesxlat }\n", "gettypesxlat", {"gettypesxlat"}, types,
                         error, [](const Parser &parser, int row, QorTypesxlatType &rec, string &) {
                             // One entry of the block fits in `rec.vvstate`; the other members of
                             // the record are not touched and keep their empty texts.
                             qortcl_fill_first(parser, row, "vvstate", rec.vvstate,
                                               kTypesxlatMapFields);
                             return QORTCL_SUCCESS;
                         });
}

// The IP list arrives as one text inside the row and is parsed a second time with the "getnetIP"
// layout. A parse failure there fails the row, while a missing or empty list just leaves `iplist`
// empty.
QortclStatus qortcl_getnet(const Credential &credential, vector<QorNetType> &nets, string &error) {
    error.clear();
    // The second layout is for the nested parse in the row function, which reads the IP list as a
    // "getnetIP" reply of its own.
    return qortcl_getter(
        credential, "{getnet}\n", "getnet", {"getnet", "getnetIP"}, nets, error,
        [](const Parser &parser, int row, QorNetType &rec, string &err) {
            vector<string> iplist;
            // Both conditions are needed: the attribute can be missing, and it can be present with
            // no values, in which case `front()` would be undefined.
            if (parser.getAttributeValue(row, "iplist", iplist) && !iplist.empty()) {
                Parser inner;
                string why;
                // `why` is kept apart from `err` so that an empty list, which also counts as a
                // failed parse, leaves no message behind.
                if (qortcl_parse_nested("getnetIP", iplist.front(), inner, why)) {
                    // Each pass starts a new record, so a field not reported for one address stays
                    // empty instead of keeping the value of the previous one.
                    for (int ip = 0; ip < inner.getCount(); ++ip) {
                        QorNetIPType rec_ip;
                        qortcl_fill(inner, ip, rec_ip, kNetIPFields);
                        rec.iplist.push_back(std::move(rec_ip));
                    }
                } else if (why != PARSER_EMPTY_TCLLIST) {
                    // A list that is present but unreadable ends the row here, before its plain
                    // settings are filled.
                    err = why;
                    return QORTCL_PARSER_ERROR;
                }
                // An IP list without entries is read as no IP list: the row's other
                // settings still count, and so do the rows after it.
            }
            qortcl_fill(parser, row, rec, kNetFields);
            return QORTCL_SUCCESS;
        });
}
