#include "qortcl_api.h"

using std::string;
using std::vector;

#define QF(Rec, field) \
    { #field, &Rec::field }

namespace {

const QorField<QorSysType> kSysFields[] = {
    QF(QorSysType, name),          QF(QorSysType, id),           QF(QorSysType, master),
    QF(QorSysType, cluster_bitmask), QF(QorSysType, online_bitmask), QF(QorSysType, sernum),
    QF(QorSysType, totalchunks),   QF(QorSysType, freechunks),   QF(QorSysType, sparechunks),
    QF(QorSysType, ldspacemb),     QF(QorSysType, usedldspacemb), QF(QorSysType, vvadmmb),
    QF(QorSysType, vvsnapmb),      QF(QorSysType, vvusermb),     QF(QorSysType, vvtotmb),
    QF(QorSysType, systemmodel),   QF(QorSysType, wwn),          QF(QorSysType, systype),
    QF(QorSysType, location),      QF(QorSysType, owner),        QF(QorSysType, contact),
    QF(QorSysType, comment),       QF(QorSysType, timezone),     QF(QorSysType, totalnodes),
    QF(QorSysType, quadport),      QF(QorSysType, syspcfg),      QF(QorSysType, sysparms),
    QF(QorSysType, chsizemb)};

const QorField<QorSys_CapacityType> kCapacityFields[] = {
    QF(QorSys_CapacityType, total),           QF(QorSys_CapacityType, allocate),
    QF(QorSys_CapacityType, volumes),         QF(QorSys_CapacityType, basevvs),
    QF(QorSys_CapacityType, basevvs_user),    QF(QorSys_CapacityType, basevvs_copy),
    QF(QorSys_CapacityType, basevvs_admin),   QF(QorSys_CapacityType, cpgs),
    QF(QorSys_CapacityType, cpgs_copy),       QF(QorSys_CapacityType, cpgs_copy_used),
    QF(QorSys_CapacityType, cpgs_copy_unused), QF(QorSys_CapacityType, cpgs_admin),
    QF(QorSys_CapacityType, cpgs_admin_used), QF(QorSys_CapacityType, cpgs_admin_unused),
    QF(QorSys_CapacityType, unmapped),        QF(QorSys_CapacityType, system),
    QF(QorSys_CapacityType, system_internal), QF(QorSys_CapacityType, system_spare),
    QF(QorSys_CapacityType, system_spare_used), QF(QorSys_CapacityType, system_spare_unused),
    QF(QorSys_CapacityType, free),            QF(QorSys_CapacityType, free_init),
    QF(QorSys_CapacityType, free_uninit),     QF(QorSys_CapacityType, failed),
    QF(QorSys_CapacityType, unavailable),     QF(QorSys_CapacityType, cpgs_usr),
    QF(QorSys_CapacityType, cpgs_usr_used),   QF(QorSys_CapacityType, cpgs_usr_unused),
    QF(QorSys_CapacityType, cpgs_svcnt),      QF(QorSys_CapacityType, cpgs_shdvcnt),
    QF(QorSys_CapacityType, cpgs_virtualsz),  QF(QorSys_CapacityType, cpgs_totusedsz),
    QF(QorSys_CapacityType, cpgs_tdvvddcsz),  QF(QorSys_CapacityType, cpgs_tdvvddssz),
    QF(QorSys_CapacityType, cpgs_tdvvwrtsz)};

const QorField<QorSys_FanType> kFanFields[] = {
    QF(QorSys_FanType, priNodeID),    QF(QorSys_FanType, secNodeID),     QF(QorSys_FanType, fanID),
    QF(QorSys_FanType, speedInt),     QF(QorSys_FanType, statusInt),     QF(QorSys_FanType, ledInt),
    QF(QorSys_FanType, speedStr),     QF(QorSys_FanType, statusStr),     QF(QorSys_FanType, ledStr),
    QF(QorSys_FanType, stateFlagsInt), QF(QorSys_FanType, speed1Int),    QF(QorSys_FanType, speed1Str),
    QF(QorSys_FanType, hotplugLedInt), QF(QorSys_FanType, hotplugLedStr)};

const QorField<QorSys_NodeType> kNodeFields[] = {
    QF(QorSys_NodeType, cbios_version), QF(QorSys_NodeType, nodepos_bitmask),
    QF(QorSys_NodeType, rev_major),     QF(QorSys_NodeType, rev_minor),
    QF(QorSys_NodeType, rev_release),   QF(QorSys_NodeType, mhz),
    QF(QorSys_NodeType, hname),         QF(QorSys_NodeType, cpumem),
    QF(QorSys_NodeType, momem),         QF(QorSys_NodeType, ncpus),
    QF(QorSys_NodeType, cpusernumlist), QF(QorSys_NodeType, bus_speed),
    QF(QorSys_NodeType, cptype),        QF(QorSys_NodeType, nstat),
    QF(QorSys_NodeType, rcode),         QF(QorSys_NodeType, cpuinfo),
    QF(QorSys_NodeType, stext),         QF(QorSys_NodeType, psnum),
    QF(QorSys_NodeType, bat0),          QF(QorSys_NodeType, bat1),
    QF(QorSys_NodeType, cache_en),      QF(QorSys_NodeType, uptime)};

const QorField<QorVersionType> kVersionFields[] = {
    QF(QorVersionType, name), QF(QorVersionType, version), QF(QorVersionType, internal_version),
    QF(QorVersionType, showlevel), QF(QorVersionType, is_qor_version)};

const QorField<QorDateType> kDateFields[] = {QF(QorDateType, node), QF(QorDateType, date)};

const QorField<QorTypesxlatMapType> kTypesxlatMapFields[] = {
    QF(QorTypesxlatMapType, id), QF(QorTypesxlatMapType, shortDescr),
    QF(QorTypesxlatMapType, longDescr)};

const QorField<QorNetIPType> kNetIPFields[] = {
    QF(QorNetIPType, ipaddr), QF(QorNetIPType, netmask), QF(QorNetIPType, nodes),
    QF(QorNetIPType, conn),   QF(QorNetIPType, status),  QF(QorNetIPType, speed),
    QF(QorNetIPType, duplex), QF(QorNetIPType, autoneg), QF(QorNetIPType, failover_ping)};

const QorField<QorNetType> kNetFields[] = {
    QF(QorNetType, default_route), QF(QorNetType, new_default_route), QF(QorNetType, ntp_server),
    QF(QorNetType, ifstats),       QF(QorNetType, snmpstats),         QF(QorNetType, dns_server)};

}  // namespace

QortclStatus qortcl_getsys(const Credential &credential, const string &args,
                           vector<QorSysType> &system, string &error) {
    string cmd = "{getsys ";
    if (!args.empty()) cmd += "-" + args;
    cmd += "}\n";
    return qortcl_getter(credential, cmd, "getsys", {"getsys"}, system, error,
                         [](const Parser &parser, int row, QorSysType &rec, string &) {
                             qortcl_fill(parser, row, rec, kSysFields);
                             qortcl_fill_first(parser, row, "capacity", rec.capacity,
                                               kCapacityFields);
                             qortcl_fill_first(parser, row, "fan", rec.fan, kFanFields);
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
                             qortcl_fill_first(parser, row, "vvstate", rec.vvstate,
                                               kTypesxlatMapFields);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getnet(const Credential &credential, vector<QorNetType> &nets, string &error) {
    error.clear();
    return qortcl_getter(
        credential, "{getnet}\n", "getnet", {"getnet", "getnetIP"}, nets, error,
        [](const Parser &parser, int row, QorNetType &rec, string &err) {
            vector<string> iplist;
            if (parser.getAttributeValue(row, "iplist", iplist) && !iplist.empty()) {
                Parser inner;
                string why;
                if (qortcl_parse_nested("getnetIP", iplist.front(), inner, why)) {
                    for (int ip = 0; ip < inner.getCount(); ++ip) {
                        QorNetIPType rec_ip;
                        qortcl_fill(inner, ip, rec_ip, kNetIPFields);
                        rec.iplist.push_back(std::move(rec_ip));
                    }
                } else if (why != PARSER_EMPTY_TCLLIST) {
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
