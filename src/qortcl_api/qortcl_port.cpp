/*
 * Reads the array's ports with three commands and turns the reply rows into records. Every query
 * parses its reply by the same "getport" layout, then fills each record in two steps: the shared
 * head from HEAD_FIELDS, and the members of its own kind from a second table. The iSCSI and
 * remote-copy queries leave sending, looping and appending to qortcl_getter and supply only the
 * fill step. The Fibre Channel query runs its own loop, because its command also returns other
 * kinds of port that must be skipped.
 */
#include <strings.h>

#include "qortcl_port.h"

#include "qortcl_blocks.h"

namespace {

// Each entry pairs the name of a reply member with the string that receives it. The pointers
// belong to the base type, so this one table serves all three port records. A new head member
// needs both a field in the struct and an entry here, or it stays empty. partner_id is a nested
// struct rather than a string and has no entry.
const QorField<QorPort_HeadType> HEAD_FIELDS[] = {
    {"lpid", &QorPort_HeadType::lpid},
    {"failover_state", &QorPort_HeadType::failover_state},
    {"mode", &QorPort_HeadType::mode},
    {"state", &QorPort_HeadType::state},
    {"top", &QorPort_HeadType::top},
    {"rate", &QorPort_HeadType::rate},
    {"cls", &QorPort_HeadType::cls},
    {"cfgcontype", &QorPort_HeadType::cfgcontype},
    {"cfgrate", &QorPort_HeadType::cfgrate},
    {"maxrate", &QorPort_HeadType::maxrate},
    {"cfgmodeInt", &QorPort_HeadType::cfgmodeInt},
    {"uniqnwwnInt", &QorPort_HeadType::uniqnwwnInt},
    {"vcn", &QorPort_HeadType::vcn},
    {"nodewwn", &QorPort_HeadType::nodewwn},
    {"portwwn", &QorPort_HeadType::portwwn},
    {"type", &QorPort_HeadType::type},
    {"mfg", &QorPort_HeadType::mfg},
    {"cardtype", &QorPort_HeadType::cardtype},
    {"cardrev", &QorPort_HeadType::cardrev},
    {"fwrev", &QorPort_HeadType::fwrev},
    {"serial", &QorPort_HeadType::serial},
    {"hwtype", &QorPort_HeadType::hwtype},
    {"modeInt", &QorPort_HeadType::modeInt},
    {"compState", &QorPort_HeadType::compState},
    {"rateInt", &QorPort_HeadType::rateInt},
    {"cfgrateInt", &QorPort_HeadType::cfgrateInt},
    {"maxrateInt", &QorPort_HeadType::maxrateInt},
    {"qlenInt", &QorPort_HeadType::qlenInt},
    {"cfgqlenInt", &QorPort_HeadType::cfgqlenInt},
    {"maxqlenInt", &QorPort_HeadType::maxqlenInt},
    {"devconnInt", &QorPort_HeadType::devconnInt},
};

// Only what an FC record adds to the head. The order of entries need not follow the struct, since
// each one names its target; devp has no entry and stays empty.
const QorField<QorFCPortType> FC_FIELDS[] = {
    {"protocol", &QorFCPortType::protocol},
    {"pconf", &QorFCPortType::pconf},
    {"ipaddr", &QorFCPortType::ipaddr},
    {"netmask", &QorFCPortType::netmask},
    {"gw", &QorFCPortType::gw},
    {"mtu", &QorFCPortType::mtu},
    {"portlabel", &QorFCPortType::portlabel},
    {"modechange", &QorFCPortType::modechange},
    {"intcoalesce", &QorFCPortType::intcoalesce},
    {"sfp_valid", &QorFCPortType::sfp_valid},
    {"sfp_state", &QorFCPortType::sfp_state},
    {"sfp_speed", &QorFCPortType::sfp_speed},
    {"sfp_brand", &QorFCPortType::sfp_brand},
    {"sfp_model", &QorFCPortType::sfp_model},
    {"sfp_rev", &QorFCPortType::sfp_rev},
    {"sfp_serial", &QorFCPortType::sfp_serial},
    {"sfp_txdisable", &QorFCPortType::sfp_txdisable},
    {"sfp_rxloss", &QorFCPortType::sfp_rxloss},
    {"sfp_txfault", &QorFCPortType::sfp_txfault},
    {"sfp_qualified", &QorFCPortType::sfp_qualified},
    {"sfp_rxpowerlow", &QorFCPortType::sfp_rxpowerlow},
    {"sfp_ddmflag", &QorFCPortType::sfp_ddmflag},
    {"sfp_ddmlist", &QorFCPortType::sfp_ddmlist},
    {"sfp_stateInt", &QorFCPortType::sfp_stateInt},
    {"sfp_speedInt", &QorFCPortType::sfp_speedInt},
    {"sfp_txdisableInt", &QorFCPortType::sfp_txdisableInt},
    {"sfp_rxlossInt", &QorFCPortType::sfp_rxlossInt},
    {"sfp_txfaultInt", &QorFCPortType::sfp_txfaultInt},
    {"topInt", &QorFCPortType::topInt},
    {"invconfInt", &QorFCPortType::invconfInt},
    {"cfgcontypeInt", &QorFCPortType::cfgcontypeInt},
    {"clsInt", &QorFCPortType::clsInt},
    {"vcnInt", &QorFCPortType::vcnInt},
    {"intcoalesceInt", &QorFCPortType::intcoalesceInt},
    {"modechangeInt", &QorFCPortType::modechangeInt},
};

// The iscsi_cfg_ members are separate reply members with fields of their own, so they never
// overwrite iscsi_ipaddr, iscsi_netmask, iscsi_gw or iscsi_tpgt.
const QorField<QorISCSIPortType> ISCSI_FIELDS[] = {
    {"iscsi_failover_port", &QorISCSIPortType::iscsi_failover_port},
    {"iscsi_ipaddr", &QorISCSIPortType::iscsi_ipaddr},
    {"iscsi_netmask", &QorISCSIPortType::iscsi_netmask},
    {"iscsi_gw", &QorISCSIPortType::iscsi_gw},
    {"iscsi_tpgt", &QorISCSIPortType::iscsi_tpgt},
    {"iscsi_mtu", &QorISCSIPortType::iscsi_mtu},
    {"iscsi_tcpport", &QorISCSIPortType::iscsi_tcpport},
    {"iscsi_dhcp", &QorISCSIPortType::iscsi_dhcp},
    {"iscsi_isnsprim", &QorISCSIPortType::iscsi_isnsprim},
    {"iscsi_isnssec", &QorISCSIPortType::iscsi_isnssec},
    {"iscsi_isnsport", &QorISCSIPortType::iscsi_isnsport},
    {"iscsi_name", &QorISCSIPortType::iscsi_name},
    {"iscsi_cfg_ipaddr", &QorISCSIPortType::iscsi_cfg_ipaddr},
    {"iscsi_cfg_netmask", &QorISCSIPortType::iscsi_cfg_netmask},
    {"iscsi_cfg_gw", &QorISCSIPortType::iscsi_cfg_gw},
    {"iscsi_cfg_tpgt", &QorISCSIPortType::iscsi_cfg_tpgt},
};

// The first six names also stand in FC_FIELDS, but they belong to a different struct and are not
// part of the shared head, so a change to one table does not reach the other.
const QorField<QorRCPortType> RC_FIELDS[] = {
    {"protocol", &QorRCPortType::protocol},     {"pconf", &QorRCPortType::pconf},
    {"ipaddr", &QorRCPortType::ipaddr},         {"netmask", &QorRCPortType::netmask},
    {"gw", &QorRCPortType::gw},                 {"mtu", &QorRCPortType::mtu},
    {"rcip_duplex", &QorRCPortType::rcip_duplex}, {"rcip_autoneg", &QorRCPortType::rcip_autoneg},
};

// The port list of "getport" holds every kind of port; an FC port is one that speaks FC and
// is no remote-copy link.
bool isFcPort(const Parser &parser, int row) {
    // Both tests ignore case. A row with protocol "fc" and type "host" is kept, one with protocol
    // "FC" and type "RCFC" is dropped by the second test, and an empty protocol fails the first.
    return strcasecmp(parser.getFirstValue(row, "protocol").c_str(), "FC") == 0 &&
           strcasecmp(parser.getFirstValue(row, "type").c_str(), "rcfc") != 0;
}

}  // namespace

