// Records and queries of the array's system objects: the system record with its capacity, fan
// and controller nodes; software versions; node dates; type translations; network settings.
// Every field is a text named after the reply field that fills it; empty when not reported.
#ifndef QORTCL_SYSTEM_H
#define QORTCL_SYSTEM_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// Filled from the "capacity" block of the system reply through a field table in the source file. A
// member added here stays empty until that table lists it too, and since the table takes the
// member name as the reply field name, a rename changes what is read.
struct QorSys_CapacityType {
    std::string total;
    std::string allocate;
    std::string volumes;
    std::string basevvs;
    // The prefix shows the group: `basevvs_user`, `basevvs_copy` and `basevvs_admin` go with
    // `basevvs`. Each is taken as reported; no total is computed or compared with its parts.
    std::string basevvs_user;
    std::string basevvs_copy;
    std::string basevvs_admin;
    std::string cpgs;
    std::string cpgs_copy;
    std::string cpgs_copy_used;
    std::string cpgs_copy_unused;
    std::string cpgs_admin;
    std::string cpgs_admin_used;
    std::string cpgs_admin_unused;
    std::string unmapped;
    std::string system;
    std::string system_internal;
    std::string system_spare;
    std::string system_spare_used;
    std::string system_spare_unused;
    std::string free;
    std::string free_init;
    std::string free_uninit;
    std::string failed;
    std::string unavailable;
    std::string cpgs_usr;
    std::string cpgs_usr_used;
    std::string cpgs_usr_unused;
    std::string cpgs_svcnt;
    std::string cpgs_shdvcnt;
    std::string cpgs_virtualsz;
    std::string cpgs_totusedsz;
    std::string cpgs_tdvvddcsz;
    std::string cpgs_tdvvddssz;
    std::string cpgs_tdvvwrtsz;
};

// The `Int` and `Str` members of a pair such as `speedInt` and `speedStr` are separate reply
// fields; neither is derived from the other, so one can be empty while the other is set.
struct QorSys_FanType {
    std::string priNodeID;
    std::string secNodeID;
    std::string fanID;
    std::string speedInt;
    std::string statusInt;
    std::string ledInt;
    std::string speedStr;
    std::string statusStr;
    std::string ledStr;
    std::string stateFlagsInt;
    std::string speed1Int;
    std::string speed1Str;
    std::string hotplugLedInt;
    std::string hotplugLedStr;
};

// One controller node.
struct QorSys_NodeType {
    std::string cbios_version;
    // As an example of the mask form, "4" is binary 100, so bit 2 alone is set. The text must be
    // turned into a number before any bit is tested.
    std::string nodepos_bitmask;  // decimal bit mask of the node's position
    std::string rev_major;
    std::string rev_minor;
    std::string rev_release;
    std::string mhz;
    std::string hname;
    std::string cpumem;
    std::string momem;
    std::string ncpus;
    std::string cpusernumlist;
    std::string bus_speed;
    std::string cptype;
    std::string nstat;
    std::string rcode;
    std::string cpuinfo;
    std::string stext;
    std::string psnum;
    std::string bat0;
    std::string bat1;
    std::string cache_en;
    std::string uptime;
};

// Plain texts plus three nested parts, all filled from one row of the "getsys" reply. Numbers stay
// texts: compared as they are, "900" sorts after "1000", so a caller converts them before
// comparing or adding.
struct QorSysType {
    std::string name;
    std::string id;
    std::string master;
    std::string cluster_bitmask;
    std::string online_bitmask;
    std::string sernum;
    std::string totalchunks;
    std::string freechunks;
    std::string sparechunks;
    std::string ldspacemb;
    std::string usedldspacemb;
    std::string vvadmmb;
    std::string vvsnapmb;
    std::string vvusermb;
    std::string vvtotmb;
    std::string systemmodel;
    std::string wwn;
    std::string systype;
    std::string location;
    std::string owner;
    std::string contact;
    std::string comment;
    std::string timezone;
    std::string totalnodes;
    std::string quadport;
    std::string syspcfg;
    std::string sysparms;
    // Held by value, so it exists even when the reply has no such block; its members are then all
    // empty, which looks the same as a block that reported nothing.
    QorSys_CapacityType capacity;
    QorSys_FanType fan;
    // Filled from the reply block named "node", not "node0".
    std::vector<QorSys_NodeType> node0;  // in reply order
    std::string chsizemb;
};

