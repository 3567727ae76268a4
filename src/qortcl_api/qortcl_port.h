// The array's ports: Fibre Channel, iSCSI and remote-copy, all read through the layout of
// "getport".
#ifndef QORTCL_PORT_H
#define QORTCL_PORT_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// The failover partner of a port.
struct QorPort_PartnerIdType {
    std::string lpid;
    std::string portWwn_issciIp;    // its port WWN, or its iSCSI IP address
    std::string nodeWwn_iscsiName;  // its node WWN, or its iSCSI name
};

struct QorPort_DevpType {
    std::string pos;
    std::string name;
};

// The members every port record begins with.
struct QorPort_HeadType {
    std::string lpid;  // the port's position node:slot:port, as in host paths
    QorPort_PartnerIdType partner_id;  // not filled
    std::string failover_state;
    std::string mode;
    std::string state;
    std::string top;
    std::string rate;
    std::string cls;
    std::string cfgcontype;
    std::string cfgrate;
    std::string maxrate;
    std::string cfgmodeInt;
    std::string uniqnwwnInt;
    std::string vcn;
    std::string nodewwn;
    std::string portwwn;
    std::string type;
    std::string mfg;
    std::string cardtype;
    std::string cardrev;
    std::string fwrev;
    std::string serial;
    std::string hwtype;
    std::string modeInt;
    std::string compState;
    std::string rateInt;
    std::string cfgrateInt;
    std::string maxrateInt;
    std::string qlenInt;
    std::string cfgqlenInt;
    std::string maxqlenInt;
    std::string devconnInt;
};

struct QorFCPortType : QorPort_HeadType {
    std::string protocol;
    std::string pconf;
    QorPort_DevpType devp;  // not filled
    std::string ipaddr;
    std::string netmask;
    std::string gw;
    std::string mtu;
    std::string portlabel;
    std::string modechange;
    std::string intcoalesce;
    std::string sfp_valid;
    std::string sfp_state;
    std::string sfp_speed;
    std::string sfp_brand;
    std::string sfp_model;
    std::string sfp_rev;
    std::string sfp_serial;
    std::string sfp_txdisable;
    std::string sfp_rxloss;
    std::string sfp_txfault;
    std::string sfp_qualified;
    std::string sfp_rxpowerlow;
    std::string sfp_ddmflag;
    std::string sfp_ddmlist;
    std::string sfp_stateInt;
    std::string sfp_speedInt;
    std::string sfp_txdisableInt;
    std::string sfp_rxlossInt;
    std::string sfp_txfaultInt;
    std::string topInt;
    std::string invconfInt;
    std::string cfgcontypeInt;
    std::string clsInt;
    std::string vcnInt;
    std::string intcoalesceInt;
    std::string modechangeInt;
};

struct QorISCSIPortType : QorPort_HeadType {
    std::string iscsi_failover_port;
    std::string iscsi_ipaddr;
    std::string iscsi_netmask;
    std::string iscsi_gw;
    std::string iscsi_tpgt;
    std::string iscsi_mtu;
    std::string iscsi_tcpport;
    std::string iscsi_dhcp;
    std::string iscsi_isnsprim;
    std::string iscsi_isnssec;
    std::string iscsi_isnsport;
    std::string iscsi_name;  // the port's iSCSI identifier
    std::string iscsi_cfg_ipaddr;
    std::string iscsi_cfg_netmask;
    std::string iscsi_cfg_gw;
    std::string iscsi_cfg_tpgt;
};

struct QorRCPortType : QorPort_HeadType {
    std::string protocol;
    std::string pconf;
    QorPort_DevpType devp;  // not filled
    std::string ipaddr;
    std::string netmask;
    std::string gw;
    std::string mtu;
    std::string rcip_duplex;
    std::string rcip_autoneg;
};

// "{getport }\n" lists every port of the array; the Fibre Channel ones (protocol "FC", not a
// remote-copy link) are appended to `ports`.
QortclStatus qortcl_getfcport(const Credential &credential, std::vector<QorFCPortType> &ports,
                              std::string &error);

// "{getiscsiport }\n": one record per iSCSI port, appended.
QortclStatus qortcl_getiscsiport(const Credential &credential, std::vector<QorISCSIPortType> &ports,
                                 std::string &error);

// "{getrcport }\n": one record per remote-copy port, appended.
QortclStatus qortcl_getrcport(const Credential &credential, std::vector<QorRCPortType> &ports,
                              std::string &error);

#endif