// Rows are filtered before a record is built, so `ports` may gain fewer entries than the reply has
// rows, or none, and the call still succeeds. A failed query returns its status before `ports` is
// touched.
QortclStatus qortcl_getfcport(const Credential &credential, std::vector<QorFCPortType> &ports,
                              std::string &error) {
    Parser parser;
    QortclStatus status = qortcl_query(credential, "{getport }\n", "getport", {"getport"}, parser, error);
    if (status != QORTCL_SUCCESS) return status;
    // An array without ports answers with an empty list, recognised by the zero count together
    // with this error text. It counts as success and empties `ports`, including entries the caller
    // already had, while the loop below only adds to them.
    if (parser.getCount() == 0 && error == PARSER_EMPTY_TCLLIST) {
        ports.clear();
        return QORTCL_SUCCESS;
    }
    for (int row = 0; row < parser.getCount(); ++row) {
        if (!isFcPort(parser, row)) continue;
        QorFCPortType port;
        // The cast presents the record as the type HEAD_FIELDS is declared for; the head and the
        // FC members are then filled from the same row.
        qortcl_fill(parser, row, static_cast<QorPort_HeadType &>(port), HEAD_FIELDS);
        qortcl_fill(parser, row, port, FC_FIELDS);
        ports.push_back(std::move(port));
    }
    return QORTCL_SUCCESS;
}

QortclStatus qortcl_getiscsiport(const Credential &credential, std::vector<QorISCSIPortType> &ports,
                                 std::string &error) {
    // The iSCSI members too: iscsi_name is what tells two iSCSI ports apart.
    return qortcl_getter(credential, "{getiscsiport }\n", "getport", {"getport"}, ports, error,
                         [](const Parser &parser, int row, QorISCSIPortType &port, std::string &) {
                             // The callback has no failing case, so it leaves the error argument
                             // unnamed and reports success for each row, even if some members are
                             // empty.
                             qortcl_fill(parser, row, static_cast<QorPort_HeadType &>(port), HEAD_FIELDS);
                             qortcl_fill(parser, row, port, ISCSI_FIELDS);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getrcport(const Credential &credential, std::vector<QorRCPortType> &ports,
                              std::string &error) {
    // The command is "getrcport", yet the layout name passed along is "getport", as for the iSCSI
    // query; the command decides which ports come back, the layout how they are read. No protocol
    // filter is applied here.
    return qortcl_getter(credential, "{getrcport }\n", "getport", {"getport"}, ports, error,
                         [](const Parser &parser, int row, QorRCPortType &port, std::string &) {
                             qortcl_fill(parser, row, static_cast<QorPort_HeadType &>(port), HEAD_FIELDS);
                             qortcl_fill(parser, row, port, RC_FIELDS);
                             return QORTCL_SUCCESS;
                         });
}