// One software component.
struct QorVersionType {
    std::string name;
    std::string version;
    std::string internal_version;
    std::string showlevel;
    std::string is_qor_version;
};

// The date and time of one controller node.
struct QorDateType {
    std::string node;
    std::string date;
};

// One entry of a translation table from a numeric code to texts.
struct QorTypesxlatMapType {
    std::string id;
    std::string shortDescr;
    std::string longDescr;
};

// One entry per translation table; only `vvstate` is read from the reply.
struct QorTypesxlatType {
    // Each member holds a single entry, not a whole table, so one code with its two descriptions
    // is all that `vvstate` can carry. Reading another table needs its own fill call in
    // `qortcl_gettypesxlat`.
    QorTypesxlatMapType vvstate, ldstate, cpgstate, chstate, fan_speed, ldchposflag, hwpin,
        sfp_monitor, vlmtype, hajbod, pcicard_type, sys_type, port_rate, port_topology,
        port_class2, port_conntype, port_dev_conn, port_mode, option, fw_state, jb_subtype,
        js_state, jb_tsensst, jb_tempfault, jb_dsplst, jb_audalrmst, jb_hostport_state, jb_eshst,
        jb_eeshst, jb_dsb_state, jb_drvport_state, esi_state, pdstate_failed, pdstate_degraded,
        pdstate_additional, fcrc_state, component_type, ldsetting_type, rsv_type, link_state,
        node_state, ps_state, bat_state, jb_ac_state, jb_pwrsply_state, jb_fan_state,
        sys_fan_state, xcb_queue, pref_ch, dimm_type, task_type, drive_type, rm_sys_state,
        rm_tgt_state, rm_lnk_state, rm_grp_state, rm_tgt_mode, rm_sys_mode, rm_grp_vv_state,
        rm_tgt_type, cage_type, multipath_type, fpm_policy, set_type, host_cap, port_config_mode,
        led_color, cache_type, alert_state, vv_space, component_state, event_severity,
        movech_state, port_cfgmode, task_priority, rm_lnk_type, rbac_rights, servicenode_comp,
        nemoe_state, nemoe_reset_reason, target_state, scsi_devtype, kelm_lun_type,
        port_protocol, rm_grp_dr_state, rm_vv_wwn_status, lun_state, devtype_external,
        aocfg_mode, aocfg_tier, fabric_ie_type, fabric_port_type, fabric_port_state,
        fabric_port_speed, port_fo_state, aluatype, disk_media_type, disk_conn_type, qos_target,
        qos_priority, qos_latency, qos_throttle, cage_batt_states, rm_tgt_qstatus,
        disk_sed_state, peer_type, vmstate_type;
};

// One IP interface of the array.
struct QorNetIPType {
    std::string ipaddr;
    std::string netmask;
    std::string nodes;
    std::string conn;
    std::string status;
    std::string speed;
    std::string duplex;
    std::string autoneg;
    std::string failover_ping;
};

struct QorNetType {
    // One element per address, in the order of the nested "getnetIP" rows. Empty both when the
    // reply has no list and when the list has no entries, so the two cases cannot be told apart.
    std::vector<QorNetIPType> iplist;
    std::string default_route;
    std::string new_default_route;
    std::string ntp_server;
    std::string ifstats;
    std::string snmpstats;
    std::string dns_server;
};

// The system record; `args` ("FC", "SSD", "NL", ...) follows a "-" in the command, empty for
// the whole array. Records are appended to `system`.
QortclStatus qortcl_getsys(const Credential &credential, const std::string &args,
                           std::vector<QorSysType> &system, std::string &error);
// Goes through the same getter as `qortcl_getsys`, so its rows are appended too: a vector that
// already holds two entries keeps them in front of the new ones.
QortclStatus qortcl_getversion(const Credential &credential, std::vector<QorVersionType> &versions,
                               std::string &error);
// The command takes no options; the `node` text of a row tells which node the date belongs to.
QortclStatus qortcl_getdate(const Credential &credential, std::vector<QorDateType> &dates,
                            std::string &error);
QortclStatus qortcl_gettypesxlat(const Credential &credential,
                                 std::vector<QorTypesxlatType> &types, std::string &error);
// `error` is emptied first. An IP list that cannot be parsed fails its row with
// QORTCL_PARSER_ERROR and the parser's reason; an empty list does not.
QortclStatus qortcl_getnet(const Credential &credential, std::vector<QorNetType> &nets,
                           std::string &error);

#endif
