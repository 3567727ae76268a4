// Host definitions with their paths, and host sets.
#ifndef QORTCL_HOST_H
#define QORTCL_HOST_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"
#include "qortcl_set.h"

struct QorHost_DescType {
    std::string location;
    std::string ipaddr;
    std::string os;
    std::string model;
    std::string contact;
    std::string comment;
};

struct QorHost_ChapType {
    std::string chap_enabled;
    std::string chap_name;
    std::string target_chap_enabled;
    std::string target_chap_name;
};

// What the host agent reports.
struct QorHost_HaType {
    std::string hostname;
    std::string os;
    std::string arch;
    std::string osver;
    std::string ospatch;
    std::string ip;
    std::string mpsw;
    std::string mpswver;
    std::string clustersw;
    std::string clusterswver;
    std::string clusterid;
    std::string clustername;
    std::string lastupdateSecs;
    std::string hostid;
};

// One path of a host: a Fibre Channel or iSCSI initiator port as the array sees it.
struct QorHost_PortType {
    std::string type;        // "fc" or "iscsi"
    std::string wwn;         // FC paths
    std::string iscsi_name;  // iSCSI paths
    std::string ipaddr;
    std::string lpid;        // the array port the path goes through, as the ports' lpid
    std::string hbafirmver;
    std::string hbavendor;
    std::string hbamodel;
    std::string hbadrvver;
    std::string hostspeed;
};

struct QorHostType {
    std::string id;
    std::string name;
    std::string domain;
    QorHost_DescType desc;
    QorHost_ChapType chap;
    std::string persona;
    QorHost_HaType ha;
    std::string uuid;
    std::vector<QorHost_PortType> pstart;  // FC paths first, then iSCSI paths
};

// "{gethost <hostname>}\n" (an empty name lists every host): one record per host, appended.
QortclStatus qortcl_gethost(const Credential &credential, const std::string &hostname,
                            std::vector<QorHostType> &hosts, std::string &error);

// "{gethostset [-name <name>]}\n": one record per host set, appended.
QortclStatus qortcl_gethostset(const Credential &credential, const std::string &name,
                               std::vector<QorSetType> &sets, std::string &error);

#endif
